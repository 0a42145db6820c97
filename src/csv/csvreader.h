#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads what spreadsheets save as CSV: the separator ',', ';' or tab (whichever the header
// line uses most), fields quoted as RFC 4180 has it (a quote doubled inside, separators and
// line breaks inside quotes), lines ending in CR LF or LF. The text is UTF-8 (with or
// without a byte-order mark), UTF-16 with its mark (a spreadsheet's "Unicode text"), or
// cp1251 when the file as a whole reads as Cyrillic text in it; the user may name the
// encoding instead, KOI8-U among them.
namespace Csv {

enum class Encoding { Utf8, Utf8WithMark, Cp1251, Koi8u, Utf16LE, Utf16BE };

// What the user says the file is in; Guess: told from the bytes.
enum class Choice { Guess, Utf8, Cp1251, Koi8u, Utf16 };

// The words the command line takes for a choice: "utf-8", "cp1251", "koi8-u", "utf-16".
QStringList choiceWords();
// The choice a word names (any letter case); false when it names none.
bool choiceNamed(const QString &word, Choice *choice);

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

// What is wrong with the file, on which line and at which character of it (0: the line as
// a whole); the message is Ukrainian.
struct ReadError
{
    int line = 0;
    int column = 0;
    QString message;
};

// The file's text and which encoding it was read in. Throws ReadError on a NUL byte (a
// workbook, not text), on bytes the encoding does not read (the first one named), on a
// byte-order mark inside the text, on a file that reads as text in none or several of the
// encodings when nothing was chosen, and on a '?' between letters in cp1251 (a letter the
// code page has not, such as the apostrophe ʼ, saved as '?').
QString decode(const QByteArray &bytes, Choice choice, Encoding *encoding);

// The records of the file. Throws ReadError as decode does, and on a quote left open or
// text after a closing quote.
Table read(const QByteArray &bytes, Choice choice = Choice::Guess);

// "UTF-8 з міткою порядку байтів", for the summary.
QString encodingName(Encoding encoding);
// "«;»", or "табуляція", for the summary.
QString separatorName(QChar separator);

} // namespace Csv
