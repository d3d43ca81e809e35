-- +goose Up
ALTER TABLE users ADD COLUMN seerr_user_id INTEGER;

-- +goose Down
ALTER TABLE users DROP COLUMN seerr_user_id;
