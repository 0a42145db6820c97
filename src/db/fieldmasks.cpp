/*
 * Turns a value as a person or a spreadsheet wrote it into the exact text a masked field would
 * store, or a null text when none fits. The mask text is split into positions once per call by
 * parse, and both rendering (untouched, shown) and checking (accepts) walk those positions.
 * inStoredForm ties these together: the untouched text passes first, dates then go through the
 * calendar, other texts pass if they fill the mask, and a phone that does not is rebuilt from its
 * digits.
 */
#include "db/fieldmasks.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <cstring>

namespace FieldMasks {
namespace {

// One position of the mask as the field reads it back (the save flag 1 keeps the literals).
struct Position
{
    // When true, any ASCII digit fits here and literal, which then holds the mask's own "0", is
    // not compared.
    bool digit;
    QChar literal;
};

struct Mask
{
    QList<Position> positions;
    QChar blank;
};

// Date, "0000-00-00;1;X", gives ten positions, the fifth and eighth being literal dashes, and the
// blank X. The middle part, the save flag, is not looked at.
Mask parse(const char *editMask)
{
    const QStringList parts = QString::fromLatin1(editMask).split(QLatin1Char(';'));
    const QString mask = parts.value(0);
    Mask out;
    out.blank = parts.value(2).isEmpty() ? QLatin1Char('_') : parts.value(2).at(0);
    for (qsizetype i = 0; i < mask.size(); ++i) {
        // A backslash makes the next character a literal, so "\0" stands for a plain zero; one at
        // the very end is a literal itself.
        if (mask.at(i) == QLatin1Char('\\') && i + 1 < mask.size())
            out.positions.append({false, mask.at(++i)});
        else
            out.positions.append({mask.at(i) == QLatin1Char('0'), mask.at(i)});
    }
    return out;
}

// A null digit stands for the mask's own blank character, which is how shown and untouched share
// this.
QString withDigitsAs(const char *editMask, QChar digit)
{
    const Mask mask = parse(editMask);
    QString out;
    for (const Position &position : mask.positions)
        out += position.digit ? (digit.isNull() ? mask.blank : digit) : position.literal;
    return out;
}

// QChar::isDigit would also take the digits of other scripts, which have no place in a stored
// value.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool filled(const Mask &mask, const QString &text)
{
    // Besides refusing short texts such as "2024-1-5" (8 characters against 10), this keeps the
    // indexing below in range.
    if (text.size() != mask.positions.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Position &position = mask.positions.at(i);
        if (position.digit ? !isAsciiDigit(text.at(i)) : text.at(i) != position.literal)
            return false;
    }
    return true;
}

// Two-digit years as spreadsheets read them: up to this one in the 2000s, the rest in the 1900s.
constexpr int LastTwoDigitYearOf2000s = 29;

// Day 0 of a spreadsheet's day numbers (its day 60 is the 1900-02-29 that never was, so the
// numbers from 61 on count from here).
const QDate SpreadsheetDayZero(1899, 12, 30);

int yearOf(const QString &digits)
{
    const int year = digits.toInt();
    // The number of digits written decides, not the value: "24" becomes 2024 and "30" becomes
    // 1930, while "0024" stays the year 24.
    if (digits.size() != 2)
        return year;
    return year <= LastTwoDigitYearOf2000s ? 2000 + year : 1900 + year;
}

// A time written after a date: only checked, the field keeps the day.
bool isTime(const QRegularExpressionMatch &match, int hourGroup)
{
    if (match.captured(hourGroup).isEmpty())
        return true;
    const int seconds = match.captured(hourGroup + 2).isEmpty() ? 0 : match.captured(hourGroup + 2).toInt();
    // QTime does the range check, so 23:59 passes and 24:00 makes the whole text no date.
    return QTime(match.captured(hourGroup).toInt(), match.captured(hourGroup + 1).toInt(), seconds).isValid();
}

QString storedDate(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The first pattern that matches decides: 2024-02-31 has the shape of the first one, fails in
// QDate and gives a null text without trying the others.
QString dateFromText(const QString &text)
{
    // The tail is appended after three date groups, so its hour is group 4 in both patterns, the
    // number isTime is given. Another group in front of it would shift that.
    static const QString time = QStringLiteral("(?:[ T]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:[.,][0-9]+)?)?)?$");
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})") + time);
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4}|[0-9]{2})") + time);
    static const QRegularExpression dayNumber(QStringLiteral("^([0-9]{5})(?:[.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (const QRegularExpressionMatch m = iso.match(trimmed); m.hasMatch())
        return isTime(m, 4) ? storedDate(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())) : QString();
    if (const QRegularExpressionMatch m = dotted.match(trimmed); m.hasMatch())
        return isTime(m, 4) ? storedDate(QDate(yearOf(m.captured(3)), m.captured(2).toInt(), m.captured(1).toInt())) : QString();
    if (const QRegularExpressionMatch m = dayNumber.match(trimmed); m.hasMatch())
        return storedDate(SpreadsheetDayZero.addDays(m.captured(1).toInt()));
    return QString();
}

