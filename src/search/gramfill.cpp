#include "search/gramfill.h"

#include "engine/sqlite.h"
#include "search/searchindex.h"
#include "search/unicodelike.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// UTF-8 of a code point below U+10000 (every character used here).
std::string utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// replace(text, from, to) as the engine does it: on bytes, left to right.
std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size())
        out.append(text.substr(at, found - at)).append(to);
    out.append(text.substr(at));
    return out;
}

// The engine's characters of a text up to its first NUL: a byte of 0xC0 or above starts a
// character that takes every continuation byte after it; any other byte is one character.
std::vector<std::string_view> charactersOf(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        const size_t start = i;
        if (static_cast<unsigned char>(text[i++]) >= 0xC0) {
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
        }
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// What length(text) counts.
size_t lengthOf(std::string_view text)
{
    return charactersOf(text).size();
}

struct GramText
{
    std::vector<std::string_view> characters; // of the text with typewriter apostrophes
    size_t length;                             // of the text as stored
};

// substr(text, i, count) for 1-based i: the characters that are there, or nothing.
std::string piece(const GramText &t, size_t i, size_t count)
{
    std::string out;
    for (size_t k = i - 1; k < i - 1 + count && k < t.characters.size(); ++k)
        out.append(t.characters[k]);
    return out;
}

// group_concat(..., ' ') over the positions 1..last, or nothing for none.
template <typename Piece>
std::string joined(size_t last, Piece pieceAt)
{
    std::string out;
    for (size_t i = 1; i <= last; ++i) {
        if (i > 1)
            out += ' ';
        out += pieceAt(i);
    }
    return out;
}

std::string unitsOf(const GramText &t)
{
    const size_t positions = size_t(SearchIndex::GramPositionCount);
    std::string out = joined(std::min(t.length, positions), [&](size_t i) { return piece(t, i, 1); });
    if (t.length > positions)
        out += ' ' + utf8Of(SearchIndex::LongTextMarker);
    return out;
}

std::string pairsOf(const GramText &t)
{
    const size_t positions = size_t(SearchIndex::GramPositionCount);
    const size_t last = t.length > 0 ? std::min(t.length - 1, positions) : 0;
    const std::string space = utf8Of(SearchIndex::SpaceInPair);
    return joined(last, [&](size_t i) { return replaced(piece(t, i, 2), " ", space); });
}

void gramFunction(sqlite3_context *ctx, sqlite3_value *value, std::string (*grams)(const GramText &))
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (!bytes) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    const std::string_view stored(bytes, size_t(sqlite3_value_bytes(value)));
    const std::string apostrophe = utf8Of(UnicodeLike::Apostrophe);
    const std::string typewriter = replaced(replaced(stored, utf8Of(UnicodeLike::QuotationApostrophe), apostrophe),
                                            utf8Of(UnicodeLike::ModifierApostrophe), apostrophe);
    const GramText text{charactersOf(typewriter), lengthOf(stored)};
    const std::string out = grams(text);
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void gramUnits(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    gramFunction(ctx, argv[0], unitsOf);
}

void gramPairs(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    gramFunction(ctx, argv[0], pairsOf);
}

} // namespace

namespace GramFill {

bool install(QSqlDatabase &db)
{
    sqlite3 *raw = Sqlite::handleOf(db);
    if (!raw)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    return sqlite3_create_function_v2(raw, "gram_units", 1, flags, nullptr, gramUnits, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(raw, "gram_pairs", 1, flags, nullptr, gramPairs, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace GramFill
