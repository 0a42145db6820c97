// The statement helpers of the setup program and the tests, on an embedded file.

#include "engine/dberror.h"
#include "datasource/sqlrun.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// Exercises the SqlRun helpers through one named QSqlDatabase connection on a real SQLite file.
// init() and cleanup() run around every test and every data row, so each starts with an empty
// table t, whose unique column gives a refusal on demand. Failures are caught as exceptions and
// compared by their exact message, and the transaction test counts rows to see what stayed.
class TestSqlRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QSqlDatabase m_db;

    // Counts on the connection under test, so rows of a transaction still open would be counted
    // too.
    int storedRows() { return SqlRun::scalar(m_db, "SELECT count(*) FROM t").toInt(); }

private slots:
    void init()
    {
        m_db = QSqlDatabase::addDatabase("QSQLITE", "sqlrun");
        m_db.setDatabaseName(m_dir.filePath("t.sqlite"));
        QVERIFY(m_db.open());
        // Has no IF NOT EXISTS, so it fails if cleanup() left the last file behind.
        SqlRun::run(m_db, "CREATE TABLE t (x TEXT UNIQUE)");
    }

    void cleanup()
    {
        m_db.close();
        // The member is itself a handle to the connection; Qt warns that the connection is still
        // in use if it is removed while such a handle lives.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("sqlrun");
        QFile::remove(m_dir.filePath("t.sqlite"));
    }

    void valuesAreBoundNotSpliced()
    {
        // Pasted between quotes, this would close the string, drop the table and comment out the
        // rest.
        const QString hostile = "a'); DROP TABLE t; --";
        SqlRun::run(m_db, "INSERT INTO t (x) VALUES (?)", {hostile});
        QCOMPARE(SqlRun::scalar(m_db, "SELECT x FROM t WHERE x = ?", {hostile}).toString(), hostile);
        // No matching row gives a null value, not an exception.
        QVERIFY(SqlRun::scalar(m_db, "SELECT x FROM t WHERE x = ?", {"none"}).isNull());
    }

    void failureCarriesTheEnginesMessage_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("not prepared") << "SELECT * FROM nope" << "no such table: nope";
        // Prepares without error and fails only when run, as the second row repeats the first.
        QTest::newRow("refused when run") << "INSERT INTO t (x) VALUES ('1'), ('1')" << "UNIQUE constraint failed: t.x";
    }

    void failureCarriesTheEnginesMessage()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        try {
            SqlRun::run(m_db, sql);
            QFAIL("no DbError");
        } catch (const DbError &error) {
            QCOMPARE(error.message(), message);
        }
        try {
            SqlRun::runShowingSql(m_db, sql);
            QFAIL("no DbError");
        } catch (const DbError &error) {
            // For the first row: "no such table: nope SELECT * FROM nope".
            QCOMPARE(error.message(), message + ' ' + sql);
        }
    }

    // Whatever the steps throw, nothing they wrote stays and the same failure goes on.
    void transactionIsAllOrNothing_data()
    {
        QTest::addColumn<int>("failAt"); // 0: no failure
        QTest::addColumn<int>("stored");
        QTest::newRow("all steps pass") << 0 << 2;
        QTest::newRow("the engine refuses the second") << 2 << 0;
        QTest::newRow("the caller gives up after the second") << 3 << 0;
    }

    void transactionIsAllOrNothing()
    {
        QFETCH(int, failAt);
        QFETCH(int, stored);
        QString caught;
        try {
            SqlRun::inTransaction(m_db, [&] {
                SqlRun::run(m_db, "INSERT INTO t (x) VALUES ('1')");
                // With failAt 2 this repeats '1' and the engine refuses it; with 0 or 3 it stores
                // '2'.
                SqlRun::run(m_db, "INSERT INTO t (x) VALUES (?)", {failAt == 2 ? "1" : "2"});
                // Both inserts have succeeded here, so only a rollback set off by an exception
                // foreign to the database can bring the count to 0.
                if (failAt == 3)
                    throw std::runtime_error("given up");
            });
        } catch (const DbError &error) {
            caught = error.message();
        } catch (const std::runtime_error &error) {
            caught = error.what();
        }
        QCOMPARE(caught, QString(failAt == 0 ? "" : failAt == 2 ? "UNIQUE constraint failed: t.x" : "given up"));
        QCOMPARE(storedRows(), stored);
        // The connection is out of the transaction: the next change stays on its own.
        SqlRun::run(m_db, "INSERT INTO t (x) VALUES ('after')");
        // Gives 3 rows after a pass and 1 after either failure.
        QCOMPARE(storedRows(), stored + 1);
    }
};

QTEST_GUILESS_MAIN(TestSqlRun)
#include "tst_sqlrun.moc"
