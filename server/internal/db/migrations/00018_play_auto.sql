-- +goose Up
ALTER TABLE plays ADD COLUMN auto TEXT NOT NULL DEFAULT '';

-- +goose Down
ALTER TABLE plays DROP COLUMN auto;
