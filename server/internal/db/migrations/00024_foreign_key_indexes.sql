-- +goose Up
-- Deleting a media file sets these references to NULL; without an index
-- every deleted file would read the referencing tables whole.
CREATE INDEX plays_media_file_idx ON plays (media_file_id);
CREATE INDEX watch_state_media_file_idx ON watch_state (media_file_id);
CREATE INDEX problems_media_file_idx ON problems (media_file_id);
-- UNIQUE (library_id, tmdb_id) puts the TMDB id second.
CREATE INDEX movies_tmdb_idx ON movies (tmdb_id);
CREATE INDEX shows_tmdb_idx ON shows (tmdb_id);

-- +goose Down
DROP INDEX shows_tmdb_idx;
DROP INDEX movies_tmdb_idx;
DROP INDEX problems_media_file_idx;
DROP INDEX watch_state_media_file_idx;
DROP INDEX plays_media_file_idx;
