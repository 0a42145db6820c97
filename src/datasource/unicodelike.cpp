#include "datasource/unicodelike.h"

#include "datasource/sqlitehandle.h"

#include <QChar>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Every code point below U+0800 (ASCII and all two-byte sequences: Latin, Greek, Cyrillic,
// Armenian, Hebrew, Arabic...) folds through one table built once; the rest asks Qt.
constexpr char32_t TableSize = 0x800;

struct FoldTable
{
    char32_t low[TableSize];
};

FoldTable buildFoldTable()
{
    FoldTable t{};
    for (char32_t c = 0; c < TableSize; ++c)
        t.low[c] = QChar::toCaseFolded(c);
    return t;
}

// Built at load time, so the loops below read it without a guard on every character.
const FoldTable foldTable = buildFoldTable();

inline char32_t fold(char32_t c)
{
    return c < TableSize ? foldTable.low[c] : QChar::toCaseFolded(c);
}

// The ASCII characters that something outside ASCII also folds to (the Kelvin sign to "k",
// the long s to "s"...). A search for any other ASCII character can look for its bytes
// alone: in UTF-8 an ASCII byte is always a character of its own, even next to malformed
// bytes, since no sequence takes a byte below 0x80 as a continuation. Worked out once, at
// the first such search (under a millisecond): letters with case live in the first two
// planes only, the rest of Unicode being ideographs, tags and private use.
const std::bitset<128> &asciiReachedFromOutside()
{
    static const std::bitset<128> reached = [] {
        std::bitset<128> r;
        for (char32_t c = 0x80; c <= 0x1FFFF; ++c) {
            const char32_t f = fold(c);
            if (f < 0x80)
                r.set(f);
        }
        return r;
    }();
    return reached;
}

// The rare case of next(): three- and four-byte sequences and malformed bytes. A byte that
// does not start a complete sequence reads as one U+FFFD and the reading goes on at the
// byte after it.
char32_t nextSlow(const unsigned char *&s, const unsigned char *end)
{
    const unsigned char b = *s;
    const int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : -1;
    char32_t c = (extra == 3) ? (b & 0x07) : (extra == 2) ? (b & 0x0F) : (b & 0x1F);
    ++s;
    bool ok = extra > 0 && end - s >= extra;
    for (int i = 0; ok && i < extra; ++i) {
        ok = (s[i] & 0xC0) == 0x80;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (!ok)
        return 0xFFFD;
    s += extra;
    return fold(c);
}

// Reads one character of UTF-8 at s (s < end), advances s past it and returns it folded.
// ASCII and well-formed two-byte sequences take one table read.
inline char32_t next(const unsigned char *&s, const unsigned char *end)
{
    const unsigned char b = *s;
    if (b < 0x80) {
        ++s;
        return foldTable.low[b];
    }
    if (b >= 0xC0 && b < 0xE0 && end - s >= 2 && (s[1] & 0xC0) == 0x80) {
        const char32_t c = foldTable.low[((b & 0x1Fu) << 6) | (s[1] & 0x3Fu)];
        s += 2;
        return c;
    }
    return nextSlow(s, end);
}

std::vector<char32_t> decodeFolded(const unsigned char *s, int length)
{
    std::vector<char32_t> out;
    out.reserve(static_cast<size_t>(length));
    const unsigned char *end = s + length;
    while (s < end)
        out.push_back(next(s, end));
    return out;
}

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
    // "%", one or more literals, "%": the literals anywhere in the text, which is what
    // nearly every search box asks for.
    bool contains = false;
    std::vector<char32_t> needle;
    // When the needle starts with an ASCII character only ASCII bytes can give: those bytes
    // (the same twice for a character without case).
    bool byteScan = false;
    unsigned char firstBytes[2] = {0, 0};
};

// The pattern arrives folded, so a literal compares with the folded text directly.
// The escape character makes the next one literal; at the very end it is literal itself.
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
    const size_t m = p.tokens.size();
    if (m >= 3 && p.tokens.front().kind == TokenKind::AnyRun && p.tokens.back().kind == TokenKind::AnyRun) {
        p.contains = true;
        for (size_t i = 1; i + 1 < m && p.contains; ++i) {
            p.contains = p.tokens[i].kind == TokenKind::Literal;
            p.needle.push_back(p.tokens[i].ch);
        }
        if (!p.contains)
            p.needle.clear();
    }
    if (p.contains && p.needle[0] < 0x80 && !asciiReachedFromOutside().test(p.needle[0])) {
        p.byteScan = true;
        int found = 0;
        for (char32_t b = 0; b < 0x80; ++b)
            if (fold(b) == p.needle[0] && found < 2)
                p.firstBytes[found++] = static_cast<unsigned char>(b);
        if (found == 1)
            p.firstBytes[1] = p.firstBytes[0];
        // More than two ASCII characters folding together does not happen; if it ever
        // did, the general scan stays correct.
        for (char32_t b = 0; b < 0x80; ++b)
            if (fold(b) == p.needle[0] && b != p.firstBytes[0] && b != p.firstBytes[1])
                p.byteScan = false;
    }
    return p;
}

