-- Two read paths that walked whole media file rows. Those rows are wide
-- (probe results, parsed guesses), so a column test reads a large row per
-- file.
-- A film's card sums its present files (count, newest added time, tallest
-- picture, HDR, size); with those columns in the index the sums read the
-- index alone. A film has a file or two, so the status is tested in the
-- index entry rather than sought: status comes last.
-- The file list of a library is paged in path order and searched by path;
-- by library and path it pages without sorting every file first, and counts
-- a search from the index alone.
-- +goose Up
CREATE INDEX media_files_movie_stats_idx ON media_files (movie_id, added_at, height, hdr, size, status);
CREATE INDEX media_files_library_path_idx ON media_files (library_id, path, extra_kind, status, match_status);
-- +goose Down
DROP INDEX media_files_library_path_idx;
DROP INDEX media_files_movie_stats_idx;
