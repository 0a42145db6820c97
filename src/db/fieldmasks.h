#pragma once

#include <QString>

// The masks of the add pages' masked fields, written as a masked field takes them
// ("mask;save;blank", "0" a required digit, every other character a literal), and what such
// a field lets through to the database, for code that stores values without the window: the
// text a field reads when nothing was typed in it, or every digit position filled.
namespace FieldMasks {

inline constexpr const char *Phone = "8 (000) 000-00-00;1;X"; // user.phone
inline constexpr const char *Date = "0000-00-00;1;X";         // user.reg, inuse.vudana
inline constexpr const char *Year = "0000;1;X";               // books.year

// What the field reads when nothing was typed: "    -  -  " for Date.
QString untouched(const char *editMask);
// What it shows then, the blank character in each digit position: "XXXX-XX-XX".
QString shown(const char *editMask);
// Whether a field with the mask reads text when filled or when left untouched.
bool accepts(const char *editMask, const QString &text);

// A value for a field with the mask, as a list or a spreadsheet may write it, turned into
// the text the field stores; a null text when it is no value the field could hold (a date
// that is not in the calendar among them). A text the field reads as it is comes back
// unchanged. Dates (Date) are taken as
//   рррр-мм-дд, also without the zeros (2024-1-5) and with a time after it (2024-01-05 10:00),
//   дд.мм.рррр (05.01.2024), дд.мм.рр (05.01.24: 00-29 are 2000-2029, 30-99 are 1930-1999,
//   as spreadsheets read two-digit years), and a spreadsheet's day number (45296 is
//   2024-01-05, days from 1899-12-30; five digits, 1927-2173, a fraction for the time dropped);
// phones (Phone) as Ukrainian numbers written with spaces, brackets and dashes in any places:
//   +380 67 123 45 67, 380671234567, 8(067)123-45-67, 067 123 45 67, (067) 123-45-67, and
//   671234567 (nine digits: the zero in front lost by a spreadsheet), all 8 (067) 123-45-67.
// Other masks take only what accepts takes.
QString inStoredForm(const char *editMask, const QString &text);
// For messages: the forms inStoredForm takes beside the field's own, or empty.
QString otherFormsTaken(const char *editMask);

} // namespace FieldMasks
