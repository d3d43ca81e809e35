-- +goose Up
-- The highest account number ever handed out. It starts above every number
-- still named by the kept statistics, so a new account never inherits them.
CREATE TABLE account_sequence (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  last_id INTEGER NOT NULL
);
INSERT INTO account_sequence (singleton, last_id)
SELECT 1, max(
  coalesce((SELECT max(id) FROM users), 0),
  coalesce((SELECT max(user_id) FROM activity_daily), 0),
  coalesce((SELECT max(user_id) FROM activity_monthly), 0)
);

-- +goose StatementBegin
CREATE TRIGGER users_identity AFTER INSERT ON users BEGIN
  SELECT RAISE(ABORT, 'account identity cannot be reused')
  WHERE NEW.id <= (SELECT last_id FROM account_sequence WHERE singleton = 1);
  UPDATE account_sequence SET last_id = NEW.id WHERE singleton = 1;
END;
-- +goose StatementEnd

-- Runs before the foreign-key actions: once plays.user_id is NULL the
-- person's plays could no longer be found.
-- +goose StatementBegin
CREATE TRIGGER users_delete_history BEFORE DELETE ON users BEGIN
  DELETE FROM plays WHERE user_id = OLD.id;
  DELETE FROM activity_daily WHERE user_id = OLD.id;
  DELETE FROM activity_monthly WHERE user_id = OLD.id;
END;
-- +goose StatementEnd

-- +goose Down
DROP TRIGGER users_delete_history;
DROP TRIGGER users_identity;
DROP TABLE account_sequence;
