/*
 * Creates the pages' widgets with their object names, places and screen-reader names set in one
 * call. Buttons, fields and labels are put at fixed coordinates, while docked panels and searched
 * lists are handed to an AlignLayout that works out their geometry. The Qt parent passed in owns
 * the button, field or label made.
 */
#include "widgets/controls.h"

#include "widgets/listview.h"
#include "widgets/panels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Controls {

QPushButton *button(const QString &name, const QString &caption, QWidget *parent, const QRect &place)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(place);
    b->setAutoDefault(true); // Enter presses the focused button, as Space does
    return b;
}

QLineEdit *edit(const QString &name, QWidget *parent, const QRect &place)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(place);
    return e;
}

QLabel *label(const QString &name, const QString &text, QWidget *parent, const QPoint &place, QWidget *field)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(place);
    // A label outside a layout is not sized to its text by itself, so a long text would be cut
    // off.
    l->adjustSize();
    l->setBuddy(field);
    QString accessible = text;
    // "Name:" is read out as "Name"; only one closing colon is dropped. The field must exist, as
    // it is dereferenced below.
    if (accessible.endsWith(QLatin1Char(':')))
        accessible.chop(1);
    field->setAccessibleName(accessible);
    return l;
}

Panel *dockedPanel(const QString &name, AlignLayout *docking, AlignLayout::Edge edge, int thickness)
{
    auto *p = new Panel(name, docking->parentWidget());
    docking->dock(p, edge, thickness);
    return p;
}

SearchedList searchedList(Panel *panel, const QString &listName, QAbstractItemModel *model, const QString &boxName,
                          const QString &caption, const QString &searchName, int searchLeft)
{
    SearchedList parts;
    parts.box = new GroupBox(boxName, caption, panel);
    // Docked before the list, so the 45-high strip is already taken when the list fills the rest.
    panel->docking()->dock(parts.box, AlignLayout::Edge::Bottom, 45);
    parts.list = new ListView(listName, model, panel);
    panel->docking()->dock(parts.list, AlignLayout::Edge::Client);
    // The width follows the panel through the page's resize handler.
    parts.search = edit(searchName, parts.box, QRect(searchLeft, 16, 121, 21));
    parts.search->setAccessibleName(caption.trimmed());
    return parts;
}

} // namespace Controls
