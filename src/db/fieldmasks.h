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

} // namespace FieldMasks
