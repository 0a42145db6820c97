#include "csv/csvwriter.h"

namespace Csv {
namespace {

// Any of the separators a spreadsheet may be told to split at: its dialog offers them all
// and often has them all ticked, so a field holding any of them is quoted, not only ours.
bool isAnySeparator(QChar c)
{
    return c == u',' || c == u';' || c == u'\t';
}

bool needsQuotes(const QString &field)
{
    if (field.isEmpty())
        return false;
    for (const QChar c : field) {
        if (isAnySeparator(c) || c == u'"' || c == u'\n' || c == u'\r')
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

// What a spreadsheet takes for the start of a formula (a tab or CR first lets some of them
// look past it to the '=').
bool startsFormula(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// Whether the value, after the apostrophes it begins with, would start a formula: such a
// value is the one written with one more apostrophe in front.
bool isGuardedShape(const QString &value)
{
    qsizetype at = 0;
    while (at < value.size() && value.at(at) == GuardMark)
        ++at;
    return at < value.size() && startsFormula(value.at(at));
}

} // namespace

QString guarded(const QString &value)
{
    return isGuardedShape(value) ? GuardMark + value : value;
}

QString unguarded(const QString &field)
{
    return field.startsWith(GuardMark) && isGuardedShape(field) ? field.mid(1) : field;
}

QByteArray byteOrderMark()
{
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

QByteArray line(const QStringList &fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString &field : fields) {
        const QString safe = guarded(field);
        written.append(needsQuotes(safe) ? quoted(safe) : safe);
    }
    return written.join(QLatin1Char(kSeparator)).toUtf8() + "\r\n";
}

QString pastedRow(const QStringList &fields)
{
    QStringList flat;
    flat.reserve(fields.size());
    for (QString field : fields)
        flat << guarded(field.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' '));
    return flat.join(u'\t');
}

} // namespace Csv
