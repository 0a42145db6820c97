// The data-source layer: resolving "LibraryDB", the login check, and the query operations
// the pages rely on.

#include "connectedquery.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "librarysetup.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "model/querymodel.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// Runs the data-source layer against a real library file: finding the database behind "LibraryDB",
// logging in, opening and paging lists, executing statements and reporting failures. A new library
// with two readers is built for each test run and each data row, so tests can damage it freely.
// The tests work through two routes: the inherited connection and query are what is being tested,
// while the library's own access to the same file prepares data and checks what really got stored.
// Most tests therefore seed through the library, connect, act through the query, and compare.
// Seeding usually comes before the login, and the connection has to be closed before the library
// goes away.
class DbQueryTest : public QObject, public ConnectedQuery
{
    Q_OBJECT

private:
    // Owned here, created in init() and dropped in cleanup(). It also plays the second program
    // that holds the lock or writes in the concurrency tests.
    std::unique_ptr<TestLibrary> library;

    // With no arguments this logs in as root with the library's own password. The name hides
    // QObject::connect inside the class, so signal connections here must be written with the
    // QObject:: prefix.
    void connect(const QString &user = "root", const QString &password = TestLibrary::Password)
    {
        connectAs(TestLibrary::loginAs(user, password));
    }

    // Turns the outcome of opening into text that can be compared: the DbError's message on
    // failure, a null string on success. Other exceptions pass through.
    QString openFailure(const DbConnection::LoginPrompt &prompt)
    {
        // A connection local to the call, so login tests leave the inherited connection and query
        // untouched.
        DbConnection db("Database1", nullptr);
        try {
            db.open(prompt);
        } catch (const DbError &error) {
            return error.message();
        }
        return QString();
    }

