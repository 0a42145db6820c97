#include "search/searchroute.h"

#include "search/searchindex.h"
#include "search/unicodelike.h"

#include <algorithm>

namespace SearchRoute {

namespace {

// A searched table: its grams table, rowid = the table's id, and the server's side tables.
struct IndexedTable
{
    QLatin1String table;
    QLatin1String grams;
    const char *serverGrams;
};

const IndexedTable IndexedReaders{QLatin1String("user"), QLatin1String(SearchIndex::ReadersGrams),
                                  SearchIndex::ServerReadersGrams};
const IndexedTable IndexedBooks{QLatin1String("books"), QLatin1String(SearchIndex::BooksGrams),
                                SearchIndex::ServerBooksGrams};

// "user.name LIKE ? OR user.sename LIKE ?": one pattern bound for each searched column.
QString likes(const QStringList &searched, QString (*compared)(const QString &))
{
    QStringList conditions;
    for (const QString &column : searched)
        conditions << compared(column) + QStringLiteral(" LIKE ?");
    return conditions.join(QStringLiteral(" OR "));
}

QString likes(const QStringList &searched)
{
    return likes(searched, [](const QString &column) { return column; });
}

QVariantList repeated(const QString &value, qsizetype count)
{
    QVariantList values;
    for (qsizetype i = 0; i < count; ++i)
        values << value;
    return values;
}

QVariantList patterns(const QStringList &searched, const QString &text)
{
    return repeated(QLatin1Char('%') + text + QLatin1Char('%'), searched.size());
}

// The apostrophe is written three ways (UnicodeLike::Apostrophe). The embedded engine's LIKE
// is ours and takes them for one; the server's collation keeps them apart. So on the server
// a text that holds an apostrophe compares each column with its apostrophes written the
// typewriter way against the pattern written so too; a text without one keeps the plain
// statement, word for word.
bool isApostrophe(QChar c)
{
    return UnicodeLike::isApostrophe(c.unicode());
}

bool holdsApostrophe(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isApostrophe);
}

QString typewriterApostrophes(QString text)
{
    for (const char32_t other : {UnicodeLike::QuotationApostrophe, UnicodeLike::ModifierApostrophe})
        text.replace(QChar(char16_t(other)), QChar(char16_t(UnicodeLike::Apostrophe)));
    return text;
}

// "REPLACE(REPLACE(user.name, '’', ''''), 'ʼ', '''')"
QString withTypewriterApostrophes(const QString &column)
{
    return QStringLiteral("REPLACE(REPLACE(%1, '%2', ''''), '%3', '''')")
        .arg(column, QChar(char16_t(UnicodeLike::QuotationApostrophe)), QChar(char16_t(UnicodeLike::ModifierApostrophe)));
}

// The text with "_" for each apostrophe, escaped or not: the server's LIKE takes a
// backslash for its escape, and an escaped apostrophe is an apostrophe all the same.
QString apostrophesAsAnyCharacter(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool escapes = text.at(i) == QLatin1Char('\\') && i + 1 < text.size();
        const QChar c = text.at(escapes ? i + 1 : i);
        if (isApostrophe(c))
            out += QLatin1Char('_');
        else
            out += escapes ? text.mid(i, 2) : QString(c);
        i += escapes ? 1 : 0;
    }
    return out;
}

// The server's search for a text with an apostrophe: first the plain LIKE with "_" for each
// apostrophe, which every row holding the text in any spelling passes and the server
// answers at its plain speed; the REPLACE then runs only on the rows that passed. Measured
// on 1,000,000 books, «Мар'яна», medians of nine: the plain statement 655 ms, REPLACE alone
// 958 ms, this form 694 ms.
QString oneApostropheCondition(const QStringList &searched)
{
    return QLatin1Char('(') + likes(searched) + QStringLiteral(") AND (") + likes(searched, withTypewriterApostrophes)
        + QLatin1Char(')');
}

QVariantList oneApostrophePatterns(const QStringList &searched, const QString &text)
{
    return patterns(searched, apostrophesAsAnyCharacter(text)) + patterns(searched, typewriterApostrophes(text));
}

// The LIKE conditions of a search and their patterns, as the engine needs them.
Condition likeCondition(const QStringList &searched, Schema::Engine engine, const QString &text)
{
    if (engine == Schema::Engine::Server && holdsApostrophe(text))
        return {QString(), oneApostropheCondition(searched), QString(), oneApostrophePatterns(searched, text)};
    return {QString(), likes(searched), QString(), patterns(searched, text)};
}

