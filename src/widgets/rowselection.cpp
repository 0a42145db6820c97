#include "widgets/rowselection.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

namespace {

// Made before any view takes the selection, so a view's own handlers read the row as it is
// after the change. The selection drops a row removed, and a reset drops them all, before
// these run.
void keepARowSelected(QItemSelectionModel *rows)
{
    QAbstractItemModel *model = rows->model();
    RowSelection::select(*rows, 0);
    QObject::connect(model, &QAbstractItemModel::modelReset, rows, [rows] { RowSelection::select(*rows, 0); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, rows, [rows](const QModelIndex &parent) {
        if (!parent.isValid() && RowSelection::row(*rows) < 0)
            RowSelection::select(*rows, 0);
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, rows, [rows, model](const QModelIndex &parent, int first) {
        if (!parent.isValid() && RowSelection::row(*rows) < 0)
            RowSelection::select(*rows, qMin(first, model->rowCount() - 1));
    });
}

} // namespace

QItemSelectionModel *RowSelection::of(QAbstractItemModel *model)
{
    if (auto *own = model->findChild<QItemSelectionModel *>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    auto *made = new QItemSelectionModel(model, model);
    keepARowSelected(made);
    return made;
}

int RowSelection::row(const QItemSelectionModel &rows)
{
    const QItemSelection selected = rows.selection();
    return selected.isEmpty() ? -1 : selected.constFirst().top();
}

void RowSelection::select(QItemSelectionModel &rows, int row)
{
    const QAbstractItemModel *model = rows.model();
    if (row < 0 || row >= model->rowCount() || model->columnCount() == 0)
        rows.clearSelection();
    else
        rows.select(model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
