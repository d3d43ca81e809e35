// The accent-blind trigram tokenizer. Internal to the package.
#pragma once

struct sqlite3;

namespace pellucine::db {

// Registers, on one connection, a tokenizer named "trigram" that wraps the
// built-in one and understands "remove_diacritics 1": the text is folded
// (canonical decomposition, combining marks dropped, recomposition) before the
// built-in tokenizer sees it, and token offsets point back into the original
// text. Returns an SQLite result code.
int RegisterTrigram(sqlite3* db);

}  // namespace pellucine::db
