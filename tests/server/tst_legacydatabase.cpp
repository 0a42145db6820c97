// A database made by an earlier program: text in the cp1251 character set, identifiers in
// integer or text columns, no unique indexes or no indexes at all. The window reads and
// writes it with Cyrillic intact and never changes its structure.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Integer identifiers; keys, but no other index.
const QStringList IntegerIdentifiers = {
    "CREATE TABLE user (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, klient INT, name VARCHAR(40), sename VARCHAR(40), "
    "phone VARCHAR(20), reg VARCHAR(10)) ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE books (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, kniga INT, name VARCHAR(80), avtor VARCHAR(60), "
    "year VARCHAR(4), vudavnuk VARCHAR(60)) ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE inuse (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, bookid INT, userid INT, vudana VARCHAR(10)) "
    "ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE vars (id INT, sid INT) ENGINE=InnoDB CHARACTER SET cp1251",
};

// Text identifiers and no index at all, not even a key: the inserts' NULL stays NULL.
const QStringList TextIdentifiersNoIndexes = {
    "CREATE TABLE user (id INT, klient VARCHAR(10), name VARCHAR(40), sename VARCHAR(40), phone VARCHAR(20), "
    "reg VARCHAR(10)) ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE books (id INT, kniga VARCHAR(10), name VARCHAR(80), avtor VARCHAR(60), year VARCHAR(4), "
    "vudavnuk VARCHAR(60)) ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE inuse (id INT, bookid VARCHAR(10), userid VARCHAR(10), vudana VARCHAR(10)) ENGINE=InnoDB CHARACTER SET cp1251",
    "CREATE TABLE vars (id INT, sid INT) ENGINE=InnoDB CHARACTER SET cp1251",
};

// Rows as the earlier program left them: its own cp1251 bytes, not converted by us.
const QStringList EarlierRows = {
    "INSERT INTO user (klient, name, sename, phone, reg) VALUES "
    "('101', _cp1251 X'B2E2E0ED', _cp1251 X'CFE5F2F0E5EDEAEE', '8 (067) 123-45-67', '2024-01-05')", // Іван Петренко
    "INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES "
    "('7', _cp1251 X'CAEEE1E7E0F0', _cp1251 X'D8E5E2F7E5EDEAEE', '1840', 'Osnovy')", // Кобзар, Шевченко
    "INSERT INTO vars (id, sid) VALUES (1, 1)",
};

} // namespace

