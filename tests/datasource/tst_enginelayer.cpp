// The native engine layer: stored values go in and come out as they are, and every
// refusal of the engines comes out as the DbError kind the desk acts on.
#include "engine/servererror.h"
#include "engine/sqlite.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <mariadb/errmsg.h>
#include <mariadb/mysqld_error.h>
#include <sqlite3.h>

// Runs the SQLite wrapper against real files in one temporary directory, and the server error
// mapping on bare codes with no server. The value test writes through one prepared statement and
// reads through another; the refusal tests provoke an error and check the DbError that is thrown.
// The directory outlives a single test and is not emptied between data rows, so tests that reuse a
// file name must clear the table first. The two declarations below let the data slots carry these
// types in their columns.
Q_DECLARE_METATYPE(Sqlite::Value)
Q_DECLARE_METATYPE(DbError::Kind)

class TestEngineLayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Only builds the path: neither the file nor the folders in it are created. The name is read
    // as Latin-1, so a Cyrillic name has to go to m_dir.filePath() as a QString instead.
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Safe to repeat on one path: a file and table already there are kept, rows included, so a
    // caller that needs an empty table deletes the rows itself.
    static Sqlite::Database created(const QString &path)
    {
        Sqlite::Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral("файл"));
        // v has no declared type, so SQLite applies no conversion to what is stored in it; a TEXT
        // column would turn the integer and real rows into text.
        db.run("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v);");
        return db;
    }

