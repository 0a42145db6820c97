/*
 * Builds a copy of a library with full-text tables of three-character grams and rewrites search
 * statements to read through them. install must run on a connection first, because the tables'
 * tokenizer and the fold() calls in their triggers live in the connection and not in the file.
 * cachedCopy then makes the indexed copy, matchQuery turns the typed text into a full-text query,
 * and the search functions splice a MATCH ahead of the original conditions. The tokenizer and
 * matchQuery must cut grams alike, or matching rows would be missed.
 */
#include "gramindex.h"

#include "foldsql.h"
#include "datasource/unicodelike.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace GramIndex {

namespace {

// Runs shorter than this are looked up as prefixes, so the prefix='1 2' list in indexSchema has to
// follow any change here, and IndexVersion has to rise.
constexpr int GramLength = 3;
// Part of the cached copy's file name: a raised number makes cachedCopy build a new file instead
// of accepting one with the old layout.
constexpr int IndexVersion = 1;

// Holds no state, so one static instance serves every table and gramDelete has nothing to free.
struct GramTokenizer
{
};

int gramCreate(void *, const char **, int, Fts5Tokenizer **out)
{
    static GramTokenizer instance;
    *out = reinterpret_cast<Fts5Tokenizer *>(&instance);
    return SQLITE_OK;
}

void gramDelete(Fts5Tokenizer *) {}

// Documents: a token at every character, of the next three characters. Queries: the
// query's strings are already grams (matchQuery builds them), each one token as it is.
int gramTokenize(Fts5Tokenizer *, void *ctx, int flags, const char *text, int bytes,
                 int (*token)(void *, int, const char *, int, int, int))
{
    // A query string stays whole: cutting "boo" again would give "boo", "oo" and "o", a phrase of
    // several tokens, which a detail=none table cannot match.
    if (!(flags & FTS5_TOKENIZE_DOCUMENT))
        return bytes > 0 ? token(ctx, 0, text, bytes, 0, bytes) : SQLITE_OK;
    // Byte offsets where characters begin, found by skipping UTF-8 continuation bytes (10xxxxxx),
    // plus the end of the text. "book" gives 0, 1, 2, 3, 4 and so the tokens "boo", "ook", "ok",
    // "k"; empty text gives just 0 and no token.
    std::vector<int> starts;
    starts.reserve(static_cast<size_t>(bytes) + 1);
    for (int i = 0; i < bytes; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(bytes);
    const int chars = static_cast<int>(starts.size()) - 1;
    for (int i = 0; i < chars; ++i) {
        // Clamped to the final offset, which is why the last two characters still start tokens,
        // shorter than a full gram.
        const int end = starts[static_cast<size_t>(std::min(i + GramLength, chars))];
        const int rc = token(ctx, 0, text + starts[static_cast<size_t>(i)], end - starts[static_cast<size_t>(i)],
                             starts[static_cast<size_t>(i)], end);
        // A code other than SQLITE_OK from the callback has to stop the work and reach FTS5
        // unchanged.
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// FTS5 hands out its API through a pointer bound to SELECT fts5(?1). Without the extension the
// prepare fails, api stays null and the function throws; finalizing a null statement does nothing.
fts5_api *ftsApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    if (!api)
        throw std::runtime_error("the engine has no full-text extension");
    return api;
}

void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied before sqlite3_free releases the engine's message.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(sql.substr(0, 80) + ": " + message);
    }
}

// The table is contentless (content=''), so FTS5 cannot look up what a row held. The delete and
// update triggers therefore pass the old values with the 'delete' command, folded just as they
// were when inserted; different text would leave the index inconsistent. Rowids are shared with
// the source table, which is what the searches join on.
std::string indexSchema(const std::string &table, const std::string &a, const std::string &b)
{
    const std::string fts = table + "_grams";
    const std::string folded = "fold(new." + a + "), fold(new." + b + ")";
    const std::string oldFolded = "fold(old." + a + "), fold(old." + b + ")";
    return "CREATE VIRTUAL TABLE " + fts + " USING fts5(" + a + ", " + b
        + ", content='', detail=none, prefix='1 2', tokenize='grams');"
          "INSERT INTO " + fts + " (rowid, " + a + ", " + b + ") SELECT rowid, fold(" + a + "), fold(" + b + ") FROM " + table + ";"
          "CREATE TRIGGER " + fts + "_insert AFTER INSERT ON " + table + " BEGIN INSERT INTO " + fts + " (rowid, " + a + ", " + b
        + ") VALUES (new.rowid, " + folded + "); END;"
          "CREATE TRIGGER " + fts + "_delete AFTER DELETE ON " + table + " BEGIN INSERT INTO " + fts + " (" + fts + ", rowid, " + a
        + ", " + b + ") VALUES ('delete', old.rowid, " + oldFolded + "); END;"
          "CREATE TRIGGER " + fts + "_update AFTER UPDATE OF " + a + ", " + b + " ON " + table + " BEGIN INSERT INTO " + fts + " ("
        + fts + ", rowid, " + a + ", " + b + ") VALUES ('delete', old.rowid, " + oldFolded + "); INSERT INTO " + fts + " (rowid, " + a
        + ", " + b + ") VALUES (new.rowid, " + folded + "); END;";
}

// Quotes a gram as an FTS5 string, so that characters with a meaning in query syntax are taken
// literally. A quote inside is doubled: a"b becomes "a""b".
std::string ftsString(const std::u32string &gram)
{
    std::string out = "\"";
    for (char32_t c : gram) {
        if (c == '"') {
            out += "\"\"";
            continue;
        }
        const QString s = QString::fromUcs4(&c, 1);
        out += s.toUtf8().toStdString();
    }
    return out + "\"";
}

// Throws when the fragment is missing, so a search statement whose wording has changed fails
// loudly instead of running without the index.
size_t replaceOnce(std::string &s, const std::string &from, const std::string &to)
{
    const size_t at = s.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the statement has no \"" + from + "\": " + s);
    s.replace(at, from.size(), to);
    return at;
}

