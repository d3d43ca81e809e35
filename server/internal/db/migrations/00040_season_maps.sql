-- +goose Up
CREATE TABLE season_maps (
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  from_season INTEGER NOT NULL,
  from_episode INTEGER NOT NULL DEFAULT 1,
  tmdb_id INTEGER NOT NULL,
  to_season INTEGER NOT NULL,
  to_episode INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  PRIMARY KEY (library_id, folder, from_season, from_episode)
);

-- +goose Down
DROP TABLE season_maps;
