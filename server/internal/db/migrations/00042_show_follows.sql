-- +goose Up
CREATE TABLE show_follows (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tmdb_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  since_arrival INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  PRIMARY KEY (user_id, tmdb_id)
);

-- One row per TMDB episode that ever had a file; ids count up and are never
-- reused, so they order the arrivals and serve as every device's cursor.
CREATE TABLE episode_arrivals (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tmdb_id INTEGER NOT NULL,
  season INTEGER NOT NULL,
  number INTEGER NOT NULL,
  episode_id INTEGER REFERENCES episodes(id) ON DELETE SET NULL,
  arrived_at TEXT NOT NULL,
  quiet INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX episode_arrivals_episode_idx ON episode_arrivals (tmdb_id, season, number);
CREATE INDEX episode_arrivals_follow_idx ON episode_arrivals (tmdb_id, id);
CREATE INDEX episode_arrivals_episode_id_idx ON episode_arrivals (episode_id);

-- The library as it stands arrived quietly: each TMDB episode with a linked
-- file arrived when its first file was added, on the episode row of that
-- file. Ids follow the order in which the files came.
INSERT INTO episode_arrivals (tmdb_id, season, number, episode_id, arrived_at, quiet)
SELECT tmdb_id, season, number, episode_id, arrived_at, 1
FROM (
  SELECT sh.tmdb_id AS tmdb_id,
         se.number AS season,
         e.number AS number,
         e.id AS episode_id,
         CASE WHEN f.added_at = '' THEN f.first_seen_at ELSE f.added_at END AS arrived_at,
         row_number() OVER (
           PARTITION BY sh.tmdb_id, se.number, e.number
           ORDER BY CASE WHEN f.added_at = '' THEN f.first_seen_at ELSE f.added_at END, e.id
         ) AS nth
  FROM episode_files AS ef
  JOIN media_files AS f ON f.id = ef.media_file_id
  JOIN episodes AS e ON e.id = ef.episode_id
  JOIN seasons AS se ON se.id = e.season_id
  JOIN shows AS sh ON sh.id = e.show_id
)
WHERE nth = 1
ORDER BY arrived_at, tmdb_id, season, number;

-- Marking a season or a show watched used to mark episodes that had neither
-- a file nor an air date before the mark. Those marks go; imported ones stay.
DELETE FROM watch_guards
WHERE owner = 'local'
  AND item_type = 'episode'
  AND EXISTS (
    SELECT 1
    FROM watch_state AS ws
    JOIN episodes AS e ON e.id = ws.item_id
    JOIN seasons AS se ON se.id = e.season_id
    JOIN shows AS sh ON sh.id = e.show_id
    WHERE ws.user_id = watch_guards.user_id
      AND ws.item_type = 'episode'
      AND ws.item_id = watch_guards.item_id
      AND ws.completed = 1
      AND (e.air_date IS NULL OR e.air_date = '' OR e.air_date > substr(ws.updated_at, 1, 10))
      AND NOT EXISTS (
        SELECT 1 FROM episode_arrivals AS a
        WHERE a.tmdb_id = sh.tmdb_id AND a.season = se.number AND a.number = e.number
      )
  );

DELETE FROM watch_state
WHERE item_type = 'episode'
  AND completed = 1
  AND EXISTS (
    SELECT 1
    FROM episodes AS e
    JOIN seasons AS se ON se.id = e.season_id
    JOIN shows AS sh ON sh.id = e.show_id
    WHERE e.id = watch_state.item_id
      AND (e.air_date IS NULL OR e.air_date = '' OR e.air_date > substr(watch_state.updated_at, 1, 10))
      AND NOT EXISTS (
        SELECT 1 FROM episode_arrivals AS a
        WHERE a.tmdb_id = sh.tmdb_id AND a.season = se.number AND a.number = e.number
      )
  )
  AND NOT EXISTS (
    SELECT 1 FROM watch_guards AS g
    WHERE g.user_id = watch_state.user_id
      AND g.item_type = 'episode'
      AND g.item_id = watch_state.item_id
      AND g.owner = 'import'
  );

-- +goose Down
DROP INDEX episode_arrivals_episode_id_idx;
DROP INDEX episode_arrivals_follow_idx;
DROP INDEX episode_arrivals_episode_idx;
DROP TABLE episode_arrivals;
DROP TABLE show_follows;
