-- +goose Up
-- A row without a user is the timing shared with everyone who plays the file;
-- a person's own row wins over it, 0 included. A shared 0 is no row at all.
CREATE TABLE subtitle_timing (
  user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES media_files(id) ON DELETE CASCADE,
  track_key TEXT NOT NULL,
  timing_ms INTEGER NOT NULL
    CHECK (timing_ms BETWEEN -60000 AND 60000 AND (timing_ms <> 0 OR user_id IS NOT NULL)),
  file_size INTEGER NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE UNIQUE INDEX subtitle_timing_person_idx ON subtitle_timing (file_id, track_key, user_id)
  WHERE user_id IS NOT NULL;
-- A UNIQUE constraint takes NULLs as all different, so the shared row gets
-- an index of its own.
CREATE UNIQUE INDEX subtitle_timing_shared_idx ON subtitle_timing (file_id, track_key)
  WHERE user_id IS NULL;
CREATE INDEX subtitle_timing_user_idx ON subtitle_timing (user_id, file_id)
  WHERE user_id IS NOT NULL;

-- +goose Down
DROP TABLE subtitle_timing;
