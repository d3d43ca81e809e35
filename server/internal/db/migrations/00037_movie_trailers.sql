-- +goose Up
ALTER TABLE movies ADD COLUMN trailers TEXT NOT NULL DEFAULT '[]';
ALTER TABLE movies ADD COLUMN trailers_checked_at TEXT;

-- +goose Down
ALTER TABLE movies DROP COLUMN trailers_checked_at;
ALTER TABLE movies DROP COLUMN trailers;