// The server's search through its grams index: the rows whose keys the side tables hold
// under every piece of the text, and of them those the search's LIKE conditions take,
// exactly the plain search's, in key order. The pieces are asked for as a subquery so that
// the server chooses by its own counts how to read: from the side tables where a piece is
// rare, or along the table in key order, looking each row up, where every piece is common
// and the plain search's way is the quicker one (a join driven by a common piece walks
// most of the table's rows through two lookups each). source is the list's tables joined
// to the one that key belongs to.
Condition serverGramCondition(const QStringList &searched, const char *grams, const QString &source,
                              const QString &key, const QStringList &pieces, const QString &text)
{
    QString joined;
    QStringList lookups;
    QVariantList values;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString table = SearchIndex::serverGramTable(grams, int(pieces.at(i).size()));
        joined += i == 0 ? QStringLiteral("%1 g0").arg(table) : QStringLiteral(" JOIN %1 g%2 ON g%2.id = g0.id").arg(table).arg(i);
        lookups << QStringLiteral("g%1.g = ?").arg(i);
        values << pieces.at(i);
    }
    const QString withPieces = QStringLiteral("%1 IN (SELECT g0.id FROM %2 WHERE %3)")
                                   .arg(key, joined, lookups.join(QStringLiteral(" AND ")));
    const Condition like = likeCondition(searched, Schema::Engine::Server, text);
    return {source, withPieces + QStringLiteral(" AND (") + like.sql + QLatin1Char(')'), key, values + like.values};
}

// The search through the grams table of its rows, read in the table's rowid order, the
// order in which the plain search reads the rows; the LIKE conditions still decide.
// source joins the rows the grams table finds to the tables the list shows.
Condition gramCondition(const QStringList &searched, const QString &grams, const QString &source, const QString &match,
                        const QString &text)
{
    return {source, QStringLiteral("%1 MATCH ? AND (%2)").arg(grams, likes(searched)), grams + QStringLiteral(".rowid"),
            QVariantList{match} + patterns(searched, text)};
}

// The list's tables as the server's route reads them, the one that the key belongs to first.
QString serverSource(Searched list)
{
    switch (list) {
    case Searched::Readers:
        return IndexedReaders.table;
    case Searched::Books:
        return IndexedBooks.table;
    case Searched::Loans:
        break;
    }
    return QStringLiteral("inuse JOIN books ON books.kniga = inuse.bookid JOIN user ON user.klient = inuse.userid");
}

const char *serverGramsOf(Searched list)
{
    return list == Searched::Readers ? IndexedReaders.serverGrams
         : list == Searched::Books   ? IndexedBooks.serverGrams
                                     : SearchIndex::ServerLoansGrams;
}

// The grams table a list's search looks in, and the list's tables joined to the rows it finds.
struct GramSource
{
    QString grams;
    QString source;
};

GramSource gramSourceOf(Searched list)
{
    if (list == Searched::Loans) {
        // The loans' grams table holds each loan's reader's and book's texts under the loan's id.
        const QString index = QLatin1String(SearchIndex::LoansGrams);
        return {index, QStringLiteral("%1 CROSS JOIN inuse ON inuse.id = %1.rowid CROSS JOIN books ON books.kniga = "
                                      "inuse.bookid CROSS JOIN user ON user.klient = inuse.userid")
                           .arg(index)};
    }
    const IndexedTable &indexed = list == Searched::Readers ? IndexedReaders : IndexedBooks;
    return {indexed.grams, QStringLiteral("%1 CROSS JOIN %2 ON %2.id = %1.rowid").arg(indexed.grams, indexed.table)};
}

} // namespace

// The route: through the engine's grams index where the database has it and the text gives
// it something to look up; else the LIKE conditions alone, over the list's own tables.
Condition conditionFor(Searched list, const QStringList &searched, const QString &key, Schema::Engine engine,
                       bool gramIndex, const QString &text)
{
    if (gramIndex && engine == Schema::Engine::Server) {
        const QStringList pieces = SearchIndex::serverGramsFor(text);
        if (!pieces.isEmpty())
            return serverGramCondition(searched, serverGramsOf(list), serverSource(list), key, pieces, text);
    }
    if (gramIndex && engine == Schema::Engine::Embedded) {
        const QString match = SearchIndex::gramMatchFor(text);
        if (!match.isEmpty()) {
            const GramSource grams = gramSourceOf(list);
            return gramCondition(searched, grams.grams, grams.source, match, text);
        }
    }
    return likeCondition(searched, engine, text);
}

} // namespace SearchRoute
