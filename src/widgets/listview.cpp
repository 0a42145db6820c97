#include "widgets/listview.h"

#include "widgets/listmenu.h"
#include "widgets/rowselection.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// The widest thing the row header shows: the model's marker of the current row.
constexpr auto RowMarker = u"\u25B6";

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


// Columns as wide as wanted but no wider than a common cap and no narrower than their
// floors, with the largest cap that keeps them together within the available width: the
// widest columns give way first and the narrow ones keep their width. Nothing when even
// the floors together are wider than that.
std::optional<QList<int>> cappedWidths(const QList<int> &wanted, const QList<int> &floors, int available)
{
    const auto widthsUnder = [&](int cap) {
        QList<int> widths;
        for (int c = 0; c < wanted.size(); ++c)
            widths << qMax(floors.at(c), qMin(wanted.at(c), cap));
        return widths;
    };
    const auto fits = [&](int cap) {
        const QList<int> widths = widthsUnder(cap);
        return std::accumulate(widths.cbegin(), widths.cend(), 0) <= available;
    };
    if (!fits(0))
        return std::nullopt;
    int low = 0; // a cap that fits
    int high = *std::max_element(wanted.cbegin(), wanted.cend());
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (fits(cap))
            low = cap;
        else
            high = cap - 1;
    }
    return widthsUnder(low);
}

} // namespace

ListView::ListView(const QString &objectName, QAbstractItemModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
    , m_rows(RowSelection::of(model))
    , m_menu(new ListMenu(this))
{
    setObjectName(objectName);
    setModel(model);
    m_hiddenRows = selectionModel(); // the view's own, made by setModel; the shared one comes on show
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false); // Tab goes on to the next control, not to the next cell
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalHeader(new ColumnHeader(this));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    setVerticalHeader(new RowMarkerHeader(fontMetrics().horizontalAdvance(QString::fromUtf16(RowMarker)) + 8,
                                          fontMetrics().height() + 6, this));

    m_fetchTimer.setInterval(0);
    connect(&m_fetchTimer, &QTimer::timeout, this, &ListView::fetchTowardsLastRow);

    connect(m_rows, &QItemSelectionModel::selectionChanged, this, &ListView::followSelection);
    // The headers were given the model before these connections: on a reset they have
    // reset their sections by the time these run.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        cancelJumpToLastRow();
        rememberColumnWidths();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        restoreColumnWidths();
        showFromTheTop();
    });
}

// New rows show from their first, which is current after a reset. Scrolled to within the
// reset, the list is laid out anew (its scroll bars too) before the page fits its columns.
void ListView::showFromTheTop()
{
    if (isVisible() && m_model->rowCount() > 0)
        scrollTo(cellOf(0));
}

int ListView::row() const
{
    return RowSelection::row(*m_rows);
}

// A focused list moves its current cell to the selected row; one only on show scrolls to it.
void ListView::followSelection()
{
    const int selected = row();
    if (selectionModel() != m_rows || selected < 0)
        return;
    if (hasFocus())
        makeCurrent(selected);
    else if (isVisible())
        scrollTo(cellOf(selected));
}

// Only the current cell moves: the row is selected already.
void ListView::makeCurrent(int row)
{
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0 || currentIndex().row() == row)
        return;
    m_rows->setCurrentIndex(cellOf(row), QItemSelectionModel::NoUpdate);
}

// Qt's single selection lets Ctrl+click and Ctrl+Space deselect the row: here every row
// picked is selected, the one selected already included.
QItemSelectionModel::SelectionFlags ListView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (command.testAnyFlags(QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

void ListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (current.isValid())
        m_column = current.column();
    QTableView::currentChanged(current, previous);
}

void ListView::goToRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    RowSelection::select(*m_rows, row); // followSelection moves the cell
    scrollTo(cellOf(row));
}

// The cell of the row in the column last current, or in the last column of a narrower list.
QModelIndex ListView::cellOf(int row) const
{
    return m_model->index(row, qMin(m_column, m_model->columnCount() - 1));
}

