-- +goose Up
ALTER TABLE watch_state ADD COLUMN hidden_at TEXT;

-- +goose Down
ALTER TABLE watch_state DROP COLUMN hidden_at;
