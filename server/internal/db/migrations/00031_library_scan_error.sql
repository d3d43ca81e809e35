-- Why the last scan of a library failed (an unmounted or unreadable folder),
-- kept until a scan succeeds.

-- +goose Up
ALTER TABLE libraries ADD COLUMN last_scan_error TEXT;
ALTER TABLE libraries ADD COLUMN last_scan_error_at TEXT;

-- +goose Down
ALTER TABLE libraries DROP COLUMN last_scan_error_at;
ALTER TABLE libraries DROP COLUMN last_scan_error;