    // Replaces the whole settings file, since opening with WriteOnly truncates it. It must run
    // before the connection is opened to have an effect. A failed QVERIFY in here marks the test
    // as failed but returns only from this helper, so the caller runs on.
    void writeDataSources(const QString &section)
    {
        const QString file = library->folder() + "/config/biblioteka/datasources.ini";
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(section.toUtf8());
    }

private slots:
    // Qt Test calls this before every test function and again for every data row. Later checks
    // count on exactly these two readers: 101 and 102.
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
    }

    void cleanup()
    {
        // The connection goes first, because the file it has open belongs to the library destroyed
        // on the next line. Qt Test runs cleanup() after a failed test too.
        closeConnection();
        library.reset();
    }

    void loginIsCheckedAgainstTheStoredHash_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right_password") << "root" << TestLibrary::Password << true;
        QTest::newRow("wrong_password") << "root" << "s3cret" << false;
        QTest::newRow("empty_password") << "root" << "" << false;
        QTest::newRow("unknown_user") << "admin" << TestLibrary::Password << false;
        // User names are compared exactly, unlike the column labels tested further down, which
        // ignore case.
        QTest::newRow("user_name_case_matters") << "ROOT" << TestLibrary::Password << false;
    }

    void loginIsCheckedAgainstTheStoredHash()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        const QString failure = openFailure(TestLibrary::loginAs(user, password));
        if (accepted) {
            QCOMPARE(failure, QString());
        } else {
            // An unknown user and a wrong password must give the same wording, so the message does
            // not tell which of the two was wrong.
            QVERIFY2(failure.contains("невірне ім'я користувача або пароль"), qPrintable(failure));
            // The message must not repeat the password that was typed. The empty password is
            // exempt because every string contains the empty string, which would make the first
            // half false.
            QVERIFY(!failure.contains(password) || password.isEmpty());
        }
    }

    // A prompt that returns no credentials counts as a cancelled login. The lambda also records
    // what it was asked with: the database name and the suggested user, joined as "lib/root".
    void cancelledLoginFailsWithTheDatabaseName()
    {
        QString askedFor;
        const QString failure = openFailure([&](const QString &database, const QString &user) {
            askedFor = database + "/" + user;
            return std::optional<Credentials>();
        });
        QCOMPARE(askedFor, QString("lib/root"));
        QCOMPARE(failure, QString("Cannot connect to database 'lib'"));
    }

    void unresolvableDataSourceFailsBeforeTheLogin_data()
    {
        QTest::addColumn<QString>("dataSources");
        QTest::addColumn<bool>("removeDefaultFile");
        QTest::addColumn<QString>("expected");
        // No settings are written and the default file is deleted, so the message has to lead the
        // user to the setup command.
        QTest::newRow("no_database_file") << "" << true << "biblioteka-setup init";
        QTest::newRow("unknown_driver") << "[LibraryDB]\ndriver=oracle\n" << false << "невідомий драйвер «oracle»";
        QTest::newRow("path_to_nothing") << "[LibraryDB]\ndriver=sqlite\npath=/nonexistent/lib.sqlite\n" << false
                                         << "/nonexistent/lib.sqlite";
        // A server entry with a host but no database name is refused while the settings are read,
        // so the test needs no server running.
        QTest::newRow("server_without_database") << "[LibraryDB]\ndriver=mariadb\nhost=127.0.0.1\n" << false << "(database)";
    }

    void unresolvableDataSourceFailsBeforeTheLogin()
    {
        QFETCH(QString, dataSources);
        QFETCH(bool, removeDefaultFile);
        QFETCH(QString, expected);
        // An empty column means that no settings file is written at all, which leaves the default
        // lookup in force.
        if (!dataSources.isEmpty())
            writeDataSources(dataSources);
        if (removeDefaultFile)
            QVERIFY(QFile::remove(library->databasePath()));
        // The prompt would hand over valid credentials, so a failure can only come from resolving
        // the source; the flag shows that the user was not bothered first.
        bool asked = false;
        const QString failure = openFailure([&](const QString &, const QString &) {
            asked = true;
            return std::optional<Credentials>({"root", TestLibrary::Password});
        });
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QVERIFY(failure.contains("LibraryDB"));
        QVERIFY(!asked);
        // Opening a path that does not exist must not leave a new empty database there, as SQLite
        // does by default.
        QVERIFY(!QFile::exists("/nonexistent/lib.sqlite"));
    }

    void sectionPathPointsAtAnotherFile()
    {
        const QString elsewhere = library->folder() + "/elsewhere.sqlite";
        // The second database gets its own password, and the login below uses that one. The cheap
        // hash cost keeps the test quick.
        LibrarySetup::createEmbedded(elsewhere, "root", "інший", PasswordHash::Cost::Minimal);
        writeDataSources("[LibraryDB]\ndriver=sqlite\npath=" + elsewhere + "\n");
        connect("root", "інший");
        query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"1", "Ірина", "Коваль", "", ""});
        query->open("SELECT COUNT(*) AS n FROM user;");
        QCOMPARE(query->fieldInt("n"), 1);
        // The library still reads the default file, which keeps the two readers from init(). The
        // new reader went to the other file, where the count is 1.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 2);
    }

    // A second open replaces rows, columns and position together: two rows become one, the old
    // label is gone, and the current row is 0 again.
    void openShowsOnlyTheRowsOfTheNewStatement()
    {
        connect();
        query->open("SELECT user.name AS 'Імя' FROM user;");
        QCOMPARE(query->fetchedRowCount(), 2);
        query->open("SELECT user.sename AS 'Прізвище' FROM user WHERE user.klient=?;", {"102"});
        QCOMPARE(query->fetchedRowCount(), 1);
        QCOMPARE(query->columnCount(), 1);
        QCOMPARE(query->columnLabel(0), QString("Прізвище"));
        QCOMPARE(query->fieldText("Прізвище"), QString("Іваненко"));
        QCOMPARE(query->currentRow(), 0);
    }

    void labelLookupIgnoresCase_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::newRow("exact") << "Ідентифікатор Книги" << "101";
        // Folding only ASCII letters would pass the "NAME" row but fail this one and the next, so
        // the lookup has to fold Cyrillic as well.
        QTest::newRow("lower_case_cyrillic") << "Ідентифікатор книги" << "101";
        QTest::newRow("all_upper") << "ІДЕНТИФІКАТОР КНИГИ" << "101";
        QTest::newRow("column_name_without_alias") << "NAME" << "Іван";
    }

    void labelLookupIgnoresCase()
    {
        QFETCH(QString, label);
        QFETCH(QString, value);
        connect();
        query->open("SELECT user.klient AS 'Ідентифікатор Книги', name FROM user WHERE klient='101';");
        QCOMPARE(query->fieldText(label), value);
    }

    void unknownLabelFails()
    {
        connect();
        // The label asked for below begins with this existing one, so a lookup by prefix would
        // wrongly find it.
        query->open("SELECT user.klient AS 'Ідентифікатор' FROM user;");
        try {
            query->fieldText("Ідентифікатор читача");
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.message(), QString("Field 'Ідентифікатор читача' not found"));
        }
    }

    void emptyValuesReadAsEmptyTextOrZero()
    {
        // Gives one reader a NULL name and an empty surname, two different stored values that must
        // read the same through fieldText() and fieldInt().
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('103', NULL, '')");
        connect();
        query->open("SELECT name AS n, sename AS s, phone AS p FROM user WHERE klient='103';");
        QCOMPARE(query->fieldText("n"), QString());
        QCOMPARE(query->fieldText("s"), QString());
        QCOMPARE(query->fieldInt("n"), 0);
        QCOMPARE(query->fieldInt("s"), 0);
        // No row has id 2, so there is no current row at all. Reading a number then gives 0
        // instead of an error, which callers can rely on for an empty result.
        query->open("SELECT vars.sid FROM vars WHERE vars.id=2;");
        QVERIFY(query->isEmpty());
        QCOMPARE(query->fieldInt("sid"), 0);
    }

    void integersReadAsSigned32Bit()
    {
        library->exec("UPDATE vars SET sid=-596792289");
        connect();
        query->open("SELECT vars.sid FROM vars WHERE vars.id=1;");
        QCOMPARE(query->fieldInt("sid"), -596792289);
        QCOMPARE(query->fieldText("sid"), QString("-596792289"));
    }

    // A failed open does not fall back to the earlier result: the two rows from the first
    // statement are dropped and the query reports itself closed.
    void failedOpenLeavesTheQueryClosed()
    {
        connect();
        query->open("SELECT name FROM user;");
        QVERIFY(query->isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, query->open("SELECT name FROM nowhere;"));
        QVERIFY(!query->isOpen());
        QCOMPARE(query->fetchedRowCount(), 0);
        QCOMPARE(query->columnCount(), 0);
    }

    // The lists follow the query through the model: one reset for each opening, and what the
    // model reports afterwards is the query's new state, also after a failed opening.
    void listsAreResetOncePerOpeningAndFollowFailures()
    {
        // Gives 600 books, more than two batches, named "Книга 1" to "Книга 600".
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 600) "
                      "INSERT INTO books (kniga, name) SELECT i, 'Книга ' || i FROM n");
        connect();
        QueryModel model(query.get(), "model", nullptr);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        query->open("SELECT name AS n FROM books;");
        // The pattern has a capital Cyrillic А while the names have a small one, so rows come back
        // only if LIKE on this connection folds Cyrillic case.
        query->open("SELECT name AS n, kniga AS k FROM books WHERE name LIKE ?;", {"%А%"});
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.columnCount(), 2);
        QCOMPARE(model.rowCount(), DbQuery::FetchBatch);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.fetchMore({});
        // Counted with the small letter as stored, so the expected number does not depend on case
        // folding. All 600 names match, and qMin covers a batch size large enough to run past
        // them.
        const int matching = library->scalar("SELECT count(*) FROM books WHERE name LIKE '%а%'").toInt();
        QCOMPARE(model.rowCount(), qMin(2 * DbQuery::FetchBatch, matching));
        // Further rows arrive as one insertion, not as a reset, so a view keeps its place while
        // scrolling.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(resets.count(), 2);

        // An opening with columns and no rows, then one that fails: the lists end empty.
        query->open("SELECT name AS n FROM books WHERE name = 'нема';");
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.rowCount(), 0);
        // Empty again with the same column: the lists have nothing to redo. Other columns,
        // or rows, and they start over.
        const int beforeEmpty = resets.count();
        // Separates the two signals: opened() fires for each opening, while the model resets only
        // if its contents change.
        QSignalSpy openings(query.get(), &DbQuery::opened);
        query->open("SELECT name AS n FROM books WHERE name = ?;", {"теж нема"});
        QCOMPARE(resets.count(), beforeEmpty);
        QCOMPARE(openings.count(), 1); // still an opening, for whoever follows them
        QVERIFY(query->isOpen() && query->isEmpty());
        QCOMPARE(query->currentRow(), -1);
        // Still no rows, but the label changes from n to m, which is enough for a reset because
        // the header has to be redrawn.
        query->open("SELECT name AS m FROM books WHERE name = 'нема';");
        QCOMPARE(resets.count(), beforeEmpty + 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("m"));
        query->open("SELECT name AS m FROM books WHERE name = 'Книга 7';");
        QCOMPARE(resets.count(), beforeEmpty + 2);
        QCOMPARE(model.rowCount(), 1);
        // Going from one row back to none resets again, although the column is the same. Only
        // empty to empty with equal columns is skipped.
        query->open("SELECT name AS m FROM books WHERE name = 'нема';");
        QCOMPARE(resets.count(), beforeEmpty + 3);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, query->open("SELECT name FROM nowhere;"));
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.canFetchMore({}));

        // A failure while the first rows are fetched ends the query closed too.
        query->open("SELECT name AS n FROM books;");
        // The statement prepares without error. json() fails on text that is not JSON only when a
        // row reaches the ELSE branch, so the error arises while rows are read, after preparation
        // has succeeded.
        QVERIFY_THROWS_EXCEPTION(DbError, query->open("SELECT CASE WHEN kniga < 100 THEN kniga ELSE json('нема') END FROM books;"));
        QVERIFY(!query->isOpen());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    void valuesAreBoundNeverSpliced()
    {
        connect();
        // Would close the value list and drop the table if it were pasted into the SQL. Bound, it
        // is stored and read back letter for letter.
        const QString hostile = "x'); DROP TABLE user; --";
        query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"104", hostile, "О'Коннор", "", ""});
        QCOMPARE(library->scalar("SELECT name FROM user WHERE klient='104'").toString(), hostile);
        query->open("SELECT sename AS s FROM user WHERE sename LIKE ?;", {"%'%"});
        QCOMPARE(query->fieldText("s"), QString("О'Коннор"));
    }

    void longListsArriveInBatchesAsAsked()
    {
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000) "
                      "INSERT INTO books (kniga, name) SELECT i, 'Книга ' || i FROM n");
        connect();
        query->open("SELECT name AS n FROM books;");
        QCOMPARE(query->fetchedRowCount(), DbQuery::FetchBatch);
        // Opening reads one batch only. The rest comes when fetchMore() is called, until
        // canFetchMore() turns false at row 1000.
        QVERIFY(query->canFetchMore());
        while (query->canFetchMore())
            query->fetchMore();
        QCOMPARE(query->fetchedRowCount(), 1000);
        QCOMPARE(query->value(999, 0).toString(), QString("Книга 1000"));
    }

    void transactionKeepsAllOrNothing()
    {
        connect();
        library->refuseWrites("inuse", "DELETE", "заборонено");
        // Gives the second DELETE below a row to act on, so that the refusal set up on inuse takes
        // effect.
        library->addLoan("7", "101");
        // The first DELETE succeeds and the second is refused. The exception has to reach the
        // caller, and reader 101 has to be back afterwards.
        QVERIFY_THROWS_EXCEPTION(DbError, connection->runInTransaction([&] {
            query->execute("DELETE FROM user WHERE klient=?;", {"101"});
            query->execute("DELETE FROM inuse WHERE userid=?;", {"101"});
        }));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='101'").toInt(), 1);
        // A transaction after a failed one must work normally: 102 is deleted for good, which
        // leaves only 101.
        connection->runInTransaction([&] { query->execute("DELETE FROM user WHERE klient=?;", {"102"}); });
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 1);
    }

    void uniqueIndexRefusalIsRecognised()
    {
        connect();
        try {
            // Reader number 101 is already taken by init(). Callers can tell this case by its
            // kind, without reading the engine's message text.
            query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"101", "a", "b", "", ""});
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::UniqueViolation);
        }
    }

    // What a failure says happened, beside its message, on a real file: another connection
    // holding the write lock past the wait, and the file moved away under the connection,
    // which the engine then keeps from changes (it notices on opening a rollback journal).
    void fileTroubleSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("trouble");
        // The kind travels as an int, so the enum needs no metatype registration for the data
        // table.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("explained");
        QTest::newRow("another_connection_writes") << "busy" << int(DbError::Kind::Busy) << "зараз користується інша програма";
        QTest::newRow("file_moved_away") << "moved" << int(DbError::Kind::ReadOnly) << "доступні лише для читання";
    }

    void fileTroubleSaysWhatHappened()
    {
        QFETCH(QString, trouble);
        QFETCH(int, kind);
        QFETCH(QString, explained);
        // Done before connect(), because SQLite can leave write-ahead mode only while no other
        // connection has the file open.
        if (trouble == "moved")
            library->exec("PRAGMA journal_mode=delete;");
        connect();
        const QString path = library->databasePath();
        // BEGIN IMMEDIATE takes the write lock at once, without changing anything, so the insert
        // below waits and then gives up.
        if (trouble == "busy")
            library->exec("BEGIN IMMEDIATE;");
        else
            QVERIFY(QFile::rename(path, path + ".moved"));
        try {
            query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"106", "Марія", "Шевченко", "", ""});
            QFAIL("no error");
        } catch (const DbError &error) {
            QVERIFY2(error.message().contains(explained), qPrintable(error.message()));
            QCOMPARE(int(error.kind()), kind);
        }
        // Undo the trouble first. The last check reads through the library and must find the file
        // unlocked and at its usual path.
        if (trouble == "busy")
            library->exec("ROLLBACK;");
        else
            QVERIFY(QFile::rename(path + ".moved", path));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='106'").toInt(), 0);
    }

    void valuesKeepTheEnginesTypes_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << "NULL" << QVariant() << "";
        QTest::newRow("empty_text_is_not_null") << "''" << QVariant(QString("")) << "";
        QTest::newRow("blank_text") << "' '" << QVariant(QString(" ")) << " ";
        QTest::newRow("integer") << "42" << QVariant(qlonglong(42)) << "42";
        // This is -(2^53 + 1), which a double cannot hold: a detour through one would give
        // -9007199254740992.
        QTest::newRow("beyond_32_bits") << "-9007199254740993" << QVariant(qlonglong(-9007199254740993LL)) << "-9007199254740993";
        QTest::newRow("digits_as_text_stay_text") << "'007'" << QVariant(QString("007")) << "007";
        QTest::newRow("real") << "2.5" << QVariant(2.5) << "2.5";
        // The sum needs 17 significant digits. Shorter formatting would show 0.3 and lose the
        // difference.
        QTest::newRow("real_with_all_its_digits") << "0.1 + 0.2" << QVariant(0.30000000000000004) << "0.30000000000000004";
        QTest::newRow("cyrillic") << "'Ґава Їжак'" << QVariant(QString("Ґава Їжак")) << "Ґава Їжак";
        // The length 3 is given explicitly because the data begins with a zero byte, where a plain
        // C string would end.
        QTest::newRow("blob") << "X'00FF41'" << QVariant(QByteArray("\x00\xff\x41", 3)) << QString(QByteArray("\x00\xff\x41", 3));
    }

    void valuesKeepTheEnginesTypes()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        QFETCH(QString, text);
        connect();
        // The expression is SQL itself, so it is joined in, not bound. The second column shows
        // that an odd value does not disturb the one after it.
        query->open("SELECT " + expression + " AS v, 'after' AS w;");
        const QVariant v = query->value(0, 0);
        QCOMPARE(v.isNull(), expected.isNull());
        if (!expected.isNull()) {
            // Types are compared separately because QVariant treats equal numbers of different
            // types as equal, so an int 42 would pass for a 64-bit 42.
            QCOMPARE(v.typeId(), expected.typeId());
            QCOMPARE(v, expected);
        }
        QCOMPARE(query->fieldText("v"), text);
        QCOMPARE(query->fieldText("w"), QString("after"));
    }

    void integersWrapToSigned32Bit_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // 2^31 wraps to the smallest int. It is written as a subtraction because 2147483648 does
        // not fit an int literal.
        QTest::newRow("one_past_largest") << "2147483648" << -2147483647 - 1;
        // 2^32 + 1 keeps only its low 32 bits, which gives 1.
        QTest::newRow("beyond_32_bits") << "4294967297" << 1;
        QTest::newRow("negative") << "-596792289" << -596792289;
        QTest::newRow("digits_as_text") << "'12'" << 12;
        QTest::newRow("empty_text") << "''" << 0;
        QTest::newRow("null") << "NULL" << 0;
    }

    void integersWrapToSigned32Bit()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        // Joined into the SQL because the rows carry their own quoting: '12' is text, 2147483648 a
        // number and NULL a keyword.
        library->exec("UPDATE vars SET sid=" + stored);
        connect();
        query->open("SELECT vars.sid FROM vars WHERE vars.id=1;");
        QCOMPARE(query->fieldInt("sid"), expected);
    }

    void boundValuesKeepTheirTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("quoted");
        // A null QString and an empty one differ: the first binds NULL, the second binds ''. Code
        // that must store empty text has to pass a non-null string.
        QTest::newRow("null_text_binds_null") << QVariant(QString()) << "null" << "NULL";
        QTest::newRow("no_value_binds_null") << QVariant() << "null" << "NULL";
        QTest::newRow("empty_text") << QVariant(QString("")) << "text" << "''";
        QTest::newRow("text") << QVariant(QString("Петренко")) << "text" << "'Петренко'";
        QTest::newRow("int") << QVariant(7) << "integer" << "7";
        QTest::newRow("long_long") << QVariant(qlonglong(5000000000LL)) << "integer" << "5000000000";
        QTest::newRow("bool") << QVariant(true) << "integer" << "1";
        QTest::newRow("double") << QVariant(2.5) << "real" << "2.5";
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02", 2)) << "blob" << "X'0102'";
        QTest::newRow("date") << QVariant(QDate(2024, 6, 11)) << "text" << "'2024-06-11'";
    }

    void boundValuesKeepTheirTypes()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QFETCH(QString, quoted);
        connect();
        // The same value is bound once for each placeholder. typeof() and quote() report what the
        // engine received, before any column could convert it.
        query->open("SELECT typeof(?) AS t, quote(?) AS q;", {value, value});
        QCOMPARE(query->fieldText("t"), type);
        QCOMPARE(query->fieldText("q"), quoted);
    }

    void textRoundTripsThroughTheEngineAsUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("cyrillic") << "Їжак, ґудзик, Євгенія, ЩО-небудь";
        // These characters take two UTF-16 units in a QString and four bytes in UTF-8, so they
        // expose code that mixes up units, characters and bytes.
        QTest::newRow("four_byte") << "𝄞 ноти 😀 та 𐍈";
        QTest::newRow("apostrophe_and_quotes") << "О'Коннор \"Кобзар\"";
        QTest::newRow("one_letter") << "ї";
    }

    void textRoundTripsThroughTheEngineAsUtf8()
    {
        QFETCH(QString, text);
        connect();
        query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"105", text, "", "", ""});
        query->open("SELECT name AS n, length(name) AS letters, hex(name) AS bytes FROM user WHERE klient=?;", {"105"});
        QCOMPARE(query->fieldText("n"), text);
        QCOMPARE(query->value(0, 0).toString(), text);
        // SQLite's length() counts characters, so it is compared with the UCS-4 size, not with
        // text.size(). For "ї" that is 1 letter, stored as the bytes D197.
        QCOMPARE(query->fieldInt("letters"), int(text.toUcs4().size()));
        QCOMPARE(query->fieldText("bytes"), QString::fromLatin1(text.toUtf8().toHex().toUpper()));
        QCOMPARE(library->scalar("SELECT name FROM user WHERE klient='105'").toString(), text);
    }

    void multipleStatementsAreRefused()
    {
        connect();
        QVERIFY_THROWS_EXCEPTION(DbError, query->open("SELECT 1 AS a; SELECT 2 AS b;"));
        QVERIFY(!query->isOpen());
        // Trailing blanks and a line break after the semicolon are not a second statement. The
        // open also shows that the query is usable after the refusal.
        query->open("SELECT 1 AS a;  \n");
        QCOMPARE(query->fieldInt("a"), 1);
    }

    void longListKeepsEveryValueToItsEnd()
    {
        const int count = 3000;
        // Mixes NULL, empty text and four-byte characters over 3000 rows. Where both divisors
        // apply, as for 77, the first branch wins and the name is NULL; the checks below test in
        // the same order.
        library->exec(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
                              "INSERT INTO books (id, kniga, name) SELECT i, 'К-' || i, "
                              "CASE WHEN i % 7 = 0 THEN NULL WHEN i % 11 = 0 THEN '' ELSE 'Книга №' || i || ' 😀' END FROM n")
                          .arg(count));
        connect();
        query->open("SELECT id, kniga, name, id * 0.5 AS half FROM books ORDER BY id;");
        QCOMPARE(query->fetchedRowCount(), DbQuery::FetchBatch);
        QVector<int> appended;
        // Collects the first and last row number of each appended batch. The first entry must
        // follow directly on the opening batch, and the last must be 2999.
        QObject::connect(query.get(), &DbQuery::aboutToAppend, [&](int first, int last) { appended << first << last; });
        while (query->canFetchMore())
            query->fetchMore();
        QCOMPARE(query->fetchedRowCount(), count);
        QCOMPARE(appended.first(), DbQuery::FetchBatch);
        QCOMPARE(appended.last(), count - 1);
        for (int row = 0; row < count; ++row) {
            const int i = row + 1;
            QCOMPARE(query->value(row, 0), QVariant(qlonglong(i)));
            QCOMPARE(query->value(row, 1).toString(), QString("К-%1").arg(i));
            const QVariant name = query->value(row, 2);
            if (i % 7 == 0) {
                QVERIFY2(name.isNull(), qPrintable(QString::number(i)));
            } else if (i % 11 == 0) {
                QVERIFY(!name.isNull());
                QCOMPARE(name.toString(), QString(""));
            } else {
                QCOMPARE(name.toString(), QString("Книга №%1 😀").arg(i));
            }
            QCOMPARE(query->value(row, 3), QVariant(i * 0.5));
        }
        // Reading outside the result gives an invalid QVariant: rows end at 2999 and columns at 3.
        QVERIFY(!query->value(count, 0).isValid());
        QVERIFY(!query->value(0, 4).isValid());
        query->setCurrentRow(count - 1);
        QCOMPARE(query->fieldText("kniga"), QString("К-%1").arg(count));
    }

    void statementsRunWhileAListIsStillBeingRead()
    {
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000) "
                      "INSERT INTO books (id, kniga, name) SELECT i, i, 'Книга ' || i FROM n");
        connect();
        query->open("SELECT kniga, name FROM books ORDER BY id;");
        QVERIFY(query->canFetchMore());
        // A second query on the same connection. Its insert, transaction and counts run while the
        // first list is only partly read, and must neither block nor cut that list short.
        DbQuery other(connection.get(), "Query2", nullptr);
        other.execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"106", "Марія", "Шевченко", "", ""});
        connection->runInTransaction([&] {
            other.execute("INSERT INTO inuse (bookid, userid, vudana) VALUES (?, ?, ?);", {"5", "106", "2024-06-11"});
            other.execute("UPDATE vars SET sid=sid+1 WHERE id=1;");
        });
        other.open("SELECT COUNT(*) AS n FROM books;");
        QCOMPARE(other.fieldInt("n"), 1000);
        query->fetchMore();
        other.open("SELECT userid FROM inuse WHERE bookid=?;", {"5"});
        QCOMPARE(other.fieldText("userid"), QString("106"));
        while (query->canFetchMore())
            query->fetchMore();
        QCOMPARE(query->fetchedRowCount(), 1000);
        // Samples rows 0, 37, 74 and so on up to 999. Row numbers start at 0, so row 37 holds
        // "Книга 38".
        for (int row = 0; row < 1000; row += 37)
            QCOMPARE(query->value(row, 1).toString(), QString("Книга %1").arg(row + 1));
        QCOMPARE(query->value(999, 1).toString(), QString("Книга 1000"));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='106'").toInt(), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse WHERE userid='106'").toInt(), 1);
    }

    // A list read in batches while another connection writes between them: on a
    // rollback-journal file, where a read left open would keep the writer out. The rows
    // shown are those of the first batch as they were, then the table as it is from there on.
    void listShowsEveryRowOnceWhileAnotherConnectionWrites_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("whole_table") << QString() << QVariantList();
        // Two patterns, because the test renames book 500 to "Змінена 500" midway, and the list
        // should still include it. Both values must stay bound for the later batches as well.
        QTest::newRow("with_a_condition") << "name LIKE ? OR name LIKE ?" << QVariantList({"Книга%", "Змінена%"});
    }

    void listShowsEveryRowOnceWhileAnotherConnectionWrites()
    {
        QFETCH(QString, condition);
        QFETCH(QVariantList, values);
        library->exec("PRAGMA journal_mode=delete;");
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000) "
                      "INSERT INTO books (id, kniga, name) SELECT i, i, 'Книга ' || i FROM n");
        connect();
        query->open(ListSql::inTableOrder("SELECT name AS n", "books", condition, "books.rowid"), values);
        QCOMPARE(query->fetchedRowCount(), DbQuery::FetchBatch);
        // Taken before the other connection writes, since rows already fetched stay as they were
        // shown.
        const QStringList firstBatch = library->rows("SELECT name FROM books WHERE id <= ? ORDER BY id;", {DbQuery::FetchBatch});

        // Book 100 is already in the first batch and stays listed; 300 and 600 lie beyond it and
        // must disappear. With 1001 and 1002 added at the end, the list again has 1000 rows.
        library->exec("DELETE FROM books WHERE id IN (100, 300, 600);");
        library->exec("UPDATE books SET name = 'Змінена 500' WHERE id = 500;");
        library->exec("INSERT INTO books (id, kniga, name) VALUES (1001, '1001', 'Книга 1001'), (1002, '1002', 'Книга 1002');");
        while (query->canFetchMore())
            query->fetchMore();

        const QStringList rest = library->rows("SELECT name FROM books WHERE id > ? ORDER BY id;", {DbQuery::FetchBatch});
        QCOMPARE(shownValues(query.get(), 0), firstBatch + rest);
        // The key that orders the list must not show up as an extra column.
        QCOMPARE(query->columnCount(), 1);
    }

    // A join can give several rows for one key; a batch that ends among them goes on with
    // the rest of them, none twice and none left out.
    void rowsOfOneKeyAreShownOnceAcrossBatches()
    {
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 300) "
                      "INSERT INTO books (id, kniga, name) SELECT i, i, 'Книга ' || i FROM n");
        connect();
        // Each book appears three times under one rowid, so the key alone cannot say where a batch
        // stopped. Going on after the last key would lose rows, and going on from it would repeat
        // some.
        const ListSql copies = ListSql::orderedBy(
            "SELECT books.name || '/' || copies.c AS n",
            "books CROSS JOIN (SELECT 1 AS c UNION ALL SELECT 2 UNION ALL SELECT 3) AS copies", QString(), "books.rowid");
        query->open(copies);
        // Books 1 to 85 fill rows 1 to 255, so book 86 has rows 256 to 258.
        QCOMPARE(query->fetchedRowCount(), DbQuery::FetchBatch); // ends among the three rows of book 86
        while (query->canFetchMore())
            query->fetchMore();
        QStringList expected;
        for (int i = 1; i <= 300; ++i)
            for (int c = 1; c <= 3; ++c)
                expected << QString("Книга %1/%2").arg(i).arg(c);
        QCOMPARE(shownValues(query.get(), 0), expected);
        // text() still gives the statement as the caller wrote it, even after further batches were
        // read.
        QCOMPARE(query->text(), copies.sql);
    }

    void closingTheConnectionEndsAListBeingRead()
    {
        library->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000) "
                      "INSERT INTO books (kniga, name) SELECT i, 'Книга ' || i FROM n");
        connect();
        query->open("SELECT name AS n FROM books ORDER BY id;");
        QVERIFY(query->canFetchMore());
        // Closing ends the reading but keeps what was fetched: canFetchMore() turns false, a
        // further fetchMore() does nothing, and the rows of the first batch can still be read.
        connection->close();
        QVERIFY(!query->canFetchMore());
        query->fetchMore();
        QCOMPARE(query->fetchedRowCount(), DbQuery::FetchBatch);
        QCOMPARE(query->value(DbQuery::FetchBatch - 1, 0).toString(), QString("Книга %1").arg(DbQuery::FetchBatch));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(DbQueryTest)
#include "tst_dbquery.moc"
