-- +goose Up
-- Files found after a library's first scan count from when they were found,
-- not from their (often much older) date on disk. The first scan itself is
-- left alone, and so is a file that looks moved: a missing file of the same
-- library with the same size and mtime keeps its old date.
UPDATE media_files AS f
SET added_at = f.first_seen_at
WHERE f.first_seen_at >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-14 days')
  AND f.added_at < strftime('%Y-%m-%dT%H:%M:%fZ', f.first_seen_at, '-1 day')
  AND f.first_seen_at > (
    SELECT strftime('%Y-%m-%dT%H:%M:%fZ', min(g.first_seen_at), '+1 day')
    FROM media_files AS g
    WHERE g.library_id = f.library_id
  )
  AND NOT EXISTS (
    SELECT 1
    FROM media_files AS m
    WHERE m.library_id = f.library_id
      AND m.status = 'missing'
      AND m.size = f.size
      AND m.mtime = f.mtime
  );

-- +goose Down
SELECT 1;
