/*
 * Turns the bytes of a CSV file into records: read() has them decoded to text, picks the separator
 * from the first line, then takes records from a Parser until the text ends. The parser's position
 * and line counter advance together, so records and errors can name a line of the file. A
 * ReadError ends the whole read, and no partial table comes back.
 */
#include "csv/csvreader.h"

#include <QStringDecoder>
#include <QUtf8StringView>

namespace Csv {
namespace {

const QByteArray Utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

// The first line (counted from 1) that is not valid UTF-8.
int firstLineNotUtf8(const QByteArray &bytes)
{
    int line = 1;
    // UTF-8 never uses the byte of '\n' inside a longer character, so this split cuts no character
    // in two.
    for (const QByteArray &text : bytes.split('\n')) {
        if (!QUtf8StringView(text).isValidUtf8())
            return line;
        ++line;
    }
    // Lines count from 1, so 0 is free to mean that every line is valid.
    return 0;
}

// Whichever of ',' and ';' the header line uses more often outside quotes; ';' when it
// has neither (one column: the separator never matters then).
QChar separatorOf(const QString &text)
{
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a quoted field flips the flag twice and so leaves it as it was.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    // A tie also goes to ';': a header "a;b,c" has one of each and is split at the semicolon.
    return commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
}

// Walks the text one record at a time, counting lines as it goes.
class Parser
{
public:
    // The text is held by reference and must outlive the parser.
    Parser(const QString &text, QChar separator) : m_text(text), m_separator(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    Record next()
    {
        Record record;
        record.line = m_line;
        for (;;) {
            // field() stops in front of a separator or line break and leaves it for the code
            // below. After a separator the loop always reads another field, so "a;" gives two
            // fields, the second empty.
            record.fields << field();
            if (atEnd())
                return record;
            const QChar c = m_text.at(m_pos++);
            if (c == m_separator)
                continue;
            // CR LF is taken as one line end, so the line counter moves once. A CR alone ends the
            // record too.
            if (c == u'\r' && !atEnd() && m_text.at(m_pos) == u'\n')
                ++m_pos;
            ++m_line;
            return record;
        }
    }

private:
    bool endsField(QChar c) const { return c == m_separator || c == u'\r' || c == u'\n'; }

    QString field()
    {
        // A quote opens a quoted field only as its first character; in ab"c it is kept as plain
        // text.
        if (!atEnd() && m_text.at(m_pos) == u'"')
            return quotedField();
        const qsizetype start = m_pos;
        while (!atEnd() && !endsField(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    QString quotedField()
    {
        // m_line moves on with line breaks inside the quotes, so the opening line is kept for the
        // error about a quote never closed.
        const int opened = m_line;
        ++m_pos;
        QString value;
        for (;;) {
            if (atEnd())
                throw ReadError{opened, QStringLiteral("лапки, відкриті в цьому рядку, ніде не закрито")};
            const QChar c = m_text.at(m_pos++);
            // The pair has to be tested before the single quote, or the first half of a pair would
            // close the field. "a""b" is read as a"b.
            if (c == u'"' && !atEnd() && m_text.at(m_pos) == u'"') {
                value += c; // a quote inside is written twice
                ++m_pos;
            } else if (c == u'"') {
                break;
            } else {
                // Only '\n' is counted, so a CR LF inside quotes is one line, while both
                // characters stay in the value.
                if (c == u'\n')
                    ++m_line;
                value += c;
            }
        }
        if (!atEnd() && !endsField(m_text.at(m_pos)))
            throw ReadError{m_line, QStringLiteral("після лапок, що закривають значення «%1», стоїть «%2», а не роздільник")
                                        .arg(value, m_text.at(m_pos))};
        return value;
    }

    const QString &m_text;
    QChar m_separator;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// Quoted empty fields count as empty as well, but a field of spaces does not, so a line with just
// a space is kept as a record.
bool isBlank(const Record &record)
{
    for (const QString &field : record.fields) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}

} // namespace

QString decode(const QByteArray &bytes, Encoding *encoding)
{
    // No text has it; a workbook saved as it is (.xlsx, .ods, .xls) has many.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        throw ReadError{int(bytes.left(nul).count('\n')) + 1,
                        QStringLiteral("у файлі є нульовий байт, тож це не текст CSV (можливо, книга електронної "
                                       "таблиці: збережіть аркуш як «Текст CSV»)")};
    if (bytes.startsWith(Utf8Mark)) {
        const QByteArray text = bytes.mid(Utf8Mark.size());
        const int bad = firstLineNotUtf8(text);
        if (bad > 0)
            throw ReadError{bad, QStringLiteral("файл починається міткою UTF-8, але цей рядок не є текстом UTF-8")};
        *encoding = Encoding::Utf8WithMark;
        return QString::fromUtf8(text);
    }
    // Plain ASCII passes here too. UTF-8 has to be tried before cp1251, since a single-byte code
    // page would turn UTF-8 letters into wrong ones without any error.
    if (QUtf8StringView(bytes).isValidUtf8()) {
        *encoding = Encoding::Utf8;
        return QString::fromUtf8(bytes);
    }
    QStringDecoder cp1251("windows-1251");
    if (!cp1251.isValid())
        throw ReadError{firstLineNotUtf8(bytes),
                        QStringLiteral("цей рядок не є текстом UTF-8, а перетворювача cp1251 у цій збірці Qt немає; "
                                       "збережіть файл у кодуванні UTF-8")};
    *encoding = Encoding::Cp1251;
    return cp1251.decode(bytes);
}

Table read(const QByteArray &bytes)
{
    Table table;
    const QString text = decode(bytes, &table.encoding);
    table.separator = separatorOf(text);
    Parser parser(text, table.separator);
    // The last line break is taken with its record, so a file that ends in one yields no extra
    // empty record.
    while (!parser.atEnd()) {
        Record record = parser.next();
        if (!isBlank(record))
            table.records << std::move(record);
    }
    return table;
}

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf8WithMark:
        return QStringLiteral("UTF-8 з міткою порядку байтів");
    case Encoding::Cp1251:
        return QStringLiteral("cp1251");
    }
    return QString();
}

} // namespace Csv
