/*
 * Wraps SQLite FTS5's built-in trigram tokenizer under the same name and adds a remove_diacritics
 * option. RegisterTrigram fetches the fts5_api, copies the built-in tokenizer into a Wrapper, then
 * registers Create, Delete and Tokenize with that Wrapper as context. Create strips the option
 * from the arguments and builds an inner built-in instance. When folding is on and the text holds
 * non-ASCII bytes, Tokenize folds the text and runs the built-in tokenizer on the folded copy. It
 * relays each token through RelayToken, which maps its offsets back to the original bytes using
 * Folded's start and end tables.
 */
#include "db/trigram.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pellucine::db {

namespace {

// Text with its diacritics folded away, and where each byte offset of the
// folded text lies in the original.
struct Folded {
  std::string text;
  // With a two-byte "é" folded to "e", the byte 'e' gets start 0 and end 2, so any token
  // containing it spans the whole original character.
  std::vector<int> start;  // original offset of a token starting at byte k
  // end holds a leading 0, so end[k] belongs to the folded byte k-1. Together with start's final
  // n, both tables hold text.size()+1 entries and accept any offset from 0 to the folded length.
  std::vector<int> end;    // original offset of a token ending at byte k
};

// Takes every Mark general category or any nonzero combining class, so all marks after a base
// character join its segment, even ones FoldSegment keeps.
bool IsMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || u_getCombiningClass(c) != 0; }

// One character with its combining marks, without the marks that don't
// space (accents, cedillas, ...).
std::string FoldSegment(std::string_view seg) {
  // On any ICU failure the segment is returned unchanged, so its bytes still map one for one.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(seg);
  icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(seg), status);
  if (U_FAILURE(status)) return std::string(seg);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // Only nonspacing marks are dropped; spacing and enclosing marks survive into the recomposed
    // text.
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    // char32At reads one code point at a UTF-16 index; U16_LENGTH steps over one or two units.
    i += U16_LENGTH(c);
  }
  icu::UnicodeString composed = nfc->normalize(kept, status);
  if (U_FAILURE(status)) return std::string(seg);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

Folded Fold(const char* text, int n) {
  Folded f;
  f.text.reserve(n);
  f.start.reserve(n + 1);
  f.end.reserve(n + 1);
  f.end.push_back(0);
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  int i = 0;
  while (i < n) {
    int a = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence.
    U8_NEXT(s, i, n, c);
    std::string out;
    if (c < 0) {
      out.assign(text + a, i - a);  // invalid bytes pass unchanged
    } else {
      // The character and the marks that belong to it.
      while (i < n) {
        // A mark is read with a copy of i, so a non-mark or invalid sequence is left for the next
        // outer pass.
        int j = i;
        UChar32 d;
        U8_NEXT(s, j, n, d);
        if (d < 0 || !IsMark(d)) break;
        i = j;
      }
      // A one-byte segment is plain ASCII and is copied without ICU.
      out = (i - a == 1) ? std::string(1, text[a]) : FoldSegment(std::string_view(text + a, i - a));
    }
    // Every output byte records the whole segment's original range, so a mapped token never starts
    // or ends inside an original character.
    for (size_t k = 0; k < out.size(); ++k) {
      f.start.push_back(a);
      f.end.push_back(i);
    }
    f.text += out;
  }
  f.start.push_back(n);
  return f;
}

// Text without bytes of 0x80 or more is unchanged by folding, which lets Tokenize skip Fold.
bool HasNonASCII(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  }
  return false;
}

// The built-in tokenizer that the wrapper hands the (folded) text to.
struct Wrapper {
  // builtin and builtin_ctx are filled by xFindTokenizer before this name is replaced.
  fts5_tokenizer builtin;
  void* builtin_ctx;
};

struct Instance {
  Wrapper* wrapper;
  Fts5Tokenizer* inner = nullptr;
  // Set by Create from remove_diacritics; stays false when the option is absent or "0".
  bool fold = false;
};

