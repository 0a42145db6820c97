#include "datasource/listsql.h"

namespace {

// A list over one source in the order of key: the statement as written, and the forms that
// read it a batch at a time, the key in one more column. The first batch reads from the
// start without a bound on the key, which the full-text index would otherwise have to
// seek to in every term's list of rows.
ListSql listOverOneSource(const QString &select, const QString &source, const QString &condition, const QString &key,
                          bool orderWritten)
{
    const QString where = condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
    const QString order = QStringLiteral(" ORDER BY ") + key + QLatin1Char(';');
    const QString keyed = select + QStringLiteral(", ") + key + QStringLiteral(" FROM ") + source;
    const QString fromKey = key + QStringLiteral(" >= ") + ListSql::KeyParameter;
    ListSql list;
    list.sql = select + QStringLiteral(" FROM ") + source + where + (orderWritten ? order : QStringLiteral(";"));
    list.firstBatch = keyed + where + order;
    list.nextBatch = keyed + QStringLiteral(" WHERE ")
        + (condition.isEmpty() ? fromKey : QLatin1Char('(') + condition + QStringLiteral(") AND ") + fromKey) + order;
    return list;
}

} // namespace

ListSql ListSql::inTableOrder(const QString &select, const QString &source, const QString &condition, const QString &key)
{
    return listOverOneSource(select, source, condition, key, false);
}

ListSql ListSql::orderedBy(const QString &select, const QString &source, const QString &condition, const QString &key)
{
    return listOverOneSource(select, source, condition, key, true);
}
