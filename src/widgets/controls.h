#pragma once

#include "widgets/alignlayout.h"

#include <QRect>
#include <QString>

class GroupBox;
class ListView;
class Panel;
class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Makers for the window's controls: each named, placed and sized as the pages give them.
namespace Controls {

QPushButton *button(const QString &name, const QString &caption, QWidget *parent, const QRect &place);
QLineEdit *edit(const QString &name, QWidget *parent, const QRect &place);
// A label standing left of its field; the field is named after it for screen readers.
QLabel *label(const QString &name, const QString &text, QWidget *parent, const QPoint &place, QWidget *field);
// A panel docked against an edge of the layout's widget (or filling what is left, for Client).
Panel *dockedPanel(const QString &name, AlignLayout *docking, AlignLayout::Edge edge, int thickness = 0);

// A list with its search under it: the list fills the panel above a group box docked to
// the panel's bottom, 45 high, that holds the search box at (searchLeft, 16), 21 high.
struct SearchedList
{
    ListView *list;
    GroupBox *box;
    QLineEdit *search;
};
SearchedList searchedList(Panel *panel, const QString &listName, QAbstractItemModel *model, const QString &boxName,
                          const QString &caption, const QString &searchName, int searchLeft);

} // namespace Controls
