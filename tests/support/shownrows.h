#pragma once

#include "datasource/dbquery.h"

#include <QStringList>

// One column of the rows a query has handed to its list views so far, in their order.
inline QStringList shownValues(const DbQuery *query, int column)
{
    QStringList out;
    for (int row = 0; row < query->fetchedRowCount(); ++row)
        out << query->value(row, column).toString();
    return out;
}

// The rows the query has handed to its views so far, each row's values joined by "|",
// NULL written as "NULL" (so that it differs from an empty text).
inline QStringList shownRows(const DbQuery *query)
{
    QStringList out;
    for (int row = 0; row < query->fetchedRowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < query->columnCount(); ++column) {
            const QVariant v = query->value(row, column);
            values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// Every row of the query once it has read all of them, as shownRows() gives them.
inline QStringList allRows(DbQuery *query)
{
    while (query->canFetchMore())
        query->fetchMore();
    return shownRows(query);
}
