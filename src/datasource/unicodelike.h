#pragma once

#include <QByteArray>
#include <QString>

#include <string>

class QSqlDatabase;

// SQLite's own LIKE folds only ASCII letters, so "іван" would not find "Іван".
// This replaces like(pattern, text[, escape]) on one connection with a matcher that folds
// case across all of Unicode (Qt's simple case folding, QChar::toCaseFolded), keeping "%"
// (any run), "_" (one character) and ESCAPE. It reads the UTF-8 text once, folding each
// character as it goes; a byte that does not start a complete sequence reads as U+FFFD.
namespace UnicodeLike {

// Must run right after the connection opens: SQLite refuses while statements are active.
// Returns false when the engine refused the function.
bool install(QSqlDatabase &db);

// The same matcher, for tests and callers outside SQLite. escape = 0 means none.
bool matches(const QString &pattern, const QString &text, char32_t escape = 0);

// The same on UTF-8 bytes as the engine hands them over, malformed ones included.
bool matchesUtf8(const QByteArray &pattern, const QByteArray &text, char32_t escape = 0);

// The folded code points of a UTF-8 text, exactly as the matcher compares them.
std::u32string folded(const QByteArray &utf8);

} // namespace UnicodeLike