// "...;" -> "...<tail>;"
void beforeFinalSemicolon(std::string &s, const std::string &tail)
{
    const size_t at = s.rfind(';');
    if (at == std::string::npos)
        s += tail;
    else
        s.insert(at, tail);
}

} // namespace

void install(sqlite3 *db)
{
    if (!FoldSql::installFold(db))
        throw std::runtime_error(std::string("cannot register fold(): ") + sqlite3_errmsg(db));
    static fts5_tokenizer tokenizer = {gramCreate, gramDelete, gramTokenize};
    fts5_api *api = ftsApi(db);
    if (api->xCreateTokenizer(api, "grams", nullptr, &tokenizer, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register the tokenizer: ") + sqlite3_errmsg(db));
}

QString cachedCopy(const QString &library, double *seconds)
{
    *seconds = 0;
    // Expects a name ending in ".sqlite": those seven characters are cut, and "lib.sqlite" becomes
    // "lib-grams-v1.sqlite".
    const QString path = library.left(library.size() - int(sizeof(".sqlite") - 1))
        + QStringLiteral("-grams-v%1.sqlite").arg(IndexVersion);
    if (QFileInfo(path).isFile())
        return path;
    // Built under another name and renamed at the end, so an interrupted build is not mistaken for
    // a finished copy. Leftovers go first: QFile::copy does not overwrite, and a stale -wal must
    // not be paired with the new file.
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    if (!QFile::copy(library, partial))
        throw std::runtime_error("cannot copy " + library.toStdString());
    // Started after the copy, so seconds covers building the index but not copying the library.
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(partial).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + partial.toStdString());
    try {
        install(db);
        // Set before BEGIN because SQLite refuses to change synchronous inside a transaction. A
        // negative cache_size counts KiB, here 256 MiB.
        exec(db, "PRAGMA synchronous=OFF; PRAGMA cache_size=-262144; BEGIN;");
        exec(db, indexSchema("books", "name", "avtor"));
        exec(db, indexSchema("user", "name", "sename"));
        exec(db, "COMMIT; INSERT INTO books_grams(books_grams) VALUES('optimize'); INSERT INTO user_grams(user_grams) VALUES('optimize');");
        // Moves everything from the write-ahead log into the main file, since only that file is
        // renamed.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot rename " + partial.toStdString());
    *seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return path;
}

// Each literal run of three or more characters gives all its grams, a shorter one a prefix term;
// the set drops repeats, so "aaaa" asks for "aaa" once. "book_ab" becomes "ab"* AND "boo" AND
// "ook". The order and distance of the grams are not checked, which the LIKE left in the statement
// makes up for.
std::optional<std::string> matchQuery(const QString &text)
{
    // The pattern as LIKE sees it: folded, "%" and "_" wildcards (the searches give no ESCAPE).
    const std::u32string pattern = UnicodeLike::folded((QLatin1Char('%') + text + QLatin1Char('%')).toUtf8());
    std::set<std::string> terms;
    std::u32string run;
    auto endRun = [&] {
        if (run.size() >= static_cast<size_t>(GramLength)) {
            for (size_t i = 0; i + GramLength <= run.size(); ++i)
                terms.insert(ftsString(run.substr(i, GramLength)));
        } else if (!run.empty()) {
            terms.insert(ftsString(run) + "*"); // the start of some token
        }
        run.clear();
    };
    for (char32_t c : pattern) {
        if (c == '%' || c == '_')
            endRun();
        else
            run += c;
    }
    endRun();
    if (terms.empty())
        return std::nullopt;
    std::string query;
    for (const std::string &t : terms) {
        if (!query.empty())
            query += " AND ";
        query += t;
    }
    return query;
}

// The numbers are dropped, so values must be bound in the order their placeholders appear. A
// quoted part is copied as it is; a doubled quote inside closes and reopens it, with the same
// effect. "a = :10 AND b = ':1'" becomes "a = ? AND b = ':1'".
std::string positional(const std::string &sql)
{
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            out += c;
            continue;
        }
        if (c == ':' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')
                ++i;
            out += '?';
            continue;
        }
        out += c;
    }
    return out;
}

