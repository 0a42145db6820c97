// The library the setup program creates, on both engines, is the one it created before the
// tables were written out in one place: same tables, column types, indexes, search index
// and triggers. The listings below were read from libraries made by the earlier setup.

#include "datasource/sqlrun.h"
#include "db/schema.h"
#include "librarysetup.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// sqlite_master of a new embedded library, "type|name|table|sql", ordered by type and name.
const char *const EmbeddedMaster[] = {
    "index|books_kniga|books|CREATE UNIQUE INDEX books_kniga ON books (kniga)",
    "index|inuse_bookid|inuse|CREATE INDEX inuse_bookid ON inuse (bookid)",
    "index|inuse_userid|inuse|CREATE INDEX inuse_userid ON inuse (userid)",
    "index|sqlite_autoindex_accounts_1|accounts|",
    "index|user_klient|user|CREATE UNIQUE INDEX user_klient ON user (klient)",
    "table|accounts|accounts|CREATE TABLE accounts (login TEXT PRIMARY KEY, pwhash TEXT NOT NULL)",
    "table|books|books|CREATE TABLE books (id INTEGER PRIMARY KEY AUTOINCREMENT, kniga TEXT, name TEXT, avtor TEXT, "
    "year TEXT, vudavnuk TEXT)",
    "table|books_search|books_search|CREATE VIRTUAL TABLE books_search USING fts5(name, avtor, content='books', "
    "content_rowid='id', tokenize='trigram case_sensitive 0')",
    "table|books_search_config|books_search_config|CREATE TABLE 'books_search_config'(k PRIMARY KEY, v) WITHOUT ROWID",
    "table|books_search_data|books_search_data|CREATE TABLE 'books_search_data'(id INTEGER PRIMARY KEY, block BLOB)",
    "table|books_search_docsize|books_search_docsize|CREATE TABLE 'books_search_docsize'(id INTEGER PRIMARY KEY, sz BLOB)",
    "table|books_search_idx|books_search_idx|CREATE TABLE 'books_search_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) "
    "WITHOUT ROWID",
    "table|inuse|inuse|CREATE TABLE inuse (id INTEGER PRIMARY KEY AUTOINCREMENT, bookid TEXT, userid TEXT, vudana TEXT)",
    "table|sqlite_sequence|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
    "table|user|user|CREATE TABLE user (id INTEGER PRIMARY KEY AUTOINCREMENT, klient TEXT, name TEXT, sename TEXT, "
    "phone TEXT, reg TEXT)",
    "table|user_search|user_search|CREATE VIRTUAL TABLE user_search USING fts5(name, sename, content='user', "
    "content_rowid='id', tokenize='trigram case_sensitive 0')",
    "table|user_search_config|user_search_config|CREATE TABLE 'user_search_config'(k PRIMARY KEY, v) WITHOUT ROWID",
    "table|user_search_data|user_search_data|CREATE TABLE 'user_search_data'(id INTEGER PRIMARY KEY, block BLOB)",
    "table|user_search_docsize|user_search_docsize|CREATE TABLE 'user_search_docsize'(id INTEGER PRIMARY KEY, sz BLOB)",
    "table|user_search_idx|user_search_idx|CREATE TABLE 'user_search_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) "
    "WITHOUT ROWID",
    "table|vars|vars|CREATE TABLE vars (id INTEGER PRIMARY KEY, sid INTEGER)",
    "trigger|books_search_delete|books|CREATE TRIGGER books_search_delete AFTER DELETE ON books BEGIN INSERT INTO "
    "books_search (books_search, rowid, name, avtor) VALUES ('delete', old.id, old.name, old.avtor); END",
    "trigger|books_search_insert|books|CREATE TRIGGER books_search_insert AFTER INSERT ON books BEGIN INSERT INTO "
    "books_search (rowid, name, avtor) VALUES (new.id, new.name, new.avtor); END",
    "trigger|books_search_update|books|CREATE TRIGGER books_search_update AFTER UPDATE ON books BEGIN INSERT INTO "
    "books_search (books_search, rowid, name, avtor) VALUES ('delete', old.id, old.name, old.avtor); INSERT INTO "
    "books_search (rowid, name, avtor) VALUES (new.id, new.name, new.avtor); END",
    "trigger|user_search_delete|user|CREATE TRIGGER user_search_delete AFTER DELETE ON user BEGIN INSERT INTO "
    "user_search (user_search, rowid, name, sename) VALUES ('delete', old.id, old.name, old.sename); END",
    "trigger|user_search_insert|user|CREATE TRIGGER user_search_insert AFTER INSERT ON user BEGIN INSERT INTO "
    "user_search (rowid, name, sename) VALUES (new.id, new.name, new.sename); END",
    "trigger|user_search_update|user|CREATE TRIGGER user_search_update AFTER UPDATE ON user BEGIN INSERT INTO "
    "user_search (user_search, rowid, name, sename) VALUES ('delete', old.id, old.name, old.sename); INSERT INTO "
    "user_search (rowid, name, sename) VALUES (new.id, new.name, new.sename); END",
};

