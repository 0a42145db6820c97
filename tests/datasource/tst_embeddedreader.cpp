// The embedded reader: a list's statement read on a thread of its own, stopped in the engine
// once a newer one supersedes it.

#include "engine/dberror.h"
#include "datasource/embeddedreader.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <memory>

namespace {

// Counts far enough to take minutes: it ends early only when the engine stops it.
const char *const EndlessCount = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 5000000000) "
                                 "SELECT count(*) FROM c;";

// What a job saw: the engine's result code of its statement's step, and the first value.
struct Outcome
{
    std::atomic<bool> started{false};
    std::atomic<int> rc{-1};
    std::atomic<qint64> value{-1};
};

// A job that steps sql once on the reader's own handle; its future holds the result code.
auto stepOnce(const char *sql, Outcome &outcome)
{
    return [sql, &outcome](ListReader &reader, const ListReader::Superseded &) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(static_cast<EmbeddedReader &>(reader).handle(), sql, -1, &statement, nullptr);
        outcome.started = true;
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW)
            outcome.value = sqlite3_column_int64(statement, 0);
        outcome.rc = rc;
        sqlite3_finalize(statement);
        return rc;
    };
}

enum class Ending { NewerJob, Cancel, ReaderEnd };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestEmbeddedReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runningStatementStopsInEngine_data();
    void runningStatementStopsInEngine();
    void missingFileIsNotCreated();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestEmbeddedReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("reader.sqlite"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    db.setDatabaseName(m_path);
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE t (n INTEGER);")));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES (7), (35);")));
}

// However the running job is superseded, its statement ends with the engine's interrupt
// rather than running to its end, and a newer job runs after it; one superseded while it
// still waited for its turn never begins.
void TestEmbeddedReader::runningStatementStopsInEngine_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("a newer job") << Ending::NewerJob;
    QTest::newRow("cancelled") << Ending::Cancel;
    QTest::newRow("the reader's end") << Ending::ReaderEnd;
}

void TestEmbeddedReader::runningStatementStopsInEngine()
{
    QFETCH(Ending, ending);
    auto reader = std::make_unique<EmbeddedReader>(m_path, 100);
    Outcome endless, waiting, newer;
    const QFuture<int> running = reader->run(stepOnce(EndlessCount, endless));
    QTRY_VERIFY(endless.started);
    QThread::msleep(30); // well inside its step
    QVERIFY(!running.isFinished());
    switch (ending) {
    case Ending::NewerJob: {
        reader->run(stepOnce("SELECT count(*) FROM t;", waiting));
        QFuture<int> last = reader->run(stepOnce("SELECT sum(n) FROM t;", newer));
        reader->waitIdle();
        QVERIFY(!waiting.started);
        QCOMPARE(last.result(), SQLITE_ROW);
        QCOMPARE(newer.rc.load(), SQLITE_ROW);
        QCOMPARE(newer.value.load(), qint64(42));
        break;
    }
    case Ending::Cancel:
        reader->cancel();
        reader->waitIdle();
        break;
    case Ending::ReaderEnd:
        reader.reset();
        break;
    }
    QCOMPARE(endless.rc.load(), SQLITE_INTERRUPT);
    QCOMPARE(endless.value.load(), qint64(-1));
    QVERIFY(running.isFinished());
}

// A file that went away is refused, and no new empty file is made in its place.
void TestEmbeddedReader::missingFileIsNotCreated()
{
    const QString missing = m_dir.filePath(QStringLiteral("gone.sqlite"));
    QVERIFY_THROWS_EXCEPTION(DbError, EmbeddedReader(missing, 100));
    QVERIFY(!QFileInfo::exists(missing));
}

QTEST_GUILESS_MAIN(TestEmbeddedReader)
#include "tst_embeddedreader.moc"
