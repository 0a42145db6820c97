// The list view: first over models of the test's own, with no database (the current row its
// views share, the keys that leave a list or go to its ends, the widths it keeps), then
// through the window's real lists over a real database: its column header, the same keys,
// what a screen reader is told about focus and about the row marker, and the widths of its
// columns.

#include "app/unit1.h"
#include "model/querymodel.h"
#include "datasource/dbquery.h"
#include "accessibletree.h"
#include "testlibrary.h"
#include "typing.h"
#include "model/rowheader.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "widgets/rowselection.h"
#include "windowparts.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// A list that comes a batch at a time, as a query's rows do, with a selection of its own
// (its child, which its views share) whose row its row header marks; open() is a reset with
// new labels and rows, the first row current.
class BatchedRows : public QAbstractTableModel
{
public:
    BatchedRows(const QStringList &labels, int rows, int batch)
        : m_batch(batch)
    {
        connect(m_rows, &QItemSelectionModel::selectionChanged, this,
                [this] { emit headerDataChanged(Qt::Vertical, 0, qMax(0, rowCount() - 1)); });
        open(labels, rows);
    }

    void open(const QStringList &labels, int rows)
    {
        beginResetModel();
        m_labels = labels;
        m_total = rows;
        m_fetched = qMin(rows, m_batch);
        endResetModel();
        RowSelection::select(*m_rows, 0);
    }

    QItemSelectionModel *selection() const { return m_rows; }
    int currentRow() const { return RowSelection::row(*m_rows); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_fetched; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_labels.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        return QStringLiteral("%1 %2").arg(m_labels.at(index.column())).arg(index.row());
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical)
            return RowHeader::data(section, role, currentRow(), rowCount());
        return role == Qt::DisplayRole ? QVariant(m_labels.value(section)) : QVariant();
    }

    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && m_fetched < m_total; }

    void fetchMore(const QModelIndex &parent) override
    {
        const int upTo = qMin(m_total, m_fetched + m_batch);
        if (parent.isValid() || upTo == m_fetched)
            return;
        beginInsertRows(QModelIndex(), m_fetched, upTo - 1);
        m_fetched = upTo;
        endInsertRows();
    }

private:
    QItemSelectionModel *m_rows = new QItemSelectionModel(this, this);
    QStringList m_labels;
    int m_batch;
    int m_total = 0;
    int m_fetched = 0;
};

// Two lists of one model and a field after them, in an active window.
struct TwoLists
{
    QWidget window;
    ListView *first;
    ListView *second;
    QLineEdit *after;

    explicit TwoLists(QAbstractItemModel *model)
    {
        auto *layout = new QVBoxLayout(&window);
        first = new ListView(QStringLiteral("First"), model, &window);
        second = new ListView(QStringLiteral("Second"), model, &window);
        after = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(after);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
        first->setFocus(Qt::TabFocusReason);
    }
};

// Five rows of two columns, as Qt's own model holds them.
std::unique_ptr<QStandardItemModel> standardRows()
{
    auto model = std::make_unique<QStandardItemModel>(5, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("Назва"), QStringLiteral("Автор")});
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 2; ++column)
            model->setItem(row, column, new QStandardItem(QStringLiteral("%1:%2").arg(row).arg(column)));
    return model;
}

// Readers 100001, 100002, ... in one transaction, so a few thousand take no time.
void addReaders(TestLibrary &library, int count)
{
    library.db().transaction();
    for (int i = 1; i <= count; ++i)
        library.addReader(QString::number(100000 + i), QStringLiteral("Іван"), QStringLiteral("Читач %1").arg(i));
    library.db().commit();
}

void addBooks(TestLibrary &library, const QStringList &titles, const QString &author = QStringLiteral("Шевченко"))
{
    library.db().transaction();
    for (int i = 0; i < titles.size(); ++i)
        library.addBook(QString::number(i + 1), titles.at(i), author);
    library.db().commit();
}

// --- What a screen reader sees ---

using AccessibleTree::focusedObjects;

