#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads what spreadsheets save as CSV: the separator ',' or ';' (whichever the header line
// uses), fields quoted as RFC 4180 has it (a quote doubled inside, separators and line
// breaks inside quotes), lines ending in CR LF or LF. The text is UTF-8, with or without a
// byte-order mark; a file that is not valid UTF-8 is read as cp1251, the code page a
// Ukrainian spreadsheet saves in when told nothing else.
namespace Csv {

enum class Encoding { Utf8, Utf8WithMark, Cp1251 };

// One record and the line of the file it starts on (counted from 1).
struct Record
{
    int line = 0;
    QStringList fields;
};

struct Table
{
    Encoding encoding = Encoding::Utf8;
    QChar separator = QLatin1Char(';');
    QList<Record> records; // the header first; lines with nothing but separators are left out
};

// What is wrong with the file and on which line; the message is Ukrainian.
struct ReadError
{
    int line = 0;
    QString message;
};

// The file's text and which encoding it was read in. Throws ReadError on a NUL byte (a
// workbook, not text) and when cp1251 is needed and Qt's converters do not offer it.
QString decode(const QByteArray &bytes, Encoding *encoding);

// The records of the file. Throws ReadError on a quote left open or text after a closing
// quote.
Table read(const QByteArray &bytes);

// "UTF-8 з міткою порядку байтів", for the summary.
QString encodingName(Encoding encoding);

} // namespace Csv
