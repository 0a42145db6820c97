// Two desks on one database file, on both of the file's journal modes: a long list left
// open at one desk holds nothing on the file between the batches it reads, so the other
// desk's writes go ahead and this desk's own writes start from the file as it is then.

#include "app/unit1.h"
#include "crashfiles.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "engine/sqlite.h"
#include "modalboxes.h"
#include "otherdesk.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <sqlite3.h>

namespace {

constexpr int Readers = 2000;
constexpr int Books = 12000; // more than the search index's "many" for a loan search
constexpr int Loans = 1000;
constexpr int BatchesRead = 3;

// Readers "Читач N", books "Книга N", and loans of the first books to readers all over the list.
QStringList seedStatements()
{
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) ");
    return {numbers.arg(Readers)
                + QStringLiteral("INSERT INTO user (klient, name, sename, phone, reg) "
                                 "SELECT 1000 + i, 'Читач ' || i, 'Прізвище ' || i, '', '' FROM n;"),
            numbers.arg(Books)
                + QStringLiteral("INSERT INTO books (kniga, name, avtor, year, vudavnuk) "
                                 "SELECT 50000 + i, 'Книга ' || i, 'Автор ' || i, '2001', '' FROM n;"),
            numbers.arg(Loans)
                + QStringLiteral("INSERT INTO inuse (bookid, userid, vudana) SELECT 50000 + i, 1001 + (i * 7) % %1, '2024-02-01' FROM n;")
                      .arg(Readers)};
}

// Scrolls a list down as a user does, until it has read the given number of batches.
void scrollThrough(ListView *view, DbQuery *query, int batches)
{
    QScrollBar *bar = view->verticalScrollBar();
    while (query->fetchedRowCount() < batches * DbQuery::FetchBatch && query->canFetchMore()) {
        const int before = query->fetchedRowCount();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        if (query->fetchedRowCount() == before)
            return;
    }
}

// The texts of the boxes that were not a question to confirm, each one a failed action;
// empty when there were none.
QString errorBoxes(const ModalBoxes &boxes)
{
    QStringList texts;
    for (const ModalBoxes::Seen &box : boxes.seen()) {
        if (box.objectName != QLatin1String("ConfirmationBox"))
            texts << box.text;
    }
    return texts.join(QStringLiteral(" / "));
}

// What the desk's connection holds on the file right now: none, a read or a write.
int transactionState(TForm1 &form)
{
    return sqlite3_txn_state(Sqlite::handleOf(Parts::database(form)->handle()), "main");
}

} // namespace

class TwoDesksTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;
    QString path;

    // A library of long lists in the given journal mode, and the window on it.
    void openOn(const QString &journal)
    {
        library = std::make_unique<TestLibrary>();
        path = library->databasePath();
        const QStringList statements = QStringList({QStringLiteral("PRAGMA journal_mode=%1;").arg(journal)}) + seedStatements();
        QCOMPARE(onOwnConnection(path, statements), QStringList({journal}));
        form = library->openWindow();
    }

    void addJournalModes()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("wal") << "wal";
        QTest::newRow("rollback_journal") << "delete";
    }

    // The window's page shows its list, scrolled through a few batches of a list that
    // has more; the list stays open as the user left it.
    bool leaveLongList(TabSheet *page, ListView *view, DbQuery *query)
    {
        Parts::pageControl(form)->setCurrentWidget(page);
        Parts::settleLists(form);
        scrollThrough(view, query, BatchesRead);
        return query->fetchedRowCount() >= BatchesRead * DbQuery::FetchBatch && query->canFetchMore();
    }