// The names of a list's row header cells, top to bottom.
QStringList rowHeaderNames(QTableView *list)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(list);
    QStringList names;
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface *child = table->child(i);
        if (child && child->role() == QAccessible::RowHeader)
            names << child->text(QAccessible::Name);
    }
    return names;
}

// --- Column widths ---

int totalWidth(const QTableView *list)
{
    int total = 0;
    for (int c = 0; c < list->model()->columnCount(); ++c)
        total += list->columnWidth(c);
    return total;
}

// The least a column needs to show its label whole: the text and the header's margins.
int labelWidth(const QTableView *list, int column)
{
    const QHeaderView *header = list->horizontalHeader();
    const QString label = list->model()->headerData(column, Qt::Horizontal).toString();
    return header->fontMetrics().horizontalAdvance(label) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
}

// The widest text among a column's rows that are on show.
int widestValueOnShow(const QTableView *list, int column)
{
    const int first = qMax(0, list->rowAt(0));
    int last = list->rowAt(list->viewport()->height() - 1);
    if (last < 0)
        last = list->model()->rowCount() - 1;
    int widest = 0;
    for (int row = first; row <= last; ++row)
        widest = qMax(widest, list->fontMetrics().horizontalAdvance(list->model()->index(row, column).data().toString()));
    return widest;
}

