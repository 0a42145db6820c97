/*
 * Folds an SQL text value with UnicodeLike::folded and encodes the code points back to UTF-8, for
 * installFold to register as fold().
 */
#include "foldsql.h"

#include "datasource/unicodelike.h"

#include <QByteArray>

#include <sqlite3.h>

#include <string>

namespace FoldSql {

namespace {

// The value's range sets the length: U+0456 is below 0x800 and becomes 0xD1 0x96.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void sqliteFold(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const unsigned char *text = sqlite3_value_text(argv[0]);
    // With no result set, SQLite returns NULL.
    if (!text)
        return;
    // Asked after sqlite3_value_text, so it counts the UTF-8 form's bytes.
    const int bytes = sqlite3_value_bytes(argv[0]);
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    for (char32_t c : UnicodeLike::folded(QByteArray::fromRawData(reinterpret_cast<const char *>(text), bytes)))
        appendUtf8(out, c);
    // SQLITE_TRANSIENT has SQLite copy the bytes, as out dies on return.
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

} // namespace

bool installFold(sqlite3 *db)
{
    // SQLITE_INNOCUOUS lets triggers call fold() even with trusted_schema off.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "fold", 1, flags, nullptr, sqliteFold, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace FoldSql
