#pragma once

#include <QString>

class QSqlDatabase;

// SQLite's own LIKE folds only ASCII letters, so "іван" would not find "Іван".
// This replaces like(pattern, text[, escape]) on one connection with a matcher that folds
// case across all of Unicode, keeping "%" (any run) and "_" (one character).
namespace UnicodeLike {

// Must run right after the connection opens: SQLite refuses while statements are active.
// Returns false when the engine refused the function.
bool install(QSqlDatabase &db);

// The same matcher, for tests and callers outside SQLite. escape = 0 means none.
bool matches(const QString &pattern, const QString &text, char32_t escape = 0);

} // namespace UnicodeLike
