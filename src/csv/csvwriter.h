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

// The formula guard. A value a spreadsheet would evaluate (one starting with '=', '+',
// '-', '@', a tab or CR) is written with an apostrophe in front, which every spreadsheet
// reads as "this cell is text". So that the guard can be taken off again without doubt,
// a value that already starts with apostrophes followed by such a character gets one
// more; any other value, "'цитата" among them, is written as it is.
//   =1+1 -> '=1+1    '=1+1 -> ''=1+1    'цитата -> 'цитата
// unguarded() is its inverse: it takes one apostrophe off exactly the fields of that
// shape, so import reads back what export wrote, and a hand-made "'цитата" stays whole.
inline constexpr QChar GuardMark = u'\'';
QString guarded(const QString &value);
QString unguarded(const QString &field);

// One record, each field guarded, then quoted where it must be (any separator a
// spreadsheet may split at: ';', ',' or a tab; a quote; a line break; or a space at
// either end, which spreadsheets trim), ending with CR LF as RFC 4180 has it.
QByteArray line(const QStringList &fields);

// The fields joined by tabs, as a spreadsheet pastes them into one row: a tab or a line
// break inside a field would split it, so it becomes a space; each field is guarded.
QString pastedRow(const QStringList &fields);

} // namespace Csv