// MATCH comes before the original conditions, so its value is bound first. The brackets keep an OR
// among those conditions from escaping the MATCH, and they close at the end of the statement, so
// the original may have nothing after its WHERE conditions. CROSS JOIN makes SQLite read the index
// first and look up books by rowid.
std::string bookSearch(const std::string &original)
{
    std::string s = positional(original);
    replaceOnce(s, " FROM books WHERE ", " FROM books_grams CROSS JOIN books ON books.rowid = books_grams.rowid "
                                         "WHERE books_grams MATCH ? AND (");
    beforeFinalSemicolon(s, ") ORDER BY books_grams.rowid");
    return s;
}

// Built like bookSearch, with the same demands on the original's shape.
std::string readerSearch(const std::string &original)
{
    std::string s = positional(original);
    replaceOnce(s, " FROM user WHERE ", " FROM user_grams CROSS JOIN user ON user.rowid = user_grams.rowid "
                                        "WHERE user_grams MATCH ? AND (");
    beforeFinalSemicolon(s, ") ORDER BY user_grams.rowid");
    return s;
}

// The original joins the three tables scanning inuse in its own order; the rewrite reads
// only the loans of books or readers that can match, still in inuse's order.
std::string loanSearch(const std::string &original)
{
    // A loan qualifies through its book or its reader, and UNION keeps one found both ways from
    // counting twice. The original conditions follow without brackets, so AND must join them at
    // the top level.
    std::string s = positional(original);
    replaceOnce(s, " WHERE ", " WHERE inuse.rowid IN ("
                              "SELECT inuse.rowid FROM books_grams CROSS JOIN books ON books.rowid = books_grams.rowid "
                              "CROSS JOIN inuse ON inuse.bookid = books.kniga WHERE books_grams MATCH ? "
                              "UNION SELECT inuse.rowid FROM user_grams CROSS JOIN user ON user.rowid = user_grams.rowid "
                              "CROSS JOIN inuse ON inuse.userid = user.klient WHERE user_grams MATCH ?) AND ");
    beforeFinalSemicolon(s, " ORDER BY inuse.rowid");
    return s;
}

} // namespace GramIndex
