/*
 * Replaces SQLite's LIKE with a case-insensitive version for Unicode text, and adds a fold() SQL
 * function that uses the same folding. A pattern is decoded to folded characters and compiled to
 * tokens once, while the text is decoded and folded as it is compared, without a copy. Patterns
 * that only ask whether a literal occurs take a simple search, and the others go through a matcher
 * that backtracks. matches() and folded() reach the same code without a database.
 */
#include "fastlike.h"

#include <QChar>

#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace FastLike {

namespace {

struct Tables
{
    char32_t ascii[128];
    // Covers codes 0 to 2047, which includes Cyrillic, so folding such a letter is one lookup.
    char32_t two[2048]; // every two-byte sequence, by its 11 payload bits
};

const Tables &tables()
{
    // Filled on first use and shared from then on. C++ makes the initialisation of a local static
    // run once, even with several threads.
    static const Tables t = [] {
        Tables t{};
        for (char32_t c = 0; c < 128; ++c)
            t.ascii[c] = QChar::toCaseFolded(c);
        for (char32_t c = 0; c < 2048; ++c)
            t.two[c] = QChar::toCaseFolded(c);
        return t;
    }();
    return t;
}

// Reads one character and returns it folded, advancing s: the same results as
// UnicodeLike's decoder, malformed bytes read one at a time as U+FFFD.
inline char32_t slowNext(const unsigned char *&s, const unsigned char *end)
{
    const unsigned char b = *s;
    // Counts the bytes that follow the lead byte. A stray continuation byte gets -1 and so fails
    // the check below. ASCII would get -1 too, so next() must deal with it before calling here.
    const int extra = (b >= 0xF0) ? 3 : (b >= 0xE0) ? 2 : (b >= 0xC0) ? 1 : -1;
    char32_t c = (extra == 3) ? (b & 0x07) : (extra == 2) ? (b & 0x0F) : (b & 0x1F);
    ++s;
    bool ok = extra > 0 && end - s >= extra;
    for (int i = 0; ok && i < extra; ++i) {
        ok = (s[i] & 0xC0) == 0x80;
        c = (c << 6) | (s[i] & 0x3F);
    }
    // Only the lead byte has been consumed at this point. A text that ends in E2 82 therefore
    // gives U+FFFD twice, once for each byte.
    if (!ok)
        return 0xFFFD;
    s += extra;
    return c < 2048 ? tables().two[c] : QChar::toCaseFolded(c);
}

// Handles one-byte and well-formed two-byte characters itself and leaves the rest to slowNext().
// The caller must make sure that s is before end, as the first byte is read unchecked.
inline char32_t next(const Tables &t, const unsigned char *&s, const unsigned char *end)
{
    const unsigned char b = *s;
    if (b < 0x80) {
        ++s;
        return t.ascii[b];
    }
    if (b >= 0xC0 && b < 0xE0 && end - s >= 2 && (s[1] & 0xC0) == 0x80) {
        const char32_t c = t.two[((b & 0x1F) << 6) | (s[1] & 0x3F)];
        s += 2;
        return c;
    }
    return slowNext(s, end);
}

enum class Kind : unsigned char { AnyRun, OneChar, Literal };

// One step of a pattern. ch has a meaning only for Literal and is 0 for the wildcards.
struct Token
{
    Kind kind;
    char32_t ch;
};

struct Pattern
{
    std::vector<Token> tokens;
    // The folded escape character, or 0 for none. sqliteLike() compares it to tell whether a
    // cached pattern still fits.
    char32_t escape = 0;
    // "%" literal... "%" with no "_" and at least one literal: a plain search for the literals.
    bool contains = false;
    // Filled by compile() and read only when contains is true.
    std::vector<char32_t> needle;
};

std::vector<char32_t> decode(const unsigned char *s, int length)
{
    const Tables &t = tables();
    std::vector<char32_t> out;
    out.reserve(static_cast<size_t>(length));
    const unsigned char *end = s + length;
    while (s < end)
        out.push_back(next(t, s, end));
    return out;
}

// Expects the pattern already folded, and the escape folded in the same way, since the two are
// compared directly.
Pattern compile(const std::vector<char32_t> &folded, char32_t escape)
{
    Pattern p;
    p.escape = escape;
    for (size_t i = 0; i < folded.size(); ++i) {
        const char32_t c = folded[i];
        // The character after an escape is taken literally, even % or _. An escape at the very end
        // has nothing to protect and is treated as an ordinary pattern character.
        if (escape && c == escape && i + 1 < folded.size()) {
            p.tokens.push_back({Kind::Literal, folded[++i]});
        } else if (c == '%') {
            // Several % in a row mean the same as one, so "a%%b" gives three tokens.
            if (p.tokens.empty() || p.tokens.back().kind != Kind::AnyRun)
                p.tokens.push_back({Kind::AnyRun, 0});
        } else if (c == '_') {
            p.tokens.push_back({Kind::OneChar, 0});
        } else {
            p.tokens.push_back({Kind::Literal, c});
        }
    }
    const size_t m = p.tokens.size();
    // Three tokens guarantee something between the two runs. "%ab%" gives the needle "ab", while
    // "%a%b%" has a run inside and goes to the general matcher.
    if (m >= 3 && p.tokens.front().kind == Kind::AnyRun && p.tokens.back().kind == Kind::AnyRun) {
        p.contains = true;
        for (size_t i = 1; i + 1 < m; ++i) {
            if (p.tokens[i].kind != Kind::Literal) {
                p.contains = false;
                break;
            }
            p.needle.push_back(p.tokens[i].ch);
        }
    }
    return p;
}

// "%needle%": is the needle anywhere in the text?
bool containsNeedle(const std::vector<char32_t> &needle, const unsigned char *s, const unsigned char *end)
{
    const Tables &t = tables();
    // compile() sets contains only with at least one literal, so the needle is never empty here.
    const char32_t first = needle[0];
    const size_t n = needle.size();
    while (s < end) {
        if (next(t, s, end) != first)
            continue;
        // The rest is compared through a second pointer, so a failed attempt resumes just after
        // its first character. That finds "aab" in "aaab", where the first attempt fails on its
        // third character.
        const unsigned char *q = s;
        size_t k = 1;
        while (k < n && q < end && next(t, q, end) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// The general rules, as UnicodeLike's matcher, reading the text as it goes: after a
// mismatch it goes back only to the character after the last "%".
bool matchTokens(const std::vector<Token> &tokens, const unsigned char *s, const unsigned char *end)
{
    const Tables &t = tables();
    size_t p = 0;
    const size_t m = tokens.size();
    size_t starToken = SIZE_MAX;
    const unsigned char *starText = nullptr;
    while (s < end) {
        if (p < m && tokens[p].kind == Kind::AnyRun) {
            // The run is first taken as empty, and this position is remembered for widening it
            // later.
            starToken = p++;
            starText = s;
            continue;
        }
        const unsigned char *before = s;
        const char32_t c = next(t, s, end);
        if (p < m && (tokens[p].kind == Kind::OneChar || tokens[p].ch == c)) {
            ++p;
        } else if (starToken != SIZE_MAX) {
            // Widens the last run by one character and tries again from there. For "a%bc" on
            // "abbc", the first b matches but the second is not c, so the run takes the first b
            // and "bc" then fits. Earlier runs need no second try, as their earliest match leaves
            // the most text.
            p = starToken + 1;
            s = starText;
            next(t, s, end);
            starText = s;
        } else {
            (void)before;
            return false;
        }
    }
    // The text is used up, and what is left of the pattern can match only if it is a run, which
    // may be empty.
    while (p < m && tokens[p].kind == Kind::AnyRun)
        ++p;
    return p == m;
}

bool run(const Pattern &p, const unsigned char *text, int bytes)
{
    const unsigned char *end = text + bytes;
    if (p.contains)
        return containsNeedle(p.needle, text, end);
    return matchTokens(p.tokens, text, end);
}

void deletePattern(void *p)
{
    delete static_cast<Pattern *>(p);
}

// SQLite turns "x LIKE y" into like(y, x), so the pattern is the first argument and the text the
// second.
void sqliteLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *patternText = sqlite3_value_text(argv[0]);
    const unsigned char *subject = sqlite3_value_text(argv[1]);
    // Returning without setting a result gives SQL NULL.
    if (!patternText || !subject)
        return;
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        const std::vector<char32_t> esc = decode(e ? e : reinterpret_cast<const unsigned char *>(""), e ? sqlite3_value_bytes(argv[2]) : 0);
        // Length is counted in decoded characters, so one Cyrillic letter is accepted. A NULL or
        // empty escape decodes to none and is an error.
        if (esc.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = esc[0];
    }
    auto *compiled = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 0));
    // SQLite can keep this data from row to row while the pattern argument is constant. It is tied
    // to that argument alone, so a change of escape has to be checked here.
    if (!compiled || compiled->escape != escape) {
        compiled = new Pattern(compile(decode(patternText, sqlite3_value_bytes(argv[0])), escape));
        sqlite3_set_auxdata(ctx, 0, compiled, deletePattern);
        // SQLite owns the pattern after the call above and may delete it at once, so the pointer
        // is fetched again instead of reusing the old one.
        compiled = static_cast<Pattern *>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    sqlite3_result_int(ctx, run(*compiled, subject, sqlite3_value_bytes(argv[1])) ? 1 : 0);
}

// Writes the shortest UTF-8 form of c. For example, U+0456 gives D1 96.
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
    if (!text)
        return;
    const int bytes = sqlite3_value_bytes(argv[0]);
    const Tables &t = tables();
    std::string out;
    // A first estimate only: a malformed byte becomes U+FFFD, which takes three bytes, so the
    // result can outgrow the input.
    out.reserve(static_cast<size_t>(bytes));
    const unsigned char *end = text + bytes;
    while (text < end)
        appendUtf8(out, next(t, text, end));
    // The buffer is local, so SQLITE_TRANSIENT makes SQLite take its own copy before it goes.
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

} // namespace

bool install(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Both forms are needed, since LIKE with ESCAPE calls the function with three arguments. If
    // the first registration fails, the second is not tried.
    return sqlite3_create_function_v2(db, "like", 2, flags, nullptr, sqliteLike, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "like", 3, flags, nullptr, sqliteLike, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool installFold(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "fold", 1, flags, nullptr, sqliteFold, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool matches(const QByteArray &pattern, const QByteArray &text, char32_t escape)
{
    // The escape is folded here because decode() folds the pattern. An unfolded capital would
    // never equal its folded form there.
    const Pattern p = compile(decode(reinterpret_cast<const unsigned char *>(pattern.constData()), pattern.size()),
                              escape ? (escape < 2048 ? tables().two[escape] : QChar::toCaseFolded(escape)) : 0);
    return run(p, reinterpret_cast<const unsigned char *>(text.constData()), text.size());
}

std::u32string folded(const QByteArray &utf8)
{
    const std::vector<char32_t> v = decode(reinterpret_cast<const unsigned char *>(utf8.constData()), utf8.size());
    return std::u32string(v.begin(), v.end());
}

} // namespace FastLike
