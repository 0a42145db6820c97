#pragma once

#include <QStringList>
#include <QTableView>
#include <QTimer>

class ListMenu;
class QAbstractItemModel;
class QItemSelectionModel;

// A read-only table of a model's rows: a header with the column labels, a narrow row
// header for the model's current-row marker, grid lines, columns the user can resize.
// The selected row is the model's current row (RowSelection): every view of the model on
// show is given the one selection, which a click or Ctrl+click never empties.
//
// For the keyboard: Tab and Shift+Tab leave the list, Ctrl+Home and Ctrl+End go to the
// first and the last row of the whole model, fetching what it has not fetched yet. For
// screen readers only a focused list holds a current cell, on the selected row; a hidden
// list holds a selection of its own meanwhile, or it would report the focused list's cell
// as its own.
//
// Its context menu (ListMenu) opens by the mouse, by the Menu key and by Shift+F10.
class ListView : public QTableView
{
    Q_OBJECT
public:
    ListView(const QString &objectName, QAbstractItemModel *model, QWidget *parent);

    // Every column as wide as its label and the rows on show, all of them within the
    // list's width; when they do not fit, the widest columns give way first.
    void fitColumnsToContents();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    int row() const;
    void showFromTheTop();
    void followSelection();
    void makeCurrent(int row);
    void goToRow(int row);
    QModelIndex cellOf(int row) const;

    void jumpToLastRow();
    void fetchTowardsLastRow();
    void cancelJumpToLastRow();

    void openMenuFromKeyboard();

    int widestCellInColumn(int column, int firstRow, int lastRow) const;

    QStringList columnLabels() const;
    void rememberColumnWidths();
    void restoreColumnWidths();

    QAbstractItemModel *m_model;
    QItemSelectionModel *m_rows;       // the one every view of the model shares while on show
    QItemSelectionModel *m_hiddenRows; // the view's own, while hidden
    ListMenu *m_menu;
    int m_column = 0;           // of the last current cell, for when the list gets one again
    QTimer m_fetchTimer;        // fetches the rest of the rows for Ctrl+End, a slice per turn
    QStringList m_widthsLabels; // the labels the remembered widths belong to
    QList<int> m_widths;
};
