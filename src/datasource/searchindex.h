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

// The tokenizer of both index tables, as the setup program makes them.
inline constexpr const char *Tokenizer = "trigram case_sensitive 0";

// Shortest literal the trigram tokenizer can look up.
constexpr int MinRun = 3;

// A search whose literal runs the index finds in fewer rows than this is narrowed to those
// rows; one found in more matches so many rows that a plain scan fills the first screen soon.
constexpr int ManyCandidates = 10000;

// The FTS5 query that every value matching LIKE '%text%' also matches (our LIKE, which
// reads stored bytes exactly as the tokenizer does), or empty when the index cannot narrow
// the search. Each literal run of at least MinRun characters between the wildcards "%" and
// "_" is looked up, all of them AND'ed; a character the index cannot serve exactly splits
// runs like a wildcard, and the text ends at a NUL, as our LIKE reads it.
//
// Which characters the index serves, and how, is worked out at the first call (about 3 ms)
// by comparing our LIKE's case folding with the tokenizer's, asked of the engine itself,
// over every character our LIKE takes for the same letter. Where the tokenizer keeps apart
// what our LIKE folds together (Qt folds the old rounded "ᲀ" to "в", SQLite 3.40 keeps it;
// our LIKE takes the apostrophe's three spellings for one, the tokenizer does not), the run
// as typed is OR'ed with the trigrams that hold the tokenizer's other spellings, so that
// the index never asks for the one spelling of an apostrophe that was typed.
// Only the first 64 characters of the text are looked up.
QString matchFor(const QString &text);

} // namespace SearchIndex
