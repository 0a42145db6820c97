#include "search/searchindex.h"

#include "engine/sqlite.h"
#include "search/unicodelike.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace SearchIndex {
namespace {

// The characters a search text may hand to the index: those typed at a library's desk
// (ASCII, Latin-1, Cyrillic, the apostrophe, dashes and quotation marks). Which of them
// the index really serves is worked out below, from the two foldings, never assumed.
bool typedAtTheDesk(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) || (c >= 0x400 && c <= 0x4FF) || c == 0x2BC
        || (c >= 0x2010 && c <= 0x2027);
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// One code point as a string (QString::fromUcs4 would take a leading U+FEFF for a byte
// order mark and drop it).
QString stringOf(char32_t c)
{
    return QStringView(QChar::fromUcs4(c)).toString();
}

// A token the engine made of a text: its position among the text's tokens and its code
// points.
struct Token
{
    size_t position;
    QList<uint> term;
};

// Every token the tokenizer makes of text, asked of the engine itself: one row of an
// in-memory FTS5 table, read back through fts5vocab. Empty when the engine refused (the
// tokens read before a failure, should one come while they are read).
std::vector<Token> tokensOf(const char *tokenizer, const QString &text)
{
    std::vector<Token> tokens;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray schema = QByteArray("CREATE VIRTUAL TABLE t USING fts5(x, tokenize='") + tokenizer
                            + "'); CREATE VIRTUAL TABLE v USING fts5vocab(t, 'instance');";
    try {
        const Sqlite::Database db(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  QStringLiteral("базу в пам'яті"));
        db.run(schema);
        Sqlite::Statement insert = db.prepare("INSERT INTO t (x) VALUES (?);");
        insert.bindText(1, utf8, Sqlite::Statement::Lifetime::Static);
        insert.step();
        Sqlite::Statement read = db.prepare("SELECT term, offset FROM v;");
        while (read.step())
            tokens.push_back({size_t(read.integer(1)), read.text(0).toUcs4()});
    } catch (const DbError &) {
        // Then the grams index serves no character (gramTokenizerFolds) and searches run on
        // their LIKE alone.
    }
    return tokens;
}

// For each of the given characters, every code point our LIKE takes for it (itself among
// them), keyed by our LIKE's folding. Only characters with case can fold into another, and
// they all lie below UnicodeLike::CasedEnd. Surrogates are never read: the engine reads
// their bytes as U+FFFD.
std::unordered_map<char32_t, std::vector<char32_t>> sameForOurLike(const std::vector<char32_t> &chars)
{
    std::unordered_map<char32_t, std::vector<char32_t>> same;
    std::vector<bool> isFold(QChar::LastValidCodePoint + 1, false);
    for (const char32_t c : chars) {
        same[UnicodeLike::folded(c)];
        isFold[UnicodeLike::folded(c)] = true;
    }
    for (char32_t d = 1; d < UnicodeLike::CasedEnd; ++d) {
        const char32_t f = UnicodeLike::folded(d);
        if (isFold[f] && !isSurrogate(d))
            same[f].push_back(d);
    }
    return same;
}

// For each character the index serves: the other characters to look up in its place, one
// for each further way the tokenizer may fold a character our LIKE takes for it (nearly
// always none). A character is served when the tokenizer's folding of every one of those is
// known, so that a row our LIKE finds always holds one of the spellings looked up.
using OtherSpellings = std::unordered_map<char32_t, std::vector<char32_t>>;

// How a tokenizer folds each of the given characters, asked of the engine.
using Folding = std::unordered_map<char32_t, char32_t> (*)(const std::vector<char32_t> &);

// typedAtTheDesk's characters but "%", "_" and the given one, each with its other spellings
// under the given tokenizer's folding.
OtherSpellings findOtherSpellings(Folding tokenizerFolds, char32_t leftOut)
{
    std::vector<char32_t> typed;
    for (char32_t c = 1; c <= 0xFFFF; ++c)
        if (typedAtTheDesk(c) && c != '%' && c != '_' && c != leftOut)
            typed.push_back(c);
    auto same = sameForOurLike(typed);
    std::vector<char32_t> everyOne;
    for (const auto &group : same)
        everyOne.insert(everyOne.end(), group.second.begin(), group.second.end());
    const std::unordered_map<char32_t, char32_t> folds = tokenizerFolds(everyOne);

    OtherSpellings table;
    for (const char32_t c : typed) {
        const auto own = folds.find(c);
        if (own == folds.end())
            continue;
        std::vector<char32_t> seen{own->second}, others;
        bool known = true;
        for (const char32_t d : same[UnicodeLike::folded(c)]) {
            const auto fold = folds.find(d);
            if (fold == folds.end()) {
                known = false;
                break;
            }
            if (std::find(seen.begin(), seen.end(), fold->second) == seen.end()) {
                seen.push_back(fold->second);
                others.push_back(d);
            }
        }
        if (known)
            table.emplace(c, std::move(others));
    }
    return table;
}

// The index narrows a search by the first this many characters of its text: a longer
// text narrows no better, and a pasted page of it would make a query as long.
constexpr int MaxLookedUp = 64;

QString quoted(const QString &s)
{
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A character as typed, then its other spellings.
std::vector<char32_t> spellingsOf(char32_t c, const OtherSpellings &table)
{
    std::vector<char32_t> spellings{c};
    const std::vector<char32_t> &others = table.at(c);
    spellings.insert(spellings.end(), others.begin(), others.end());
    return spellings;
}


// The grams tables' tokenizer's folding of each character: one row holds "A" before each
// character and a space after, so that every character gives exactly one token at its own
// position, "a" and the character folded, or "a" alone where the tokenizer takes the
// character for a separator (then nothing is known of it). The apostrophe's spellings are
// written as the triggers write them.
std::unordered_map<char32_t, char32_t> gramTokenizerFolds(const std::vector<char32_t> &chars)
{
    std::unordered_map<char32_t, char32_t> folds;
    QString text;
    for (const char32_t c : chars)
        text += QLatin1Char('A') + stringOf(UnicodeLike::isApostrophe(c) ? UnicodeLike::Apostrophe : c) + QLatin1Char(' ');
    const std::vector<Token> tokens = tokensOf(GramTokenizer, text);
    for (const Token &t : tokens) {
        if (t.position < chars.size() && t.term.size() == 2 && t.term[0] == 'a')
            folds.emplace(chars[t.position], char32_t(t.term[1]));
    }
    if (tokens.size() != chars.size())
        folds.clear();
    return folds;
}

// The characters the grams index serves, each with its other spellings (see
// OtherSpellings), worked out at the first search through it. The space is served inside
// pairs only, and so left out here.
const OtherSpellings &gramSpellings()
{
    static const OtherSpellings table = findOtherSpellings(gramTokenizerFolds, U' ');
    return table;
}

// A piece of the text, in one of its spellings, as its lookup in the grams table: one
// character in u, more as the phrase of their pairs in b; a space alone looks up nothing.
QString gramTerm(const std::u32string &piece)
{
    if (piece.size() == 1)
        return piece.front() == U' ' ? QString() : QStringLiteral("u : ") + quoted(stringOf(piece.front()));
    const auto inPair = [](char32_t c) { return stringOf(c == U' ' ? SpaceInPair : c); };
    QStringList pairs;
    for (size_t i = 0; i + 1 < piece.size(); ++i)
        pairs << inPair(piece[i]) + inPair(piece[i + 1]);
    return QStringLiteral("b : ") + quoted(pairs.join(QLatin1Char(' ')));
}

// A piece with more spellings than this (a product over its characters' other spellings,
// nearly all of them old letter forms) is looked up in parts instead.
constexpr size_t MaxGramSpellings = 8;

// Every spelling of the piece (the space has one), or none when there are too many.
std::vector<std::u32string> spellingsOfPiece(const std::u32string &piece, const OtherSpellings &table)
{
    std::vector<std::u32string> out{std::u32string()};
    for (const char32_t c : piece) {
        const std::vector<char32_t> spellings = c == U' ' ? std::vector<char32_t>{c} : spellingsOf(c, table);
        std::vector<std::u32string> longer;
        for (const std::u32string &start : out)
            for (const char32_t d : spellings)
                longer.push_back(start + d);
        if (longer.size() > MaxGramSpellings)
            return {};
        out = std::move(longer);
    }
    return out;
}

// The piece's lookups, added to terms: the OR of its spellings' lookups; with too many
// spellings, the runs between its characters that have other spellings, and those
// characters alone in each of their spellings.
void addGramPiece(const std::u32string &piece, const OtherSpellings &table, QStringList *terms)
{
    if (piece.empty())
        return;
    const std::vector<std::u32string> spellings = spellingsOfPiece(piece, table);
    if (spellings.empty()) {
        std::u32string run;
        for (const char32_t c : piece) {
            if (c == U' ' || table.at(c).empty()) {
                run += c;
                continue;
            }
            addGramPiece(run, table, terms);
            run.clear();
            addGramPiece(std::u32string(1, c), table, terms);
        }
        addGramPiece(run, table, terms);
        return;
    }
    QStringList lookups;
    for (const std::u32string &spelling : spellings) {
        const QString lookup = gramTerm(spelling);
        if (!lookup.isEmpty() && !lookups.contains(lookup))
            lookups << lookup;
    }
    if (lookups.size() == 1)
        *terms << lookups.first();
    else if (lookups.size() > 1)
        *terms << QLatin1Char('(') + lookups.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// A character the server's grams index looks up. The server's LIKE compares one character
// of the pattern with one of the value by their weights in the columns' collation, and a
// piece of the index equals a run of the value's characters when their weights, one after
// the other, are the same: which holds unless a run's characters make one collation
// element together (a letter and a combining mark after it, "l·"), or a character weighs
// nothing. So marks, control and format characters, the middle dot and characters the desk
// does not type split pieces, like "%" and "_".
bool servedOnServer(char32_t c)
{
    if (!typedAtTheDesk(c) || c == 0xB7)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

// The literal pieces of the text as the server's LIKE reads the pattern '%text%': "%",
// "_" and the characters the index does not serve end a piece, and so do a backslash and
// the character after it (the LIKE's escape, which makes that character a literal one,
// unless the server runs with NO_BACKSLASH_ESCAPES: either way they are left out). The
// apostrophe in any spelling is the typewriter one, as the triggers write it.
std::vector<std::u32string> serverPiecesOf(const QString &text)
{
    const QList<uint> typed = text.toUcs4();
    std::vector<std::u32string> pieces{std::u32string()};
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const char32_t c = UnicodeLike::isApostrophe(typed.at(i)) ? UnicodeLike::Apostrophe : char32_t(typed.at(i));
        if (c == '%' || c == '_' || c == '\\' || !servedOnServer(c)) {
            if (!pieces.back().empty())
                pieces.emplace_back();
            i += c == '\\' ? 1 : 0;
            continue;
        }
        pieces.back() += c;
    }
    return pieces;
}

// A piece's lookups: itself up to three characters, else each run of three. A space, or
// any separator, alone weighs as the padding of the collation: never a lookup of its own.
void addServerGrams(const std::u32string &piece, std::vector<std::u32string> *grams)
{
    if (piece.size() == 1 && QChar::isSpace(piece.front()))
        return;
    if (piece.size() <= size_t(ServerGramLengths)) {
        if (!piece.empty())
            grams->push_back(piece);
        return;
    }
    for (size_t i = 0; i + ServerGramLengths <= piece.size(); ++i)
        grams->push_back(piece.substr(i, ServerGramLengths));
}

// At most MaxServerGrams of them, evenly spread from the first to the last: leaving a
// lookup out only lets more rows through to the LIKE.
QStringList spreadOver(const QStringList &grams)
{
    if (grams.size() <= MaxServerGrams)
        return grams;
    QStringList out;
    for (int i = 0; i < MaxServerGrams; ++i)
        out << grams.at(qsizetype(i) * (grams.size() - 1) / (MaxServerGrams - 1));
    return out;
}

} // namespace

QString serverGramTable(const char *grams, int length)
{
    return QLatin1String(grams) + QString::number(length);
}

bool serverHasGramIndex(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                                      "AND TABLE_NAME = ?;")))
        return false;
    query.addBindValue(QString::fromLatin1(ServerGramsReady));
    return query.exec() && query.next() && query.value(0).toInt() == 1;
}

