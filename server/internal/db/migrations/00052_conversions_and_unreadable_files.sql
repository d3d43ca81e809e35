-- +goose Up
-- The newest play of each group that did not play directly.
CREATE INDEX plays_conversions_idx
  ON plays (started_at, user_id, library_id, group_latest, mode, quality, auto, reasons)
  WHERE group_latest = 1 AND mode != 'direct';
-- Files whose probe failed, in path order, without reading the wide rows.
CREATE INDEX media_files_unreadable_idx ON media_files (library_id, path)
  WHERE probe_error IS NOT NULL;

-- +goose Down
DROP INDEX media_files_unreadable_idx;
DROP INDEX plays_conversions_idx;