// Every test here runs once per table shape supplied by addShapes. makeDatabase builds that shape,
// adds the earlier rows and opens the window. The test then drives the window's pages and checks
// results both on screen and by direct SQL. cleanup compares the table definitions with those
// recorded before the window opened, so each test also proves that the structure stayed as it was.
class LegacyDatabaseTest : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase and shared by all tests, while library and form are made anew for
    // each data row.
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;
    std::unique_ptr<TForm1> form;
    // Empty until makeDatabase has recorded the definitions; cleanup skips its comparison while it
    // is empty.
    QStringList structure; // as the earlier program made it

    // The column's name and type must match the QFETCH in makeDatabase, which looks the value up
    // by both.
    static void addShapes()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("integer_identifiers") << IntegerIdentifiers;
        QTest::newRow("text_identifiers_no_indexes") << TextIdentifiersNoIndexes;
    }

    // Call it first in a test, and only in one that has a _data function, because QFETCH reads the
    // current data row.
    void makeDatabase()
    {
        QFETCH(QStringList, tables);
        try {
            library = std::make_unique<ServerLibrary>(server, ServerLibrary::Schema::Empty);
            for (const QString &sql : tables + EarlierRows)
                library->exec(sql);
            // Recorded before the window opens, so a change the window makes while opening would
            // show up in cleanup too.
            structure = library->tableDefinitions();
            form = library->openWindow();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Guards the premise of the tests: if the tables had come out in another character set,
        // the byte checks below would mean nothing.
        QVERIFY(structure.join('\n').contains("CHARSET=cp1251"));
    }

    void show(QWidget *page) { Parts::pageControl(form)->setCurrentWidget(page); }

    // Query1 serves several pages, so the labels that can be asked for depend on the page shown
    // last.
    QStringList shown(const QString &label) const { return shownValues(Parts::query(form, "Query1"), label); }

    void addReaderThroughThePage(const QString &name, const QString &surname)
    {
        // Going through another page first guarantees a real page change, since QTabWidget signals
        // nothing when the page asked for is already current.
        show(Parts::page(form, "TabSheet1"));
        show(Parts::page(form, "TabSheet2"));
        retype(Parts::edit(form, "Edit2"), name);
        retype(Parts::edit(form, "Edit3"), surname);
        Parts::maskEdit(form, "MaskEdit1")->setFocus();
        // Only digits are typed and the mask supplies the rest: 0501112233 is stored as 8 (050)
        // 111-22-33.
        typeText(Parts::maskEdit(form, "MaskEdit1"), "0501112233");
        Parts::maskEdit(form, "MaskEdit2")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit2"), "20240315");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
    }

    // Qt Test runs this after every data row, including failed ones. The window is released before
    // the library that opened it.
    void cleanup()
    {
        if (library && !structure.isEmpty())
            QCOMPARE(library->tableDefinitions(), structure);
        structure.clear();
        form.reset();
        library.reset();
    }

    void earlierRowsReadIntact_data() { addShapes(); }
    void earlierRowsReadIntact()
    {
        makeDatabase();
        // No id is given, so it is numbered in the integer shape and stays NULL in the text shape.
        // The quoted '7' and '101' suit both column types.
        library->exec("INSERT INTO inuse (bookid, userid, vudana) VALUES ('7', '101', '2024-02-01')");
        show(Parts::page(form, "TabSheet1"));
        QCOMPARE(shown("Імя"), QStringList{"Іван"});
        QCOMPARE(shown("Прізвище"), QStringList{"Петренко"});
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("101"));
        show(Parts::page(form, "TabSheet3"));
        QCOMPARE(shown("Назва"), QStringList{"Кобзар"});
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Автор"), QString("Шевченко"));
        show(Parts::page(form, "TabSheet5"));
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор книги"), QString("7"));
        // inuse holds only identifiers, so a surname here means that userid was matched to klient,
        // whether the columns are integers or text.
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Прізвище"), QString("Петренко"));
    }

    void addedRowsAreStoredInCp1251AndFoundInLowerCase_data() { addShapes(); }
    void addedRowsAreStoredInCp1251AndFoundInLowerCase()
    {
        makeDatabase();
        ModalBoxes boxes;
        // Read before the button is pressed, because the row is looked up by this number
        // afterwards.
        const QString reader = Parts::edit(form, "Edit4")->text();
        addReaderThroughThePage("Ґалина", "Їжаченко");
        QCOMPARE(boxes.texts(), QStringList());
        // HEX shows the stored bytes: Ґ must be the single byte A5 and Ї the single byte AF, where
        // UTF-8 would take two each. The plain name column checks the conversion back to text.
        QCOMPARE(library->rows("SELECT HEX(name), HEX(sename), name, phone FROM user WHERE klient = ?", {reader}),
                 QStringList{"A5E0EBE8EDE0|AFE6E0F7E5EDEAEE|Ґалина|8 (050) 111-22-33"});

        show(Parts::page(form, "TabSheet4"));
        const QString book = Parts::edit(form, "Edit9")->text();
        retype(Parts::edit(form, "Edit6"), "Енеїда");
        retype(Parts::edit(form, "Edit7"), "Котляревський");
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(library->rows("SELECT HEX(name), HEX(avtor) FROM books WHERE kniga = ?", {book}),
                 QStringList{"C5EDE5BFE4E0|CAEEF2EBFFF0E5E2F1FCEAE8E9"});

        show(Parts::page(form, "TabSheet1"));
        // The stored surname begins with a capital Ї (AF) and the search with a small ї (BF), so a
        // match needs case folding for these letters too.
        typeText(Parts::edit(form, "Edit1"), "їжач");
        QCOMPARE(shown("Прізвище"), QStringList{"Їжаченко"});
        // This text matches the first name Іван, although the column checked is the surname.
        retype(Parts::edit(form, "Edit1"), "іван");
        QCOMPARE(shown("Прізвище"), QStringList{"Петренко"});
        show(Parts::page(form, "TabSheet3"));
        typeText(Parts::edit(form, "Edit5"), "енеї");
        QCOMPARE(shown("Назва"), QStringList{"Енеїда"});
        QCOMPARE(boxes.texts(), QStringList());
    }

    void loanIsIssuedReturnedAndDeletedWithItsReader_data() { addShapes(); }
    void loanIsIssuedReturnedAndDeletedWithItsReader()
    {
        makeDatabase();
        ModalBoxes boxes;
        // Queued before any click, as a modal box would otherwise hold up the test. The two
        // answers serve the whole test, which ends by counting two boxes.
        boxes.answer({QMessageBox::Yes, QMessageBox::Yes});
        show(Parts::page(form, "TabSheet6"));
        // The fragments pick out Петренко and Кобзар, whose identifiers 101 and 7 must end up in
        // the loan row.
        typeText(Parts::edit(form, "Edit11"), "петр");
        typeText(Parts::edit(form, "Edit12"), "кобз");
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240301");
        QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
        QCOMPARE(library->rows("SELECT bookid, userid, vudana FROM inuse"), QStringList{"7|101|2024-03-01"});

        show(Parts::page(form, "TabSheet5"));
        // Matches the author of the lent book, while the column checked next is the reader's first
        // name.
        typeText(Parts::edit(form, "Edit10"), "шевч");
        QCOMPARE(shown("Імя"), QStringList{"Іван"});
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 0);

        // Gives the reader an outstanding loan again, so that deleting the reader has something to
        // take along.
        library->exec("INSERT INTO inuse (bookid, userid, vudana) VALUES ('7', '101', '2024-03-02')");
        show(Parts::page(form, "TabSheet1"));
        QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(boxes.last().title, QString("Попередження"));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 0);
        // Neither shape has foreign keys, so the loan disappears only if the window deletes it
        // itself.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 0);
    }

    // The server refuses what cp1251 cannot hold; the window says so and carries on.
    void textTheCharacterSetCannotHoldIsRefused_data() { addShapes(); }
    void textTheCharacterSetCannotHoldIsRefused()
    {
        makeDatabase();
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        show(Parts::page(form, "TabSheet2"));
        // The Cyrillic part fits cp1251 and the emoji does not, so one character is enough to have
        // the whole row refused.
        Parts::edit(form, "Edit2")->setText("Ірина 📚");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith("Incorrect string value"), qPrintable(boxes.last().text));
        // The one remaining reader is the row from EarlierRows; nothing of the refused one was
        // stored.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 1);
        QCOMPARE(Parts::edit(form, "Edit2")->text(), QString("Ірина 📚"));
        QVERIFY(form->isVisible());
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LegacyDatabaseTest)
#include "tst_legacydatabase.moc"
