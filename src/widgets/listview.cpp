#include "widgets/listview.h"

#include "datasource/dbquery.h"
#include "widgets/querymodel.h"

#include <QHeaderView>

ListView::ListView(const QString &objectName, QueryModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
{
    setObjectName(objectName);
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QString::fromUtf16(QueryModel::CurrentRowMarker)) + 8);
    verticalHeader()->setHighlightSections(false);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    m_model->query()->setCurrentRow(current.row());
            });
    connect(model, &QAbstractItemModel::modelReset, this, &ListView::followQueryCurrentRow);
    connect(model->query(), &DbQuery::currentRowChanged, this, &ListView::followQueryCurrentRow);
}

void ListView::followQueryCurrentRow()
{
    const int row = m_model->query()->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (currentIndex().row() == row)
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(m_model->index(row, column));
}
