// A librarian's own account on the server, made by biblioteka-setup account: the window
// does every page's work logged in as it, the server refuses it everything else, and the
// setup program lists, changes and removes it, and refuses to build a library under it.

#include "accounts.h"
#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "datasource/unfinishedlibrary.h"
#include "dialogsteps.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "setuprun.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/recorddialog.h"
#include "windowparts.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {


// Typed in Cyrillic on purpose or not, the password reaches the setup program as UTF-8 bytes and
// the window as a QString, so both ways of carrying it must agree for the account to log in.
const QString AccountPassword = QStringLiteral("Бібліотекар-1");

// One value for each row of deskWorksUnderTheAccount; doAction() has a case for each of them.
enum class DeskAction { AddReader, AddBook, Issue, Return, DeleteReader, DeleteBook, EditReader, SearchReaders, SearchBooks };

} // namespace

// The declaration has to stand outside the unnamed namespace; addColumn() and QFETCH need it to
// carry the enum through the data table.
Q_DECLARE_METATYPE(DeskAction)
Q_DECLARE_METATYPE(Accounts::Work)

class AccountsTest : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase() and shared by the tests, while library and account are made anew
    // in init() for every row.
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;
    // Filled only by openAsAccount(), so it stays null in tests that need no window. It works on
    // the library's database, so cleanup() closes it before that database goes.
    std::unique_ptr<TForm1> form;
    // The account under test, under a fresh random name for every row. Other accounts a test makes
    // must begin with this name, as cleanup() finds them by that prefix.
    QString account;
    // Databases a test made beside the library's own; cleanup() drops them even when the test
    // failed halfway.
    QStringList extraDatabases;


    // With --password-stdin the setup program takes the server password from the first line of its
    // input. Commands that set an account's password get the new one as a second line after this.
    QByteArray rootLine() const { return server.password().toUtf8() + '\n'; }

    // Counts the name on every host, so an account that exists both at '%' and at localhost would
    // give 2.
    int accountsNamed(const QString &name)
    {
        return library->scalar("SELECT COUNT(*) FROM mysql.user WHERE User = ?", {name}).toInt();
    }

    // A connection of the test's own, logged in as user; the server's refusal when it fails.
    QString connectAs(const QString &name, const QString &user, const QString &password, bool overTcp = false)
    {
        // The connection stays registered under its name even when open() fails, so
        // dropConnection() is due after a refusal as well.
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        if (overTcp) {
            db.setHostName("127.0.0.1");
            db.setPort(server.port());
        } else {
            db.setConnectOptions("UNIX_SOCKET=" + server.socket());
        }
        db.setDatabaseName(library->databaseName());
        // An empty result means the login worked, so callers check isEmpty() for success and
        // !isEmpty() for a refusal.
        return db.open(user, password) ? QString() : db.lastError().text();
    }

    // No QSqlQuery on the connection may be alive when this runs, or Qt warns that the connection
    // is still in use. That is why tests keep their queries in an inner block. The false keeps
    // database() from opening the connection again.
    static void dropConnection(const QString &name)
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    void openAsAccount()
    {
        // Replaces any earlier window. The waits below matter because typing and focus go to the
        // active window only.
        form = std::make_unique<TForm1>(TestLibrary::loginAs(account, AccountPassword));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    void show(const char *page) { Parts::pageControl(form)->setCurrentWidget(Parts::page(form, page)); }

    DataSourceConfig libraryTarget() const { return server.dataSource(library->databaseName()); }


    // What the action left in the tables, as the check of its row reads them.
    QStringList doAction(DeskAction action, ModalBoxes &boxes)
    {
        // Every case drives the window as a user would, then reads the tables over the library's
        // own connection, not the account's. The library holds readers 101 Петренко and 102
        // Іваненко, books 7 Кобзар and 8 Енеїда, and one loan of book 8 to reader 102.
        switch (action) {
        case DeskAction::AddReader: {
            // Read before the click, so that the row is looked up by the identifier the press
            // used, whatever the page puts in the field afterwards. No show() comes first: this
            // case works on the page a new window opens with.
            const QString offered = Parts::edit(form, "Edit4")->text();
            retype(Parts::edit(form, "Edit2"), "Ганна");
            retype(Parts::edit(form, "Edit3"), "Ґудзь");
            QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
            return library->rows("SELECT name, sename FROM user WHERE klient = ?", {offered});
        }
        case DeskAction::AddBook: {
            show("TabSheet4");
            const QString offered = Parts::edit(form, "Edit9")->text();
            retype(Parts::edit(form, "Edit6"), "Зів'яле листя");
            retype(Parts::edit(form, "Edit7"), "Франко");
            QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
            return library->rows("SELECT name, avtor FROM books WHERE kniga = ?", {offered});
        }
        // Each part typed matches one record, "петр" reader 101 and "кобз" book 7. The digits
        // 20240301 go through the date mask and are stored as 2024-03-01, giving the row
        // 7|101|2024-03-01. Asking for book 7 alone leaves out the loan of book 8 that was there
        // before.
        case DeskAction::Issue:
            show("TabSheet6");
            typeText(Parts::edit(form, "Edit11"), "петр");
            typeText(Parts::edit(form, "Edit12"), "кобз");
            Parts::maskEdit(form, "MaskEdit4")->setFocus();
            typeText(Parts::maskEdit(form, "MaskEdit4"), "20240301");
            // The answer is set before the click, because the click does not return until the
            // modal box it raises has closed.
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
            return library->rows("SELECT bookid, userid, vudana FROM inuse WHERE bookid = '7'");
        case DeskAction::Return:
            show("TabSheet5");
            typeText(Parts::edit(form, "Edit10"), "котл");
            Parts::settleLists(form);
            // Guards against pressing the button on a list that is empty or not narrowed yet. The
            // message goes back as if it were a stored row, so the caller's comparison fails and
            // prints it; QVERIFY cannot be used in a function that returns a value.
            if (Parts::query(form, "Query1")->fetchedRowCount() != 1)
                return {"the loan list does not show the one loan"};
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
            return library->rows("SELECT bookid, userid FROM inuse");
        // Readers left and loans left are joined into one list. Deleting 102 must leave just
        // "101"; had its loan stayed behind, the list would hold "102" too.
        case DeskAction::DeleteReader:
            show("TabSheet1");
            typeText(Parts::edit(form, "Edit1"), "Іваненко");
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
            return library->rows("SELECT klient FROM user ORDER BY klient") + library->rows("SELECT userid FROM inuse");
        // The same check from the book's side: without book 8 and its loan only "7" remains, and a
        // loan left behind would add an "8".
        case DeskAction::DeleteBook:
            show("TabSheet3");
            typeText(Parts::edit(form, "Edit5"), "Енеїда");
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button5"), Qt::LeftButton);
            return library->rows("SELECT kniga FROM books ORDER BY kniga") + library->rows("SELECT bookid FROM inuse");
        case DeskAction::EditReader: {
            show("TabSheet1");
            typeText(Parts::edit(form, "Edit1"), "Петренко");
            boxes.handleDialog([](QWidget *) {}); // the dialog is driven below
            // Set up before the action is triggered, since trigger() is held in the dialog's own
            // event loop until the dialog closes.
            onDialog([](RecordDialog *dialog) {
                auto *surname = dialog->findChild<QLineEdit *>("SurnameEdit");
                if (!surname)
                    return;
                // A line edit that gets its focus by Tab selects its whole text, as it would for a
                // user moving through the fields.
                surname->setFocus(Qt::TabFocusReason);
                retype(surname, "Петренко-Їжак");
                QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
            });
            Parts::grid(form, "DBGrid1")->findChild<QAction *>("EditReaderAction")->trigger();
            return library->rows("SELECT sename FROM user WHERE klient = '101'");
        }
        // A search stores nothing, so what comes back is the identifier in the query's current
        // row: "петр" has to find reader 101.
        case DeskAction::SearchReaders:
            show("TabSheet1");
            typeText(Parts::edit(form, "Edit1"), "петр");
            return {Parts::query(form, "Query1")->fieldText("Ідентифікатор")};
        case DeskAction::SearchBooks:
            show("TabSheet3");
            typeText(Parts::edit(form, "Edit5"), "шевч");
            return {Parts::query(form, "Query1")->fieldText("Ідентифікатор")};
        }
        // Reached by no listed action; the switch has no default, so a compiler can still warn of
        // a new value left without a case.
        return {};
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
    }

    void init()
    {
        // An exception must not leave a test slot, so a library that cannot be built becomes an
        // ordinary failure with its message.
        try {
            library = std::make_unique<ServerLibrary>(server);
            library->addReader("101", "Іван", "Петренко");
            library->addReader("102", "Олена", "Іваненко");
            library->addBook("7", "Кобзар", "Шевченко");
            library->addBook("8", "Енеїда", "Котляревський");
            // The only loan at the start. The return and both delete rows depend on it, and the
            // issue row depends on book 7 being free.
            library->addLoan("8", "102");
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Fifteen characters: "bibl-" and ten hexadecimal digits. None of them is % or _, so the
        // LIKE in cleanup() takes the name literally, and the name needs no escaping inside
        // quotes.
        account = "bibl-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        const Outcome made = runSetup({"account", "add", account, "--password-stdin"},
                                      rootLine() + AccountPassword.toUtf8() + '\n');
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        // No --from was given, so the account must come out at the host '%', which lets it log in
        // from anywhere.
        QVERIFY2(made.out.contains("'" + account + "'@'%'"), qPrintable(made.out));
    }

    // Runs after a failed test too. The window goes first, then accounts and databases while the
    // library's connection can still drop them, and the library last.
    void cleanup()
    {
        form.reset();
        // Null when init() could not build the library; there is then no connection to clean up
        // with.
        if (library) {
            // The account, and those a test made beside it under names that begin with its.
            for (const QString &made : library->rows("SELECT User, Host FROM mysql.user WHERE User LIKE CONCAT(?, '%')",
                                                     {account}))
                library->exec(QString("DROP USER '%1'@'%2'").arg(made.section('|', 0, 0), made.section('|', 1)));
            for (const QString &database : std::as_const(extraDatabases))
                library->exec(QString("DROP DATABASE IF EXISTS `%1`").arg(database));
        }
        extraDatabases.clear();
        library.reset();
    }

    // Every page's work, through the window, logged in as the account: no error box, and
    // the tables hold what the action stores.
    void deskWorksUnderTheAccount_data()
    {
        // Expected rows are written as rows() gives them, the columns joined by '|'. The return
        // row expects an empty list, as the only loan is gone.
        QTest::addColumn<DeskAction>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("add_reader") << DeskAction::AddReader << QStringList{"Ганна|Ґудзь"};
        QTest::newRow("add_book") << DeskAction::AddBook << QStringList{"Зів'яле листя|Франко"};
        QTest::newRow("issue") << DeskAction::Issue << QStringList{"7|101|2024-03-01"};
        QTest::newRow("return") << DeskAction::Return << QStringList{};
        QTest::newRow("delete_reader_and_its_loans") << DeskAction::DeleteReader << QStringList{"101"};
        QTest::newRow("delete_book_and_its_loans") << DeskAction::DeleteBook << QStringList{"7"};
        QTest::newRow("edit_reader") << DeskAction::EditReader << QStringList{"Петренко-Їжак"};
        QTest::newRow("search_readers") << DeskAction::SearchReaders << QStringList{"101"};
        QTest::newRow("search_books") << DeskAction::SearchBooks << QStringList{"7"};
    }

    void deskWorksUnderTheAccount()
    {
        QFETCH(DeskAction, action);
        QFETCH(QStringList, expected);
        openAsAccount();
        // The desk reads the server's search index, which only the triggers write.
        QVERIFY(Parts::database(form)->hasGramIndex());
        // In place before the action starts, because it has to meet the boxes that the action's
        // clicks raise.
        ModalBoxes boxes;
        QStringList stored = doAction(action, boxes);
        // Both sides are sorted, so the order in which the server returns rows does not matter.
        stored.sort();
        expected.sort();
        // Confirmations are expected here, so only boxes holding the server's word "denied" count.
        // Comparing their text with an empty string, instead of counting them, makes a failure
        // print what the box said.
        QCOMPARE(boxes.texts().filter("denied").join('\n'), QString());
        QCOMPARE(stored.join(" ; "), expected.join(" ; "));
    }

    // The server itself refuses the account everything the desk does not do.
    void serverRefusesEverythingElse_data()
    {
        // The rows name objects that exist where they can, such as the trigger and the tables, so
        // that a statement that got through would really do its work.
        QTest::addColumn<QString>("sql"); // %1: the library's database, %2: another one
        QTest::newRow("drop_table") << "DROP TABLE books";
        QTest::newRow("create_table") << "CREATE TABLE extra (i INT)";
        QTest::newRow("alter_table") << "ALTER TABLE user ADD COLUMN extra INT";
        QTest::newRow("drop_trigger") << "DROP TRIGGER loan_grams_insert";
        QTest::newRow("create_user") << "CREATE USER 'intruder'@'%'";
        QTest::newRow("grant_on") << "GRANT SELECT ON `%1`.* TO 'intruder'@'%'";
        QTest::newRow("read_mysql_user") << "SELECT User FROM mysql.user";
        QTest::newRow("read_another_database") << "SELECT * FROM `%2`.t";
        // Writing a file on the server takes the FILE right, which is global and cannot come with
        // a grant on one database.
        QTest::newRow("write_a_file") << "SELECT * FROM books INTO OUTFILE '/tmp/bibl-account-outfile'";
        QTest::newRow("grants_of_root") << "SHOW GRANTS FOR root@localhost";
        QTest::newRow("drop_database") << "DROP DATABASE `%1`";
    }

    void serverRefusesEverythingElse()
    {
        QFETCH(QString, sql);
        // Its name differs from the library's only where that has "_", which a grant's
        // database pattern would take for any character.
        QString other = library->databaseName();
        // The second character is the "_" spoken of above. With a library named a_b this makes
        // axb, which an unescaped grant on a_b would cover as well.
        other[1] = QLatin1Char('x');
        // Noted before the database is made, so cleanup() knows of it if a later step fails; IF
        // EXISTS there covers one that was never created.
        extraDatabases << other;
        library->exec(QString("CREATE DATABASE `%1`").arg(other));
        library->exec(QString("CREATE TABLE `%1`.t (i INT)").arg(other));
        library->exec(QString("INSERT INTO `%1`.t VALUES (1)").arg(other));

        const QString refused = connectAs("account-probe", account, AccountPassword);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        {
            QSqlQuery query(QSqlDatabase::database("account-probe", false));
            // replace() leaves rows without a marker as they are, where arg() would warn of a
            // missing argument.
            const bool ran = query.exec(QString(sql).replace("%1", library->databaseName()).replace("%2", other));
            QVERIFY2(!ran, qPrintable("the server let the account run: " + sql));
            // A statement can also fail for a bad name or bad syntax. The code tells such a
            // failure from a refusal, so a mistyped row cannot pass.
            const int code = query.lastError().nativeErrorCode().toInt();
            // Access denied, in each of the forms the server gives it.
            QVERIFY2(QList<int>({1044, 1045, 1142, 1143, 1227, 1370, 1410}).contains(code),
                     qPrintable(query.lastError().text()));
        }
        dropConnection("account-probe");
        // The refusals are checked against the tables too: both books from init() are still there
        // and no new user appeared.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM books").toInt(), 2);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM mysql.user WHERE User = 'intruder'").toInt(), 0);
    }

    // The desk stops its list reader's statement with KILL QUERY on the reader's own
    // connection: the account may, for its own connections only.
    void killsItsOwnQueriesOnly()
    {
        // Two logins of the same account stand for the desk and its list reader.
        QVERIFY(connectAs("account-desk", account, AccountPassword).isEmpty());
        QVERIFY(connectAs("account-reader", account, AccountPassword).isEmpty());
        {
            QSqlQuery reader(QSqlDatabase::database("account-reader", false));
            QVERIFY(reader.exec("SELECT CONNECTION_ID()") && reader.next());
            // The reader's own number for its connection, which the desk has to name in KILL
            // QUERY. The reader is idle by then; what counts is that the server accepts the
            // statement.
            const qlonglong readerId = reader.value(0).toLongLong();
            QSqlQuery desk(QSqlDatabase::database("account-desk", false));
            QVERIFY(desk.prepare("KILL QUERY ?"));
            desk.addBindValue(readerId);
            QVERIFY2(desk.exec(), qPrintable(desk.lastError().text()));
            // The prepared statement is used again: after exec() the next bound value fills the
            // first placeholder anew.
            desk.addBindValue(library->connectionId()); // root's
            QVERIFY(!desk.exec());
            QCOMPARE(desk.lastError().nativeErrorCode().toInt(), 1095); // not your thread
        }
        dropConnection("account-desk");
        dropConnection("account-reader");
    }

    // The marker an unfinished migration leaves is in the account's sight, so its desk
    // refuses such a library as root's does.
    void seesTheUnfinishedMigrationMarker()
    {
        // The marker's presence alone is what counts here, so one made-up column will do. The
        // table goes with the library's database in cleanup().
        library->exec(QString("CREATE TABLE %1 (i INT)").arg(QString::fromLatin1(UnfinishedLibrary::MarkerTable)));
        DbConnection desk("Database1", nullptr);
        try {
            // QFAIL on the next line is reached only if open() throws nothing; it returns from the
            // test and is not caught below.
            desk.open(TestLibrary::loginAs(account, AccountPassword));
            QFAIL("the desk opened an unfinished library");
        } catch (const DbError &error) {
            QVERIFY2(error.message().contains("неповна"), qPrintable(error.message()));
        }
    }

    void listShowsNamesAndHostsNeverHashes()
    {
        // The real hash is read over the library's connection, so the output can be searched for
        // that very text and not just for something that looks like one.
        const QString hash =
            library->scalar("SELECT authentication_string FROM mysql.user WHERE User = ?", {account}).toString();
        QVERIFY(!hash.isEmpty());
        const Outcome listed = runSetup({"account", "list", "--password-stdin"}, rootLine());
        QCOMPARE(listed.exitCode, 0);
        QVERIFY2(listed.out.split('\n').contains(account + "\t%"), qPrintable(listed.out));
        // The native password hash of MariaDB begins with '*', so the second check also catches
        // the hash of some other account.
        QVERIFY(!listed.out.contains(hash) && !listed.out.contains('*'));
        QVERIFY(!listed.out.contains("root"));
    }

    void passwordChangesAndRemoveTakesTheAccountAway()
    {
        const Outcome changed = runSetup({"account", "password", account, "--password-stdin"}, rootLine() + "Інший-2\n");
        QVERIFY2(changed.exitCode == 0, qPrintable(changed.err));
        // The new password working is not enough; the old one must have stopped working as well.
        QVERIFY(!connectAs("old-password", account, AccountPassword).isEmpty());
        dropConnection("old-password");
        QVERIFY(connectAs("new-password", account, "Інший-2").isEmpty());
        dropConnection("new-password");

        const Outcome removed = runSetup({"account", "remove", account, "--password-stdin"}, rootLine());
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
        QCOMPARE(accountsNamed(account), 0);
        // Asks for the server's own refusal, as a login can also fail for reasons that have
        // nothing to do with the account.
        QVERIFY(connectAs("removed", account, "Інший-2").contains("Access denied"));
        dropConnection("removed");
        QVERIFY(!runSetup({"account", "list", "--password-stdin"}, rootLine()).out.contains(account));
    }

    // Accounts that are not the library's are not the account command's to change.
    void leavesOtherAccountsAlone_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("remove_root") << QStringList{"remove", "root", "--from", "localhost"};
        QTest::newRow("password_of_root") << QStringList{"password", "root", "--from", "localhost"};
        // The account exists at '%' only. The same name at localhost is another account to the
        // server, so the command must refuse and leave the one at '%' alone. ACCOUNT is a
        // placeholder, because the data function runs before init() makes the name.
        QTest::newRow("remove_from_another_host") << QStringList{"remove", "ACCOUNT", "--from", "localhost"};
    }

    void leavesOtherAccountsAlone()
    {
        QFETCH(QStringList, args);
        args.replaceInStrings("ACCOUNT", account);
        // The second line is the new password for the row that tries to change one.
        const Outcome run = runSetup(QStringList{"account"} + args + QStringList{"--password-stdin"}, rootLine() + "Злам-1\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("не є обліковим записом бібліотеки"), qPrintable(run.err));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM mysql.user WHERE User = 'root' AND Host = 'localhost'").toInt(), 1);
        // Root still logs in with its old password, so the refused command did not change it
        // before it failed.
        QVERIFY(connectAs("still-root", "root", server.password()).isEmpty());
        dropConnection("still-root");
        QCOMPARE(accountsNamed(account), 1);
    }

    // A name or an address the statements cannot hold safely is refused before anything
    // is asked or made.
    void refusesNamesAndHostsItCannotQuote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        // The name goes between quotes in the statement, so a quote inside it would end the name
        // and let the rest run as SQL.
        QTest::newRow("quote_in_name") << "x'; DROP USER root; --" << "%" << "Ім'я облікового запису";
        QTest::newRow("space_in_name") << "Марта Коваль" << "%" << "Ім'я облікового запису";
        QTest::newRow("backslash_in_name") << "marta\\" << "%" << "Ім'я облікового запису";
        // One character over the limit of 80 that the message has to state.
        QTest::newRow("name_of_81") << QString(81, QLatin1Char('m')) << "%" << "80";
        QTest::newRow("quote_in_host") << "marta2" << "%' OR '1" << "--from";
        QTest::newRow("empty_host") << "marta2" << "" << "--from";
    }

    void refusesNamesAndHostsItCannotQuote()
    {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, message);
        // All accounts are counted, not those of one name, so an account made under a cut or
        // altered name would show as well.
        const int before = library->scalar("SELECT COUNT(*) FROM mysql.user").toInt();
        const Outcome run = runSetup({"account", "add", name, "--from", host, "--password-stdin"}, rootLine() + "Пароль-1\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM mysql.user").toInt(), before);
    }

    // An account for one range of addresses: the server turns it away from any other.
    void fromLimitsWhereItLogsInFrom()
    {
        // Begins with the account's name, so cleanup() finds it if the test stops before its own
        // DROP USER.
        const QString narrow = account + "-lan";
        const Outcome made = runSetup({"account", "add", narrow, "--from", "192.168.250.%", "--password-stdin"},
                                      rootLine() + "Мережа-1\n");
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QCOMPARE(library->rows("SELECT Host FROM mysql.user WHERE User = ?", {narrow}), QStringList{"192.168.250.%"});
        const QString refused = connectAs("narrow", narrow, "Мережа-1", true);
        dropConnection("narrow");
        // Dropped before the result is checked, since a failing QVERIFY2 returns at once.
        library->exec(QString("DROP USER '%1'@'192.168.250.%'").arg(narrow));
        QVERIFY2(refused.contains("Access denied"), qPrintable(refused));
    }

    // On the terminal the new password is asked twice; two that differ make nothing.
    void differentSecondPasswordIsRefused()
    {
        const QString second = account + "-2";
        int master = -1;
        int slave = -1;
        // The test keeps the master side and plays the user on it; the slave side becomes the
        // program's terminal.
        QVERIFY2(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "no pseudo-terminal");
        QProcess process;
        // Runs in the child between fork and exec. setsid() leaves the child without a controlling
        // terminal, and the ioctl then makes the slave that terminal. The standard streams are
        // still the pipes of QProcess, so the prompts can be reached only this way.
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
        });
        process.start(setupProgram(), {"account", "add", second});
        ::close(slave);
        QVERIFY(process.waitForStarted());
        // Ends the program's standard input, so the passwords can come from the terminal alone.
        process.closeWriteChannel();
        // Everything read from the terminal so far. It is never cleared, so each prompt waited for
        // must hold a text that the earlier ones do not.
        QByteArray screen;
        // Waits up to 30 seconds for the prompt, then types one line. It gives false when the
        // prompt never came or the line was not written whole. Answering only after the prompt
        // keeps each password with its own question.
        auto answer = [&](const QByteArray &prompt, const QString &typed) {
            QDeadlineTimer limit(30000);
            while (!screen.contains(prompt) && !limit.hasExpired()) {
                pollfd fd{master, POLLIN, 0};
                // Waits in steps of 100 ms, so the time limit is looked at even when the program
                // prints nothing.
                if (::poll(&fd, 1, 100) > 0) {
                    char buffer[512];
                    const ssize_t n = ::read(master, buffer, sizeof buffer);
                    // On Linux the read fails once no process holds the slave open, which here
                    // means the program has ended. The parent closed its own copy after the start
                    // for this to work.
                    if (n <= 0)
                        break;
                    screen.append(buffer, n);
                }
            }
            const QByteArray line = typed.toUtf8() + '\n';
            return screen.contains(prompt) && ::write(master, line.constData(), size_t(line.size())) == line.size();
        };
        QVERIFY2(answer("MariaDB", server.password()), screen.constData());
        QVERIFY2(answer(QString("Новий пароль").toUtf8(), "Перший-1"), screen.constData());
        QVERIFY2(answer(QString("Повторіть").toUtf8(), "Другий-2"), screen.constData());
        QVERIFY(process.waitForFinished(30000));
        ::close(master);
        QCOMPARE(process.exitCode(), 1);
        // The complaint comes on standard error, a pipe of QProcess, and not on the terminal where
        // the prompts appear.
        QVERIFY2(QString::fromUtf8(process.readAllStandardError()).contains("не збігаються"), screen.constData());
        QVERIFY(!screen.contains("Перший-1") && !screen.contains("Другий-2")); // no echo
        QCOMPARE(accountsNamed(second), 0);
    }

    // A librarian's desk names the account (user=): the setup program logs in as it, so the
    // building work is refused before it starts, naming the account and the right, while
    // import and export, which only read and write rows, work.
    void setupProgramWorksAsTheDesksAccount_data()
    {
        // READERS and NEW_READERS stand for paths in a folder that exists only once the test runs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("index") << QStringList{"index"} << false;
        QTest::newRow("export") << QStringList{"export", "readers", "READERS"} << true;
        QTest::newRow("import") << QStringList{"import", "readers", "NEW_READERS"} << true;
    }

    void setupProgramWorksAsTheDesksAccount()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, allowed);
        QTemporaryDir folder;
        const QString readers = folder.filePath("readers.csv");
        const QString newReaders = folder.filePath("new.csv");
        QFile csv(newReaders);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Identifier 555 is not among the readers of init(), so finding it later proves that the
        // import wrote it.
        csv.write("Ідентифікатор;Ім'я;Прізвище\n555;Марко;Вовчок\n");
        // Closing writes the buffered rows to disk before the other process reads the file.
        csv.close();
        // The longer word has to go first: it contains the shorter one, and the other order would
        // turn NEW_READERS into NEW_ followed by a path. Matching minds the case, so the plain
        // "readers" argument stays.
        args.replaceInStrings("NEW_READERS", newReaders).replaceInStrings("READERS", readers);
        // The configuration now names the account as the user, so the first line of input below is
        // the account's password and not root's.
        library->writeDataSource(ServerLibrary::Route::Socket, {{"user", account}});

        const Outcome run = runSetup(args + QStringList{"--password-stdin"}, AccountPassword.toUtf8() + '\n');
        if (allowed) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            // One check serves both allowed rows: export leaves the file, import leaves reader 555
            // in the table.
            QVERIFY(QFile::exists(readers) || library->rows("SELECT name FROM user WHERE klient = '555'") == QStringList{"Марко"});
            return;
        }
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(account) && run.err.contains(" CREATE "), qPrintable(run.err));
    }

    // init, index and migrate under the account are refused before they start, naming it
    // and the right it lacks; root passes the same check.
    void buildingTheLibraryNeedsRightsTheAccountLacks_data()
    {
        QTest::addColumn<Accounts::Work>("work");
        QTest::addColumn<QString>("right");
        // Creating and migrating a library ask for the same work, so one row covers both.
        QTest::newRow("init_and_migrate") << Accounts::Work::CreateLibrary << "CREATE";
        QTest::newRow("index") << Accounts::Work::AddIndex << "CREATE";
        QTest::newRow("account") << Accounts::Work::ManageAccounts << "CREATE USER";
    }

    void buildingTheLibraryNeedsRightsTheAccountLacks()
    {
        QFETCH(Accounts::Work, work);
        QFETCH(QString, right);
        try {
            // Calls the check itself, without the setup program, so nothing is built whichever way
            // it goes. It reports a missing right by throwing DbError.
            Accounts::refuseWithoutRights(libraryTarget(), account, AccountPassword.toUtf8(), work);
            QFAIL("the account passed the check");
        } catch (const DbError &error) {
            QVERIFY2(error.message().contains(account) && error.message().contains(" " + right + " "),
                     qPrintable(error.message()));
        }
        // The same work asked for as root has to pass, which shows that the check does not simply
        // refuse everybody.
        try {
            Accounts::refuseWithoutRights(libraryTarget(), "root", server.password().toUtf8(), work);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    // An account granted only the desk's rights plus CREATE still lacks DROP and TRIGGER,
    // which init needs to make the index's triggers and to take away a half-made library.
    void eachMissingRightIsNamed()
    {
        // A grant reads the database name as a pattern in which "_" matches any character, so the
        // name goes through databasePattern() first.
        library->exec(QString("GRANT CREATE ON `%1`.* TO '%2'@'%'").arg(Accounts::databasePattern(library->databaseName()), account));
        try {
            Accounts::refuseWithoutRights(libraryTarget(), account, AccountPassword.toUtf8(), Accounts::Work::CreateLibrary);
            QFAIL("the account passed the check");
        } catch (const DbError &error) {
            // With CREATE now granted, the message has to move on to a right that is still missing
            // and not repeat a fixed text.
            QVERIFY2(error.message().contains(" DROP "), qPrintable(error.message()));
        }
    }
};

// Makes the QApplication that the window needs and runs the private slots. The moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(AccountsTest)
#include "tst_accounts.moc"
