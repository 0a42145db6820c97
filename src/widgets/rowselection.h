#pragma once

class QAbstractItemModel;
class QItemSelectionModel;

// The row of a list that a page's actions read: the row selected in the one selection every
// view of the list's model shares, so that a list and its twin on another page show the same
// row as current. The selection is the model's child: the program makes it for the lists of
// its queries, whose current row it is; for any other model the first view makes one, which
// keeps a row selected whenever the model has rows: the first after a reset, the same row
// through insertions and removals, or the nearest one left.
namespace RowSelection {

QItemSelectionModel *of(QAbstractItemModel *model);

// The selected row, -1 for none.
int row(const QItemSelectionModel &rows);
// Selects the whole row; -1, or a row the model does not have, selects none.
void select(QItemSelectionModel &rows, int row);

} // namespace RowSelection
