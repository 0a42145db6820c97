#pragma once

// How a list's search finds its rows: the LIKE conditions that decide (our LIKE on the
// embedded engine; the server's, with the apostrophe's spellings written one way), and the
// index that narrows them down where the database has one: the embedded file's grams index
// or the server's. The list's statement itself (its columns, tables and order) is the
// list's own (Statements); it asks here for what follows WHERE.

#include "engine/schema.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace SearchRoute {

enum class Searched { Readers, Books, Loans };

// The rows a search takes, and where they are read from.
struct Condition
{
    // Empty: the list's own tables, joined as the list joins them, in its key's order.
    // Otherwise the tables to read, with the list's tables among them, in orderKey's order.
    QString source;
    QString sql;
    QString orderKey;
    QVariantList values;
};

// The search of the list for the text, "%" and "_" keeping their LIKE meaning: a row is
// taken when one of the searched columns holds the text, an apostrophe in any of its three
// spellings finding the others. key is the list's key (the first table's id). gramIndex:
// whether the database has its engine's grams index, made whole.
Condition conditionFor(Searched list, const QStringList &searched, const QString &key, Schema::Engine engine,
                       bool gramIndex, const QString &text);

} // namespace SearchRoute