// The scroll bars settle a turn after the widths change.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class ListViewTest : public QObject
{
    Q_OBJECT

    // A header as QTableView makes it, over the same model with the same font.
    static int plainHeaderHeight(QTableView *list)
    {
        QHeaderView plain(Qt::Horizontal);
        plain.setFont(list->horizontalHeader()->font());
        plain.setModel(list->model());
        return plain.sizeHint().height();
    }

private slots:
    void initTestCase()
    {
        // As with a screen reader running: the views then send their accessibility events too.
        QAccessible::setActive(true);
    }

    // --- Over a model of the test's own, with no database ---

    void viewsOfOneModelShareItsCurrentRow_data()
    {
        QTest::addColumn<bool>("ownRow");
        QTest::newRow("qt_standard_model") << false;
        QTest::newRow("model_with_a_row_of_its_own") << true;
    }

    // A row picked in one list is the model's current row: the other list of the model,
    // given the same selection, shows it selected and has it current once it gets the focus.
    // After a reset the first row is current, or none when the model is empty.
    void viewsOfOneModelShareItsCurrentRow()
    {
        QFETCH(bool, ownRow);
        std::unique_ptr<QStandardItemModel> standard = standardRows();
        BatchedRows batched({QStringLiteral("Назва"), QStringLiteral("Автор")}, 5, 100);
        QAbstractItemModel *model = ownRow ? static_cast<QAbstractItemModel *>(&batched) : standard.get();
        TwoLists lists(model);
        QItemSelectionModel *current = RowSelection::of(model);
        QCOMPARE(current == batched.selection(), ownRow);
        QCOMPARE(lists.first->selectionModel(), current);
        QCOMPARE(lists.second->selectionModel(), current);

        QTest::keyClick(lists.first, Qt::Key_Down);
        QTest::keyClick(lists.first, Qt::Key_Down);
        QCOMPARE(RowSelection::row(*current), 2);
        QCOMPARE(lists.second->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(lists.second->selectionModel()->selectedRows().constFirst().row(), 2);

        lists.second->setFocus(Qt::TabFocusReason);
        QCOMPARE(lists.second->currentIndex().row(), 2);
        QTest::keyClick(lists.second, Qt::Key_Up);
        QCOMPARE(RowSelection::row(*current), 1);
        QCOMPARE(lists.first->selectionModel()->selectedRows().constFirst().row(), 1);

        RowSelection::select(*current, 4); // as a page's action moves it
        QCOMPARE(lists.second->currentIndex().row(), 4);
        QCOMPARE(lists.first->selectionModel()->selectedRows().constFirst().row(), 4);

        // Reopened with rows, the first is current; emptied, there is none.
        if (ownRow)
            batched.open({QStringLiteral("Назва")}, 3);
        else
            standard->clear();
        const int first = ownRow ? 0 : -1;
        QCOMPARE(RowSelection::row(*current), first);
        QCOMPARE(lists.second->currentIndex().row(), first);
        QCOMPARE(lists.first->selectionModel()->selectedRows().size(), ownRow ? 1 : 0);
    }

    void currentRowStaysOnItsRowThroughEdits_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("inserted"); // rows put in at first, or taken out when negative
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("expected");
        QTest::newRow("insert_before") << 2 << 1 << 0 << 3;
        QTest::newRow("insert_after") << 2 << 2 << 4 << 2;
        QTest::newRow("remove_before") << 2 << -1 << 0 << 1;
        QTest::newRow("remove_after") << 2 << -2 << 3 << 2;
        QTest::newRow("remove_the_current_and_next") << 2 << -2 << 2 << 2;
        QTest::newRow("remove_the_current_last") << 4 << -1 << 4 << 3;
        QTest::newRow("remove_every_row") << 2 << -5 << 0 << -1;
    }

    // In a model that changes by rows, not by resets, the current row is the same row as
    // before the change, or the nearest one left; the other list selects it too.
    void currentRowStaysOnItsRowThroughEdits()
    {
        QFETCH(int, current);
        QFETCH(int, inserted);
        QFETCH(int, first);
        QFETCH(int, expected);
        std::unique_ptr<QStandardItemModel> model = standardRows();
        TwoLists lists(model.get());
        RowSelection::select(*RowSelection::of(model.get()), current);
        const QString kept = model->item(current, 0)->text();

        if (inserted > 0)
            model->insertRows(first, inserted);
        else
            model->removeRows(first, -inserted);
        QCOMPARE(RowSelection::row(*RowSelection::of(model.get())), expected);
        if (expected < 0)
            return;
        if (first > current || first + (-inserted) <= current)
            QCOMPARE(model->item(expected, 0)->text(), kept);
        QCOMPARE(lists.first->currentIndex().row(), expected);
        QCOMPARE(lists.second->selectionModel()->selectedRows().constFirst().row(), expected);
    }

    // A model that had no rows gets a current row with its first ones.
    void firstRowsOfAnEmptyModelMakeOneCurrent()
    {
        QStandardItemModel model(0, 1);
        TwoLists lists(&model);
        QCOMPARE(RowSelection::row(*RowSelection::of(&model)), -1);
        model.appendRow(new QStandardItem(QStringLiteral("Кобзар")));
        model.appendRow(new QStandardItem(QStringLiteral("Енеїда")));
        QCOMPARE(RowSelection::row(*RowSelection::of(&model)), 0);
        QCOMPARE(lists.second->selectionModel()->selectedRows().constFirst().row(), 0);
    }

    // The marker and the row names a screen reader hears follow the current row.
    void rowHeaderMarksTheCurrentRow()
    {
        BatchedRows model({QStringLiteral("Назва")}, 3, 100);
        TwoLists lists(&model);
        QTest::keyClick(lists.first, Qt::Key_Down);
        const QString marker = QString::fromUtf16(RowHeader::Marker);
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString());
        QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), marker);
        QCOMPARE(rowHeaderNames(lists.second), QStringList({"Рядок 1", "Рядок 2, поточний", "Рядок 3"}));
    }

    void ctrlEndAndCtrlHomeReachTheEndsOfAModelThatFetches_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one_row") << 1;
        QTest::newRow("exactly_a_batch") << 50;
        QTest::newRow("a_batch_and_a_row") << 51;
        QTest::newRow("many_batches") << 5000;
    }

    // Ctrl+End fetches what the model has not fetched yet and goes to its last row; Ctrl+Home
    // goes back to the first. Both lists of the model follow.
    void ctrlEndAndCtrlHomeReachTheEndsOfAModelThatFetches()
    {
        QFETCH(int, rows);
        BatchedRows model({QStringLiteral("Назва"), QStringLiteral("Автор")}, rows, 50);
        TwoLists lists(&model);
        QTest::keyClick(lists.first, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(model.currentRow(), rows - 1);
        QCOMPARE(model.rowCount(), rows);
        QVERIFY(!model.canFetchMore({}));
        QCOMPARE(lists.first->currentIndex().row(), rows - 1);
        QCOMPARE(lists.second->selectionModel()->selectedRows().constFirst().row(), rows - 1);

        QTest::keyClick(lists.first, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(model.currentRow(), 0);
        QCOMPARE(lists.first->currentIndex().row(), 0);
    }

    void ctrlNeverEmptiesTheSelection_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("ctrl_click") << true;
        QTest::newRow("ctrl_space") << false;
    }

    // The selected row is the current row: Ctrl+click on it, or Ctrl+Space, leaves it selected.
    void ctrlNeverEmptiesTheSelection()
    {
        QFETCH(bool, byMouse);
        std::unique_ptr<QStandardItemModel> model = standardRows();
        TwoLists lists(model.get());
        QTest::keyClick(lists.first, Qt::Key_Down);
        if (byMouse) {
            const QRect cell = lists.first->visualRect(model->index(1, 0));
            QTest::mouseClick(lists.first->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
        } else {
            QTest::keyClick(lists.first, Qt::Key_Space, Qt::ControlModifier);
        }
        QCOMPARE(RowSelection::row(*RowSelection::of(model.get())), 1);
        QVERIFY(lists.second->selectionModel()->isRowSelected(1, QModelIndex()));
    }

    void tabLeavesAListOfAnyModelOnItsRow_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("tab") << true;
        QTest::newRow("shift_tab") << false;
    }

    // Tab and Shift+Tab go to the next and the previous control, never to another cell.
    void tabLeavesAListOfAnyModelOnItsRow()
    {
        QFETCH(bool, forward);
        std::unique_ptr<QStandardItemModel> model = standardRows();
        TwoLists lists(model.get());
        lists.second->setFocus(Qt::TabFocusReason);
        QTest::keyClick(lists.second, Qt::Key_Down);
        QTest::keyClick(lists.second, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), forward ? static_cast<QWidget *>(lists.after) : lists.first);
        QCOMPARE(RowSelection::row(*RowSelection::of(model.get())), 1);
    }

    void columnWidthsComeBackWithTheirLabels_data()
    {
        QTest::addColumn<QStringList>("reopenedWith");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the_same_labels") << QStringList{"Назва", "Автор"} << true;
        QTest::newRow("other_labels") << QStringList{"Назва", "Рік"} << false;
    }

    // A width set by hand stays through a closing (no columns) and the next opening, as long
    // as the labels are the same.
    void columnWidthsComeBackWithTheirLabels()
    {
        QFETCH(QStringList, reopenedWith);
        QFETCH(bool, kept);
        BatchedRows model({QStringLiteral("Назва"), QStringLiteral("Автор")}, 3, 100);
        TwoLists lists(&model);
        const int usual = lists.first->columnWidth(1);
        lists.first->horizontalHeader()->resizeSection(1, usual + 37);

        model.open({}, 0);
        model.open(reopenedWith, 3);
        QCOMPARE(lists.first->columnWidth(1) == usual + 37, kept);
    }

    // --- The window's lists, over a real database ---

    // The column header remembers the heights it measured: it must still be as tall as a
    // plain header would be for the labels and the font it shows now.
    void columnHeaderFollowsLabelsAndFont()
    {
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        const auto window = library.openWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        QTableView *list = Parts::grid(window, "DBGrid1");
        QHeaderView *header = list->horizontalHeader();

        const int usual = header->sizeHint().height();
        QCOMPARE(usual, plainHeaderHeight(list));

        QFont large = header->font();
        large.setPointSize(large.pointSize() * 3);
        header->setFont(large);
        QVERIFY(header->sizeHint().height() > usual);
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));

        // Labels of two lines, then the usual ones again, at the large font.
        Parts::query(window, "Query1")->open("SELECT name AS 'Ім''я\nчитача' FROM user;");
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));
        const int twoLines = header->sizeHint().height();
        Parts::edit(window, "Edit1")->setText("Іван");
        Parts::settleLists(window);
        QVERIFY(header->sizeHint().height() < twoLines);
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));
    }

    // --- Keys ---

    void tabLeavesTheListOnItsRow_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<bool>("forward");
        QTest::newRow("readers_tab") << "TabSheet1" << "DBGrid1" << true;
        QTest::newRow("readers_shift_tab") << "TabSheet1" << "DBGrid1" << false;
        QTest::newRow("issue_readers_tab") << "TabSheet6" << "DBGrid5" << true;
        QTest::newRow("issue_books_shift_tab") << "TabSheet6" << "DBGrid6" << false;
    }

    // Tab and Shift+Tab go to the next and the previous control, never to another cell,
    // and coming back finds the list on the row it left.
    void tabLeavesTheListOnItsRow()
    {
        QFETCH(QString, page);
        QFETCH(QString, listName);
        QFETCH(bool, forward);
        TestLibrary library;
        addReaders(library, 5);
        addBooks(library, {"Кобзар", "Енеїда", "Лісова пісня", "Захар Беркут"});
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(window->findChild<QWidget *>(page));
        Parts::settleLists(window);
        auto *list = window->findChild<ListView *>(listName);
        QueryModel *model = QueryModel::behind(list->model());
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(model->query()->currentRow(), 2);

        const Qt::KeyboardModifiers away = forward ? Qt::NoModifier : Qt::ShiftModifier;
        QTest::keyClick(list, Qt::Key_Tab, away);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next);
        QVERIFY2(next != list, "Tab stayed in the list");
        QCOMPARE(model->query()->currentRow(), 2);
        QVERIFY(list->selectionModel()->isRowSelected(2, QModelIndex()));

        const Qt::KeyboardModifiers back = forward ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::keyClick(next, Qt::Key_Tab, back);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(model->query()->currentRow(), 2);
        QCOMPARE(list->currentIndex().row(), 2);
    }

    void ctrlEndAndCtrlHomeReachTheEndsOfTheWholeList_data()
    {
        QTest::addColumn<int>("readers");
        QTest::newRow("less_than_a_batch") << 5;
        QTest::newRow("exactly_a_batch") << DbQuery::FetchBatch;
        QTest::newRow("a_batch_and_a_row") << DbQuery::FetchBatch + 1;
        QTest::newRow("several_batches") << 2000;
    }

    void ctrlEndAndCtrlHomeReachTheEndsOfTheWholeList()
    {
        QFETCH(int, readers);
        TestLibrary library;
        addReaders(library, readers);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        ListView *list = Parts::grid(window, "DBGrid1");
        DbQuery *query = Parts::query(window, "Query1");
        list->setFocus(Qt::TabFocusReason);

        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(query->currentRow(), readers - 1);
        QCOMPARE(query->fetchedRowCount(), readers);
        QVERIFY(!query->canFetchMore());
        QCOMPARE(query->fieldText("Ідентифікатор"), QString::number(100000 + readers));
        QCOMPARE(list->currentIndex().row(), readers - 1);
        QVERIFY(list->selectionModel()->isRowSelected(readers - 1, QModelIndex()));
        const QModelIndex last = list->model()->index(readers - 1, 0);
        QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);

        QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(query->currentRow(), 0);
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->selectionModel()->isRowSelected(0, QModelIndex()));
        QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0))));
    }

    // The rows still to fetch come from the event loop, with a busy cursor meanwhile.
    void ctrlEndFetchesTheRestWithoutHoldingTheWindow()
    {
        TestLibrary library;
        addReaders(library, 2000);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        ListView *list = Parts::grid(window, "DBGrid1");
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), DbQuery::FetchBatch);

        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), DbQuery::FetchBatch);
        QCOMPARE(list->cursor().shape(), Qt::BusyCursor);
        QTRY_COMPARE(Parts::query(window, "Query1")->currentRow(), 1999);
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
    }

    void somethingElseCancelsAPendingCtrlEnd_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("currentRow");
        QTest::newRow("arrow_key") << "down" << 1;
        QTest::newRow("click_on_a_row") << "click" << 3;
        QTest::newRow("new_search") << "search" << 0;
        QTest::newRow("other_page") << "page" << 0; // one that leaves the readers open
    }

    void somethingElseCancelsAPendingCtrlEnd()
    {
        QFETCH(QString, then);
        QFETCH(int, currentRow);
        TestLibrary library;
        addReaders(library, 2000);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        ListView *list = Parts::grid(window, "DBGrid1");
        list->setFocus(Qt::TabFocusReason);

        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        if (then == "down")
            QTest::keyClick(list, Qt::Key_Down);
        else if (then == "click")
            clickRow(list, 3);
        else if (then == "search")
            typeText(Parts::edit(window, "Edit1"), "Іва");
        else
            Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet2"));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        const int fetched = Parts::query(window, "Query1")->fetchedRowCount();
        QTest::qWait(200); // a jump still running would fetch on and move the current row
        QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), fetched);
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), currentRow);
    }

    // A list that goes away with a jump pending leaves the query alone.
    void destroyedListCancelsItsCtrlEnd()
    {
        TestLibrary library;
        addReaders(library, 2000);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        auto *extra = new ListView("extra", Parts::dataSource(window, "DataSource1"), Parts::panel(window, "Panel2"));
        extra->setGeometry(0, 0, 300, 150);
        extra->show();
        extra->setFocus(Qt::TabFocusReason);
        QTest::keyClick(extra, Qt::Key_End, Qt::ControlModifier);
        delete extra;
        QTest::qWait(200);
        QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), DbQuery::FetchBatch);
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), 0);
    }

    // --- Screen readers ---

    void onlyTheFocusedObjectReportsFocus_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("focused");
        QTest::newRow("readers_list") << "TabSheet1" << "DBGrid1" << QStringList{"DBGrid1", "DBGrid1[0,0]"};
        QTest::newRow("readers_search") << "TabSheet1" << "Edit1" << QStringList{"Edit1"};
        QTest::newRow("readers_button") << "TabSheet1" << "Button2" << QStringList{"Button2"};
        QTest::newRow("issue_readers") << "TabSheet6" << "DBGrid5" << QStringList{"DBGrid5", "DBGrid5[0,0]"};
        QTest::newRow("issue_books") << "TabSheet6" << "DBGrid6" << QStringList{"DBGrid6", "DBGrid6[0,0]"};
        QTest::newRow("issue_date") << "TabSheet6" << "MaskEdit4" << QStringList{"MaskEdit4"};
        QTest::newRow("issue_button") << "TabSheet6" << "Button9" << QStringList{"Button9"};
    }

    // Every list on every page has a current row; only the focused one may say so.
    void onlyTheFocusedObjectReportsFocus()
    {
        QFETCH(QString, page);
        QFETCH(QString, focus);
        QFETCH(QStringList, focused);
        TestLibrary library;
        addReaders(library, 3);
        addBooks(library, {"Кобзар", "Енеїда", "Лісова пісня"});
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(window->findChild<QWidget *>(page));
        Parts::settleLists(window);
        window->findChild<QWidget *>(focus)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(focusedObjects(window.get()), focused);
    }

    // Moving between the issue page's two lists and its other controls leaves each query
    // on its row: an unfocused list shows it selected, a list coming back makes it current.
    void focusMovesKeepEachListsRow()
    {
        TestLibrary library;
        addReaders(library, 3);
        addBooks(library, {"Кобзар", "Енеїда", "Лісова пісня"});
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet6"));
        ListView *readers = Parts::grid(window, "DBGrid5");
        ListView *books = Parts::grid(window, "DBGrid6");

        readers->setFocus(Qt::TabFocusReason);
        QTest::keyClick(readers, Qt::Key_Down);
        books->setFocus(Qt::TabFocusReason);
        QTest::keyClick(books, Qt::Key_Down);
        QTest::keyClick(books, Qt::Key_Down);
        QCOMPARE(focusedObjects(window.get()), QStringList({"DBGrid6", "DBGrid6[2,0]"}));
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), 1);
        QVERIFY(readers->selectionModel()->isRowSelected(1, QModelIndex()));
        QVERIFY(!readers->currentIndex().isValid());

        Parts::edit(window, "Edit11")->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedObjects(window.get()), QStringList{"Edit11"});
        QCOMPARE(Parts::query(window, "Query3")->currentRow(), 2);
        QVERIFY(books->selectionModel()->isRowSelected(2, QModelIndex()));

        readers->setFocus(Qt::TabFocusReason);
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), 1);
        QCOMPARE(readers->currentIndex().row(), 1);
        QCOMPARE(focusedObjects(window.get()), QStringList({"DBGrid5", "DBGrid5[1,0]"}));
        QTest::keyClick(readers, Qt::Key_Down);
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), 2);
    }

    // A new search while the list is unfocused selects its first row without making it current.
    void searchInAnUnfocusedListSelectsTheFirstRow()
    {
        TestLibrary library;
        addReaders(library, 3);
        library.addReader("201", "Іванна", "Коваль");
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        Parts::edit(window, "Edit1")->setFocus(Qt::TabFocusReason);
        typeText(Parts::edit(window, "Edit1"), "Іванн");
        QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), 1);
        QCOMPARE(Parts::query(window, "Query1")->currentRow(), 0);
        QVERIFY(Parts::grid(window, "DBGrid1")->selectionModel()->isRowSelected(0, QModelIndex()));
        QCOMPARE(focusedObjects(window.get()), QStringList{"Edit1"});
    }

    // The row header is read as the row's number, not as the marker glyph shown there.
    void rowHeaderIsReadAsTheRowNumber()
    {
        TestLibrary library;
        addReaders(library, 3);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        ListView *list = Parts::grid(window, "DBGrid1");
        QCOMPARE(rowHeaderNames(list), QStringList({"Рядок 1, поточний", "Рядок 2", "Рядок 3"}));

        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(rowHeaderNames(list), QStringList({"Рядок 1", "Рядок 2, поточний", "Рядок 3"}));
        QCOMPARE(list->model()->headerData(1, Qt::Vertical).toString(), QString::fromUtf16(RowHeader::Marker));
        QCOMPARE(list->model()->headerData(0, Qt::Vertical).toString(), QString());
    }

    // --- Column widths ---

    void fittedColumnsShowLabelsAndValues_data()
    {
        const QString longTitle = QString("Дуже довга назва книги, що ніяк не вміщається ").repeated(4);
        const QString longAuthor = QString("Ім'я автора з усіма його титулами ").repeated(4);
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("author");
        QTest::addColumn<int>("copies"); // of the titles, for a list longer than the screen
        QTest::addColumn<QStringList>("shrunk"); // labels of the columns that must give way
        QTest::newRow("short_values") << QStringList{"Кобзар", "Енеїда"} << "Шевченко" << 1 << QStringList{};
        QTest::newRow("long_titles") << QStringList{"Кобзар", longTitle} << "Шевченко" << 1 << QStringList{"Назва"};
        QTest::newRow("long_titles_and_author") << QStringList{longTitle, "Енеїда"} << longAuthor << 1
                                                << QStringList{"Назва", "Автор"};
        QTest::newRow("long_list_of_long_titles") << QStringList{"Кобзар", longTitle} << "Шевченко" << 40
                                                  << QStringList{"Назва"};
    }

    // Every column shows its label whole; the columns whose values do not fit share what
    // is left equally, while the narrow ones show their values whole. The fitting runs right
    // after the page's opening, before the event loop has had a turn to lay the list out.
    void fittedColumnsShowLabelsAndValues()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, author);
        QFETCH(int, copies);
        QFETCH(QStringList, shrunk);
        TestLibrary library;
        QStringList rows;
        for (int i = 0; i < copies; ++i)
            rows << titles;
        addBooks(library, rows, author);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet3"));
        ListView *list = Parts::grid(window, "DBGrid3");
        list->fitColumnsToContents();
        settle();

        QVERIFY(totalWidth(list) <= list->viewport()->width());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QList<int> shrunkWidths;
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            const QString label = list->model()->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(list->columnWidth(c) >= labelWidth(list, c), qPrintable(label));
            const bool valuesWhole = list->columnWidth(c) >= widestValueOnShow(list, c);
            QVERIFY2(valuesWhole != shrunk.contains(label), qPrintable(label));
            if (!valuesWhole)
                shrunkWidths << list->columnWidth(c);
        }
        if (!shrunkWidths.isEmpty()) {
            QCOMPARE(*std::min_element(shrunkWidths.cbegin(), shrunkWidths.cend()),
                     *std::max_element(shrunkWidths.cbegin(), shrunkWidths.cend()));
            // What the shrunk columns could not take is no more than a pixel each.
            QVERIFY(list->viewport()->width() - totalWidth(list) <= shrunkWidths.size());
        }
    }

    // Only the rows on show count: a long title further down does not widen its column
    // until it is scrolled into view.
    void rowsOffScreenDoNotWidenColumns()
    {
        TestLibrary library;
        QStringList titles(100, QStringLiteral("Кобзар"));
        titles << QStringLiteral("Енеїда. Поема") << titles;
        addBooks(library, titles);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet3"));
        ListView *list = Parts::grid(window, "DBGrid3");
        list->fitColumnsToContents();
        const int longWidth = list->fontMetrics().horizontalAdvance(titles.at(100));
        QVERIFY(list->columnWidth(0) < longWidth);

        list->scrollTo(list->model()->index(100, 0), QAbstractItemView::PositionAtCenter);
        list->fitColumnsToContents();
        QVERIFY(list->columnWidth(0) >= longWidth);
    }

    // Labels too many to fit side by side (the loans page's seven at the designed size):
    // no label is cut, the list scrolls sideways instead.
    void labelsThatCannotFitAreNeverCut()
    {
        TestLibrary library;
        addReaders(library, 3);
        library.addBook("201", "Кобзар", "Тарас Шевченко");
        library.addLoan("201", "100001");
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet5"));
        ListView *list = Parts::grid(window, "DBGrid4");
        settle();

        QCOMPARE(list->model()->columnCount(), 7);
        QVERIFY(totalWidth(list) > list->viewport()->width());
        for (int c = 0; c < list->model()->columnCount(); ++c)
            QVERIFY2(list->columnWidth(c) >= labelWidth(list, c), qPrintable(list->model()->headerData(c, Qt::Horizontal).toString()));
        QVERIFY(list->horizontalScrollBar()->maximum() > 0);
    }

    void widthSetByHandStaysWhileTheLabelsDo_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("kept");
        QTest::newRow("typing_a_search") << "search" << true;
        QTest::newRow("reopening_the_page") << "reopen" << true;
        QTest::newRow("reopening_with_other_labels") << "other" << false;
    }

    // A width set by hand (or by the fitting) stays through the searches and through the
    // closing before each opening, for as long as the labels stay the same.
    void widthSetByHandStaysWhileTheLabelsDo()
    {
        QFETCH(QString, then);
        QFETCH(bool, kept);
        TestLibrary library;
        addReaders(library, 3);
        const auto window = library.openActiveWindow();
        Parts::pageControl(window)->setCurrentWidget(Parts::page(window, "TabSheet1"));
        ListView *list = Parts::grid(window, "DBGrid1");
        const int usual = list->columnWidth(1);
        list->horizontalHeader()->resizeSection(1, usual + 37);
        list->horizontalHeader()->resizeSection(4, usual + 11);

        if (then == "search") {
            typeText(Parts::edit(window, "Edit1"), "Іва");
            QCOMPARE(Parts::query(window, "Query1")->fetchedRowCount(), 3);
        } else if (then == "reopen") {
            DbQuery *readers = Parts::query(window, "Query1"); // closed and opened again as the page does
            const QString statement = readers->text();
            readers->close();
            readers->open(statement);
        } else {
            Parts::query(window, "Query1")->close();
            Parts::query(window, "Query1")->open("SELECT name AS 'Імя', sename AS 'Прізвище читача', phone, reg, klient FROM user;");
        }
        QCOMPARE(list->columnWidth(1) == usual + 37, kept);
        QCOMPARE(list->columnWidth(4) == usual + 11, kept);
    }
};

QTEST_MAIN(ListViewTest)
#include "tst_listview.moc"
