-- The library grid reads every title of one library grouped by title id; an
-- index on the library alone hands the titles over in id order, so the
-- grouping needs no temporary sort of every row.
-- +goose Up
CREATE INDEX movies_library_idx ON movies (library_id);
CREATE INDEX shows_library_idx ON shows (library_id);
-- +goose Down
DROP INDEX shows_library_idx;
DROP INDEX movies_library_idx;