private slots:
    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // The other desk commits while this one has a long list open; this desk then adds,
    // deletes and issues as if it had been alone.
    void deskWritesAfterAnotherDeskCommitted_data() { addJournalModes(); }

    void deskWritesAfterAnotherDeskCommitted()
    {
        QFETCH(QString, journal);
        ModalBoxes boxes;
        openOn(journal);
        OtherDesk other;
        QVERIFY2(other.start({QStringLiteral("other"), path}, QStringLiteral("open")), qPrintable(other.lines().join(" / ")));

        QVERIFY(leaveLongList(Parts::page(form, "TabSheet1"), Parts::grid(form, "DBGrid1"), Parts::query(form, "Query1")));
        QCOMPARE(other.ask("commit"), QString("committed 1"));
        Parts::showPage(form, "TabSheet2");
        retype(Parts::edit(form, "Edit2"), QStringLiteral("Леся"));
        retype(Parts::edit(form, "Edit3"), QStringLiteral("Українка"));
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QVERIFY2(errorBoxes(boxes).isEmpty(), qPrintable(errorBoxes(boxes)));

        QVERIFY(leaveLongList(Parts::page(form, "TabSheet1"), Parts::grid(form, "DBGrid1"), Parts::query(form, "Query1")));
        clickRow(Parts::grid(form, "DBGrid1"), 700);
        const QString deleted = Parts::query(form, "Query1")->fieldText(QStringLiteral("Ідентифікатор"));
        QCOMPARE(other.ask("commit"), QString("committed 2"));
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        QVERIFY2(errorBoxes(boxes).isEmpty(), qPrintable(errorBoxes(boxes)));

        QVERIFY(leaveLongList(Parts::page(form, "TabSheet6"), Parts::grid(form, "DBGrid5"), Parts::query(form, "Query1")));
        QVERIFY(leaveLongList(Parts::page(form, "TabSheet6"), Parts::grid(form, "DBGrid6"), Parts::query(form, "Query3")));
        clickRow(Parts::grid(form, "DBGrid5"), 600);
        clickRow(Parts::grid(form, "DBGrid6"), 650);
        const QString reader = Parts::query(form, "Query1")->fieldText(QStringLiteral("Ідентифікатор"));
        const QString book = Parts::query(form, "Query3")->fieldText(QStringLiteral("Ідентифікатор"));
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), QStringLiteral("20240611"));
        QCOMPARE(other.ask("commit"), QString("committed 3"));
        QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
        QVERIFY2(errorBoxes(boxes).isEmpty(), qPrintable(errorBoxes(boxes)));

        QCOMPARE(library->rows("SELECT name FROM user WHERE sename IN ('Українка', 'other') ORDER BY id;"),
                 QStringList({"other 1", "Леся", "other 2", "other 3"}));
        QCOMPARE(library->scalar("SELECT count(*) FROM user WHERE klient = ?;", {deleted}).toInt(), 0);
        QCOMPARE(library->rows("SELECT vudana FROM inuse WHERE bookid = ? AND userid = ?;", {book, reader}),
                 QStringList({"2024-06-11"}));
    }

    // While this desk sits with long lists open, the other desk's write goes through with
    // the desk's own busy timeout, and on a WAL file the WAL folds back into the file in full.
    void idleDeskLeavesTheFileFree_data() { addJournalModes(); }

    void idleDeskLeavesTheFileFree()
    {
        QFETCH(QString, journal);
        ModalBoxes boxes;
        openOn(journal);
        QVERIFY(leaveLongList(Parts::page(form, "TabSheet6"), Parts::grid(form, "DBGrid5"), Parts::query(form, "Query1")));
        QVERIFY(leaveLongList(Parts::page(form, "TabSheet6"), Parts::grid(form, "DBGrid6"), Parts::query(form, "Query3")));
        OtherDesk other;
        QVERIFY2(other.start({QStringLiteral("other"), path}, QStringLiteral("open")), qPrintable(other.lines().join(" / ")));
        QCOMPARE(other.ask("commit"), QString("committed 1"));
        QCOMPARE(other.ask("fold"), QString("folded"));
        QCOMPARE(library->scalar("SELECT count(*) FROM user WHERE sename = 'other';").toInt(), 1);
        QVERIFY2(errorBoxes(boxes).isEmpty(), qPrintable(errorBoxes(boxes)));
    }

    // A real conflict: the other desk holds the file's write lock past the busy timeout while
    // this desk, with a long list open, adds a reader. The box says what happened; once the
    // other desk is done, the same add goes through.
    void writeAgainstAHeldLockSaysSo_data() { addJournalModes(); }

    void writeAgainstAHeldLockSaysSo()
    {
        QFETCH(QString, journal);
        ModalBoxes boxes;
        openOn(journal);
        QVERIFY(leaveLongList(Parts::page(form, "TabSheet1"), Parts::grid(form, "DBGrid1"), Parts::query(form, "Query1")));
        Parts::showPage(form, "TabSheet2");
        retype(Parts::edit(form, "Edit2"), QStringLiteral("Леся"));
        retype(Parts::edit(form, "Edit3"), QStringLiteral("Українка"));
        OtherDesk holder;
        QVERIFY2(holder.start({QStringLiteral("hold"), path}, QStringLiteral("held")), qPrintable(holder.lines().join(" / ")));
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains(QStringLiteral("інша програма або інше робоче місце, і вона не звільнилася за 2 с")),
                 qPrintable(boxes.last().text));

        QCOMPARE(holder.ask(QStringLiteral("release")), QStringLiteral("released"));
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->rows("SELECT sename FROM user WHERE name IN ('holder', 'Леся') ORDER BY id;"),
                 QStringList({"holder", "Українка"}));
    }

    // Every list of the window, left open part way: no read stays open on the file between
    // its batches, and read to its end it shows the rows its statement gives, in order.
    void everyListLetsGoOfTheFileBetweenBatches_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("search");
        QTest::newRow("readers") << "DBGrid1" << "";
        QTest::newRow("reader_search") << "DBGrid1" << "ит";
        QTest::newRow("reader_search_indexed") << "DBGrid1" << "Читач";
        QTest::newRow("books") << "DBGrid3" << "";
        QTest::newRow("book_search") << "DBGrid3" << "ни";
        QTest::newRow("book_search_indexed") << "DBGrid3" << "Книга";
        QTest::newRow("loans") << "DBGrid4" << "";
        QTest::newRow("loan_search") << "DBGrid4" << "ит";
        QTest::newRow("loan_search_indexed_few") << "DBGrid4" << "Читач";
        QTest::newRow("loan_search_indexed_many") << "DBGrid4" << "Книга";
        QTest::newRow("issue_readers") << "DBGrid5" << "";
        QTest::newRow("issue_books") << "DBGrid6" << "Книга";
    }

    void everyListLetsGoOfTheFileBetweenBatches()
    {
        QFETCH(QString, list);
        QFETCH(QString, search);
        ModalBoxes boxes;
        openOn(QStringLiteral("wal"));
        struct Page
        {
            TabSheet *sheet;
            QLineEdit *search;
        };
        const QMap<QString, Page> pages = {
            {"DBGrid1", {Parts::page(form, "TabSheet1"), Parts::edit(form, "Edit1")}},  {"DBGrid3", {Parts::page(form, "TabSheet3"), Parts::edit(form, "Edit5")}},
            {"DBGrid4", {Parts::page(form, "TabSheet5"), Parts::edit(form, "Edit10")}}, {"DBGrid5", {Parts::page(form, "TabSheet6"), Parts::edit(form, "Edit11")}},
            {"DBGrid6", {Parts::page(form, "TabSheet6"), Parts::edit(form, "Edit12")}},
        };
        const Page shown = pages.value(list);
        auto *view = form->findChild<ListView *>(list);
        DbQuery *query = list == QLatin1String("DBGrid6") ? Parts::query(form, "Query3") : Parts::query(form, "Query1");
        QVERIFY(view);
        Parts::pageControl(form)->setCurrentWidget(shown.sheet);
        if (!search.isEmpty()) {
            shown.search->setFocus();
            typeText(shown.search, search);
        }
        QVERIFY(leaveLongList(shown.sheet, view, query));
        QCOMPARE(transactionState(*form), SQLITE_TXN_NONE);

        const QStringList shownRows = allRows(query);
        Parts::query(form, "Query2")->open(query->text(), query->values());
        QCOMPARE(shownRows, allRows(Parts::query(form, "Query2")));
        Parts::query(form, "Query2")->close();
        QVERIFY2(errorBoxes(boxes).isEmpty(), qPrintable(errorBoxes(boxes)));
    }
};

QTEST_MAIN(TwoDesksTest)
#include "tst_twodesks.moc"
