-- Favourite channels and programme reminders belong to a person and name the
-- channel by number. A reminder keeps its own copy of the programme, since
-- every refresh replaces the listings.

-- +goose Up
CREATE TABLE live_tv_favourites (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, number)
);

CREATE TABLE live_tv_reminders (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  programme_id TEXT NOT NULL,
  start_at INTEGER NOT NULL,
  end_at INTEGER NOT NULL,
  title TEXT NOT NULL,
  episode_title TEXT NOT NULL DEFAULT '',
  season INTEGER,
  episode INTEGER,
  series_key TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'set',
  created_at INTEGER NOT NULL,
  UNIQUE (user_id, programme_id)
);
CREATE INDEX live_tv_reminder_user ON live_tv_reminders (user_id, start_at);
CREATE INDEX live_tv_reminder_end ON live_tv_reminders (end_at);

ALTER TABLE live_tv_programmes ADD COLUMN search TEXT NOT NULL DEFAULT '';

-- +goose Down
ALTER TABLE live_tv_programmes DROP COLUMN search;
DROP INDEX live_tv_reminder_end;
DROP INDEX live_tv_reminder_user;
DROP TABLE live_tv_reminders;
DROP TABLE live_tv_favourites;
