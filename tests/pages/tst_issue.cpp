// The issue page: picking a reader and a book, the date of issue, the loan it stores,
// the refresh after it, and the two halves that share the page.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Drives a real TForm1 window over a library of three readers and three books, then checks both
// the widgets and the stored rows. init() only fills the library, so each test opens the window
// itself, after any extra setup. Query1, DBGrid5 and Edit11 serve the readers, Query3, DBGrid6 and
// Edit12 the books. A press of Button9 joins the current row of each list with the text of
// MaskEdit4 into one inuse row. Results are read back by SQL through loans() and storedState(),
// independently of what the window shows.
class IssueTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Declared after the library, so that even without cleanup() the window is destroyed before
    // the library it was opened from.
    std::unique_ptr<TForm1> form;

    void openIssuePage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet6");
    }

    // Each loan comes back as "book|reader|date", the form the expected values are written in.
    // Ordering by id lets a test of several presses compare them in the order they were made.
    QStringList loans()
    {
        return library->rows("SELECT bookid, userid, vudana FROM inuse ORDER BY id");
    }

    // The stored generator state: 0 in a new library, and still 0 after a press that stored no
    // loan.
    int storedState() { return library->scalar("SELECT sid FROM vars WHERE id=1").toInt(); }

    // Resizes the window until the pages are the given height, measured on the visible one.
    void setSheetHeight(QWidget *visibleSheet, int height)
    {
        // The window grows by what the page lacks: a page of 200 that must be 238 adds 38 to the
        // window's height. The layout may settle only after events run, hence the waiting compare.
        // A failed compare leaves just this helper and the calling test runs on.
        form->resize(form->width(), form->height() + height - visibleSheet->height());
        QTRY_COMPARE(visibleSheet->height(), height);
    }

    void pressIssue() { QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton); }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addReader("103", "Марія", "Коваль");
        library->addBook("7", "Кобзар", "Шевченко");
        library->addBook("8", "Енеїда", "Котляревський");
        library->addBook("9", "Кам'яний хрест", "Стефаник");
    }

    // The window goes first, while the library it was opened from still exists.
    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void showListsReadersAboveAndBooksBelow()
    {
        openIssuePage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 3);
        QCOMPARE(Parts::query(form, "Query3")->fetchedRowCount(), 3);
        QCOMPARE(Parts::grid(form, "DBGrid5")->model()->headerData(1, Qt::Horizontal).toString(), QString("Прізвище"));
        QCOMPARE(Parts::grid(form, "DBGrid6")->model()->headerData(0, Qt::Horizontal).toString(), QString("Назва"));
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("101"));
        QCOMPARE(Parts::query(form, "Query3")->fieldText("Ідентифікатор"), QString("7"));
        // Both grids are mapped into Panel8, an ancestor of each, because their own coordinates
        // are relative to different parents. The bottom edge of the readers' grid may touch the
        // top of the books' grid but not pass it.
        const int readersBottom = Parts::grid(form, "DBGrid5")->mapTo(Parts::panel(form, "Panel8"), QPoint(0, Parts::grid(form, "DBGrid5")->height())).y();
        QVERIFY(readersBottom <= Parts::grid(form, "DBGrid6")->mapTo(Parts::panel(form, "Panel8"), QPoint(0, 0)).y());
    }

    void eachSearchNarrowsOnlyItsOwnList_data()
    {
        QTest::addColumn<QString>("readerText");
        QTest::addColumn<QString>("bookText");
        QTest::addColumn<QStringList>("readers");
        QTest::addColumn<QStringList>("books");
        QTest::newRow("reader_by_surname") << "КОВАЛЬ" << "" << QStringList{"103"} << QStringList{"7", "8", "9"};
        // Finds two readers by different columns: 101 has the first name Іван, 102 the surname
        // Іваненко. Like КОВАЛЬ above, it also shows that case is ignored for Cyrillic letters.
        QTest::newRow("reader_by_first_name") << "іван" << "" << QStringList{"101", "102"} << QStringList{"7", "8", "9"};
        QTest::newRow("book_by_title") << "" << "енеїд" << QStringList{"101", "102", "103"} << QStringList{"8"};
        QTest::newRow("book_by_title_with_apostrophe") << "" << "кам'ян" << QStringList{"101", "102", "103"}
                                                       << QStringList{"9"};
        QTest::newRow("book_by_author") << "" << "стефан" << QStringList{"101", "102", "103"} << QStringList{"9"};
        QTest::newRow("both") << "олена" << "шевч" << QStringList{"102"} << QStringList{"7"};
    }

    void eachSearchNarrowsOnlyItsOwnList()
    {
        QFETCH(QString, readerText);
        QFETCH(QString, bookText);
        QFETCH(QStringList, readers);
        QFETCH(QStringList, books);
        openIssuePage();
        // A row with an empty text types nothing into that box, so its list must stay at all three
        // entries while the other one narrows.
        typeText(Parts::edit(form, "Edit11"), readerText);
        typeText(Parts::edit(form, "Edit12"), bookText);
        QCOMPARE(shownValues(Parts::query(form, "Query1"), "Ідентифікатор"), readers);
        QCOMPARE(shownValues(Parts::query(form, "Query3"), "Ідентифікатор"), books);
    }

    void issueStoresTheSelectedReaderBookAndDate_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("loan");
        // The loan is written as book, reader, date. Clicking takes reader row 1 (102) and book
        // row 2 (9), counted from zero.
        QTest::newRow("clicking_rows") << "click" << "9|102|2024-03-15";
        QTest::newRow("arrow_keys") << "keys" << "8|103|2024-03-15";
        QTest::newRow("searching") << "search" << "9|101|2024-03-15";
    }

    void issueStoresTheSelectedReaderBookAndDate()
    {
        QFETCH(QString, how);
        QFETCH(QString, loan);
        openIssuePage();
        if (how == "click") {
            clickRow(Parts::grid(form, "DBGrid5"), 1);
            clickRow(Parts::grid(form, "DBGrid6"), 2);
        } else if (how == "keys") {
            // Both lists start on row 0, so two presses of Down reach reader 103 and one press
            // reaches book 8. The keys go to a grid that has the focus, as they would for a user.
            Parts::grid(form, "DBGrid5")->setFocus();
            QTest::keyClick(Parts::grid(form, "DBGrid5"), Qt::Key_Down);
            QTest::keyClick(Parts::grid(form, "DBGrid5"), Qt::Key_Down);
            Parts::grid(form, "DBGrid6")->setFocus();
            QTest::keyClick(Parts::grid(form, "DBGrid6"), Qt::Key_Down);
        } else {
            // Each text leaves a single row, reader 101 and book 9, which becomes current without
            // a click.
            typeText(Parts::edit(form, "Edit11"), "петр");
            typeText(Parts::edit(form, "Edit12"), "хрест");
        }
        const QStringList parts = loan.split('|');
        // Checked before the press, so that a wrong selection is told apart from a wrong insert.
        QCOMPARE(Parts::query(form, "Query3")->fieldText("Ідентифікатор"), parts.at(0));
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), parts.at(1));

        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        // Only the digits are typed; the mask supplies the dashes.
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240315");
        QCOMPARE(Parts::maskEdit(form, "MaskEdit4")->maskedText(), QString("2024-03-15"));
        ModalBoxes boxes;
        pressIssue();

        // A successful issue is silent: no box asks for confirmation or reports success.
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(loans(), QStringList{loan});
        // The refresh: full lists, empty boxes and date, the first rows current.
        QCOMPARE(Parts::edit(form, "Edit11")->text(), QString());
        QCOMPARE(Parts::edit(form, "Edit12")->text(), QString());
        // An empty date still reads as its mask, four blanks, a dash, two blanks, a dash and two
        // blanks, not as an empty string.
        QCOMPARE(Parts::maskEdit(form, "MaskEdit4")->maskedText(), QString("    -  -  "));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 3);
        QCOMPARE(Parts::query(form, "Query3")->fetchedRowCount(), 3);
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 0);
        QCOMPARE(Parts::query(form, "Query3")->currentRow(), 0);
        // The query's current row and the grid's selection are separate states, so both are
        // checked after the refresh.
        QVERIFY(Parts::grid(form, "DBGrid5")->selectionModel()->isRowSelected(0, QModelIndex()));
        QVERIFY(Parts::grid(form, "DBGrid6")->selectionModel()->isRowSelected(0, QModelIndex()));
    }

    // A blank date does not stop the issue. The mask text goes into vudana unchanged, with the
    // rows that are current on opening, book 7 and reader 101.
    void untouchedDateIsStoredAsItReads()
    {
        openIssuePage();
        ModalBoxes boxes;
        pressIssue();
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(loans(), QStringList{"7|101|    -  -  "});
    }

    // After an issue the first rows are current again, so the next press lends the first
    // book to the first reader, even when that book is already lent.
    void pressingAgainLendsTheFirstBookToTheFirstReader()
    {
        openIssuePage();
        clickRow(Parts::grid(form, "DBGrid5"), 2);
        clickRow(Parts::grid(form, "DBGrid6"), 2);
        ModalBoxes boxes;
        pressIssue();
        pressIssue();
        pressIssue();
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(loans(), (QStringList{"9|103|    -  -  ", "7|101|    -  -  ", "7|101|    -  -  "}));
    }

    // The window opened on the add-reader page, which drew once from the stored 0: the
    // loan stores that state, so the identifier it offered is skipped.
    void issueStoresTheGeneratorState()
    {
        openIssuePage();
        // Opening the window has already drawn an identifier, yet the database still holds 0: the
        // draw alone writes nothing, and only the issue below stores the new state.
        QCOMPARE(storedState(), 0);
        ModalBoxes boxes;
        pressIssue();
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(storedState(), 1);
        Parts::showPage(form, "TabSheet2");
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("1028"));
    }

    void issueOnAnEmptyListSaysWhichIsMissing_data()
    {
        QTest::addColumn<QString>("readerText");
        QTest::addColumn<QString>("bookText");
        QTest::addColumn<QString>("said");
        // One search empties its list and the other stays full, so the message must name the half
        // that has no current row.
        QTest::newRow("no_reader") << "нікого" << "" << "Не вибрано читача";
        QTest::newRow("no_book") << "" << "нічого" << "Не вибрано книгу";
    }

    void issueOnAnEmptyListSaysWhichIsMissing()
    {
        QFETCH(QString, readerText);
        QFETCH(QString, bookText);
        QFETCH(QString, said);
        openIssuePage();
        typeText(Parts::edit(form, "Edit11"), readerText);
        typeText(Parts::edit(form, "Edit12"), bookText);
        // Guards the premise: if the typed text matched something in both lists, the press would
        // make a loan and the checks below would test something else.
        QVERIFY(Parts::query(form, "Query1")->isEmpty() || Parts::query(form, "Query3")->isEmpty());
        ModalBoxes boxes;
        // The answer is queued before the press because a modal box holds up the click until it is
        // closed.
        boxes.answer({QMessageBox::Ok});
        pressIssue();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains(said), qPrintable(boxes.last().text));
        QCOMPARE(loans(), QStringList{});
        // A refused issue must leave the generator state alone as well as the loans.
        QCOMPARE(storedState(), 0);
    }

    void failedInsertKeepsTheSelectionsAndTheDate()
    {
        // Makes every insert into inuse fail with this message, which must then reach the user in
        // the box.
        library->refuseWrites("inuse", "INSERT", "видачу заборонено");
        openIssuePage();
        clickRow(Parts::grid(form, "DBGrid5"), 1);
        clickRow(Parts::grid(form, "DBGrid6"), 1);
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240315");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        pressIssue();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("видачу заборонено"), qPrintable(boxes.last().text));
        QCOMPARE(loans(), QStringList{});
        // The state is stored only along with a loan, so a failed insert leaves it at 0.
        QCOMPARE(storedState(), 0);
        // No refresh follows a failure: row 1 of each list stays current and the date stays typed,
        // so the user can press again without entering anything anew.
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("102"));
        QCOMPARE(Parts::query(form, "Query3")->fieldText("Ідентифікатор"), QString("8"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit4")->maskedText(), QString("2024-03-15"));
    }

    // Rounding half to even: 118.5 gives 118, 119.5 gives 120, before the minus one.
    void halvesStayEqualAndSearchBoxesFollowTheirWidth_data()
    {
        QTest::addColumn<QString>("resizedOn");
        QTest::addColumn<int>("sheetHeight");
        QTest::addColumn<int>("halfHeight");
        // Each half is the page height divided by two, rounded half to even, less one. For 241,
        // 120.5 gives 120 and then 119; for 301, 150.5 gives 150 and then 149. Rounding halves up
        // would break the rows for 237 and 241, and cutting them off would break the one for 239.
        QTest::newRow("238_even") << "issue_page" << 238 << 118;
        QTest::newRow("237_half_down_to_even") << "issue_page" << 237 << 117;
        QTest::newRow("239_half_up_to_even") << "issue_page" << 239 << 119;
        QTest::newRow("241_half_down_to_even") << "issue_page" << 241 << 119;
        QTest::newRow("300") << "issue_page" << 300 << 149;
        QTest::newRow("237_before_the_page_was_ever_shown") << "never_shown" << 237 << 117;
        QTest::newRow("301_while_another_page_shows") << "shown_before" << 301 << 149;
    }

    void halvesStayEqualAndSearchBoxesFollowTheirWidth()
    {
        QFETCH(QString, resizedOn);
        QFETCH(int, sheetHeight);
        QFETCH(int, halfHeight);
        form = library->openWindow();
        if (resizedOn != "never_shown")
            Parts::showPage(form, "TabSheet6");
        // The height is measured on the page that is showing, since a hidden page need not take
        // its new size until it is shown. In the "never_shown" case the issue page first appears
        // after the resize, in "shown_before" it was laid out once at the old size.
        QWidget *visible = Parts::page(form, "TabSheet6");
        if (resizedOn != "issue_page") {
            visible = Parts::page(form, "TabSheet1");
            Parts::pageControl(form)->setCurrentWidget(visible);
        }
        // The width changes too, so the width checks below cannot pass on sizes left from the
        // first layout.
        form->resize(form->width() + 53, form->height());
        setSheetHeight(visible, sheetHeight);
        Parts::showPage(form, "TabSheet6");
        // Showing the page may lay it out late, so its height is awaited before the halves are
        // measured.
        QTRY_COMPARE(Parts::page(form, "TabSheet6")->height(), sheetHeight);

        QCOMPARE(Parts::panel(form, "Panel9")->height(), halfHeight);
        QCOMPARE(Parts::panel(form, "Panel10")->height(), halfHeight);
        QCOMPARE(Parts::panel(form, "Panel9")->width(), Parts::panel(form, "Panel8")->width());
        QCOMPARE(Parts::panel(form, "Panel10")->width(), Parts::panel(form, "Panel8")->width());
        QCOMPARE(Parts::edit(form, "Edit11")->x(), 4);
        QCOMPARE(Parts::edit(form, "Edit12")->x(), 4);
        // A margin of 4 on the left and on the right makes the box 8 narrower than its panel.
        QCOMPARE(Parts::edit(form, "Edit11")->width(), Parts::panel(form, "Panel9")->width() - 8);
        QCOMPARE(Parts::edit(form, "Edit12")->width(), Parts::panel(form, "Panel10")->width() - 8);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(IssueTest)
#include "tst_issue.moc"
