-- +goose Up
ALTER TABLE media_files ADD COLUMN added_at TEXT NOT NULL DEFAULT '';
-- A file counts from its date on disk when the scan that found it ran later
-- than that date, and from that scan otherwise.
UPDATE media_files
SET added_at = CASE WHEN mtime < first_seen_at THEN mtime ELSE first_seen_at END;
CREATE INDEX media_files_added_idx ON media_files (library_id, status, added_at);

-- +goose Down
DROP INDEX media_files_added_idx;
ALTER TABLE media_files DROP COLUMN added_at;
