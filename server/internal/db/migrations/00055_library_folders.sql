-- +goose Up
CREATE TABLE library_folders (
  id INTEGER PRIMARY KEY,
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  path TEXT NOT NULL UNIQUE,
  position INTEGER NOT NULL DEFAULT 0,
  last_scanned_at TEXT,
  last_scan_error TEXT,
  last_scan_error_at TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX library_folders_library_idx ON library_folders (library_id, position, id);

-- Every library starts with its own path as its first folder.
INSERT INTO library_folders (library_id, path, position, last_scanned_at, last_scan_error, last_scan_error_at)
SELECT id, path, 0, last_scanned_at, last_scan_error, last_scan_error_at
FROM libraries
ORDER BY id;

-- A library has its first folder from the moment it exists, however it was
-- made; a path that is already some folder's fails the insert as a whole.
-- +goose StatementBegin
CREATE TRIGGER libraries_first_folder AFTER INSERT ON libraries BEGIN
  INSERT INTO library_folders (library_id, path) VALUES (NEW.id, NEW.path);
END;
-- +goose StatementEnd

-- libraries.path mirrors the first folder for older clients; moving it moves
-- that folder along.
-- +goose StatementBegin
CREATE TRIGGER libraries_path_moved AFTER UPDATE OF path ON libraries
WHEN NEW.path <> OLD.path BEGIN
  UPDATE library_folders
  SET path = NEW.path, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
  WHERE library_id = NEW.id AND path = OLD.path;
END;
-- +goose StatementEnd

-- Titles that merged into another during a library move, filled and emptied
-- inside the move's transaction.
CREATE TABLE library_move_folds (
  item_type TEXT NOT NULL CHECK (item_type IN ('movie', 'episode')),
  from_id INTEGER NOT NULL,
  to_id INTEGER NOT NULL,
  PRIMARY KEY (item_type, from_id)
) WITHOUT ROWID;

-- +goose Down
DROP TABLE library_move_folds;
DROP TRIGGER libraries_path_moved;
DROP TRIGGER libraries_first_folder;
-- Each library keeps its first folder, as its path; the others are dropped.
UPDATE libraries
SET path = coalesce((SELECT f.path FROM library_folders AS f
                     WHERE f.library_id = libraries.id
                     ORDER BY f.position, f.id
                     LIMIT 1), path);
DROP INDEX library_folders_library_idx;
DROP TABLE library_folders;
