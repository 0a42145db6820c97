/*
 * Serves the lists by two routes: reading goes through the QueryModel behind a list's model to its
 * query, and text for files and pasting comes from Csv.
 */
#include "app/querylistcontent.h"

#include "csv/csvwriter.h"
#include "datasource/dbquery.h"
#include "model/querymodel.h"

const QueryListContent &QueryListContent::instance()
{
    // Made at the first call and kept until the process exits, so its address stays valid.
    static const QueryListContent content;
    return content;
}

void QueryListContent::settle(QAbstractItemModel &model) const
{
    if (QueryModel *rows = QueryModel::behind(&model))
        rows->query()->settle();
}

QString QueryListContent::readFailure(const QAbstractItemModel &model) const
{
    const QueryModel *rows = QueryModel::behind(&model);
    // A model with no query behind it gives an empty string too, just like a read without failure.
    const DbError *failure = rows ? rows->query()->fetchFailure() : nullptr;
    return failure ? failure->message() : QString();
}

QByteArray QueryListContent::fileStart() const
{
    return Csv::byteOrderMark();
}

QByteArray QueryListContent::fileLine(const QStringList &fields) const
{
    return Csv::line(fields);
}

QString QueryListContent::pastedRow(const QStringList &fields) const
{
    return Csv::pastedRow(fields);
}
