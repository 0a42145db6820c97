#pragma once

#include <QString>

// The embedded database's full-text index of readers' and books' names (FTS5, trigram
// tokenizer, kept by triggers). The index only narrows a search down to candidate rows;
// the search's own LIKE conditions still decide which rows it shows, so a search gives
// the same rows in the same order with or without the index.
namespace SearchIndex {

// The index tables: books (name, avtor) and user (name, sename), rowid = the table's id.
inline constexpr const char *BooksTable = "books_search";
inline constexpr const char *ReadersTable = "user_search";

// Shortest literal the trigram tokenizer can look up.
constexpr int MinRun = 3;

// A search whose literal runs the index finds in fewer rows than this is narrowed to those
// rows; one found in more matches so many rows that a plain scan fills the first screen soon.
constexpr int ManyCandidates = 10000;

// True when the index's case folding puts c with every character that our LIKE takes for
// the same letter (checked by a test over the whole range).
bool foldsLikeOurLike(char32_t c);

// The FTS5 query that every value matching LIKE '%text%' also matches: each literal run
// of at least MinRun characters between the wildcards "%" and "_", as a quoted string,
// all of them AND'ed. Characters outside foldsLikeOurLike split runs like a wildcard.
// Empty when the text has no such run: then the index cannot narrow the search.
QString matchFor(const QString &text);

} // namespace SearchIndex
