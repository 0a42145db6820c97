/*
 * Sets up the container widgets and turns their resize and show events into signals, sent after
 * the base class has handled the event.
 */
#include "widgets/panels.h"

#include <QResizeEvent>
#include <QShowEvent>

Panel::Panel(const QString &objectName, QWidget *parent)
    : QFrame(parent)
    , m_layout(new AlignLayout(this))
{
    setObjectName(objectName);
}

void Panel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The widget already has its new size here, so a connected slot can read it directly.
    emit resized();
}

TabSheet::TabSheet(const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_layout(new AlignLayout(this))
{
    setObjectName(objectName);
}

void TabSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        emit shown();
}

void TabSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

// Unlike the two containers above, it makes no AlignLayout of its own.
GroupBox::GroupBox(const QString &objectName, const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setObjectName(objectName);
}
