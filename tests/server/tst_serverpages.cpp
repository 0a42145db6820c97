// Every page's statements, unchanged, on a MariaDB server: the lists and their searches
// (case-insensitive, Ukrainian letters kept apart), adding, issuing, returning and
// deleting, and the add pages' answer to an identifier another desk took first.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "db/idgenerator.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Drives the application's main window against a private MariaDB server. The server is obtained
// once, while init() builds a new library with the same readers and books before each test
// function and each of its data rows. A test may add rows of its own, then calls open(), brings a
// page to the front, types and clicks as a user would, and compares what the window's queries show
// or what the tables hold when read through library.
class ServerPagesTest : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: members go in reverse order, the window before the
    // library it works on and the library before its server.
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;
    std::unique_ptr<TForm1> form;

    // Called by each test rather than by init(), so that a test can put rows or refusals in place
    // before the window first reads the tables.
    void open()
    {
        try {
            form = library->openWindow();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Focus and key events need an active window, so the helper waits for activation before a
        // test goes on to type.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Changing the current page is also what makes a page read its data: tests rely on the list
    // being there right after this call, and on coming back to a page giving a newly read list.
    void show(QWidget *page) { Parts::pageControl(form)->setCurrentWidget(page); }

    // The column labelled label of the rows the list query holds, sorted.
    static QStringList shownSorted(const DbQuery *query, const QString &label)
    {
        // QStringList::sort() goes by character code, not by the Ukrainian alphabet or the
        // server's collation, so expected lists must be written in that order: "Іваненко" (U+0406)
        // before "Петренко" (U+041F).
        QStringList out = shownValues(query, label);
        out.sort();
        return out;
    }

    // The identifier a page should offer when vars holds sid: a generator is loaded with that
    // state and drawn from once, without asking whether a table already holds the result.
    static QString drawAfter(qint32 sid)
    {
        IdGenerator generator;
        generator.load(sid);
        return QString::number(generator.draw());
    }

    // The generator state as the server holds it now, for checking that storing a record also
    // moved the state on.
    qint32 stored() { return library->scalar("SELECT sid FROM vars WHERE id=1").toInt(); }

private slots:
    // A failure here keeps all the test functions from running, which is right as none can do
    // without the server.
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
    }

    // Readers and books come in pairs that differ in one letter (Ґанна and Ганна, Їжак and Іжак,
    // Ґердан and Гердан), so a search that confuses the letters finds one row too many. The
    // surname "100%_знижка" carries both LIKE wildcards as plain text. The counts 9 and 4 in the
    // tests below come from these rows, so adding one here changes them.
    void init()
    {
        try {
            library = std::make_unique<ServerLibrary>(server);
            library->addReader("101", "Іван", "Петренко");
            library->addReader("102", "Олена", "Іваненко");
            library->addReader("103", "Д'Артаньян", "О'Коннор");
            library->addReader("104", "Марія", "100%_знижка");
            library->addReader("105", "Ґанна", "Гнатюк");
            library->addReader("106", "Ганна", "Ґудзь");
            library->addReader("107", "Їжак", "Євенко");
            library->addReader("108", "Іжак", "Еверест");
            library->addReader("109", "Йосип", "Сидоренко");
            library->addBook("7", "Кобзар", "Шевченко");
            library->addBook("8", "Енеїда", "Котляревський");
            library->addBook("9", "Ґердан", "Ґалицький");
            library->addBook("10", "Гердан", "Гнатів");
        } catch (const std::exception &error) {
            // Qt skips the test function when init() fails, so no test runs on a half-filled
            // library.
            QFAIL(error.what());
        }
    }

    // The window goes first, because its queries still work on the database that the library
    // stands for.
    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void readerListHasTheLabelledColumns()
    {
        open();
        show(Parts::page(form, "TabSheet1"));
        // Nine is the number of readers init() adds; a list this short comes whole in the first
        // batch.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 9);
        const QStringList labels = {"Імя", "Прізвище", "Телефон", "Дата", "Ідентифікатор"};
        for (int c = 0; c < labels.size(); ++c)
            QCOMPARE(Parts::grid(form, "DBGrid1")->model()->headerData(c, Qt::Horizontal).toString(), labels.at(c));
        // The label is written in lower case here while the header has a capital, so the lookup
        // must ignore case. It reads the current row, which is the first one after opening.
        QCOMPARE(Parts::query(form, "Query1")->fieldText("ідентифікатор"), QString("101"));
    }

    // A long list is read a screen at a time, each batch a read of its own: other desks
    // change the tables meanwhile without waiting for it, and the list goes on from where
    // it stopped, as the table is then: the rows it shows stay (the last one too, where the
    // next batch starts), a row deleted before it was read does not come, a row added comes
    // at its place, and none comes twice or is lost.
    void listStillBeingReadHoldsUpNoOtherDesk()
    {
        // seq_1_to_600 is a virtual table of MariaDB's Sequence engine holding the numbers 1 to
        // 600. The new identifiers run from 1001 to 1600 and the table reaches 609 rows, more than
        // one batch.
        library->exec("INSERT INTO user (klient, name, sename) SELECT 1000 + seq, 'Читач', CONCAT('Номер ', seq) "
                      "FROM seq_1_to_600");
        open();
        show(Parts::page(form, "TabSheet1"));
        DbQuery *query = Parts::query(form, "Query1");
        // The rest of the test means something only while the list is unfinished, so this is
        // checked before the other desk makes its changes.
        QVERIFY(query->canFetchMore());
        // Taken before the changes below and then corrected by hand, so it says what the open list
        // should end up with and not what the table holds at the end.
        QStringList expected = library->rows("SELECT klient FROM user");
        const QString lastShown = shownValue(query, query->fetchedRowCount() - 1, "Ідентифікатор").toString();

        // Fail at once rather than wait, should anything hold a lock the other desk needs.
        library->exec("SET SESSION lock_wait_timeout = 1, innodb_lock_wait_timeout = 1");
        // Identifier 101 is the first row shown and lastShown the last one. Both are already in
        // the window, so they stay in expected although the table no longer has them.
        library->exec("DELETE FROM user WHERE klient = '101'");
        library->exec("DELETE FROM user WHERE klient = ?", {lastShown});
        // The expectation counts on this row lying beyond the first batch: it is deleted before
        // the list gets to it and must never appear.
        library->exec("DELETE FROM user WHERE klient = '1500'");
        // The new name is not compared later; the statement matters because it would run into the
        // lock timeout if the open list held row locks. The update of vars below serves the same
        // end.
        library->exec("UPDATE user SET name = 'Інше' WHERE klient = '1001'");
        library->addReader("2001", "Нова", "Читачка");
        library->exec("UPDATE vars SET sid = 5");
        // One identifier goes and one comes, so the list still ends at 609 entries, two of them
        // deleted rows that were shown before.
        expected.removeOne("1500");
        expected << "2001";
        expected.sort();

        // Reads the remaining batches as scrolling down would. A batch that restarted at the wrong
        // place would show up below as a doubled or missing identifier.
        while (query->canFetchMore())
            query->fetchMore();
        QCOMPARE(shownSorted(query, "Ідентифікатор"), expected);
        QCOMPARE(shownValue(query, 0, "Ідентифікатор").toString(), QString("101"));
        // Leaving the page and returning reads the list anew, so the two deleted rows that the old
        // list kept must now be gone, which leaves 607.
        show(Parts::page(form, "TabSheet2"));
        show(Parts::page(form, "TabSheet1"));
        while (Parts::query(form, "Query1")->canFetchMore())
            Parts::query(form, "Query1")->fetchMore();
        expected.removeOne("101");
        expected.removeOne(lastShown);
        QCOMPARE(shownSorted(Parts::query(form, "Query1"), "Ідентифікатор"), expected);
    }

    // Values come back from the server exactly: longer than a row's first read, empty,
    // missing (NULL), numbers, and a statement's own labels.
    void valuesReadBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("long") << QString("Ґ").repeated(10000) + "кінець";
        // Each ї takes two bytes in UTF-8, so 129 of them make 258 bytes.
        QTest::newRow("just over a first read") << QString("ї").repeated(129);
        QTest::newRow("empty") << QString("");
        // The emoji is several four-byte characters held together by zero-width joiners, so a
        // value cut or converted piecemeal would not compare equal.
        QTest::newRow("quotes and emoji") << QString("О'Нілл \"👩‍👩‍👧\" \\ %_");
    }

    void valuesReadBackExactly()
    {
        QFETCH(QString, name);
        // The name is bound as a parameter, so its quotes and backslash reach the server as data,
        // while phone is left NULL for the check below.
        library->exec("INSERT INTO user (klient, name, sename, phone) VALUES ('3001', ?, 'Довга', NULL)", {name});
        open();
        // The doubled quote inside the label is SQL's way to write one, so the column is called
        // Ім'я. The two expressions give columns that belong to no table, and the closing
        // semicolon is sent along with the statement.
        Parts::query(form, "Query2")->open("SELECT name AS 'Ім''я', phone AS p, id + 0 AS n, 7 * 6 AS k FROM user WHERE klient = ?;", {"3001"});
        QCOMPARE(Parts::query(form, "Query2")->fieldText("Ім'я"), name);
        // The raw value is checked because fieldText() turns NULL into an empty string, and
        // QString compares a null and an empty string as equal.
        QVERIFY(shownValue(Parts::query(form, "Query2"), 0, "p").isNull());
        QCOMPARE(Parts::query(form, "Query2")->fieldText("p"), QString());
        QVERIFY(Parts::query(form, "Query2")->fieldInt("n") > 0);
        // The product must arrive as a number, so it is compared with a 64-bit integer and not
        // with its text.
        QCOMPARE(shownValue(Parts::query(form, "Query2"), 0, "k"), QVariant(qlonglong(42)));
        QCOMPARE(Parts::query(form, "Query2")->fetchedRowCount(), 1);
        QVERIFY(!Parts::query(form, "Query2")->canFetchMore());
    }

    void readerSearchFoldsCaseAndKeepsLettersApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("surnames");
        QTest::newRow("surname_lower_case") << "петр" << QStringList{"Петренко"};
        // Finds a first name and a surname in one search: Іван Петренко by the one, Олена Іваненко
        // by the other.
        QTest::newRow("first_name_upper_case") << "ІВАН" << QStringList{"Іваненко", "Петренко"};
        QTest::newRow("apostrophe") << "д'ар" << QStringList{"О'Коннор"};
        // The run may be empty: "О%р" fits "О'Коннор" and also the "ор" inside "Сидоренко", where
        // case is ignored too.
        QTest::newRow("percent_is_any_run") << "О%р" << QStringList{"О'Коннор", "Сидоренко"};
        QTest::newRow("underscore_is_one_letter") << "Мар_я" << QStringList{"100%_знижка"};
        // The lists hold surnames even where the first name matched: "ґан" finds Ґанна, whose
        // surname is Гнатюк, and "ган" finds Ганна, whose surname is Ґудзь.
        QTest::newRow("ge_with_upturn_is_not_ge") << "ґан" << QStringList{"Гнатюк"};
        QTest::newRow("ge_is_not_ge_with_upturn") << "ган" << QStringList{"Ґудзь"};
        QTest::newRow("ge_with_upturn_upper_case") << "ҐАННА" << QStringList{"Гнатюк"};
        QTest::newRow("yi_is_not_i") << "їж" << QStringList{"Євенко"};
        QTest::newRow("i_is_not_yi") << "іж" << QStringList{"Еверест"};
        QTest::newRow("ye_is_not_e") << "єв" << QStringList{"Євенко"};
        QTest::newRow("e_is_not_ye") << "ев" << QStringList{"Еверест"};
        QTest::newRow("short_i_is_not_i") << "иос" << QStringList{};
        // The quotes have to be searched for as text; if they became part of the statement, its
        // condition would hold for each reader and all nine would come back.
        QTest::newRow("looks_like_sql") << "' OR '1'='1" << QStringList{};
    }

    void readerSearchFoldsCaseAndKeepsLettersApart()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, surnames);
        open();
        show(Parts::page(form, "TabSheet1"));
        Parts::edit(form, "Edit1")->setFocus();
        ModalBoxes boxes;
        typeText(Parts::edit(form, "Edit1"), typed);
        // Typing searches as it goes, so a statement failing on an unfinished pattern could raise
        // a message box; none may appear.
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(shownSorted(Parts::query(form, "Query1"), "Прізвище"), surnames);
    }

    void bookSearchFoldsCaseAndKeepsLettersApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("title_upper_case") << "КОБЗ" << QStringList{"Кобзар"};
        QTest::newRow("author_lower_case") << "котл" << QStringList{"Енеїда"};
        QTest::newRow("ge_with_upturn") << "ґерд" << QStringList{"Ґердан"};
        QTest::newRow("plain_ge") << "герд" << QStringList{"Гердан"};
        QTest::newRow("yi_inside") << "еїд" << QStringList{"Енеїда"};
        // The counterpart of the row above: only the title Енеїда has this run of letters, and
        // there the middle one is ї, so і must find nothing.
        QTest::newRow("i_instead_of_yi") << "еід" << QStringList{};
    }

    void bookSearchFoldsCaseAndKeepsLettersApart()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        open();
        show(Parts::page(form, "TabSheet3"));
        // Query1 is the same query object the reader list uses; with this page in front it holds
        // the four books.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 4);
        Parts::edit(form, "Edit5")->setFocus();
        typeText(Parts::edit(form, "Edit5"), typed);
        QCOMPARE(shownSorted(Parts::query(form, "Query1"), "Назва"), titles);
    }

    void addReaderStoresWhatWasTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("surname");
        QTest::newRow("ukrainian_letters_and_apostrophe") << "Д'Артаньян" << "Ґонта-Їжак";
        // The emoji and the letter 𝔘 lie above U+FFFF: they take two UTF-16 units in a QString and
        // four bytes in UTF-8, which a three-byte character set on the server could not store.
        QTest::newRow("outside_the_basic_plane") << "Ірина 📚" << "Ʃ𝔘";
    }

    void addReaderStoresWhatWasTyped()
    {
        QFETCH(QString, name);
        QFETCH(QString, surname);
        open();
        // No page is brought forward here: the test works on the page the window opens with, which
        // has already drawn its identifier.
        const QString offered = Parts::edit(form, "Edit4")->text();
        QCOMPARE(offered, drawAfter(0));
        Parts::edit(form, "Edit2")->setText(name);
        Parts::edit(form, "Edit3")->setText(surname);
        Parts::maskEdit(form, "MaskEdit1")->setFocus();
        // Only digits are typed; the mask supplies the rest, so 0671234567 is stored as "8 (067)
        // 123-45-67" and 20240105 becomes the date 2024-01-05.
        typeText(Parts::maskEdit(form, "MaskEdit1"), "0671234567");
        Parts::maskEdit(form, "MaskEdit2")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit2"), "20240105");
        ModalBoxes boxes;
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList());
        // rows() gives one string per row with the columns joined by "|", so the expected row is
        // built the same way, in the order of the SELECT below.
        const QString row = QStringList{offered, name, surname, "8 (067) 123-45-67", "2024-01-05"}.join('|');
        QCOMPARE(library->rows("SELECT klient, name, sename, phone, reg FROM user WHERE klient = ?", {offered}),
                 QStringList{row});
        QCOMPARE(stored(), 1); // the state that gave identifier 0
        // After a successful add the page must offer the next identifier straight away, drawn from
        // the state it has just stored.
        QCOMPARE(Parts::edit(form, "Edit4")->text(), drawAfter(1));
    }

    // The first twenty draws after stored 0 are taken: the page walks on to the next
    // free one, asking the table point by point and then reading it whole.
    void offerSkipsIdentifiersTheTableHolds()
    {
        IdGenerator generator;
        for (int i = 0; i < 20; ++i)
            library->addReader(QString::number(generator.draw()), "Зайнятий", "Ідентифікатор");
        // The copy carries the state reached after twenty draws, so its next draw is the
        // twenty-first of the sequence, the first that the loop did not store.
        IdGenerator expected = generator;
        open();
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString::number(expected.draw()));
    }

    void addBookStoresWhatWasTyped()
    {
        open();
        show(Parts::page(form, "TabSheet4"));
        const QString offered = Parts::edit(form, "Edit9")->text();
        retype(Parts::edit(form, "Edit6"), "Зів'яле листя");
        retype(Parts::edit(form, "Edit7"), "Франко");
        // The fields do not follow the column order: Edit8 is the last column of the expected row,
        // vudavnuk, and the year before it comes from the masked field.
        retype(Parts::edit(form, "Edit8"), "Ґрунт");
        Parts::maskEdit(form, "MaskEdit3")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit3"), "1896");
        ModalBoxes boxes;
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(library->rows("SELECT kniga, name, avtor, year, vudavnuk FROM books WHERE kniga = ?", {offered}),
                 QStringList{offered + "|Зів'яле листя|Франко|1896|Ґрунт"});
    }

    // The unique index on the server refuses the second desk's insert; the page says so,
    // offers a free identifier and keeps what was typed.
    void identifierTakenByAnotherDeskOffersAFreshOne_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::newRow("reader") << true;
        QTest::newRow("book") << false;
    }

    // One body serves both add pages; the flag picks the page, its fields and button, and the
    // table and column to look in.
    void identifierTakenByAnotherDeskOffersAFreshOne()
    {
        QFETCH(bool, reader);
        open();
        show(reader ? Parts::page(form, "TabSheet2") : Parts::page(form, "TabSheet4"));
        QLineEdit *identifier = reader ? Parts::edit(form, "Edit4") : Parts::edit(form, "Edit9");
        QLineEdit *typed = reader ? Parts::edit(form, "Edit2") : Parts::edit(form, "Edit6");
        QPushButton *add = reader ? Parts::button(form, "Button3") : Parts::button(form, "Button6");
        const QString table = reader ? "user" : "books";
        const QString column = reader ? "klient" : "kniga";
        // Noted while the identifier is still free. The other desk's row must come after this, or
        // the page would have skipped the identifier when it drew one.
        const QString taken = identifier->text();

        // The other desk stores the identifier, and its state, first.
        if (reader)
            library->addReader(taken, "Інша", "Стійка");
        else
            library->addBook(taken, "Інша", "Стійка");
        // State 1 is what storing identifier 0 leaves behind, so the server looks just as it would
        // after a real add from another desk.
        library->exec("UPDATE vars SET sid = 1");
        retype(typed, "Набране Ім'я");

        ModalBoxes boxes;
        // The answer is queued before the click, because a modal box holds up the click until
        // something closes it.
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        const QString fresh = identifier->text();
        QVERIFY(fresh != taken && !fresh.isEmpty());
        QCOMPARE(boxes.last().text, QString("Ідентифікатор %1 щойно зайняв запис, доданий з іншого робочого місця. "
                                            "Запропоновано новий ідентифікатор %2: натисніть «Додати» ще раз.")
                                        .arg(taken, fresh));
        QCOMPARE(typed->text(), QString("Набране Ім'я"));
        // Table and column names cannot be bound as parameters, so they are put into the text and
        // only the identifier is bound. One row means that the other desk's record is still the
        // sole holder.
        QCOMPARE(library->scalar(QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {taken}).toInt(), 1);

        // The second click does what the message advises. The box count stays at 1, so this add
        // went through without a message, and the typed name is stored under the fresh identifier.
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->scalar(QString("SELECT name FROM %1 WHERE %2 = ?").arg(table, column), {fresh}).toString(),
                 QString("Набране Ім'я"));
    }

    void issueThenSearchAndReturnALoan()
    {
        open();
        show(Parts::page(form, "TabSheet6"));
        typeText(Parts::edit(form, "Edit11"), "петр");
        typeText(Parts::edit(form, "Edit12"), "кобз");
        // Each search must leave a single row, since the loan is made from the current rows of the
        // two lists.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        QCOMPARE(Parts::query(form, "Query3")->fetchedRowCount(), 1);
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240301");
        ModalBoxes boxes;
        // Issuing asks nothing, as the empty list of texts after the click shows, so this Yes
        // stays queued until the return further down asks for confirmation.
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(library->rows("SELECT bookid, userid, vudana FROM inuse"), QStringList{"7|101|2024-03-01"});
        // A second loan gives the search something to leave out and shows that the return removes
        // one loan and not the whole table.
        library->addLoan("8", "102");

        show(Parts::page(form, "TabSheet5"));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        QCOMPARE(Parts::grid(form, "DBGrid4")->model()->headerData(2, Qt::Horizontal).toString(), QString("Ідентифікатор Книги"));
        // The loan is found by its book's author: Шевченко wrote book 7, so the loan of book 8
        // drops out.
        typeText(Parts::edit(form, "Edit10"), "шевч");
        QCOMPARE(shownSorted(Parts::query(form, "Query1"), "Назва"), QStringList{"Кобзар"});
        // The header above has a capital К and this label a small one; the lookup by label ignores
        // case. The current row must be book 7, as the button acts on it.
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор книги"), QString("7"));
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse"), QStringList{"8|102"});
    }

    // Both deletes go in one transaction on the server: all or nothing.
    void deletingAReaderTakesItsLoansOrNothing_data()
    {
        QTest::addColumn<bool>("refuseLoanDelete");
        QTest::newRow("both_deleted") << false;
        QTest::newRow("refused_loan_delete_keeps_the_reader") << true;
    }

    void deletingAReaderTakesItsLoansOrNothing()
    {
        QFETCH(bool, refuseLoanDelete);
        library->addLoan("7", "101");
        library->addLoan("8", "101");
        // Another reader's loan of the same book 7: deleting by book instead of by reader would
        // take this one as well.
        library->addLoan("7", "102");
        if (refuseLoanDelete)
            library->refuseWrites("inuse", "DELETE", "видалення заборонено");
        open();
        show(Parts::page(form, "TabSheet1"));
        typeText(Parts::edit(form, "Edit1"), "Петренко");
        ModalBoxes boxes;
        // Yes confirms the deletion and Ok closes the error message. When nothing is refused, the
        // Ok is left over and the count stays at 1.
        boxes.answer({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        if (refuseLoanDelete) {
            QCOMPARE(boxes.count(), 2);
            QVERIFY2(boxes.last().text.contains("видалення заборонено"), qPrintable(boxes.last().text));
            // The reader and all three loans are still there, so neither statement had a lasting
            // effect, whichever ran first.
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '101'").toInt(), 1);
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 3);
        } else {
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient = '101'").toInt(), 0);
            QCOMPARE(library->rows("SELECT bookid, userid FROM inuse"), QStringList{"7|102"});
        }
    }

    void deletingABookTakesItsLoans()
    {
        library->addLoan("7", "101");
        // The same reader also holds book 8, so a deletion that went by reader would remove this
        // loan too.
        library->addLoan("8", "101");
        open();
        show(Parts::page(form, "TabSheet3"));
        typeText(Parts::edit(form, "Edit5"), "Кобзар");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button5"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM books WHERE kniga = '7'").toInt(), 0);
        QCOMPARE(library->rows("SELECT bookid FROM inuse"), QStringList{"8"});
    }

    // Nine readers from init() and 300 more make 309. The test holds for batch sizes from 155 to
    // 308: the first batch must not finish the list, and the second must.
    void longListArrivesInBatches()
    {
        library->exec("INSERT INTO user (klient, name, sename) SELECT 1000 + seq, 'Читач', CONCAT('Номер ', seq) "
                      "FROM seq_1_to_300");
        open();
        show(Parts::page(form, "TabSheet1"));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), int(DbQuery::FetchBatch));
        QVERIFY(Parts::query(form, "Query1")->canFetchMore());
        Parts::query(form, "Query1")->fetchMore();
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 309);
        QVERIFY(!Parts::query(form, "Query1")->canFetchMore());
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ServerPagesTest)
#include "tst_serverpages.moc"