void ListView::keyPressEvent(QKeyEvent *event)
{
    const bool modifierAlone = event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift
                               || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta;
    if (!modifierAlone)
        cancelJumpToLastRow(); // the user has gone on to something else
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        openMenuFromKeyboard();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Home) {
            goToRow(0);
            return;
        }
        if (event->key() == Qt::Key_End) {
            jumpToLastRow();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// The mouse's menu opens where it was asked for; one the window system raises for the Menu
// key (or a screen reader for its "show menu") opens at the current row. On X11 the Menu
// key brings both this event and the key press: by the time the key press comes the menu
// is open and takes it.
void ListView::contextMenuEvent(QContextMenuEvent *event)
{
    cancelJumpToLastRow();
    if (event->reason() == QContextMenuEvent::Mouse)
        m_menu->popup(event->globalPos(), false);
    else
        openMenuFromKeyboard();
    event->accept();
}

// At the current cell when it is on show, else at the list's top left corner.
void ListView::openMenuFromKeyboard()
{
    const QRect cell = visualRect(cellOf(row()));
    const QPoint at = cell.isValid() && viewport()->rect().contains(cell.center()) ? cell.bottomLeft() : QPoint(0, 0);
    m_menu->popup(viewport()->mapToGlobal(at), true);
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    cancelJumpToLastRow(); // a click picks a row of its own
    QTableView::mousePressEvent(event);
}

// Qt's own Ctrl+End stops at the last row fetched so far. The rest of the rows come a
// slice at a time from a zero timer, so the window keeps painting and answering meanwhile.
void ListView::jumpToLastRow()
{
    if (!m_model->canFetchMore(QModelIndex())) {
        goToRow(m_model->rowCount() - 1);
        return;
    }
    setCursor(Qt::BusyCursor);
    m_fetchTimer.start();
}

void ListView::fetchTowardsLastRow()
{
    constexpr int SliceMs = 15; // about one frame of the screen
    QElapsedTimer slice;
    slice.start();
    const QModelIndex root;
    bool more = m_model->canFetchMore(root);
    while (more && slice.elapsed() < SliceMs) {
        const int fetched = m_model->rowCount();
        m_model->fetchMore(root);
        // A model that fails part way (a query's) gives no more rows: the list ends there.
        more = m_model->canFetchMore(root) && m_model->rowCount() > fetched;
    }
    if (more)
        return;
    cancelJumpToLastRow();
    goToRow(m_model->rowCount() - 1);
}

void ListView::cancelJumpToLastRow()
{
    if (!m_fetchTimer.isActive())
        return;
    m_fetchTimer.stop();
    unsetCursor();
}

// Qt's cell reports the screen reader's focus whenever it is the current cell of its view's
// selection, in a focused list or not, hidden or not. So only a list on show holds the shared
// selection, and only the focused one a current cell in it.
void ListView::showEvent(QShowEvent *event)
{
    if (selectionModel() != m_rows)
        setSelectionModel(m_rows);
    QTableView::showEvent(event);
}

void ListView::hideEvent(QHideEvent *event)
{
    cancelJumpToLastRow();
    if (hasFocus())
        m_rows->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (selectionModel() != m_hiddenRows)
        setSelectionModel(m_hiddenRows);
    QTableView::hideEvent(event);
}

void ListView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (selectionModel() == m_rows)
        m_rows->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Qt makes the first row current when a view gains the focus with no current cell; the
// selected row is the one to come back to. The list stays where it is scrolled, so a click
// lands on the row under the pointer.
void ListView::focusInEvent(QFocusEvent *event)
{
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    if (selectionModel() == m_rows)
        makeCurrent(row());
    setAutoScroll(autoScroll);
    QTableView::focusInEvent(event);
}

void ListView::fitColumnsToContents()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    // The layout a reset asks for would come before the next paint; done now, the rows on
    // show are known and the vertical scroll bar has taken its share of the width.
    executeDelayedItemsLayout();
    const int firstRow = qMax(0, rowAt(0));
    const int rowsOnShow = viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()) + 1;
    const int lastRow = qMin(m_model->rowCount(), firstRow + rowsOnShow) - 1;

    QList<int> labels;
    QList<int> wanted;
    for (int c = 0; c < columns; ++c) {
        labels << horizontalHeader()->sectionSizeHint(c);
        wanted << qMax(labels.last(), widestCellInColumn(c, firstRow, lastRow));
    }
    // A label is never cut: where even the labels alone do not fit (seven columns in a
    // small window), the list scrolls sideways instead.
    const QList<int> chosen = cappedWidths(wanted, labels, viewport()->width()).value_or(labels);
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, chosen.at(c));
}

// Measured by the delegate, as the cells are painted, so a value that fits is not elided.
int ListView::widestCellInColumn(int column, int firstRow, int lastRow) const
{
    int widest = 0;
    for (int row = firstRow; row <= lastRow; ++row)
        widest = qMax(widest, sizeHintForIndex(m_model->index(row, column)).width());
    return showGrid() ? widest + 1 : widest; // the grid line takes a pixel of the cell
}

QStringList ListView::columnLabels() const
{
    QStringList labels;
    for (int c = 0; c < m_model->columnCount(); ++c)
        labels << m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return labels;
}

// The header keeps its widths through a reset (a search keystroke) only while the number of
// columns stays; the closing before each opening shows none, and there it forgets them. The
// widths of the last columns shown come back when the same labels do.
void ListView::rememberColumnWidths()
{
    const QStringList labels = columnLabels();
    if (labels.isEmpty())
        return;
    m_widthsLabels = labels;
    m_widths.clear();
    for (int c = 0; c < labels.size(); ++c)
        m_widths << columnWidth(c);
}

void ListView::restoreColumnWidths()
{
    if (m_widths.isEmpty() || columnLabels() != m_widthsLabels)
        return;
    for (int c = 0; c < m_widths.size(); ++c)
        setColumnWidth(c, m_widths.at(c));
}
