-- +goose Up
ALTER TABLE media_files ADD COLUMN match_ignored INTEGER NOT NULL DEFAULT 0;

-- +goose Down
ALTER TABLE media_files DROP COLUMN match_ignored;
