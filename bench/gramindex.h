#pragma once

#include <QString>

#include <optional>
#include <string>

struct sqlite3;

// Prototype: a full-text index of short character grams over the searched columns,
// kept by triggers, so that a search reads only the rows that can match.
//
// Each searched column is indexed folded (our LIKE's own folding, the SQL function fold()),
// as one token for every character position: the three characters from there (fewer at
// the column's end). Any substring of one or two characters is then the start of some
// token and any longer one is made of whole tokens, so a query built from the pattern's
// literal runs finds every row that can match: a superset. The search statement itself
// stays as it is and filters those rows with the same LIKE, in the same order (by rowid,
// the order of the plain table scan), so the rows shown are exactly the original ones.
namespace GramIndex {

// Registers fold() and the "grams" tokenizer on db: needed on every connection that
// writes the indexed tables (the triggers call them) or searches the index.
void install(sqlite3 *db);

// A copy of library with the index over books (name, avtor) and user (name, sename)
// and its triggers, cached beside it. seconds gets the build time (0 when cached).
QString cachedCopy(const QString &library, double *seconds);

// The index query for the search text, or nothing when the pattern "%text%" has no
// literal character (then the original statement runs: it matches at once anyway).
std::optional<std::string> matchQuery(const QString &text);

// The search statements rewritten to read through the index. Each takes the index
// query first, then the original statement's own values.
std::string bookSearch(const std::string &original);
std::string readerSearch(const std::string &original);
// The loan search: index queries for books, then readers, then the original values.
std::string loanSearch(const std::string &original);

// Replaces Qt's ":0", ":1" placeholders by "?" (outside quotes).
std::string positional(const std::string &sql);

} // namespace GramIndex
