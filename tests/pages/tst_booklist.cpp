// The book list page: list, search, delete with the book's loans, and the way to the
// add-book page.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Drives the book list page through a real window and checks both what the page shows and what the
// database then holds. Before each test a fresh library is filled with the same four books and two
// readers; the test adds any rows of its own, opens the page, then types or clicks as a user
// would. Results are read back from Query1, which feeds the list, and by direct SQL on the
// library, so a list that merely looks right does not pass.
class BookListTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Empty until a test calls openBookPage(), so a test can still add rows that the first reading
    // of the list will include.
    std::unique_ptr<TForm1> form;

    void openBookPage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet3");
    }

    // Sorted so that a comparison does not depend on the order in which the list shows its rows.
    QStringList shownTitles() const
    {
        QStringList out = shownValues(Parts::query(form, "Query1"), "Назва");
        out.sort();
        return out;
    }

    // Selects the book's row the way the user does: by clicking it.
    void clickBook(const QString &kniga)
    {
        // Looks only through the rows fetched so far. QFAIL leaves this helper alone, so after a
        // miss the calling test runs on with its failure already recorded.
        for (int row = 0; row < Parts::query(form, "Query1")->fetchedRowCount(); ++row) {
            if (shownValue(Parts::query(form, "Query1"), row, "Ідентифікатор").toString() == kniga) {
                clickRow(Parts::grid(form, "DBGrid3"), row);
                return;
            }
        }
        QFAIL(qPrintable("no row for book " + kniga));
    }

    // The table name is pasted into the SQL as it stands, so pass only fixed names.
    int count(const QString &table) { return library->scalar("SELECT COUNT(*) FROM " + table).toInt(); }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addBook("4321", "Кобзар", "Тарас Шевченко", "1840", "Веселка");
        library->addBook("4322", "Енеїда", "Іван Котляревський", "1798", "Дніпро");
        library->addBook("4323", "Кам'яний хрест", "Василь Стефаник", "1900", "Основи");
        // The publisher contains "Кобзар", so a search that also looked at publishers would return
        // this book beside 4321 in the title rows below.
        library->addBook("4324", "100%_знижка", "Невідомий", "2020", "Кобзар-прес");
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
    }

    void cleanup()
    {
        // The window was opened from the library and shows its data, so it goes first.
        form.reset();
        library.reset();
    }

    // Its labels, the first row current: tst_listpages.
    void listShowsEveryBookWithItsValuesInColumnOrder()
    {
        openBookPage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
        const QStringList first = {"Кобзар", "Тарас Шевченко", "1840", "Веселка", "4321"};
        for (int c = 0; c < first.size(); ++c)
            QCOMPARE(Parts::grid(form, "DBGrid3")->model()->index(0, c).data().toString(), first.at(c));
    }

    void searchMatchesTitleAndAuthorOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("title_lower_case") << "кобзар" << QStringList{"Кобзар"};
        QTest::newRow("title_upper_case_with_yi") << "ЕНЕЇДА" << QStringList{"Енеїда"};
        QTest::newRow("author_inside_the_name") << "шевч" << QStringList{"Кобзар"};
        QTest::newRow("author_first_name_mixed_case") << "іВаН" << QStringList{"Енеїда"};
        QTest::newRow("apostrophe_in_title") << "кам'ян" << QStringList{"Кам'яний хрест"};
        // The percent sign stands for any run of characters: here it covers "м'яний " between "Ка"
        // and "хр". Taken literally it would find nothing.
        QTest::newRow("percent_keeps_its_meaning") << "Ка%хр" << QStringList{"Кам'яний хрест"};
        QTest::newRow("underscore_matches_one_char") << "Кобза_" << QStringList{"Кобзар"};
        // The quotes must reach the search as plain text; read as a condition, the typed text
        // would be true for every row.
        QTest::newRow("looks_like_sql") << "' OR '1'='1" << QStringList{};
        QTest::newRow("publisher_is_not_searched") << "Веселка" << QStringList{};
        QTest::newRow("year_is_not_searched") << "1798" << QStringList{};
        // All four identifiers begin with 432, so searching that column would list every book
        // instead of none.
        QTest::newRow("identifier_is_not_searched") << "432" << QStringList{};
    }

    void searchMatchesTitleAndAuthorOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        openBookPage();
        Parts::edit(form, "Edit5")->setFocus();
        typeText(Parts::edit(form, "Edit5"), typed);
        // Confirms that the whole text arrived, so a wrong list below points to the search and not
        // to the typing.
        QCOMPARE(Parts::edit(form, "Edit5")->text(), typed);
        QCOMPARE(shownTitles(), titles);
        QCOMPARE(count("books"), 4);
    }

    // An untouched search box and an emptied one differ: the first list has 5 rows, but typing "к"
    // and erasing it leaves 4. A NULL title and author match no pattern, not even one that accepts
    // any text.
    void emptySearchLeavesOutBooksWithoutTitleAndAuthor()
    {
        library->exec("INSERT INTO books (kniga, name, avtor, year) VALUES ('4325', NULL, NULL, '1999')");
        openBookPage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 5);
        typeText(Parts::edit(form, "Edit5"), "к");
        QTest::keyClick(Parts::edit(form, "Edit5"), Qt::Key_Backspace);
        QCOMPARE(Parts::edit(form, "Edit5")->text(), QString());
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
    }

    void showingThePageAgainClearsTheSearch()
    {
        openBookPage();
        typeText(Parts::edit(form, "Edit5"), "кобз");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        Parts::showPage(form, "TabSheet1");
        Parts::showPage(form, "TabSheet3");
        QCOMPARE(Parts::edit(form, "Edit5")->text(), QString());
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
        // Query1 also holds the list of TabSheet1, so the label shows that it is back on books.
        QCOMPARE(Parts::query(form, "Query1")->columnLabel(0), QString("Назва"));
    }

    void deleteAsksAndOnlyYesDeletesTheBookWithItsLoans_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("booksLeft");
        QTest::addColumn<QStringList>("loansLeft");
        // With Yes, book 4322 goes together with both of its loans, while the other loans of
        // readers 101 and 102 stay.
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"4321", "4323", "4324"}
                             << QStringList{"4321|101", "4323|102"};
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"4321", "4322", "4323", "4324"}
                            << QStringList{"4321|101", "4322|101", "4322|102", "4323|102"};
    }

    void deleteAsksAndOnlyYesDeletesTheBookWithItsLoans()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, booksLeft);
        QFETCH(QStringList, loansLeft);
        // Each reader holds 4322 and one other book, so a delete that matched loans by reader
        // would take 4321|101 or 4323|102 too and be noticed.
        library->addLoan("4321", "101");
        library->addLoan("4322", "101");
        library->addLoan("4322", "102");
        library->addLoan("4323", "102");
        openBookPage();
        // Not the first row, so a delete that ignored the selection would remove the wrong book.
        clickBook("4322");
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("4322"));

        ModalBoxes boxes;
        // The answer is set before the click because the question opens while the click is still
        // being handled.
        boxes.answer({QMessageBox::StandardButton(answer)});
        QTest::mouseClick(Parts::button(form, "Button5"), Qt::LeftButton);

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Попередження"));
        QCOMPARE(boxes.last().text, QString("Ви впевнені, що жеден з читачів не читае цю книгу?"));
        QCOMPARE(boxes.last().icon, QMessageBox::Question);
        QCOMPARE(library->rows("SELECT kniga FROM books ORDER BY kniga"), booksLeft);
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse ORDER BY bookid, userid"), loansLeft);
        // Yes reloads the list; No leaves the selection where it was.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), booksLeft.size());
        if (answer == QMessageBox::No)
            QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("4322"));
    }

    void deleteAfterSearchRemovesTheFoundBookAndClearsTheSearch()
    {
        openBookPage();
        // Finds 4323 by its author. No row is clicked afterwards: the delete must take the one row
        // found.
        typeText(Parts::edit(form, "Edit5"), "стефаник");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button5"), Qt::LeftButton);
        QCOMPARE(library->rows("SELECT kniga FROM books ORDER BY kniga"), (QStringList{"4321", "4322", "4324"}));
        QCOMPARE(Parts::edit(form, "Edit5")->text(), QString());
        // Three rows are all the books left; with the search still in force the list would be
        // empty.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 3);
    }

    // The page it selects: tst_listpages.
    void addButtonShowsTheAddBookPagePrompts()
    {
        openBookPage();
        QTest::mouseClick(Parts::button(form, "Button4"), Qt::LeftButton);
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Введіть назву"));
        // The identifier offered for the new book; its value is not fixed here, only that there is
        // one.
        QVERIFY(!Parts::edit(form, "Edit9")->text().isEmpty());
    }

};

QTEST_MAIN(BookListTest)
#include "tst_booklist.moc"
