// The loans page: the open loans with their books and readers, the search, recording a
// returned book, and the way to the issue page.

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

namespace {
// Columns are looked up by these labels, so they must match the headings of the loans list
// exactly, including the capital letter that only the first one has in its second word.
const QString BookColumn = QStringLiteral("Ідентифікатор Книги");
const QString ReaderColumn = QStringLiteral("Ідентифікатор читача");
} // namespace

// Compares the list the window shows with the inuse table behind it. shownLoans() and
// storedLoans() give both sides in the same "book/reader" form, so one expected list can check
// either. Tests that need more loans add them before openLoansPage(), and those that return a book
// choose it with clickLoan() or a search and then call pressReturn().
class LoansTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Declared last so that it is destroyed first, before the library it was opened from.
    std::unique_ptr<TForm1> form;

    void openLoansPage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet5");
    }

    // The shown loans as "book/reader", sorted.
    QStringList shownLoans() const
    {
        QStringList out;
        for (int row = 0; row < Parts::query(form, "Query1")->fetchedRowCount(); ++row)
            out << shownValue(Parts::query(form, "Query1"), row, BookColumn).toString() + '/' + shownValue(Parts::query(form, "Query1"), row, ReaderColumn).toString();
        // Sorted, so the comparison does not depend on the order the page lists its loans in.
        out.sort();
        return out;
    }

    QStringList storedLoans()
    {
        QStringList loans = library->rows("SELECT bookid, userid FROM inuse ORDER BY bookid, userid");
        // rows() joins columns with "|"; changing it to "/" makes the result comparable with
        // shownLoans().
        return loans.replaceInStrings("|", "/");
    }

    // Selects by content, not by a fixed row number, so the tests do not rely on the list's order.
    // With two equal loans it clicks the first.
    void clickLoan(const QString &book, const QString &reader)
    {
        for (int row = 0; row < Parts::query(form, "Query1")->fetchedRowCount(); ++row) {
            if (shownValue(Parts::query(form, "Query1"), row, BookColumn).toString() == book
                && shownValue(Parts::query(form, "Query1"), row, ReaderColumn).toString() == reader) {
                clickRow(Parts::grid(form, "DBGrid4"), row);
                return;
            }
        }
        // QFAIL marks the test as failed but returns only from this helper, so the caller goes on
        // with whatever row was current.
        QFAIL(qPrintable("no row for the loan " + book + "/" + reader));
    }

    // The answer is queued before the click, which does not finish until the question is closed.
    // The caller owns the boxes and can inspect them afterwards.
    void pressReturn(QMessageBox::StandardButton answer, ModalBoxes &boxes)
    {
        boxes.answer({answer});
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
    }

