-- +goose Up
ALTER TABLE episodes ADD COLUMN file_named INTEGER NOT NULL DEFAULT 0;
ALTER TABLE seasons ADD COLUMN file_named INTEGER NOT NULL DEFAULT 0;
CREATE INDEX episodes_file_named_idx ON episodes (show_id) WHERE file_named = 1;
CREATE INDEX seasons_file_named_idx ON seasons (show_id) WHERE file_named = 1;

-- +goose Down
DROP INDEX seasons_file_named_idx;
DROP INDEX episodes_file_named_idx;
ALTER TABLE seasons DROP COLUMN file_named;
ALTER TABLE episodes DROP COLUMN file_named;
