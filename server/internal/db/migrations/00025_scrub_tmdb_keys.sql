-- +goose Up
-- Errors of failed TMDB requests quoted the request's address, API key
-- included. Cut a quoted address at its path and keep the rest of the error:
--   tmdb: Get "https://host/3/search/movie?api_key=K&query=Q": timeout
-- becomes
--   tmdb: Get "https://host/3/search/movie": timeout
UPDATE media_files
SET match_error =
  substr(match_error, 1, instr(match_error, '?') - 1)
  || substr(match_error,
            instr(match_error, '?') + instr(substr(match_error, instr(match_error, '?') + 1), '"'))
WHERE instr(match_error, 'api_key=') > 0
  AND instr(match_error, '"') > 0
  AND instr(match_error, '?') > instr(match_error, '"')
  AND instr(substr(match_error, instr(match_error, '?') + 1), '"') > 0;

-- Whatever still holds a key in another shape loses its text altogether.
UPDATE media_files
SET match_error = 'tmdb: request failed'
WHERE instr(match_error, 'api_key=') > 0;

-- +goose Down
SELECT 1;