// The ten digits of a Ukrainian number from 0 (0671234567), however the text wrote it.
QString nationalDigits(const QString &text)
{
    // A plus may stand only in front, and a single letter anywhere refuses the text, so digits are
    // not picked out of a sentence.
    static const QRegularExpression shape(QStringLiteral("^(\\+?)[0-9 \u00A0()\\-.]+$"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch())
        return QString();
    QString digits;
    for (QChar c : text) {
        if (isAsciiDigit(c))
            digits += c;
    }
    const bool plus = !match.captured(1).isEmpty();
    // Cutting two characters keeps the zero of 380: 380671234567 becomes 0671234567. This has to
    // come before the plus is refused, since +380 is a valid start.
    if (digits.size() == 12 && digits.startsWith(QLatin1String("380")))
        return digits.mid(2);
    if (plus)
        return QString(); // a number of another country
    if (digits.size() == 11 && digits.startsWith(QLatin1String("80")))
        return digits.mid(1);
    if (digits.size() == 10 && digits.startsWith(QLatin1Char('0')))
        return digits;
    if (digits.size() == 9 && !digits.startsWith(QLatin1Char('0')))
        return QLatin1Char('0') + digits;
    return QString();
}

QString phoneFromText(const QString &text)
{
    const QString digits = nationalDigits(text);
    if (digits.isEmpty())
        return QString();
    // 0671234567 is cut 3-3-2-2 into 8 (067) 123-45-67, the layout of the Phone mask, so accepts
    // takes the result.
    return QStringLiteral("8 (%1) %2-%3-%4").arg(digits.mid(0, 3), digits.mid(3, 3), digits.mid(6, 2), digits.mid(8, 2));
}

// Compares the characters, so an equal mask held at another address counts too. The mask must not
// be null, as it is for a free-text column.
bool isMask(const char *editMask, const char *mask)
{
    return std::strcmp(editMask, mask) == 0;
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
    return text == untouched(editMask) || filled(parse(editMask), text);
}

QString inStoredForm(const char *editMask, const QString &text)
{
    // Has to come first: the blank date "    -  -  " matches no pattern in dateFromText and would
    // be refused as a bad value.
    if (text == untouched(editMask))
        return text;
    // A date the field reads but the calendar has not (2024-02-31) goes through dateFromText.
    if (isMask(editMask, Date))
        return dateFromText(text);
    // Only the shape is checked here, so a phone already in the field's form keeps its digits as
    // written, without passing through nationalDigits.
    if (accepts(editMask, text))
        return text;
    if (isMask(editMask, Phone))
        return phoneFromText(text);
    return QString();
}

// These texts describe what dateFromText and nationalDigits take, so a change to the patterns
// there needs one here.
QString otherFormsTaken(const char *editMask)
{
    if (isMask(editMask, Date))
        return QStringLiteral("також р-м-д, рррр-мм-дд гг:хх, дд.мм.рррр, дд.мм.рр або число дати з таблиці, як 45296; "
                              "лише дата, що є в календарі, не 2024-02-31");
    if (isMask(editMask, Phone))
        return QStringLiteral("також +380 XX XXX XX XX, 0XX XXX XX XX, (0XX) XXX-XX-XX, 8(0XX)XXX-XX-XX "
                              "або дев'ять цифр без нуля попереду");
    return QString();
}

} // namespace FieldMasks