// "%needle%": looks for the needle's first character, then compares the rest from there.
bool containsNeedle(const std::vector<char32_t> &needle, const unsigned char *s, const unsigned char *end)
{
    const char32_t first = needle[0];
    const size_t n = needle.size();
    while (s < end) {
        if (next(s, end) != first)
            continue;
        const unsigned char *q = s;
        size_t k = 1;
        while (k < n && q < end && next(q, end) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// Everything else, reading the text as it goes. After a mismatch it goes back only to the
// character after where the last "%" started: linear for a single "%", never exponential.
bool matchTokens(const std::vector<Token> &tokens, const unsigned char *s, const unsigned char *end)
{
    size_t p = 0;
    const size_t m = tokens.size();
    size_t starToken = SIZE_MAX;
    const unsigned char *starText = nullptr;
    while (s < end) {
        if (p < m && tokens[p].kind == TokenKind::AnyRun) {
            starToken = p++;
            starText = s;
            continue;
        }
        const char32_t c = next(s, end);
        if (p < m && (tokens[p].kind == TokenKind::OneChar || tokens[p].ch == c)) {
            ++p;
        } else if (starToken != SIZE_MAX) {
            p = starToken + 1;
            s = starText;
            next(s, end);
            starText = s;
        } else {
            return false;
        }
    }
    while (p < m && tokens[p].kind == TokenKind::AnyRun)
        ++p;
    return p == m;
}

// The next byte at or after s that is a or b, or end.
inline const unsigned char *findEither(const unsigned char *s, const unsigned char *end, unsigned char a, unsigned char b)
{
    if (a == b) {
        const void *hit = std::memchr(s, a, static_cast<size_t>(end - s));
        return hit ? static_cast<const unsigned char *>(hit) : end;
    }
    if ((a | 0x20) == (b | 0x20) && (a ^ b) == 0x20) {
        // A letter in two cases: one compare on the byte with the case bit set, eight
        // bytes at a time until a word holds a candidate.
        const unsigned char lower = a | 0x20;
        constexpr uint64_t ones = 0x0101010101010101ull;
        const uint64_t want = ones * lower;
        while (end - s >= 8) {
            uint64_t w;
            std::memcpy(&w, s, 8);
            const uint64_t x = (w | (ones * 0x20)) ^ want;
            if ((x - ones) & ~x & (ones * 0x80))
                break;
            s += 8;
        }
        while (s < end && (*s | 0x20) != lower)
            ++s;
        return s;
    }
    while (s < end && *s != a && *s != b)
        ++s;
    return s;
}

// "%needle%" where the first character can only be one of two ASCII bytes.
bool containsByScan(const CompiledPattern &p, const unsigned char *s, const unsigned char *end)
{
    const size_t n = p.needle.size();
    while (s < end) {
        s = findEither(s, end, p.firstBytes[0], p.firstBytes[1]);
        if (s == end)
            return false;
        const unsigned char *q = ++s;
        size_t k = 1;
        while (k < n && q < end && next(q, end) == p.needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

bool run(const CompiledPattern &p, const unsigned char *text, int bytes)
{
    const unsigned char *end = text + bytes;
    if (p.byteScan)
        return containsByScan(p, text, end);
    if (p.contains)
        return containsNeedle(p.needle, text, end);
    return matchTokens(p.tokens, text, end);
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
        // Exactly one character, read (and folded) as the pattern is.
        const unsigned char *e = sqlite3_value_text(argv[2]);
        const unsigned char *end = e ? e + sqlite3_value_bytes(argv[2]) : nullptr;
        bool single = false;
        if (e && e < end) {
            escape = next(e, end);
            single = e == end;
        }
        if (!single) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }

    // The pattern is usually one bound value for the whole statement: compile it once.
    auto *compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled || compiled->escape != escape) {
        compiled = new CompiledPattern(compile(decodeFolded(patternText, sqlite3_value_bytes(argv[0])), escape));
        sqlite3_set_auxdata(ctx, 0, compiled, deletePattern);
        compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) { // SQLite could not keep it; it has already freed it
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }

    sqlite3_result_int(ctx, run(*compiled, subject, sqlite3_value_bytes(argv[1])) ? 1 : 0);
}

const unsigned char *bytesOf(const QByteArray &utf8)
{
    return reinterpret_cast<const unsigned char *>(utf8.constData());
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
    return matchesUtf8(pattern.toUtf8(), text.toUtf8(), escape);
}

bool matchesUtf8(const QByteArray &pattern, const QByteArray &text, char32_t escape)
{
    const CompiledPattern p = compile(decodeFolded(bytesOf(pattern), pattern.size()), escape ? fold(escape) : 0);
    return run(p, bytesOf(text), text.size());
}

std::u32string folded(const QByteArray &utf8)
{
    const std::vector<char32_t> v = decodeFolded(bytesOf(utf8), utf8.size());
    return std::u32string(v.begin(), v.end());
}

} // namespace UnicodeLike