QStringList serverGramsFor(const QString &text)
{
    std::vector<std::u32string> grams;
    for (const std::u32string &piece : serverPiecesOf(text))
        addServerGrams(piece, &grams);
    // One lookup for each piece whatever its letter case: the collation takes the cases
    // for one, and a lookup left out never loses a row.
    QStringList out, folded;
    for (const std::u32string &gram : grams) {
        const QString piece = QString::fromUcs4(gram.data(), qsizetype(gram.size()));
        if (!folded.contains(piece.toCaseFolded())) {
            folded << piece.toCaseFolded();
            out << piece;
        }
    }
    return spreadOver(out);
}

QString gramMatchFor(const QString &text)
{
    const OtherSpellings &table = gramSpellings();
    QStringList terms;
    std::u32string piece;
    for (const uint read : text.left(MaxLookedUp).toUcs4()) {
        const char32_t c = UnicodeLike::isApostrophe(read) ? UnicodeLike::Apostrophe : char32_t(read);
        if (c == 0)
            break; // our LIKE reads the pattern only up to a NUL
        if (c == U' ' || table.find(c) != table.end()) {
            piece += c;
            continue;
        }
        addGramPiece(piece, table, &terms);
        piece.clear();
    }
    addGramPiece(piece, table, &terms);
    // A piece typed twice narrows nothing more, and FTS5 would walk it twice.
    terms.removeDuplicates();
    if (terms.isEmpty())
        return QString();
    return QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QStringLiteral(") OR u : ") + quoted(stringOf(LongTextMarker));
}

} // namespace SearchIndex
