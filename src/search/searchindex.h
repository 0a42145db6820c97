#pragma once

#include <QString>

class QSqlDatabase;

// The search indexes' query texts: for a search text, what the embedded file's grams index
// and the server's one look up. An index only narrows a search down to candidate rows; the
// search's own LIKE conditions still decide which rows it shows, so a search gives the same
// rows in the same order with or without the index.
namespace SearchIndex {

// The embedded file's index, which answers texts of any length: for each row of books,
// user and inuse one row of an FTS5 table whose column u holds the row's texts one
// character a token, and column b one pair of neighbouring characters a token (a space
// inside a pair written as SpaceInPair, so that pairs across a space are indexed too). The table's tokenizer is built in and folds case itself, and
// the triggers that fill it use built-in functions only, so any program that writes the
// file, the sqlite3 shell included, keeps it right. Before tokenizing, the triggers write
// the apostrophe's other two spellings as the typewriter one. rowid = the row's id; the
// loans' table holds the reader's and the book's texts beside each loan.
inline constexpr const char *BooksGrams = "books_grams";
inline constexpr const char *ReadersGrams = "user_grams";
inline constexpr const char *LoansGrams = "loan_grams";
inline constexpr const char *GramTokenizer = "unicode61 remove_diacritics 0 categories ''L* N* Co M* P* S*''";

// The helper table of character positions the triggers split texts by. A text longer than
// it holds LongTextMarker in u, and every query also asks for that token, so such a row is
// always a candidate and its LIKE decides.
inline constexpr const char *GramPositions = "gram_pos";
constexpr int GramPositionCount = 1024;
constexpr char32_t LongTextMarker = 0xE000;
constexpr char32_t SpaceInPair = 0xE001;

// The FTS5 query of the grams tables that every row matching LIKE '%text%' (our LIKE) also
// matches, or empty when the text gives the index nothing to look up. The text splits into
// pieces at "%", "_" and every character the index cannot serve; a piece of one character
// is looked up in u, a longer one as the phrase of its pairs in b, and identical lookups
// once. Which characters are served, and how, is worked out at the first call (a few
// milliseconds) by comparing our LIKE's case folding with the tokenizer's, asked of the
// engine itself, over the characters typed at a desk: a character is served when the
// tokenizer's folding of every character our LIKE takes for it is known. Where the
// tokenizer keeps apart what our LIKE folds together (the old narrow forms of в, д, о, с,
// т, ъ that Qt folds into them), the piece is looked up in each of its spellings, OR'ed;
// with too many spellings, in parts. Only the first 64 characters of the text are looked
// up.
QString gramMatchFor(const QString &text);

// The server's grams index: ordinary InnoDB tables, one for each length of 1, 2 and 3
// characters and each searched table (books_gram1 … loan_gram3), one row (g, id) for each
// distinct piece g of that length in the row's texts, id the row's key (the loan's for
// loan_gram*, which hold the reader's and the book's texts beside each loan), kept by the
// server's own triggers, so a write from any client keeps them right. g is compared in the
// searched columns' collation (Schema::ServerCollation), which pads with spaces: that is
// why each length has a table of its own. The triggers write the apostrophe's other two
// spellings the typewriter way first, as the search does with the typed text.
inline constexpr const char *ServerBooksGrams = "books_gram";
inline constexpr const char *ServerReadersGrams = "user_gram";
inline constexpr const char *ServerLoansGrams = "loan_gram";
constexpr int ServerGramLengths = 3;
// The positions table of the server's triggers: every position a TEXT column can hold.
constexpr int ServerGramPositionCount = 65535;
// Made last, once the tables hold every row's pieces: a desk searches through the index
// only where it is there.
inline constexpr const char *ServerGramsReady = "gram_ready";

// "books_gram2"
QString serverGramTable(const char *grams, int length);

// Whether the database that the server connection db uses has the grams index, made
// whole. False when the server cannot tell.
bool serverHasGramIndex(const QSqlDatabase &db);

// The pieces of the server's grams index that every row matching LIKE '%text%' (the
// server's LIKE, which compares one character with one character in the columns'
// collation) holds, at most MaxServerGrams of them spread over the text; empty when the
// text gives the index nothing to look up. The text splits into pieces at "%", "_", a
// backslash and the character after it (the LIKE's escape), and every character the index
// cannot serve (marks, control and format characters, characters not typed at the desk);
// a piece of one or two characters
// is looked up whole (a space alone is not indexed), a longer one by each run of three.
// The apostrophe's three spellings are written the typewriter way.
constexpr int MaxServerGrams = 8;
QStringList serverGramsFor(const QString &text);

} // namespace SearchIndex
