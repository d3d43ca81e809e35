-- +goose Up
-- Keyed by billing, not by person: TMDB sometimes bills one person twice.
CREATE TABLE movie_cast (
  movie_id INTEGER NOT NULL REFERENCES movies(id) ON DELETE CASCADE,
  billing INTEGER NOT NULL,
  person_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  character TEXT NOT NULL DEFAULT '',
  profile_path TEXT,
  PRIMARY KEY (movie_id, billing)
) WITHOUT ROWID;
CREATE INDEX movie_cast_person_idx ON movie_cast (person_id, movie_id);

CREATE TABLE show_cast (
  show_id INTEGER NOT NULL REFERENCES shows(id) ON DELETE CASCADE,
  billing INTEGER NOT NULL,
  person_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  character TEXT NOT NULL DEFAULT '',
  profile_path TEXT,
  PRIMARY KEY (show_id, billing)
) WITHOUT ROWID;
CREATE INDEX show_cast_person_idx ON show_cast (person_id, show_id);

ALTER TABLE movies ADD COLUMN crew TEXT NOT NULL DEFAULT '[]';
ALTER TABLE movies ADD COLUMN cast_checked_at TEXT;
ALTER TABLE shows ADD COLUMN crew TEXT NOT NULL DEFAULT '[]';
ALTER TABLE shows ADD COLUMN cast_checked_at TEXT;
CREATE INDEX movies_cast_unchecked_idx ON movies (id) WHERE cast_checked_at IS NULL;
CREATE INDEX shows_cast_unchecked_idx ON shows (id) WHERE cast_checked_at IS NULL;

-- +goose Down
DROP INDEX shows_cast_unchecked_idx;
DROP INDEX movies_cast_unchecked_idx;
ALTER TABLE shows DROP COLUMN cast_checked_at;
ALTER TABLE shows DROP COLUMN crew;
ALTER TABLE movies DROP COLUMN cast_checked_at;
ALTER TABLE movies DROP COLUMN crew;
DROP INDEX show_cast_person_idx;
DROP TABLE show_cast;
DROP INDEX movie_cast_person_idx;
DROP TABLE movie_cast;
