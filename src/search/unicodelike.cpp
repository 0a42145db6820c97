#include "search/unicodelike.h"

#include "engine/sqlite.h"

#include <QChar>
#include <QSqlDatabase>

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
    t.low[UnicodeLike::ModifierApostrophe] = UnicodeLike::Apostrophe;
    return t;
}

// Built at load time, so the loops below read it without a guard on every character.
const FoldTable foldTable = buildFoldTable();

// Text that is not well-formed UTF-8 can give values beyond Unicode; they stay themselves.
// The apostrophe's other spellings fold into the typewriter one (U+02BC through the table).
inline char32_t fold(char32_t c)
{
    if (c < TableSize)
        return foldTable.low[c];
    if (c == UnicodeLike::QuotationApostrophe)
        return UnicodeLike::Apostrophe;
    return c <= QChar::LastValidCodePoint ? QChar::toCaseFolded(c) : c;
}

// The ASCII characters that something outside ASCII also folds to (the Kelvin sign to "k",
// the long s to "s"...). A search for any other ASCII character can look for its bytes
// alone: in UTF-8 an ASCII byte is always a character of its own, even next to malformed
// bytes, since no sequence takes a byte below 0x80 as a continuation, and no malformed
// sequence reads as ASCII (see readChar below). Worked out once, at the first such search
// (under a millisecond), over the characters with case.
const std::bitset<128> &asciiReachedFromOutside()
{
    static const std::bitset<128> reached = [] {
        std::bitset<128> r;
        for (char32_t c = 0x80; c < UnicodeLike::CasedEnd; ++c) {
            const char32_t f = fold(c);
            if (f < 0x80)
                r.set(f);
        }
        return r;
    }();
    return reached;
}

inline bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The bits a byte from 0xC0 up gives to the character it starts (the engine's
// sqlite3Utf8Trans1): five for 0xC0-0xDF, four, three, two, one, and none for 0xFE and 0xFF.
inline char32_t startBits(unsigned char b)
{
    return b < 0xE0 ? (b & 0x1Fu) : b < 0xF0 ? (b & 0x0Fu) : b < 0xF8 ? (b & 0x07u) : b < 0xFC ? (b & 0x03u)
         : b < 0xFE ? (b & 0x01u) : 0u;
}

constexpr char32_t Replacement = 0xFFFD;

// The length of the well-formed sequence that a byte starts (2 to 4), or 0 for a byte that
// starts none.
inline int sequenceLength(unsigned char b)
{
    return b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
}

// Reads one character at s (s < end), the one reading of stored text that the search, the
// index and the lists share (UnicodeLike::decoded). The bytes of a character are those the
// engine takes for one in every built-in function (substr, length, the index's triggers and
// their fill): a byte from 0xC0 up with every continuation byte after it, however many, or
// any other byte alone. Such a group that is not one well-formed UTF-8 sequence (a stray
// continuation byte, a start byte short of its continuations or with too many, an overlong
// form, a surrogate, beyond U+10FFFF) is U+FFFD, and so are U+FFFE and U+FFFF, as the engine
// reads them. Advances s past the character; not folded.
char32_t readChar(const unsigned char *&s, const unsigned char *end)
{
    const unsigned char *start = s;
    char32_t c = *s++;
    if (c < 0x80)
        return c;
    if (c < 0xC0)
        return Replacement;
    c = startBits(static_cast<unsigned char>(c));
    while (s < end && isContinuation(*s))
        c = (c << 6) + (*s++ & 0x3Fu);
    const int length = sequenceLength(*start);
    if (s - start != length || (length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))
        || (c & 0xFFFFF800u) == 0xD800 || (c & 0xFFFFFFFEu) == 0xFFFE)
        return Replacement;
    return c;
}

// Reads one character of UTF-8 at s (s < end), advances s past it and returns it folded.
// ASCII and well-formed two-byte characters take one table read; a two-byte character
// followed by a continuation byte is not one (that byte belongs to it too).
inline char32_t next(const unsigned char *&s, const unsigned char *end)
{
    const unsigned char b = *s;
    if (b < 0x80) {
        ++s;
        return foldTable.low[b];
    }
    if (b >= 0xC2 && b < 0xE0 && end - s >= 2 && isContinuation(s[1]) && (end - s == 2 || !isContinuation(s[2]))) {
        const char32_t c = foldTable.low[((b & 0x1Fu) << 6) | (s[1] & 0x3Fu)];
        s += 2;
        return c;
    }
    return fold(readChar(s, end));
}

// Every character of s[0, end), as read gives it: folded (next) or as written (readChar).
std::vector<char32_t> decode(const unsigned char *s, const unsigned char *end,
                             char32_t (*read)(const unsigned char *&, const unsigned char *))
{
    std::vector<char32_t> out;
    out.reserve(static_cast<size_t>(end - s));
    while (s < end)
        out.push_back(read(s, end));
    return out;
}

// The engine reads a text, a pattern and an escape only up to their first NUL byte.
const unsigned char *textEnd(const unsigned char *s, size_t bytes)
{
    return s + strnlen(reinterpret_cast<const char *>(s), bytes);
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
    // An escape character at the very end: the engine matches no text at all.
    bool matchesNothing = false;
    // "%", one or more literals, "%": the literals anywhere in the text, which is what
    // nearly every search box asks for.
    bool contains = false;
    std::vector<char32_t> needle;
    // When the needle starts with an ASCII character only ASCII bytes can give: those bytes
    // (the same twice for a character without case).
    bool byteScan = false;
    unsigned char firstBytes[2] = {0, 0};
};

