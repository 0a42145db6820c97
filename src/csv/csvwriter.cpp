/*
 * Builds CSV as bytes, one record a call: line() quotes the fields that need it, joins them and
 * encodes the result as UTF-8. It adds no byte-order mark; the caller puts byteOrderMark() once
 * before the first record.
 */
#include "csv/csvwriter.h"

namespace Csv {
namespace {

bool needsQuotes(const QString &field)
{
    if (field.isEmpty())
        return false;
    for (const QChar c : field) {
        if (c == QLatin1Char(kSeparator) || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return field.front().isSpace() || field.back().isSpace();
}

QString quoted(const QString &field)
{
    QString doubled = field;
    // Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

} // namespace

QByteArray byteOrderMark()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QByteArray line(const QStringList &fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString &field : fields)
        written.append(needsQuotes(field) ? quoted(field) : field);
    return written.join(QLatin1Char(kSeparator)).toUtf8() + "\r\n";
}

} // namespace Csv
