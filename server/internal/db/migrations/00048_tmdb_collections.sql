-- +goose Up
-- id is TMDB's collection id, not a row id of ours.
CREATE TABLE tmdb_collections (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  poster_path TEXT,
  backdrop_path TEXT,
  parts TEXT NOT NULL DEFAULT '[]',
  fetched_at TEXT NOT NULL
);

-- +goose Down
DROP TABLE tmdb_collections;
