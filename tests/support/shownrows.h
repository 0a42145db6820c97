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
