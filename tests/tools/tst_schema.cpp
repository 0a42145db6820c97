// The library the setup program creates, on both engines, is the one it created before the
// tables were written out in one place: same tables, column types and indexes. The listings
// below were read from libraries made by the earlier setup; the search index is now the
// grams one, listed by its objects.

#include "datasource/sqlrun.h"
#include "engine/schema.h"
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
    "table|inuse|inuse|CREATE TABLE inuse (id INTEGER PRIMARY KEY AUTOINCREMENT, bookid TEXT, userid TEXT, vudana TEXT)",
    "table|sqlite_sequence|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
    "table|user|user|CREATE TABLE user (id INTEGER PRIMARY KEY AUTOINCREMENT, klient TEXT, name TEXT, sename TEXT, "
    "phone TEXT, reg TEXT)",
    "table|vars|vars|CREATE TABLE vars (id INTEGER PRIMARY KEY, sid INTEGER)",
};

// The grams search index of a new embedded library, "type|name|table", ordered by type and
// name; its statements are SearchSchema::createGramIndex()'s, and tst_statements checks what they do.
const char *const EmbeddedGramIndex[] = {
    "table|books_grams|books_grams", "table|books_grams_config|books_grams_config",
    "table|books_grams_data|books_grams_data", "table|books_grams_idx|books_grams_idx",
    "table|gram_pos|gram_pos", "table|loan_grams|loan_grams", "table|loan_grams_config|loan_grams_config",
    "table|loan_grams_content|loan_grams_content", "table|loan_grams_data|loan_grams_data",
    "table|loan_grams_idx|loan_grams_idx", "table|user_grams|user_grams", "table|user_grams_config|user_grams_config",
    "table|user_grams_data|user_grams_data", "table|user_grams_idx|user_grams_idx",
    "trigger|books_grams_delete|books", "trigger|books_grams_insert|books", "trigger|books_grams_update|books",
    "trigger|loan_grams_books_delete|books", "trigger|loan_grams_books_insert|books",
    "trigger|loan_grams_books_update|books", "trigger|loan_grams_delete|inuse", "trigger|loan_grams_insert|inuse",
    "trigger|loan_grams_update|inuse", "trigger|loan_grams_user_delete|user", "trigger|loan_grams_user_insert|user",
    "trigger|loan_grams_user_update|user", "trigger|user_grams_delete|user", "trigger|user_grams_insert|user",
    "trigger|user_grams_update|user",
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
        QStringList master, grams;
        const QString failure = onNewLibrary(dir, [&](QSqlDatabase &db) {
            QSqlQuery rows = SqlRun::run(db, "SELECT type, name, tbl_name, sql, name LIKE '%gram%' FROM sqlite_master "
                                             "ORDER BY type, name");
            while (rows.next()) {
                QStringList row{rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString()};
                if (rows.value(4).toBool())
                    grams << row.join('|');
                else
                    master << (row << rows.value(3).toString()).join('|');
            }
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(master, listOf(EmbeddedMaster));
        QCOMPARE(grams, listOf(EmbeddedGramIndex));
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
