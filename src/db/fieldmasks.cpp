/*
 * Parses an edit mask into digit and literal positions, then builds the field's empty texts from
 * them or compares a given text against them. Each call parses its mask afresh, so no state is
 * kept.
 */
#include "db/fieldmasks.h"

#include <QStringList>

namespace FieldMasks {
namespace {

// One position of the mask as the field reads it back (the save flag 1 keeps the literals).
struct Position
{
    bool digit;
    QChar literal;
};

struct Mask
{
    QList<Position> positions;
    QChar blank;
};

Mask parse(const char *editMask)
{
    const QStringList parts = QString::fromLatin1(editMask).split(QLatin1Char(';'));
    const QString mask = parts.value(0);
    Mask out;
    // A missing third part reads as empty here, so the blank falls back to an underscore.
    out.blank = parts.value(2).isEmpty() ? QLatin1Char('_') : parts.value(2).at(0);
    for (qsizetype i = 0; i < mask.size(); ++i) {
        // An escaped 0 becomes a literal, not a digit position; a backslash ending the mask stands
        // for itself.
        if (mask.at(i) == QLatin1Char('\\') && i + 1 < mask.size())
            out.positions.append({false, mask.at(++i)});
        else
            out.positions.append({mask.at(i) == QLatin1Char('0'), mask.at(i)});
    }
    return out;
}

QString withDigitsAs(const char *editMask, QChar digit)
{
    const Mask mask = parse(editMask);
    QString out;
    // A null digit selects the mask's own blank.
    for (const Position &position : mask.positions)
        out += position.digit ? (digit.isNull() ? mask.blank : digit) : position.literal;
    return out;
}

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also take other scripts' digits.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool filled(const Mask &mask, const QString &text)
{
    if (text.size() != mask.positions.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Position &position = mask.positions.at(i);
        if (position.digit ? !isAsciiDigit(text.at(i)) : text.at(i) != position.literal)
            return false;
    }
    return true;
}

} // namespace

QString untouched(const char *editMask)
{
    return withDigitsAs(editMask, QLatin1Char(' '));
}

QString shown(const char *editMask)
{
    return withDigitsAs(editMask, QChar());
}

bool accepts(const char *editMask, const QString &text)
{
    // A half-typed date such as "2024-  -  " fails both tests: the length fits, but spaces are not
    // digits.
    return text == untouched(editMask) || filled(parse(editMask), text);
}

} // namespace FieldMasks
