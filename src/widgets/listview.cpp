#include "widgets/listview.h"

#include "datasource/dbquery.h"
#include "widgets/querymodel.h"

#include <QHeaderView>

#include <vector>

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

// The column header measures its labels' text, which means shaping every label, each time
// the model is reset; a list is reset on every search keystroke with the same labels (and
// closed, with none, before each opening). This one remembers the heights it measured.
class ColumnHeader : public QHeaderView
{
public:
    explicit ColumnHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true); // as QTableView's own
    }

    QSize sizeHint() const override
    {
        QStringList labels;
        if (model()) {
            for (int section = 0; section < count(); ++section)
                labels << model()->headerData(section, Qt::Horizontal).toString();
        }
        const QFont shown = font();
        for (const Measured &m : m_measured)
            if (m.labels == labels && m.font == shown)
                return QSize(length(), m.height);
        if (m_measured.size() >= 16) // a few lists show a few sets of labels
            m_measured.clear();
        m_measured.push_back({labels, shown, QHeaderView::sizeHint().height()});
        return QSize(length(), m_measured.back().height);
    }

private:
    struct Measured
    {
        QStringList labels;
        QFont font;
        int height;
    };
    mutable std::vector<Measured> m_measured;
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
    setHorizontalHeader(new ColumnHeader(this));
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
