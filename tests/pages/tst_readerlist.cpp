// The reader list page: list, search, delete, and the way to the add-reader page.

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

// Drives the reader list through the real window: keys are typed into its search box and buttons
// clicked, then both the rows held by Query1 and the tables of a test database are checked. Before
// each test, init builds a fresh library with the same four readers, and the test may add rows
// before openReaderPage creates the window and shows the page. Functions ending in _data supply
// the rows for the test of the same name. The expected counts in the tests build on those four
// readers.
class ReaderListTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    void openReaderPage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet1");
    }

    // Sorted so that comparisons don't depend on row order; expected lists must therefore be in
    // QString order, as with "Іваненко" before "Петренко".
    QStringList shownSurnames() const
    {
        QStringList out = shownValues(Parts::query(form, "Query1"), "Прізвище");
        out.sort();
        return out;
    }

private slots:
    // The names are picked for the search cases: two surnames share "енко", "Іван" is both a first
    // name and the start of another reader's surname, and the last two readers carry an
    // apostrophe, "%" and "_". Changing one shifts the expected results below.
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addReader("103", "Д'Артаньян", "О'Коннор");
        library->addReader("104", "Марія", "100%_знижка");
    }

    void cleanup()
    {
        // The window goes before the library that opened it.
        form.reset();
        library.reset();
    }

    // Its labels, the first row current: tst_listpages.
    void listShowsEveryReader()
    {
        openReaderPage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
    }

    // Typed text is matched inside first name or surname, ignoring case, with LIKE wildcards
    // active. "ІВАН" finds Петренко by first name and Іваненко by surname; "Мар_я" finds Марія,
    // listed by her surname "100%_знижка".
    void searchNarrowsTheList_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("surnames");
        QTest::newRow("surname_lower_case_cyrillic") << "петр" << QStringList{"Петренко"};
        QTest::newRow("first_name_upper_case") << "ІВАН" << QStringList{"Іваненко", "Петренко"};
        QTest::newRow("inside_the_word") << "енко" << QStringList{"Іваненко", "Петренко"};
        QTest::newRow("apostrophe") << "д'ар" << QStringList{"О'Коннор"};
        QTest::newRow("percent_keeps_its_meaning") << "О%р" << QStringList{"О'Коннор"};
        QTest::newRow("underscore_matches_one_char") << "Мар_я" << QStringList{"100%_знижка"};
        QTest::newRow("looks_like_sql") << "' OR '1'='1" << QStringList{};
        QTest::newRow("phone_is_not_searched") << "067" << QStringList{};
        QTest::newRow("identifier_is_not_searched") << "101" << QStringList{};
    }

    void searchNarrowsTheList()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, surnames);
        openReaderPage();
        Parts::edit(form, "Edit1")->setFocus();
        typeText(Parts::edit(form, "Edit1"), typed);
        QCOMPARE(shownSurnames(), surnames);
        // Searching narrows only the list; the table keeps its four readers.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 4);
    }

    // The opened list shows all five readers, but an emptied search box still filters by name, and
    // NULL LIKE '%%' is not true, so the nameless reader drops out and four remain.
    void emptySearchLeavesOutReadersWithoutNames()
    {
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('105', NULL, NULL)");
        openReaderPage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 5);
        // Typing a letter and erasing it makes the box change to empty, which runs the search; a
        // box that was empty from the start would not.
        typeText(Parts::edit(form, "Edit1"), "і");
        QTest::keyClick(Parts::edit(form, "Edit1"), Qt::Key_Backspace);
        QCOMPARE(Parts::edit(form, "Edit1")->text(), QString());
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
    }

    void showingThePageAgainClearsTheSearch()
    {
        openReaderPage();
        typeText(Parts::edit(form, "Edit1"), "петр");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        Parts::showPage(form, "TabSheet2");
        Parts::showPage(form, "TabSheet1");
        QCOMPARE(Parts::edit(form, "Edit1")->text(), QString());
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
    }

    // Reader 101 holds two of the three loans, so Yes leaves 4 - 1 = 3 readers and 3 - 2 = 1 loan.
    void deleteAsksAndOnlyYesDeletes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("readersLeft");
        QTest::addColumn<int>("loansLeft");
        QTest::newRow("yes_deletes_reader_and_loans") << int(QMessageBox::Yes) << 3 << 1;
        QTest::newRow("no_deletes_nothing") << int(QMessageBox::No) << 4 << 3;
    }

    void deleteAsksAndOnlyYesDeletes()
    {
        QFETCH(int, answer);
        QFETCH(int, readersLeft);
        QFETCH(int, loansLeft);
        library->addBook("7", "Кобзар", "Шевченко");
        library->addBook("8", "Енеїда", "Котляревський");
        library->addLoan("7", "101");
        library->addLoan("8", "101");
        library->addLoan("7", "102");
        openReaderPage();
        // Narrowing to one surname makes reader 101 the current row, the one the delete button
        // acts on.
        typeText(Parts::edit(form, "Edit1"), "Петренко");
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("101"));

        ModalBoxes boxes;
        // Set before the click, because the question opens while the click is still being handled.
        boxes.answer({QMessageBox::StandardButton(answer)});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Попередження"));
        QCOMPARE(boxes.last().text, QString("Читач повернув всі книги?"));
        QCOMPARE(boxes.last().icon, QMessageBox::Question);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), readersLeft);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), loansLeft);
        // After Yes the search is cleared and all three remaining readers show; after No the
        // search stays, with its single match.
        if (answer == QMessageBox::Yes) {
            QCOMPARE(Parts::edit(form, "Edit1")->text(), QString());
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 3);
        } else {
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        }
    }

    void deleteRemovesEveryReaderWithTheIdentifier()
    {
        // Only a database made without the unique index can hold such twins.
        library->dropUniqueIdentifierIndexes();
        // Possible only once the unique index is dropped; the delete then has to remove both
        // readers numbered 101, not just the current row.
        library->addReader("101", "Іван", "Двійник");
        openReaderPage();
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='101'").toInt(), 0);
    }

};

QTEST_MAIN(ReaderListTest)
#include "tst_readerlist.moc"
