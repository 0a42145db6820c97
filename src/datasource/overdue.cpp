#include "widgets/overdueloans.h"

#include "datasource/dbquery.h"

#include <QPalette>

#include <cmath>
#include <limits>

namespace OverdueLoans {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The number written by the digits from..from+count-1, all of them checked to be digits.
int number(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

// The luminance WCAG defines for contrast: 0 for black, 1 for white.
double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

constexpr double ReadableContrast = 4.5; // WCAG's level AA for ordinary text

} // namespace

// Read for every painted cell: no parsing machinery, only the fixed form "yyyy-MM-dd".
QDate issueDate(const QString &stored)
{
    if (stored.size() != 10 || stored.at(4) != QLatin1Char('-') || stored.at(7) != QLatin1Char('-'))
        return QDate();
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(stored.at(i)))
            return QDate();
    }
    // An impossible day (2024-02-31) or year 0 makes a null date.
    return QDate(number(stored, 0, 4), number(stored, 5, 2), number(stored, 8, 2));
}

int daysOverdue(const QDate &issued, const QDate &today, int loanDays)
{
    if (!issued.isValid() || !today.isValid() || loanDays <= 0)
        return 0;
    const qint64 past = issued.daysTo(today) - loanDays;
    return past > 0 ? int(qMin<qint64>(past, std::numeric_limits<int>::max())) : 0;
}

// One: 1, 21, 101 (not 11); a few: 2-4, 22-24 (not 12-14); many: the rest.
QString daysText(int days)
{
    const int lastTwo = days % 100;
    const int last = days % 10;
    const bool teen = lastTwo >= 11 && lastTwo <= 14;
    const char *word = "днів";
    if (last == 1 && !teen)
        word = "день";
    else if (last >= 2 && last <= 4 && !teen)
        word = "дні";
    return QString::number(days) + QLatin1Char(' ') + QString::fromUtf8(word);
}

QString overdueText(int days)
{
    return QStringLiteral("Прострочено на ") + daysText(days);
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// From a clear red, darker on a light background and lighter on a dark one, until it
// reads. Black and white each read on every background on their side of the middle grey,
// so the search always ends.
QColor readableRedOn(const QColor &background)
{
    const bool lightBackground = contrast(background, Qt::black) >= contrast(background, Qt::white);
    const double step = lightBackground ? -0.02 : 0.02;
    double lightness = lightBackground ? 0.45 : 0.65;
    QColor red = QColor::fromHslF(0.0, 0.85, lightness);
    while (contrast(red, background) < ReadableContrast && lightness > 0.0 && lightness < 1.0) {
        lightness = qBound(0.0, lightness + step, 1.0);
        red = QColor::fromHslF(0.0, 0.85, lightness);
    }
    return red;
}

} // namespace OverdueLoans

OverdueLoansModel::OverdueLoansModel(DbQuery *query, int loanDays, const QString &objectName, QObject *parent)
    : QueryModel(query, objectName, parent)
    , m_loanDays(loanDays)
{
    // Each opening may bring another statement: the loans, or another page's list.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_dateColumn = -1;
        for (int column = 0; column < this->query()->columnCount(); ++column) {
            if (this->query()->columnLabel(column) == QStringLiteral("Видана"))
                m_dateColumn = column;
        }
    });
}

QVariant OverdueLoansModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case DaysOverdueRole:
        return daysOverdue(index.row());
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        const int days = daysOverdue(index.row());
        return days > 0 ? QVariant(OverdueLoans::overdueText(days)) : QVariant();
    }
    default:
        return QueryModel::data(index, role);
    }
}

int OverdueLoansModel::daysOverdue(int row) const
{
    if (m_dateColumn < 0 || m_loanDays <= 0)
        return 0;
    const QDate issued = OverdueLoans::issueDate(query()->value(row, m_dateColumn).toString());
    return OverdueLoans::daysOverdue(issued, today(), m_loanDays);
}

// The local calendar date, read again once a second: a desk left open over midnight marks by
// the new day from its next repaint. Reading the local time takes microseconds, and every
// painted cell asks.
QDate OverdueLoansModel::today() const
{
    if (!m_todayRead.isValid() || m_todayRead.elapsed() >= 1000) {
        m_today = QDate::currentDate();
        m_todayRead.start();
    }
    return m_today;
}

// The text reads on the list's background, and the selected row's text on a red bar, in
// each colour group (the list focused or not, the window active or not).
QPalette OverdueLoanDelegate::overduePalette(const QPalette &shown)
{
    QPalette overdue = shown;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        overdue.setColor(group, QPalette::Text, OverdueLoans::readableRedOn(shown.color(group, QPalette::Base)));
        overdue.setColor(group, QPalette::Highlight,
                         OverdueLoans::readableRedOn(shown.color(group, QPalette::HighlightedText)));
    }
    return overdue;
}

void OverdueLoanDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(OverdueLoansModel::DaysOverdueRole).toInt() <= 0)
        return;
    if (!m_made || option->palette.cacheKey() != m_shownKey) {
        m_shownKey = option->palette.cacheKey();
        m_overdue = overduePalette(option->palette);
        m_made = true;
    }
    option->palette = m_overdue;
}
