#pragma once

#include <QString>

struct sqlite3;

// A prototype of a faster case-folding LIKE with exactly the matching rules of
// UnicodeLike: the same folding (Qt's simple case folding), the same "%", "_" and ESCAPE,
// the same reading of malformed UTF-8. It folds each character as it reads it instead of
// decoding the whole text into a buffer first, reads the common two-byte letters through
// one table, and for the usual pattern "%text%" looks only for the text's first letter
// before comparing further.
namespace FastLike {

// Registers like(pattern, text) and like(pattern, text, escape) on db, as UnicodeLike does.
bool install(sqlite3 *db);

// The same matcher outside the engine, on UTF-8 bytes; escape 0 means none.
bool matches(const QByteArray &pattern, const QByteArray &text, char32_t escape = 0);

// Our folding as an SQL function fold(text), for the trigram index prototype: the text
// with each character replaced by its folded form (NULL stays NULL).
bool installFold(sqlite3 *db);

// The folded code points of a UTF-8 text, as both matchers see them.
std::u32string folded(const QByteArray &utf8);

} // namespace FastLike