private slots:
    // The data overlap on purpose: two readers share a surname, book 7 is lent to two readers, and
    // reader 103 holds two books. A search or a return that looks at only one side would pick the
    // wrong loans.
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Петренко");
        library->addReader("103", "Марія", "Коваль");
        library->addBook("7", "Кобзар", "Шевченко");
        library->addBook("8", "Енеїда", "Котляревський");
        library->addBook("9", "Кам'яний хрест", "Стефаник");
        library->addLoan("7", "101", "2024-02-01");
        library->addLoan("8", "102", "2024-02-03");
        library->addLoan("7", "103", "2024-02-05");
        library->addLoan("9", "103", "2024-02-07");
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // Its labels, the first row current: tst_listpages.
    void listShowsEveryOpenLoanWithItsBookAndReader()
    {
        // Loans whose book or reader is gone do not show.
        library->addLoan("99", "101");
        // Here the book exists and the reader does not, the reverse of the loan above, so both
        // sides of the join are tried.
        library->addLoan("8", "999");
        openLoansPage();
        QCOMPARE(shownLoans(), (QStringList{"7/101", "7/103", "8/102", "9/103"}));
        clickLoan("8", "102");
        const QStringList row = {"Енеїда", "Котляревський", "8", "Олена", "Петренко", "102", "2024-02-03"};
        // The click made this row current, so its cells can be read from the grid's model in
        // column order: the book's three, the reader's three, then the date.
        const int current = Parts::query(form, "Query1")->currentRow();
        for (int c = 0; c < row.size(); ++c)
            QCOMPARE(Parts::grid(form, "DBGrid4")->model()->index(current, c).data().toString(), row.at(c));
    }

    void searchMatchesNamesTitleAndAuthor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("loans");
        QTest::newRow("surname_finds_every_loan_of_those_readers") << "петренко" << QStringList{"7/101", "8/102"};
        QTest::newRow("title_finds_every_loan_of_the_book") << "КОБЗАР" << QStringList{"7/101", "7/103"};
        QTest::newRow("first_name") << "олена" << QStringList{"8/102"};
        QTest::newRow("author") << "стефан" << QStringList{"9/103"};
        QTest::newRow("apostrophe") << "кам'ян" << QStringList{"9/103"};
        // Matches through different columns: Кобзар for both loans of book 7, Котляревський for
        // book 8 and Коваль for both loans of reader 103. Together that is all four, each listed
        // once.
        QTest::newRow("matches_reader_or_book") << "ко" << QStringList{"7/101", "7/103", "8/102", "9/103"};
        // The quotes are looked for as plain text, which no loan contains, so the list is empty,
        // not full.
        QTest::newRow("looks_like_sql") << "' OR '1'='1" << QStringList{};
        // Reader 103 has two loans, yet typing the identifier finds neither; the same holds for
        // the year that all four dates share.
        QTest::newRow("identifier_is_not_searched") << "103" << QStringList{};
        QTest::newRow("date_is_not_searched") << "2024" << QStringList{};
    }

    void searchMatchesNamesTitleAndAuthor()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, loans);
        openLoansPage();
        Parts::edit(form, "Edit10")->setFocus();
        typeText(Parts::edit(form, "Edit10"), typed);
        QCOMPARE(shownLoans(), loans);
    }

    void showingAgainListsEveryLoanButKeepsTheSearchText()
    {
        openLoansPage();
        typeText(Parts::edit(form, "Edit10"), "петренко");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        Parts::showPage(form, "TabSheet3");
        Parts::showPage(form, "TabSheet5");
        QCOMPARE(Parts::edit(form, "Edit10")->text(), QString("петренко"));
        // Coming back runs the full list again without applying the text still in the box: two
        // rows become four.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
        QCOMPARE(Parts::query(form, "Query1")->columnLabel(6), QString("Видана"));
        // Typing applies the filter again. No name, title or author contains "!", so the count
        // drops from four to zero.
        typeText(Parts::edit(form, "Edit10"), "!");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 0);
    }

    void returnAsksAndOnlyYesDeletesTheSelectedLoan_data()
    {
        // The button travels through the data table as an int and is cast back before it is
        // queued.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("loansLeft");
        // Another reader's loan of the same book stays.
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"7/101", "8/102", "9/103"};
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"7/101", "7/103", "8/102", "9/103"};
    }

    void returnAsksAndOnlyYesDeletesTheSelectedLoan()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, loansLeft);
        openLoansPage();
        clickLoan("7", "103");
        ModalBoxes boxes;
        pressReturn(QMessageBox::StandardButton(answer), boxes);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Попередження"));
        QCOMPARE(boxes.last().text, QString("Читач дійсно повернув книгу?"));
        QCOMPARE(boxes.last().icon, QMessageBox::Question);
        QCOMPARE(storedLoans(), loansLeft);
        QCOMPARE(shownLoans(), loansLeft);
        // A return removes the loan alone; the three books and three readers stay.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM books").toInt(), 3);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 3);
    }

    // The delete goes by book and reader, not by the single loan: clicking one of the two 7/101
    // rows removes both, and five loans become three.
    void returnOfABookHeldTwiceDeletesBothLoans()
    {
        library->addLoan("7", "101", "2024-03-01");
        openLoansPage();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 5);
        clickLoan("7", "101");
        ModalBoxes boxes;
        pressReturn(QMessageBox::Yes, boxes);
        QCOMPARE(storedLoans(), (QStringList{"7/103", "8/102", "9/103"}));
    }

    void returnAfterSearchTakesTheFoundLoan()
    {
        openLoansPage();
        typeText(Parts::edit(form, "Edit10"), "енеїд");
        QCOMPARE(shownLoans(), QStringList{"8/102"});
        // No row is clicked: the only loan found is already current, and the return takes that
        // one.
        ModalBoxes boxes;
        pressReturn(QMessageBox::Yes, boxes);
        QCOMPARE(storedLoans(), (QStringList{"7/101", "7/103", "9/103"}));
        // The refresh lists every loan; the search text stays in the box.
        QCOMPARE(Parts::edit(form, "Edit10")->text(), QString("енеїд"));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 3);
    }

    // The page it selects: tst_listpages.
    void issueButtonShowsTheIssuePageLists()
    {
        openLoansPage();
        QTest::mouseClick(Parts::button(form, "Button7"), Qt::LeftButton);
        // Query1 serves both pages. Its column 1 is the reader's surname only once the issue page
        // has replaced the loans with the readers; Query3 then holds the three books.
        QCOMPARE(Parts::query(form, "Query1")->columnLabel(1), QString("Прізвище"));
        QCOMPARE(Parts::query(form, "Query3")->fetchedRowCount(), 3);
    }

};

QTEST_MAIN(LoansTest)
#include "tst_loans.moc"
