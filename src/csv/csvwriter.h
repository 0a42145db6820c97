#pragma once

#include <QByteArray>
#include <QStringList>

// Writes tables the way a spreadsheet in a Ukrainian locale opens them directly: UTF-8
// with a byte-order mark (without it the spreadsheet guesses the locale's 8-bit code page)
// and ';' between fields (the locale's decimal separator is ',', so ',' would split
// nothing for it). Both the window's saved lists and the setup program's export use it,
// so what one writes the other's import reads.
namespace Csv {

inline constexpr char kSeparator = ';';

// The three bytes a UTF-8 file starts with so spreadsheets know its encoding.
QByteArray byteOrderMark();

// One record, fields quoted where they must be (a separator, a quote, a line break, or
// a space at either end, which spreadsheets trim), ending with CR LF as RFC 4180 has it.
QByteArray line(const QStringList &fields);

} // namespace Csv
