#include "widgets/alignlayout.h"

#include <QWidget>
#include <QWidgetItem>

AlignLayout::AlignLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AlignLayout::~AlignLayout()
{
    for (const Docked &d : m_items)
        delete d.item;
}

void AlignLayout::dock(QWidget *child, Edge edge, int thickness)
{
    addChildWidget(child);
    m_items.append({new QWidgetItem(child), edge, thickness});
    invalidate();
}

void AlignLayout::setThickness(QWidget *child, int thickness)
{
    for (Docked &d : m_items) {
        if (d.item->widget() == child && d.thickness != thickness) {
            d.thickness = thickness;
            // Apply at once: resize handlers read the new sizes in their next step.
            if (geometry().isValid())
                setGeometry(geometry());
        }
    }
}

void AlignLayout::addItem(QLayoutItem *item)
{
    m_items.append({item, Edge::Client, 0});
}

QLayoutItem *AlignLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).item : nullptr;
}

QLayoutItem *AlignLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index).item;
}

QSize AlignLayout::sizeHint() const
{
    return QSize(100, 100);
}

void AlignLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    QRect free = rect;
    for (const Docked &d : m_items) {
        QRect r;
        switch (d.edge) {
        case Edge::Top:
            r = QRect(free.left(), free.top(), free.width(), d.thickness);
            free.setTop(free.top() + d.thickness);
            break;
        case Edge::Bottom:
            r = QRect(free.left(), free.bottom() + 1 - d.thickness, free.width(), d.thickness);
            free.setBottom(free.bottom() - d.thickness);
            break;
        case Edge::Left:
            r = QRect(free.left(), free.top(), d.thickness, free.height());
            free.setLeft(free.left() + d.thickness);
            break;
        case Edge::Right:
            r = QRect(free.right() + 1 - d.thickness, free.top(), d.thickness, free.height());
            free.setRight(free.right() - d.thickness);
            break;
        case Edge::Client:
            continue;
        }
        place(d.item, r);
    }
    // The client takes what the docked strips left, whatever order it was added in.
    for (const Docked &d : m_items) {
        if (d.edge == Edge::Client)
            place(d.item, free);
    }
}

// Lays out the child's own docked children at once too. A hidden page gets its resize
// events only when shown, parent first, so a resize handler would otherwise read the
// sizes its inner panels had before.
void AlignLayout::place(QLayoutItem *item, const QRect &rect)
{
    item->setGeometry(rect);
    QWidget *child = item->widget();
    if (child && child->layout())
        child->layout()->setGeometry(QRect(QPoint(0, 0), rect.size()));
}
