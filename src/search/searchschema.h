#pragma once

// The search index's tables and the triggers that keep them, on both engines, and the
// statements that fill them and take them away. The setup program makes them; a new
// library's tables (Schema::createLibrary) come first.

#include "engine/schema.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace SearchSchema {

// The embedded file's grams index (SearchIndex::BooksGrams and the others), which answers
// texts of any length: its tables and the triggers that keep it, and the statements that
// fill it from rows already stored.
QStringList createGramIndex();
// The fill calls GramFill's functions: install them on the connection first.
QStringList fillGramIndex();
// Takes the grams index away (for tests of files made before it).
QStringList dropGramIndex();

// The older trigram index that files made before the grams index may hold: two FTS5
// tables over books (name, avtor) and user (name, sename), rowid = the table's id, kept by
// triggers. No search goes through it any more; "biblioteka-setup index" takes it away
// (dropTrigramIndex) and makes the grams index in its place.
inline constexpr const char *TrigramBooksTable = "books_search";
inline constexpr const char *TrigramReadersTable = "user_search";
QStringList dropTrigramIndex();
// Makes and fills it, for tests of such files.
QStringList createTrigramIndex();
QStringList rebuildTrigramIndex();

// The server's grams index (SearchIndex::ServerBooksGrams and the others) in the
// connection's own database: the positions table, the side tables and the triggers that
// keep them, each statement one that may run again (a side table made already stays, a
// trigger is made anew), so an interrupted setup can start over. No statement names the
// database, so a dump of it loads under any other name with its index working there.
QStringList createServerGramIndex();
// One statement that fills a side table from the rows already stored, for the keys of
// keyed from a first to a last one: bound as that pair, ranges times over. Rows indexed
// already are left as they are, so it may run while desks write through the triggers. It
// runs in the connection's own database.
struct RangeFill
{
    const Schema::Table *keyed;
    QString sql;
    int ranges;
};
QList<RangeFill> fillServerGramIndex();
// Made last: the index is whole from then on (SearchIndex::serverHasGramIndex).
QString markServerGramIndexReady(const QString &database = QString());
// Takes it away: the triggers and every table of it.
QStringList dropServerGramIndex(const QString &database = QString());
// The names of its tables, the marker included.
QStringList serverGramTables();

} // namespace SearchSchema
