-- +goose Up
CREATE TABLE passkeys (
  id INTEGER PRIMARY KEY,
  public_id TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  credential_id BLOB NOT NULL UNIQUE,
  public_key BLOB NOT NULL,
  rp_id TEXT NOT NULL,
  origin TEXT NOT NULL,
  attestation_type TEXT NOT NULL DEFAULT '',
  transports TEXT NOT NULL DEFAULT '',
  aaguid BLOB,
  sign_count INTEGER NOT NULL DEFAULT 0,
  backup_eligible INTEGER NOT NULL DEFAULT 0,
  backup_state INTEGER NOT NULL DEFAULT 0,
  user_verified INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  last_used_at TEXT
);
CREATE INDEX passkeys_user_idx ON passkeys (user_id, rp_id);
CREATE INDEX passkeys_rp_idx ON passkeys (rp_id);

-- The user handle lives apart so that users keeps its columns; it stays when
-- the passkeys go and leaves only with the account.
CREATE TABLE passkey_handles (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  handle BLOB NOT NULL UNIQUE
);

-- +goose Down
DROP TABLE passkey_handles;
DROP TABLE passkeys;
