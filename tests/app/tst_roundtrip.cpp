// One lending round through the real window, as a librarian does it: a new reader, a new
// book, the book issued to the reader, seen among the loans, and returned.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// A single test carries the state from step to step: the identifiers read from the add pages are
// used to find the reader, the book and the loan later on. After the main steps the database is
// read directly, so a right-looking window over wrong rows does not pass.
class RoundTripTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    void clickTab(QWidget *page)
    {
        QTabBar *bar = Parts::pageControl(form)->tabBar();
        // Looked up by page, so the round does not depend on the order of the tabs.
        const int index = Parts::pageControl(form)->indexOf(page);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        QCOMPARE(Parts::pageControl(form)->currentWidget(), page);
    }

    void tabThenType(const QString &text)
    {
        // Types into whatever widget Tab reaches, so the values below must come in the page's tab
        // order; a changed order would put them into the wrong columns.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        typeText(QApplication::focusWidget(), text);
    }

    // The row of a query whose column holds the value, or -1.
    static int rowWith(const DbQuery *query, int column, const QString &value)
    {
        // Searches fetched rows only and returns the first match; columns count from 0.
        for (int row = 0; row < query->fetchedRowCount(); ++row) {
            if (query->value(row, column).toString() == value)
                return row;
        }
        return -1;
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("501", "Марія", "Коваль");
        library->addBook("601", "Енеїда", "Котляревський");
        // A loan that was there before, so the round has to add, find and remove its own loan
        // without touching this one.
        library->addLoan("601", "501", "2024-01-10");
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void addIssueSeeAndReturn()
    {
        form = library->openWindow();
        ModalBoxes boxes; // any box but the question fails the round

        // Page 2: a new reader, typed field by field.
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
        // The program draws the identifier itself, so it is read from the field and not assumed.
        const QString reader = Parts::edit(form, "Edit4")->text();
        QTest::mouseClick(Parts::edit(form, "Edit2"), Qt::LeftButton);
        retype(Parts::edit(form, "Edit2"), "Тарас");
        tabThenType("Мельник");
        tabThenType("0671234567");
        tabThenType("20240105");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        // The masks add the punctuation: the digits 0671234567 are stored as 8 (067) 123-45-67,
        // and 20240105 as 2024-01-05.
        QCOMPARE(library->rows("SELECT klient, name, sename, phone, reg FROM user WHERE klient=?", {reader}),
                 QStringList{reader + "|Тарас|Мельник|8 (067) 123-45-67|2024-01-05"});

        // Page 3 lists the books; its "Додати" leads to page 4.
        clickTab(Parts::page(form, "TabSheet3"));
        QTest::mouseClick(Parts::button(form, "Button4"), Qt::LeftButton);
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet4"));
        const QString book = Parts::edit(form, "Edit9")->text();
        // With equal identifiers a loan that had book and reader swapped would look right further
        // down.
        QVERIFY(book != reader);
        QTest::mouseClick(Parts::edit(form, "Edit6"), Qt::LeftButton);
        retype(Parts::edit(form, "Edit6"), "Лісова пісня");
        tabThenType("Леся Українка");
        tabThenType("Веселка");
        tabThenType("1911");
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        // The page asks for the publisher before the year, while this query names the year first,
        // hence the different order from the typing.
        QCOMPARE(library->rows("SELECT name, avtor, year, vudavnuk FROM books WHERE kniga=?", {book}),
                 QStringList{"Лісова пісня|Леся Українка|1911|Веселка"});

        // Page 5, then "Видати" to page 6: find the reader, pick the book, type the date.
        clickTab(Parts::page(form, "TabSheet5"));
        // Only the loan from init so far.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        QTest::mouseClick(Parts::button(form, "Button7"), Qt::LeftButton);
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet6"));
        QTest::mouseClick(Parts::edit(form, "Edit11"), Qt::LeftButton);
        // Part of the surname in lower case: the search must ignore case for Cyrillic too, and
        // leaves Мельник out of the two readers.
        typeText(Parts::edit(form, "Edit11"), "мельн");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        clickRow(Parts::grid(form, "DBGrid5"), 0);
        // Column 4 of the book list holds the identifier.
        const int bookRow = rowWith(Parts::query(form, "Query3"), 4, book);
        QVERIFY(bookRow >= 0);
        clickRow(Parts::grid(form, "DBGrid6"), bookRow);
        // A click near the left edge puts the cursor at the start of the mask; one in the middle
        // could land among the blanks and shift the digits.
        QTest::mouseClick(Parts::maskEdit(form, "MaskEdit4"), Qt::LeftButton, Qt::NoModifier, QPoint(2, Parts::maskEdit(form, "MaskEdit4")->height() / 2));
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240315");
        QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{});
        // Sorting by id puts the loan from init first and the new one after it.
        QCOMPARE(library->rows("SELECT bookid, userid, vudana FROM inuse ORDER BY id"),
                 (QStringList{"601|501|2024-01-10", book + "|" + reader + "|2024-03-15"}));

        // Page 5 shows the loan with its book and reader.
        clickTab(Parts::page(form, "TabSheet5"));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        // Column 5 is the reader's identifier, the same place it has in the list of expected texts
        // below.
        const int loanRow = rowWith(Parts::query(form, "Query1"), 5, reader);
        QVERIFY(loanRow >= 0);
        // In the order of the grid's columns: title, author and identifier of the book, then name,
        // surname and identifier of the reader, then the date.
        const QStringList shown = {"Лісова пісня", "Леся Українка", book, "Тарас", "Мельник", reader, "2024-03-15"};
        for (int c = 0; c < shown.size(); ++c)
            QCOMPARE(Parts::grid(form, "DBGrid4")->model()->index(loanRow, c).data().toString(), shown.at(c));

        // The book comes back.
        clickRow(Parts::grid(form, "DBGrid4"), loanRow);
        // Given before the click, since the question waits for its answer inside it.
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"Читач дійсно повернув книгу?"});
        // The older loan is left, so the return removed the chosen row and no other.
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse"), QStringList{"601|501"});
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор читача"), QString("501"));

        // The reader and the book stay in their lists.
        clickTab(Parts::page(form, "TabSheet1"));
        // Returning a book ends the loan alone; the reader, and below the book, must still be
        // found by the identifier in column 4.
        QVERIFY(rowWith(Parts::query(form, "Query1"), 4, reader) >= 0);
        clickTab(Parts::page(form, "TabSheet3"));
        QVERIFY(rowWith(Parts::query(form, "Query1"), 4, book) >= 0);
        // The question about the return was the only box of the whole round.
        QCOMPARE(boxes.count(), 1);
    }
};

QTEST_MAIN(RoundTripTest)
#include "tst_roundtrip.moc"