// What the server received for a new library in database "lib".
const char *const ServerStatements[] = {
    "CREATE TABLE `lib`.user (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, klient VARCHAR(16), name TEXT, "
    "sename TEXT, phone VARCHAR(32), reg VARCHAR(32), UNIQUE KEY user_klient (klient)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;",
    "CREATE TABLE `lib`.books (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, kniga VARCHAR(16), name TEXT, "
    "avtor TEXT, year VARCHAR(32), vudavnuk TEXT, UNIQUE KEY books_kniga (kniga)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;",
    "CREATE TABLE `lib`.inuse (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, bookid VARCHAR(16), userid VARCHAR(16), "
    "vudana VARCHAR(32), KEY inuse_bookid (bookid), KEY inuse_userid (userid)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;",
    "CREATE TABLE `lib`.vars (id INT NOT NULL PRIMARY KEY, sid INT) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_as_ci;",
    "INSERT INTO `lib`.vars (id, sid) VALUES (1, 0);",
};

template <typename Lines>
QStringList listOf(const Lines &lines)
{
    QStringList out;
    for (const char *line : lines)
        out << QString::fromUtf8(line);
    return out;
}

// Makes a new embedded library in dir as the setup program does, then runs steps on a
// connection to it. Returns what went wrong, empty when nothing did.
QString onNewLibrary(const QTemporaryDir &dir, const std::function<void(QSqlDatabase &)> &steps)
{
    const QString path = dir.filePath("lib.sqlite");
    LibrarySetup::createEmbedded(path, "root", "pw-пароль", PasswordHash::Cost::Minimal);
    return LibrarySetup::onEmbeddedFile(path, QString(), steps);
}

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void embeddedLibraryIsTheOneMadeBefore()
    {
        QTemporaryDir dir;
        QStringList master;
        const QString failure = onNewLibrary(dir, [&](QSqlDatabase &db) {
            QSqlQuery rows = SqlRun::run(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
            while (rows.next())
                master << QStringList{rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(),
                                      rows.value(3).toString()}
                              .join('|');
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(master, listOf(EmbeddedMaster));
    }

    void serverLibraryIsTheOneMadeBefore()
    {
        QCOMPARE(Schema::createLibrary(Schema::Engine::Server, "lib"), listOf(ServerStatements));
    }

    // The inserts name every column, so a row lands in the columns it was meant for
    // whatever order a table's columns have.
    void insertedRowReadsBackByName_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("readers") << "user" << QVariantList{"101", "Іван", "Петренко", "8 (067) 123-45-67", "2024-01-05"};
        QTest::newRow("books") << "books" << QVariantList{"202", "Кобзар", "Тарас Шевченко", "1840", "Дніпро"};
        QTest::newRow("loans") << "inuse" << QVariantList{"202", "101", "2024-02-01"};
    }

    void insertedRowReadsBackByName()
    {
        QFETCH(QString, table);
        QFETCH(QVariantList, values);
        const Schema::Table *chosen = nullptr;
        for (const Schema::Table *t : Schema::libraryTables())
            chosen = t->name == table ? t : chosen;
        QVERIFY(chosen);

        QTemporaryDir dir;
        QVariantList stored;
        const QString failure = onNewLibrary(dir, [&](QSqlDatabase &db) {
            SqlRun::run(db, Schema::insertRow(*chosen), values);
            QSqlQuery row = SqlRun::run(db, QString("SELECT %1 FROM %2").arg(Schema::columnList(*chosen), table));
            QVERIFY(row.next());
            for (int i = 0; i < chosen->columns.size(); ++i)
                stored << row.value(i);
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(stored.value(0).toInt(), 1); // the key the engine gave
        QCOMPARE(stored.mid(1), values);
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
