-- +goose Up
-- Title search. "words" is the only indexed column: the title (and original
-- title), once more without the marks people leave out when they type
-- (- ' ’ . · * /), with two unit separators (U+001F, which no title holds)
-- at the start, after every space and after every line feed, so that the
-- first letter of any word is a trigram of its own. title and original_title
-- are kept for searches without letters or digits.
CREATE VIRTUAL TABLE movies_search USING fts5(
  title UNINDEXED,
  original_title UNINDEXED,
  words,
  tokenize = 'trigram remove_diacritics 1',
  columnsize = 0
);
CREATE VIRTUAL TABLE shows_search USING fts5(
  title UNINDEXED,
  original_title UNINDEXED,
  words,
  tokenize = 'trigram remove_diacritics 1',
  columnsize = 0
);
CREATE VIRTUAL TABLE episodes_search USING fts5(
  title UNINDEXED,
  words,
  tokenize = 'trigram remove_diacritics 1',
  columnsize = 0
);

INSERT INTO movies_search (rowid, title, original_title, words)
SELECT id, title, original_title,
  '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
FROM (
  SELECT id, title, original_title, b,
    replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
  FROM (SELECT id, title, original_title, title || char(10) || coalesce(original_title, '') AS b FROM movies)
);

INSERT INTO shows_search (rowid, title, original_title, words)
SELECT id, title, original_title,
  '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
FROM (
  SELECT id, title, original_title, b,
    replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
  FROM (SELECT id, title, original_title, title || char(10) || coalesce(original_title, '') AS b FROM shows)
);

INSERT INTO episodes_search (rowid, title, words)
SELECT id, title,
  '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
FROM (
  SELECT id, title, b,
    replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
  FROM (SELECT id, title, title AS b FROM episodes)
);

-- A refresh that rewrites titles unchanged leaves the index alone.

-- +goose StatementBegin
CREATE TRIGGER movies_search_ai AFTER INSERT ON movies BEGIN
  INSERT OR REPLACE INTO movies_search (rowid, title, original_title, words)
  SELECT NEW.id, NEW.title, NEW.original_title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title || char(10) || coalesce(NEW.original_title, '') AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER movies_search_au AFTER UPDATE OF id, title, original_title ON movies
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title
  OR OLD.original_title IS NOT NEW.original_title BEGIN
  DELETE FROM movies_search WHERE rowid = OLD.id;
  INSERT OR REPLACE INTO movies_search (rowid, title, original_title, words)
  SELECT NEW.id, NEW.title, NEW.original_title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title || char(10) || coalesce(NEW.original_title, '') AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER movies_search_ad AFTER DELETE ON movies BEGIN
  DELETE FROM movies_search WHERE rowid = OLD.id;
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER shows_search_ai AFTER INSERT ON shows BEGIN
  INSERT OR REPLACE INTO shows_search (rowid, title, original_title, words)
  SELECT NEW.id, NEW.title, NEW.original_title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title || char(10) || coalesce(NEW.original_title, '') AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER shows_search_au AFTER UPDATE OF id, title, original_title ON shows
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title
  OR OLD.original_title IS NOT NEW.original_title BEGIN
  DELETE FROM shows_search WHERE rowid = OLD.id;
  INSERT OR REPLACE INTO shows_search (rowid, title, original_title, words)
  SELECT NEW.id, NEW.title, NEW.original_title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title || char(10) || coalesce(NEW.original_title, '') AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER shows_search_ad AFTER DELETE ON shows BEGIN
  DELETE FROM shows_search WHERE rowid = OLD.id;
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER episodes_search_ai AFTER INSERT ON episodes BEGIN
  INSERT OR REPLACE INTO episodes_search (rowid, title, words)
  SELECT NEW.id, NEW.title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER episodes_search_au AFTER UPDATE OF id, title ON episodes
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title BEGIN
  DELETE FROM episodes_search WHERE rowid = OLD.id;
  INSERT OR REPLACE INTO episodes_search (rowid, title, words)
  SELECT NEW.id, NEW.title,
    '' || replace(replace(CASE WHEN s = b THEN b ELSE b || char(10) || s END,
      ' ', ' '), char(10), char(10) || '')
  FROM (
    SELECT b, replace(replace(replace(replace(replace(replace(replace(b, '-', ''), '''', ''), char(8217), ''), '.', ''), char(183), ''), '*', ''), '/', '') AS s
    FROM (SELECT NEW.title AS b)
  );
END;
-- +goose StatementEnd

-- +goose StatementBegin
CREATE TRIGGER episodes_search_ad AFTER DELETE ON episodes BEGIN
  DELETE FROM episodes_search WHERE rowid = OLD.id;
END;
-- +goose StatementEnd

-- +goose Down
DROP TRIGGER episodes_search_ad;
DROP TRIGGER episodes_search_au;
DROP TRIGGER episodes_search_ai;
DROP TRIGGER shows_search_ad;
DROP TRIGGER shows_search_au;
DROP TRIGGER shows_search_ai;
DROP TRIGGER movies_search_ad;
DROP TRIGGER movies_search_au;
DROP TRIGGER movies_search_ai;
DROP TABLE episodes_search;
DROP TABLE shows_search;
DROP TABLE movies_search;
