#include "widgets/listview.h"

#include "datasource/dbquery.h"
#include "widgets/querymodel.h"

#include <QHeaderView>

namespace {

// The row header holds only the current-row marker: every row is the same height and the
// header is as wide as the marker. QHeaderView's own sizeHint asks the model and the style
// for the contents of up to 200 sections after every reset, only to learn that; this one
// answers from the fixed sizes.
class RowMarkerHeader : public QHeaderView
{
public:
    RowMarkerHeader(int width, int rowHeight, QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setDefaultSectionSize(rowHeight);
        setFixedWidth(width);
        setSectionsClickable(true); // as QTableView's own: a click selects the row
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return QSize(minimumWidth(), defaultSectionSize()); }
};

} // namespace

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
    setVerticalHeader(new RowMarkerHeader(fontMetrics().horizontalAdvance(QString::fromUtf16(QueryModel::CurrentRowMarker)) + 8,
                                          fontMetrics().height() + 6, this));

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
