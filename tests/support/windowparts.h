#pragma once

// The window's controls, components and pages, found by their object names: the names are
// the window's contract with the tests, the benchmark and the screenshot tool, which never
// see its members. A name the window does not have ends the run with that name, at once.
//
//     Parts::edit(form, "Edit1")->setText("Ко");
//     QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

namespace Parts {

inline const QObject *asObject(const QObject *window) { return window; }
inline const QObject *asObject(const QObject &window) { return &window; }
template <typename Window>
const QObject *asObject(const std::unique_ptr<Window> &window)
{
    return window.get();
}

template <typename Part, typename Window>
Part *find(const Window &window, const char *name)
{
    Part *part = asObject(window)->template findChild<Part *>(QString::fromLatin1(name));
    if (!part)
        qFatal("the window has no %s named \"%s\"", Part::staticMetaObject.className(), name);
    return part;
}

template <typename Window> QLineEdit *edit(const Window &w, const char *name) { return find<QLineEdit>(w, name); }
template <typename Window> MaskedField *maskEdit(const Window &w, const char *name) { return find<MaskedField>(w, name); }
template <typename Window> QPushButton *button(const Window &w, const char *name) { return find<QPushButton>(w, name); }
template <typename Window> QLabel *label(const Window &w, const char *name) { return find<QLabel>(w, name); }
// The window reads its lists in the background: the parts that show rows are found once
// every query of the window has shown the rows of the opening last asked for, as a handler
// that reads a list finds them.
template <typename Window> void settleLists(const Window &w)
{
    for (DbQuery *query : asObject(w)->template findChildren<DbQuery *>())
        query->settle();
}
template <typename Window> ListView *grid(const Window &w, const char *name)
{
    settleLists(w);
    return find<ListView>(w, name);
}
template <typename Window> Panel *panel(const Window &w, const char *name) { return find<Panel>(w, name); }
template <typename Window> GroupBox *groupBox(const Window &w, const char *name) { return find<GroupBox>(w, name); }
template <typename Window> TabSheet *page(const Window &w, const char *name) { return find<TabSheet>(w, name); }
template <typename Window> DbQuery *query(const Window &w, const char *name)
{
    settleLists(w);
    return find<DbQuery>(w, name);
}
// The tab control, "PageControl1", and the connection, "Database1": the window has one of each.
template <typename Window> QTabWidget *pageControl(const Window &w) { return find<QTabWidget>(w, "PageControl1"); }
template <typename Window> DbConnection *database(const Window &w) { return find<DbConnection>(w, "Database1"); }
// Makes the page current, as a click on its tab does (its show handler runs).
// Its lists are shown before the call returns.
template <typename Window> void showPage(const Window &w, const char *name)
{
    pageControl(w)->setCurrentWidget(page(w, name));
    settleLists(w);
}
// What a list shows: "DataSource1" to "DataSource3".
template <typename Window> QAbstractItemModel *dataSource(const Window &w, const char *name)
{
    settleLists(w);
    return find<QAbstractItemModel>(w, name);
}

} // namespace Parts
