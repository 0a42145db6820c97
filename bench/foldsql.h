#pragma once

struct sqlite3;

// The folding our LIKE uses (UnicodeLike::folded) as an SQL function, for the trigram index
// prototype, so its index holds exactly the characters LIKE compares.
namespace FoldSql {

// Registers fold(text) on db: the text with each character replaced by its folded form
// (NULL stays NULL).
bool installFold(sqlite3 *db);

} // namespace FoldSql
