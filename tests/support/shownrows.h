#pragma once

#include "datasource/dbquery.h"

#include <QAbstractItemModel>
#include <QStringList>

// The tests read a list's values by the label its user sees, not by a position that a
// change of the list's columns would shift. A label the list does not have ends the run
// with that label, at once.
inline int columnLabelled(const DbQuery *query, const QString &label)
{
    for (int column = 0; column < query->columnCount(); ++column) {
        if (query->columnLabel(column) == label)
            return column;
    }
    qFatal("the list has no column labelled \"%s\"", qPrintable(label));
}

// A list's column as its model shows it, found by the column's header.
inline int columnLabelled(const QAbstractItemModel *model, const QString &label)
{
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() == label)
            return column;
    }
    qFatal("the list has no column headed \"%s\"", qPrintable(label));
}

// The value of the row in the column labelled label.
inline QVariant shownValue(const DbQuery *query, int row, const QString &label)
{
    return query->value(row, columnLabelled(query, label));
}

// The text a list's model shows in the row, in the column headed label.
inline QString shownCell(const QAbstractItemModel *model, int row, const QString &label, int role = Qt::DisplayRole)
{
    return model->index(row, columnLabelled(model, label)).data(role).toString();
}

// One column of the rows a query has handed to its list views so far, in their order.
inline QStringList shownValues(const DbQuery *query, int column)
{
    QStringList out;
    for (int row = 0; row < query->fetchedRowCount(); ++row)
        out << query->value(row, column).toString();
    return out;
}

// The column labelled label of the rows the query has handed to its views so far; none
// while it has no list open.
inline QStringList shownValues(const DbQuery *query, const QString &label)
{
    if (query->columnCount() == 0)
        return {};
    return shownValues(query, columnLabelled(query, label));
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