using TokenFn = int (*)(void*, int, const char*, int, int, int);

// Carries the caller's callback and context through the built-in tokenizer so offsets can be
// rewritten on the way back.
struct Relay {
  void* ctx;
  TokenFn token;
  const Folded* folded;
};

int RelayToken(void* p, int tflags, const char* token, int n, int start, int end) {
  auto* r = static_cast<Relay*>(p);
  // start and end are byte offsets into the folded text, translated through the two tables into
  // the original.
  return r->token(r->ctx, tflags, token, n, r->folded->start[start], r->folded->end[end]);
}

int Create(void* ctx, const char** args, int nargs, Fts5Tokenizer** out) {
  auto* w = static_cast<Wrapper*>(ctx);
  auto inst = std::make_unique<Instance>();
  inst->wrapper = w;
  std::vector<const char*> rest;
  for (int i = 0; i < nargs; ++i) {
    // The name is matched case-insensitively and only when a value follows. A value other than
    // exactly "0" or "1" fails creation; a repeated option keeps the last value.
    if (i + 1 < nargs && sqlite3_stricmp(args[i], "remove_diacritics") == 0) {
      const char* v = args[i + 1];
      if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) return SQLITE_ERROR;
      inst->fold = v[0] == '1';
      ++i;
      continue;
    }
    rest.push_back(args[i]);
  }
  // The option pair is withheld, so the built-in tokenizer sees only the arguments it knows.
  int rc = w->builtin.xCreate(w->builtin_ctx, rest.data(), static_cast<int>(rest.size()), &inst->inner);
  // On failure the unique_ptr still owns the instance and frees it.
  if (rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(inst.release());
  return SQLITE_OK;
}

void Delete(Fts5Tokenizer* t) {
  auto* inst = reinterpret_cast<Instance*>(t);
  if (inst->inner) inst->wrapper->builtin.xDelete(inst->inner);
  delete inst;
}

int Tokenize(Fts5Tokenizer* t, void* ctx, int flags, const char* text, int n, TokenFn token) {
  auto* inst = reinterpret_cast<Instance*>(t);
  auto& builtin = inst->wrapper->builtin;
  if (!inst->fold || !HasNonASCII(text, n)) return builtin.xTokenize(inst->inner, ctx, flags, text, n, token);
  // f and relay live on this stack frame, which lasts for the whole xTokenize call that RelayToken
  // is called from.
  Folded f = Fold(text, n);
  Relay relay{ctx, token, &f};
  return builtin.xTokenize(inst->inner, &relay, flags, f.text.data(), static_cast<int>(f.text.size()),
                           RelayToken);
}

fts5_api* Api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  // Binding a pointer of type "fts5_api_ptr" to fts5(?1) is how FTS5 reports its API. If FTS5 is
  // missing, prepare fails or api stays null.
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(s);
  sqlite3_finalize(s);
  return api;
}

}  // namespace

int RegisterTrigram(sqlite3* db) {
  fts5_api* api = Api(db);
  // Rejects a missing API or one whose version is below 2.
  if (!api || api->iVersion < 2) return SQLITE_ERROR;
  auto w = std::make_unique<Wrapper>();
  // The built-in tokenizer must be looked up before xCreateTokenizer reuses its name.
  int rc = api->xFindTokenizer(api, "trigram", &w->builtin_ctx, &w->builtin);
  if (rc != SQLITE_OK) return rc;
  fts5_tokenizer mine{Create, Delete, Tokenize};
  // SQLite keeps w.get() as the context and calls the lambda with it to delete the Wrapper when it
  // drops the tokenizer.
  rc = api->xCreateTokenizer(api, "trigram", w.get(), &mine, [](void* p) { delete static_cast<Wrapper*>(p); });
  if (rc != SQLITE_OK) return rc;
  w.release();
  return SQLITE_OK;
}

}  // namespace pellucine::db
