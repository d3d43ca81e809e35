-- What recording lists say about each recording and section: its size beside
-- the JSON, so counts per section read one covering index, and the listing's
-- flags and categories copied into the JSON while the listing is still kept.

-- +goose Up
ALTER TABLE live_tv_recordings ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
UPDATE live_tv_recordings
SET bytes = coalesce(CAST(json_extract(data, '$.bytes') AS INTEGER), 0)
WHERE json_valid(data);
CREATE INDEX live_tv_recording_section_bytes ON live_tv_recordings (section, bytes);

UPDATE live_tv_recordings
SET data = json_set(
  data,
  '$.new', json(CASE WHEN p.is_new <> 0 THEN 'true' ELSE 'false' END),
  '$.repeat', json(CASE WHEN p.is_repeat <> 0 THEN 'true' ELSE 'false' END),
  '$.categories', json(p.categories)
)
FROM live_tv_programmes AS p
WHERE live_tv_recordings.programme_id <> ''
  AND p.id = live_tv_recordings.programme_id
  AND json_valid(live_tv_recordings.data)
  AND json_valid(p.categories);

-- +goose Down
UPDATE live_tv_recordings
SET data = json_remove(data, '$.new', '$.repeat', '$.categories')
WHERE json_valid(data);
DROP INDEX live_tv_recording_section_bytes;
ALTER TABLE live_tv_recordings DROP COLUMN bytes;
