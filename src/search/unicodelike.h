#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class QSqlDatabase;
struct sqlite3;

// SQLite's own LIKE folds only ASCII letters, so "іван" would not find "Іван".
// This replaces like(pattern, text[, escape]) on one connection with a matcher that folds
// case across all of Unicode (Qt's simple case folding, QChar::toCaseFolded) and takes the
// three spellings of the Ukrainian apostrophe for one character (see Apostrophe), keeping "%"
// (any run), "_" (one character) and ESCAPE as the built-in LIKE has them: the escape
// character compared as written, and one at the very end of a pattern matching nothing.
// It reads the UTF-8 text once, folding each character as it goes, and reads malformed
// bytes as the lists show them (decoded): the bytes the engine takes for one character (a
// byte from 0xC0 up with every continuation byte after it, or any other byte alone) are one
// character, U+FFFD where they are not a well-formed sequence; a text or pattern ends at
// its first NUL byte.
namespace UnicodeLike {

// Must run right after the connection opens: SQLite refuses while statements are active.
// Returns false when the engine refused the function.
bool install(QSqlDatabase &db);
// The same on a handle opened through the engine's own interface (a background reader's).
bool install(sqlite3 *raw);

// The same matcher, for tests and callers outside SQLite. escape = 0 means none; it is
// compared as written.
bool matches(const QString &pattern, const QString &text, char32_t escape = 0);

// The same on UTF-8 bytes as the engine hands them over, malformed ones included.
bool matchesUtf8(const QByteArray &pattern, const QByteArray &text, char32_t escape = 0);

// A stored text as the lists show it: each character as the matcher reads it (U+FFFD for
// each group of malformed bytes), not folded; a NUL byte stays a character, as in any
// QString. Well-formed UTF-8 reads exactly as QString::fromUtf8 reads it, but for U+FFFE
// and U+FFFF, which the engine reads as U+FFFD.
QString decoded(const char *utf8, qsizetype size);

// The folded code points of a UTF-8 text, exactly as the matcher compares them.
std::u32string folded(const QByteArray &utf8);

// One character folded as the matcher folds it.
char32_t folded(char32_t c);

// Ukrainian writes the apostrophe three ways, and a name typed one way must find it stored
// another: the matcher folds the right single quotation mark and the modifier letter into
// the typewriter apostrophe, in the pattern and in the text alike.
inline constexpr char32_t Apostrophe = U'\'';
inline constexpr char32_t QuotationApostrophe = 0x2019;
inline constexpr char32_t ModifierApostrophe = 0x02BC;

// True for each of the three spellings.
bool isApostrophe(char32_t c);

// Every character that folds into another (those with case in Qt's tables, and the
// apostrophe's spellings) lies below this code point: the rest of Unicode is ideographs,
// tags and private use. The tests walk the whole code space to hold a newer Qt to it.
inline constexpr char32_t CasedEnd = 0x20000;

} // namespace UnicodeLike
