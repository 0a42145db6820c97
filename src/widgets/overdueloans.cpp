#include "widgets/overdueloans.h"

#include <QPalette>

#include <cmath>

namespace OverdueLoans {

namespace {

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

OverdueLoanDelegate::OverdueLoanDelegate(int daysOverdueRole, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_daysOverdueRole(daysOverdueRole)
{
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
    if (index.data(m_daysOverdueRole).toInt() <= 0)
        return;
    if (!m_made || option->palette.cacheKey() != m_shownKey) {
        m_shownKey = option->palette.cacheKey();
        m_overdue = overduePalette(option->palette);
        m_made = true;
    }
    option->palette = m_overdue;
}
