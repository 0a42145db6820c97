#include "datasource/unicodelike.h"

#include "datasource/sqlitehandle.h"

#include <QChar>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>
#include <vector>

namespace {

enum class TokenKind : unsigned char { AnyRun, OneChar, Literal };

struct Token
{
    TokenKind kind;
    char32_t ch; // folded, for literals
};

struct CompiledPattern
{
    std::vector<Token> tokens;
    char32_t escape = 0;
};

// Latin, Greek and Cyrillic fold through a table built once; the rest asks Qt.
constexpr char32_t TableSize = 0x530;

const char32_t *foldTable()
{
    static const auto table = [] {
        static char32_t t[TableSize];
        for (char32_t c = 0; c < TableSize; ++c)
            t[c] = QChar::toCaseFolded(c);
        return t;
    }();
    return table;
}

inline char32_t fold(char32_t c)
{
    return c < TableSize ? foldTable()[c] : QChar::toCaseFolded(c);
}

// Decodes UTF-8 into folded code points, replacing out. Malformed bytes become U+FFFD.
// Writes through a pointer into a buffer sized once: no allocation per character.
void decodeFolded(const unsigned char *s, int length, std::vector<char32_t> &out)
{
    out.resize(static_cast<size_t>(length)); // never more code points than bytes
    const char32_t *table = foldTable();
    char32_t *o = out.data();
    const unsigned char *end = s + length;
    while (s < end) {
        const unsigned char b = *s;
        if (b < 0x80) {
            *o++ = table[b];
            ++s;
            continue;
        }
        const int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : -1;
        char32_t c = (extra == 3) ? (b & 0x07) : (extra == 2) ? (b & 0x0F) : (b & 0x1F);
        ++s;
        bool ok = extra > 0 && end - s >= extra;
        for (int i = 0; ok && i < extra; ++i) {
            ok = (s[i] & 0xC0) == 0x80;
            c = (c << 6) | (s[i] & 0x3F);
        }
        if (!ok) {
            *o++ = 0xFFFD;
            continue;
        }
        s += extra;
        *o++ = fold(c);
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

CompiledPattern compile(const std::vector<char32_t> &folded, char32_t escape)
{
    CompiledPattern p;
    p.escape = escape;
    for (size_t i = 0; i < folded.size(); ++i) {
        const char32_t c = folded[i];
        if (escape && c == escape && i + 1 < folded.size()) {
            p.tokens.push_back({TokenKind::Literal, folded[++i]});
        } else if (c == '%') {
            if (p.tokens.empty() || p.tokens.back().kind != TokenKind::AnyRun)
                p.tokens.push_back({TokenKind::AnyRun, 0});
        } else if (c == '_') {
            p.tokens.push_back({TokenKind::OneChar, 0});
        } else {
            p.tokens.push_back({TokenKind::Literal, c});
        }
    }
    return p;
}

// Wildcard matching that backtracks only to the last "%": linear for the usual "%text%".
bool matchTokens(const std::vector<Token> &tokens, const char32_t *text, size_t n)
{
    size_t p = 0, t = 0;
    size_t starToken = SIZE_MAX, starText = 0;
    const size_t m = tokens.size();
    while (t < n) {
        if (p < m && tokens[p].kind == TokenKind::AnyRun) {
            starToken = p++;
            starText = t;
        } else if (p < m && (tokens[p].kind == TokenKind::OneChar || tokens[p].ch == text[t])) {
            ++p;
            ++t;
        } else if (starToken != SIZE_MAX) {
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < m && tokens[p].kind == TokenKind::AnyRun)
        ++p;
    return p == m;
}

void deletePattern(void *p)
{
    delete static_cast<CompiledPattern *>(p);
}

void sqliteLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *patternText = sqlite3_value_text(argv[0]);
    const unsigned char *subject = sqlite3_value_text(argv[1]);
    if (!patternText || !subject)
        return; // NULL in, NULL out, as the built-in LIKE

    char32_t escape = 0;
    if (argc == 3) {
        std::vector<char32_t> esc;
        const unsigned char *e = sqlite3_value_text(argv[2]);
        decodeFolded(e ? e : reinterpret_cast<const unsigned char *>(""), e ? sqlite3_value_bytes(argv[2]) : 0, esc);
        if (esc.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = esc[0];
    }

    // The pattern is usually one bound value for the whole statement: compile it once.
    auto *compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled || compiled->escape != escape) {
        std::vector<char32_t> folded;
        decodeFolded(patternText, sqlite3_value_bytes(argv[0]), folded);
        compiled = new CompiledPattern(compile(folded, escape));
        sqlite3_set_auxdata(ctx, 0, compiled, deletePattern);
        compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) { // SQLite could not keep it; it has already freed it
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }

    // One buffer per thread, reused from row to row: no allocation once it has grown.
    thread_local std::vector<char32_t> buffer;
    decodeFolded(subject, sqlite3_value_bytes(argv[1]), buffer);
    sqlite3_result_int(ctx, matchTokens(compiled->tokens, buffer.data(), buffer.size()) ? 1 : 0);
}

std::vector<char32_t> foldedCodePoints(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    std::vector<char32_t> out;
    decodeFolded(reinterpret_cast<const unsigned char *>(utf8.constData()), utf8.size(), out);
    return out;
}

} // namespace

namespace UnicodeLike {

bool install(QSqlDatabase &db)
{
    sqlite3 *raw = sqliteHandle(db);
    if (!raw)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(raw, "like", 2, flags, nullptr, sqliteLike, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(raw, "like", 3, flags, nullptr, sqliteLike, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool matches(const QString &pattern, const QString &text, char32_t escape)
{
    const std::vector<char32_t> subject = foldedCodePoints(text);
    const std::vector<char32_t> folded = foldedCodePoints(pattern);
    return matchTokens(compile(folded, escape ? fold(escape) : 0).tokens, subject.data(), subject.size());
}

} // namespace UnicodeLike
