// The data-source layer: resolving "LibraryDB", the login check, and the query operations
// the pages rely on.

#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "librarysetup.h"
#include "testlibrary.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

class DbQueryTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<DbConnection> connection;
    std::unique_ptr<DbQuery> query;

    void connect(const QString &user = "root", const QString &password = TestLibrary::Password)
    {
        connection = std::make_unique<DbConnection>("Database1", nullptr);
        connection->open(TestLibrary::loginAs(user, password));
        query = std::make_unique<DbQuery>(connection.get(), "Query1", nullptr);
    }

    QString openFailure(const DbConnection::LoginPrompt &prompt)
    {
        DbConnection db("Database1", nullptr);
        try {
            db.open(prompt);
        } catch (const DbError &error) {
            return error.message();
        }
        return QString();
    }

    void writeDataSources(const QString &section)
    {
        const QString file = library->folder() + "/config/biblioteka/datasources.ini";
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(section.toUtf8());
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
    }

    void cleanup()
    {
        query.reset();
        connection.reset();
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
            QVERIFY2(failure.contains("невірне ім'я користувача або пароль"), qPrintable(failure));
            QVERIFY(!failure.contains(password) || password.isEmpty());
        }
    }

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
        QTest::newRow("no_database_file") << "" << true << "biblioteka-setup init";
        QTest::newRow("unknown_driver") << "[LibraryDB]\ndriver=oracle\n" << false << "невідомий драйвер «oracle»";
        QTest::newRow("path_to_nothing") << "[LibraryDB]\ndriver=sqlite\npath=/nonexistent/lib.sqlite\n" << false
                                         << "/nonexistent/lib.sqlite";
        QTest::newRow("server_without_database") << "[LibraryDB]\ndriver=mariadb\nhost=127.0.0.1\n" << false << "(database)";
    }

    void unresolvableDataSourceFailsBeforeTheLogin()
    {
        QFETCH(QString, dataSources);
        QFETCH(bool, removeDefaultFile);
        QFETCH(QString, expected);
        if (!dataSources.isEmpty())
            writeDataSources(dataSources);
        if (removeDefaultFile)
            QVERIFY(QFile::remove(library->databasePath()));
        bool asked = false;
        const QString failure = openFailure([&](const QString &, const QString &) {
            asked = true;
            return std::optional<Credentials>({"root", TestLibrary::Password});
        });
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QVERIFY(failure.contains("LibraryDB"));
        QVERIFY(!asked);
        QVERIFY(!QFile::exists("/nonexistent/lib.sqlite"));
    }

    void sectionPathPointsAtAnotherFile()
    {
        const QString elsewhere = library->folder() + "/elsewhere.sqlite";
        LibrarySetup::createEmbedded(elsewhere, "root", "інший", PasswordHash::Cost::Minimal);
        writeDataSources("[LibraryDB]\ndriver=sqlite\npath=" + elsewhere + "\n");
        connect("root", "інший");
        query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"1", "Ірина", "Коваль", "", ""});
        query->open("SELECT COUNT(*) AS n FROM user;");
        QCOMPARE(query->fieldInt("n"), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 2);
    }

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
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('103', NULL, '')");
        connect();
        query->open("SELECT name AS n, sename AS s, phone AS p FROM user WHERE klient='103';");
        QCOMPARE(query->fieldText("n"), QString());
        QCOMPARE(query->fieldText("s"), QString());
        QCOMPARE(query->fieldInt("n"), 0);
        QCOMPARE(query->fieldInt("s"), 0);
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

    void valuesAreBoundNeverSpliced()
    {
        connect();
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
        library->addLoan("7", "101");
        QVERIFY_THROWS_EXCEPTION(DbError, connection->runInTransaction([&] {
            query->execute("DELETE FROM user WHERE klient=?;", {"101"});
            query->execute("DELETE FROM inuse WHERE userid=?;", {"101"});
        }));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='101'").toInt(), 1);
        connection->runInTransaction([&] { query->execute("DELETE FROM user WHERE klient=?;", {"102"}); });
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 1);
    }

    void uniqueIndexRefusalIsRecognised()
    {
        connect();
        try {
            query->execute("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);", {"101", "a", "b", "", ""});
            QFAIL("no error");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), DbError::Kind::UniqueViolation);
        }
    }
};

QTEST_GUILESS_MAIN(DbQueryTest)
#include "tst_dbquery.moc"
