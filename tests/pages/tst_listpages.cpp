// What the three list pages (readers, books, loans) do alike: their labelled columns with
// the first row current, the delete (or return) button on an empty list and against a
// refused delete, the button that leads to the page that adds, and the search box that
// follows its panel. One table, a row per page and behaviour; what a page does of its own
// stays in its page's test.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "searchboxwidth.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// A list page by the names of its parts, with what it says and shows.
struct ListPage
{
    const char *tab;
    const char *grid;
    const char *search;
    const char *panel;
    const char *deleteButton; // deletes (or returns) the current row
    const char *addButton;
    const char *addPage;      // the page the add button leads to
    QStringList labels;
    QString nothingChosen;    // what the delete button says on an empty list
    int searchMargin;         // the search box's margin in its panel
    int widen;                // how far the window is resized in the search box's check
};

const ListPage &page(int index)
{
    static const ListPage pages[] = {
        {"TabSheet1", "DBGrid1", "Edit1", "Panel2", "Button2", "Button1", "TabSheet2",
         {"Імя", "Прізвище", "Телефон", "Дата", "Ідентифікатор"}, "Не вибрано жодного читача", 8, 37},
        {"TabSheet3", "DBGrid3", "Edit5", "Panel4", "Button5", "Button4", "TabSheet4",
         {"Назва", "Автор", "Рік", "Видавництво", "Ідентифікатор"}, "Не вибрано жодної книги", 4, 41},
        {"TabSheet5", "DBGrid4", "Edit10", "Panel6", "Button8", "Button7", "TabSheet6",
         {"Назва", "Автор", "Ідентифікатор Книги", "Імя", "Прізвище", "Ідентифікатор читача", "Видана"},
         "Не вибрано жодної видачі", 4, -29},
    };
    return pages[index];
}

enum Behaviour {
    ColumnsAreLabelledAndTheFirstRowIsCurrent,
    DeleteOnAnEmptyListAsksNothing,
    RefusedDeleteKeepsEveryRow,
    AddButtonSelectsItsPage,
    SearchBoxFollowsThePanelWidth,
    SearchBoxFollowsThePanelWidthWhileHidden,
};

} // namespace

class ListPagesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    // Every stored row of the three tables but its key.
    QStringList storedRows()
    {
        return library->rows("SELECT klient, name, sename FROM user ORDER BY klient")
               + library->rows("SELECT kniga, name, avtor FROM books ORDER BY kniga")
               + library->rows("SELECT bookid, userid FROM inuse ORDER BY bookid, userid");
    }

    void columnsAreLabelledAndTheFirstRowIsCurrent(const ListPage &shown)
    {
        QAbstractItemModel *model = Parts::grid(form, shown.grid)->model();
        QCOMPARE(model->columnCount(), shown.labels.size());
        for (int c = 0; c < shown.labels.size(); ++c)
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), shown.labels.at(c));
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 0);
    }

    void deleteOnAnEmptyListAsksNothing(const ListPage &shown)
    {
        const QStringList before = storedRows();
        typeText(Parts::edit(form, shown.search), "нічого");
        QVERIFY(Parts::query(form, "Query1")->isEmpty());
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, shown.deleteButton), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains(shown.nothingChosen), qPrintable(boxes.last().text));
        QCOMPARE(storedRows(), before);
    }

    // The current row's loans are deleted first: a refusal there keeps the reader or the
    // book too, says the engine's message and leaves the list as it was.
    void refusedDeleteKeepsEveryRow(const ListPage &shown)
    {
        const QStringList before = storedRows();
        const int listed = Parts::query(form, "Query1")->fetchedRowCount();
        library->refuseWrites("inuse", "DELETE", "видалення заборонено");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, shown.deleteButton), Qt::LeftButton);
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.seen().at(1).icon, QMessageBox::Critical);
        QVERIFY2(boxes.seen().at(1).text.contains("видалення заборонено"), qPrintable(boxes.seen().at(1).text));
        QCOMPARE(storedRows(), before);
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), listed);
        QVERIFY(form->isVisible());
    }

    void addButtonSelectsItsPage(const ListPage &shown)
    {
        QTest::mouseClick(Parts::button(form, shown.addButton), Qt::LeftButton);
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, shown.addPage));
    }

    void searchBoxFollowsThePanelWidth(const ListPage &shown, bool resizedWhileHidden)
    {
        checkSearchBoxFollowsPanel(*form, Parts::page(form, shown.tab), Parts::panel(form, shown.panel),
                                   Parts::edit(form, shown.search), shown.searchMargin, shown.widen, resizedWhileHidden);
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        // The first row of each list has loans, which a delete takes first.
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addBook("4321", "Кобзар", "Тарас Шевченко", "1840", "Веселка");
        library->addBook("4322", "Енеїда", "Іван Котляревський", "1798", "Дніпро");
        library->addLoan("4321", "101");
        library->addLoan("4321", "102");
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void pagesBehaveAlike_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<int>("behaviour");
        const char *pageNames[] = {"readers", "books", "loans"};
        const QList<QPair<Behaviour, const char *>> behaviours = {
            {ColumnsAreLabelledAndTheFirstRowIsCurrent, "columns labelled, first row current"},
            {DeleteOnAnEmptyListAsksNothing, "delete on an empty list asks nothing"},
            {RefusedDeleteKeepsEveryRow, "refused delete keeps every row"},
            {AddButtonSelectsItsPage, "add button selects its page"},
            {SearchBoxFollowsThePanelWidth, "search box follows the panel"},
            {SearchBoxFollowsThePanelWidthWhileHidden, "search box follows the panel resized while hidden"},
        };
        for (int index = 0; index < 3; ++index) {
            for (const auto &[behaviour, name] : behaviours) {
                // The reader page is the one shown while another is resized: it has no such case.
                if (index == 0 && behaviour == SearchBoxFollowsThePanelWidthWhileHidden)
                    continue;
                QTest::addRow("%s: %s", pageNames[index], name) << index << int(behaviour);
            }
        }
    }

    void pagesBehaveAlike()
    {
        QFETCH(int, pageIndex);
        QFETCH(int, behaviour);
        const ListPage &shown = page(pageIndex);
        form = library->openWindow();
        Parts::showPage(form, shown.tab);
        switch (Behaviour(behaviour)) {
        case ColumnsAreLabelledAndTheFirstRowIsCurrent:
            return columnsAreLabelledAndTheFirstRowIsCurrent(shown);
        case DeleteOnAnEmptyListAsksNothing:
            return deleteOnAnEmptyListAsksNothing(shown);
        case RefusedDeleteKeepsEveryRow:
            return refusedDeleteKeepsEveryRow(shown);
        case AddButtonSelectsItsPage:
            return addButtonSelectsItsPage(shown);
        case SearchBoxFollowsThePanelWidth:
            return searchBoxFollowsThePanelWidth(shown, false);
        case SearchBoxFollowsThePanelWidthWhileHidden:
            return searchBoxFollowsThePanelWidth(shown, true);
        }
        QFAIL("no such behaviour");
    }
};

QTEST_MAIN(ListPagesTest)
#include "tst_listpages.moc"