// The pattern arrives as written: the escape character is compared as written, as the
// engine does, and makes the next character a literal (so "%" or "_" as the escape is no
// wildcard); literals are folded, to compare with the folded text directly.
CompiledPattern compile(const std::vector<char32_t> &chars, char32_t escape)
{
    CompiledPattern p;
    p.escape = escape;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (escape && c == escape) {
            if (i + 1 == chars.size()) {
                p.matchesNothing = true;
                return p;
            }
            p.tokens.push_back({TokenKind::Literal, fold(chars[++i])});
        } else if (c == '%') {
            if (p.tokens.empty() || p.tokens.back().kind != TokenKind::AnyRun)
                p.tokens.push_back({TokenKind::AnyRun, 0});
        } else if (c == '_') {
            p.tokens.push_back({TokenKind::OneChar, 0});
        } else {
            p.tokens.push_back({TokenKind::Literal, fold(c)});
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
// Returns where the first match ends, or null.
const unsigned char *containsNeedle(const std::vector<char32_t> &needle, const unsigned char *s, const unsigned char *end)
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
            return q;
    }
    return nullptr;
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
const unsigned char *containsByScan(const CompiledPattern &p, const unsigned char *s, const unsigned char *end)
{
    const size_t n = p.needle.size();
    while (s < end) {
        s = findEither(s, end, p.firstBytes[0], p.firstBytes[1]);
        if (s == end)
            return nullptr;
        const unsigned char *q = ++s;
        size_t k = 1;
        while (k < n && q < end && next(q, end) == p.needle[k])
            ++k;
        if (k == n)
            return q;
    }
    return nullptr;
}

// text[0, bytes) is the whole value; the engine reads it only up to its first NUL byte.
// A needle needs no such bound: it holds no NUL and no reading steps over one, so the
// first match in the whole value counts when no NUL comes before its end. That keeps the
// scan at one pass over the bytes.
bool run(const CompiledPattern &p, const unsigned char *text, size_t bytes)
{
    if (p.matchesNothing)
        return false;
    if (p.byteScan || p.contains) {
        const unsigned char *end = text + bytes;
        const unsigned char *matchEnd = p.byteScan ? containsByScan(p, text, end) : containsNeedle(p.needle, text, end);
        return matchEnd && !std::memchr(text, 0, static_cast<size_t>(matchEnd - text));
    }
    return matchTokens(p.tokens, text, textEnd(text, bytes));
}

void deletePattern(void *p)
{
    delete static_cast<CompiledPattern *>(p);
}

const unsigned char *valueEnd(sqlite3_value *value, const unsigned char *text)
{
    return textEnd(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

// The escape's one character as written, as the engine reads it; false when the escape is
// not exactly one character.
bool readEscape(sqlite3_value *value, const unsigned char *e, char32_t *escape)
{
    const unsigned char *end = valueEnd(value, e);
    if (e == end)
        return false;
    *escape = readChar(e, end);
    return e == end;
}

void sqliteLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        if (!e)
            return; // a NULL escape gives NULL, as the built-in LIKE
        if (!readEscape(argv[2], e, &escape)) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    const unsigned char *patternText = sqlite3_value_text(argv[0]);
    const unsigned char *subject = sqlite3_value_text(argv[1]);
    if (!patternText || !subject)
        return; // NULL in, NULL out, as the built-in LIKE

    // The pattern is usually one bound value for the whole statement: compile it once.
    auto *compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled || compiled->escape != escape) {
        compiled = new CompiledPattern(compile(decode(patternText, valueEnd(argv[0], patternText), readChar), escape));
        sqlite3_set_auxdata(ctx, 0, compiled, deletePattern);
        compiled = static_cast<CompiledPattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) { // SQLite could not keep it; it has already freed it
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }

    sqlite3_result_int(ctx, run(*compiled, subject, static_cast<size_t>(sqlite3_value_bytes(argv[1]))) ? 1 : 0);
}

const unsigned char *bytesOf(const QByteArray &utf8)
{
    return reinterpret_cast<const unsigned char *>(utf8.constData());
}

} // namespace

namespace UnicodeLike {

bool install(QSqlDatabase &db)
{
    return install(Sqlite::handleOf(db));
}

bool install(sqlite3 *raw)
{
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
    const unsigned char *p = bytesOf(pattern);
    const unsigned char *t = bytesOf(text);
    const CompiledPattern compiled = compile(decode(p, textEnd(p, size_t(pattern.size())), readChar), escape);
    return run(compiled, t, size_t(text.size()));
}

std::u32string folded(const QByteArray &utf8)
{
    const unsigned char *s = bytesOf(utf8);
    const std::vector<char32_t> v = decode(s, textEnd(s, size_t(utf8.size())), next);
    return std::u32string(v.begin(), v.end());
}

char32_t folded(char32_t c)
{
    return fold(c);
}

bool isApostrophe(char32_t c)
{
    return c == Apostrophe || c == QuotationApostrophe || c == ModifierApostrophe;
}

QString decoded(const char *utf8, qsizetype size)
{
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    const unsigned char *end = s + size;
    QString out;
    out.reserve(size);
    while (s < end) {
        if (*s < 0x80) {
            out += QChar(char16_t(*s++));
            continue;
        }
        const char32_t c = readChar(s, end);
        if (c < 0x10000) {
            out += QChar(char16_t(c));
        } else {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        }
    }
    return out;
}

} // namespace UnicodeLike
