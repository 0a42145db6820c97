#pragma once

#include "widgets/listexport.h"

#include <QObject>
#include <QStringList>

#include <optional>

class QAbstractItemView;
class QAction;
class QMenu;
class QPoint;
class QPrinter;

// The context menu of a list: first the actions other code added to the list itself
// (QWidget::addAction), in their order, then, after a separator, the list's own ones:
// «Копіювати рядок» (the current row, tab-separated, to the clipboard), «Зберегти список у
// CSV…» and «Друкувати список…» (every row of the list as it is searched now, with its
// labels). What an empty list cannot do is disabled. Reading the rows the list has not
// fetched yet goes a batch at a time, and printing a page at a time, under a progress
// dialog with «Скасувати»; the window keeps painting meanwhile, and the list keeps its rows
// on show and its current row.
class ListMenu : public QObject
{
    Q_OBJECT
public:
    explicit ListMenu(QAbstractItemView *list);

    // Opens the menu at the point (on the screen). From the keyboard its first item is
    // active, so the arrows and Enter work at once.
    void popup(const QPoint &globalPos, bool fromKeyboard);

    // The caption of the tab the list is on (the window's title for a list on no page).
    QString pageName() const;

    void copyCurrentRow();
    void saveCsv(); // asks for the file first
    void print();   // asks for the printer first (the dialog also saves PDF)
    // What print() does once the dialog is accepted. False when nothing was printed.
    bool printTo(QPrinter *printer);
    // What saveCsv() does once the file is chosen. False when nothing was written.
    bool saveCsvTo(const QString &path);

private:
    QAction *ownAction(const char *name, const QString &text, void (ListMenu::*handler)());
    QMenu *newMenu();
    static void activateFirstItem(QMenu *menu);
    void enableOwnActions();
    void settleList();
    QWidget *window() const;

    std::optional<QList<QStringList>> readAllRows();
    void tellUnfinished(ListExport::Reading read);

    QAbstractItemView *m_list;
    QAction *m_copyRow;
    QAction *m_saveCsv;
    QAction *m_print;
};