private slots:
    void storedValueComesBackAsItWas_data()
    {
        QTest::addColumn<Sqlite::Value>("value");
        QTest::newRow("null") << Sqlite::Value();
        // This is -(2^53 + 1), which a double cannot hold: a detour through one would give back
        // ...992 instead of ...993.
        QTest::newRow("integer") << Sqlite::Value::ofInteger(-9007199254740993LL);
        // The double just above the one nearest to 0.3; printing it with 15 digits on the way
        // would lose the difference.
        QTest::newRow("real") << Sqlite::Value::ofReal(0.30000000000000004);
        QTest::newRow("text") << Sqlite::Value::ofText(QByteArrayLiteral("Ґанок і їжак"));
        // The bytes 80 and FF cannot start a UTF-8 character, so a detour through QString would
        // replace them.
        QTest::newRow("text_not_utf8") << Sqlite::Value::ofText(QByteArrayLiteral("\xD0\xA8\x80\xFF"));
        // The explicit length keeps all four bytes; without it the array would end at the first
        // zero and hold only "a".
        QTest::newRow("blob_with_zero_bytes") << Sqlite::Value::ofBlob(QByteArray("a\0b\0", 4));
    }

    void storedValueComesBackAsItWas()
    {
        QFETCH(Sqlite::Value, value);
        const Sqlite::Database db = created(file("values.sqlite"));
        // Every data row uses the same file and inserts id 1, so the previous row's record would
        // break the primary key.
        db.run("DELETE FROM t;");
        Sqlite::Statement insert = db.prepare("INSERT INTO t (id, v) VALUES (1, :v);");
        insert.bind(":v", value);
        // step() tells whether a row came out: false for an insert, true for the select's single
        // row, then false again at its end.
        QVERIFY(!insert.step());
        Sqlite::Statement select = db.prepare("SELECT v FROM t;");
        QVERIFY(select.step());
        const Sqlite::Value read = select.value(0);
        QCOMPARE(int(read.kind), int(value.kind));
        QCOMPARE(read.textForm(), value.textForm());
        QCOMPARE(read.bytes, value.bytes);
        QVERIFY(!select.step());
    }

    // Each refusal met on a real file: a unique key, a file opened for reading only, and
    // another connection's write lock held longer than this one waits.
    void refusalHasItsKind_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<DbError::Kind>("kind");
        QTest::newRow("unique_key") << "unique" << DbError::Kind::UniqueViolation;
        QTest::newRow("read_only_file") << "readonly" << DbError::Kind::ReadOnly;
        QTest::newRow("locked_by_another") << "busy" << DbError::Kind::Busy;
        QTest::newRow("no_such_table") << "failure" << DbError::Kind::Failure;
    }

    // The same insert serves three of the rows; what differs is how db was opened and whether
    // writer holds the lock. The read-only and busy refusals come when the write begins, before
    // the duplicate id is looked at.
    void refusalHasItsKind()
    {
        QFETCH(QString, refusal);
        QFETCH(DbError::Kind, kind);
        const QString path = file("refusals.sqlite");
        // Must come before db is opened: neither set of flags below includes SQLITE_OPEN_CREATE.
        const Sqlite::Database writer = created(path);
        writer.run("DELETE FROM t; INSERT INTO t (id, v) VALUES (1, 'a');");
        const int flags = refusal == QLatin1String("readonly") ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        Sqlite::Database db(path, flags, QStringLiteral("файл"));
        // IMMEDIATE takes the write lock at once, without a change having to be made; a plain
        // BEGIN would take none yet.
        if (refusal == QLatin1String("busy"))
            writer.run("BEGIN IMMEDIATE;");
        const QByteArray sql = refusal == QLatin1String("failure") ? "INSERT INTO missing VALUES (1);"
                                                                   : "INSERT INTO t (id, v) VALUES (1, 'b');";
        try {
            // Preparing belongs inside the try: a missing table is refused here, while the other
            // three refusals come from step(). The label must open the message in both cases.
            Sqlite::Statement insert = db.prepare(sql, QStringLiteral("запис"));
            insert.step();
            QFAIL("the engine took the insert");
        } catch (const DbError &error) {
            QCOMPARE(error.kind(), kind);
            QVERIFY2(error.message().startsWith(QStringLiteral("запис: ")), qPrintable(error.message()));
        }
        // Ends the transaction left open above, so that the next data row can delete from the same
        // file.
        if (refusal == QLatin1String("busy"))
            writer.run("ROLLBACK;");
    }

    // The folders do not exist, so the open fails. The label stands inside the sentence, followed
    // by the path and a colon; the engine's reason after it is not compared.
    void openFailureNamesTheFile()
    {
        const QString missing = file("no/such/folder/library.sqlite");
        try {
            Sqlite::Database db(missing, SQLITE_OPEN_READWRITE, QStringLiteral("базу даних"));
            QFAIL("a missing file opened");
        } catch (const DbError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Не вдалося відкрити базу даних ") + missing + QLatin1String(": ")),
                     qPrintable(error.message()));
        }
    }

    // A file: URI carries the path percent-encoded: a space, Cyrillic letters, "#", "?" and
    // "%" in a file's name must still open that file, and a failure names the path itself.
    void uriOpensTheFileAtItsPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("library.sqlite");
        QTest::newRow("space_and_cyrillic") << QStringLiteral("бібліотека з пробілом.sqlite");
        // Put into a URI unencoded, "#" would end the path at "a", "?" would start the parameters,
        // and "%41" would be read as "A".
        QTest::newRow("uri_characters") << QStringLiteral("a#b?c%41&mode=ro.sqlite");
    }

    void uriOpensTheFileAtItsPath()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        // The file is made through its plain path, so finding this row through the URI proves that
        // both lead to the same file.
        created(path).run("INSERT INTO t (v) VALUES ('рядок');");
        const Sqlite::Database db = Sqlite::Database::atUri(path, QStringLiteral("mode=rw"), SQLITE_OPEN_READWRITE,
                                                            QStringLiteral("базу даних"));
        QCOMPARE(db.column("SELECT v FROM t;"), QStringList{QStringLiteral("рядок")});
        db.run("INSERT INTO t (v) VALUES ('ще');"); // opened for writing, as asked

        const QString missing = path + QLatin1String(".gone");
        try {
            // The CREATE flag is passed on purpose: mode=rw in the URI has to win over it, so the
            // missing file is refused and not made.
            Sqlite::Database::atUri(missing, QStringLiteral("mode=rw"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                    QStringLiteral("базу даних"));
            QFAIL("mode=rw created a missing file");
        } catch (const DbError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Не вдалося відкрити базу даних ") + missing + QLatin1String(": ")),
                     qPrintable(error.message()));
        }
        // The exception alone would not show that no empty file was left behind.
        QVERIFY(!QFileInfo::exists(missing));
    }

    void serverErrorHasItsKind_data()
    {
        // The codes are cast to uint below because a value streamed into a row must have exactly
        // its column's type.
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<DbError::Kind>("kind");
        QTest::newRow("duplicate_key") << uint(ER_DUP_ENTRY) << false << DbError::Kind::UniqueViolation;
        QTest::newRow("gone_away") << uint(CR_SERVER_GONE_ERROR) << false << DbError::Kind::ConnectionLost;
        QTest::newRow("lost_in_a_statement") << uint(CR_SERVER_LOST) << false << DbError::Kind::ConnectionLost;
        QTest::newRow("no_server") << uint(CR_CONNECTION_ERROR) << false << DbError::Kind::ConnectionLost;
        QTest::newRow("node_out_of_cluster") << uint(ER_UNKNOWN_COM_ERROR) << false << DbError::Kind::ConnectionLost;
        QTest::newRow("too_many_connections") << uint(ER_CON_COUNT_ERROR) << false << DbError::Kind::ConnectionLost;
        QTest::newRow("lock_wait") << uint(ER_LOCK_WAIT_TIMEOUT) << false << DbError::Kind::Busy;
        QTest::newRow("deadlock") << uint(ER_LOCK_DEADLOCK) << false << DbError::Kind::Busy;
        QTest::newRow("read_only_server") << uint(ER_READ_ONLY_MODE) << false << DbError::Kind::ReadOnly;
        QTest::newRow("read_only_option") << uint(ER_OPTION_PREVENTS_STATEMENT) << false << DbError::Kind::ReadOnly;
        QTest::newRow("bad_statement") << uint(ER_PARSE_ERROR) << false << DbError::Kind::Failure;
        // The one row with connecting set: a server that answers but refuses the login still
        // counts as a lost connection at that stage.
        QTest::newRow("refused_while_connecting") << uint(ER_ACCESS_DENIED_ERROR) << true << DbError::Kind::ConnectionLost;
    }

    // ServerError::error() returns the DbError and does not throw it, so code, text and stage can
    // be passed in directly, with no server running.
    void serverErrorHasItsKind()
    {
        QFETCH(uint, code);
        QFETCH(bool, connecting);
        QFETCH(DbError::Kind, kind);
        const DbError error = ServerError::error(code, QStringLiteral("server text"), connecting);
        QCOMPARE(error.kind(), kind);
        // The server's own text stays in every message, worded for the desk or not.
        QVERIFY2(error.message().contains(QLatin1String("server text")), qPrintable(error.message()));
    }
};

QTEST_GUILESS_MAIN(TestEngineLayer)
#include "tst_enginelayer.moc"
