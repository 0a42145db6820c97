// biblioteka-setup migrate between the embedded file and a MariaDB server, both ways, run as
// the administrator runs it against the private server: the rows as stored, the tables as
// init makes them on the target, the check it prints, the source untouched, and a refusal
// or a failure half-way leaving nothing on the target.

#include "../tools/migratechecks.h"
#include "datasource/datasourceconfig.h"
#include "datasource/passwordhash.h"
#include "datasource/sqlrun.h"
#include "librarysetup.h"
#include "serverlibrary.h"
#include "testlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <QDeadlineTimer>

#include <csignal>
#include <memory>


namespace {

const QByteArray NewFilePassword = "нове-гасло-1";

// Values an embedded file may hold that the server can keep as they are: numbers and
// reals in text columns, a blob of UTF-8 text, a byte order mark, a NUL, characters
// beyond the basic plane, the apostrophe's three spellings, NULLs and keys with gaps.
Arrangement serverTexts()
{
    const QString reader = QStringLiteral("INSERT INTO user (id, klient, name, sename, phone, reg) VALUES (?, ?, ?, ?, ?, ?);");
    const QString book = QStringLiteral("INSERT INTO books (id, kniga, name, avtor, year, vudavnuk) VALUES (?, ?, ?, ?, ?, ?);");
    return {
        {reader, {5, "101", "Іван", "Петренко", 12345, QVariant()}},
        {reader, {17, "102", QByteArray("Олег"), QString::fromUtf8("\xEF\xBB\xBFІван"), 2.5, ""}},
        {reader, {18, 104, QString::fromUtf8(QByteArray("Іван\0Шевченко", sizeof("Іван\0Шевченко") - 1)), "Тарас",
                  "8 (067) 123-45-67", "2024-01-05"}},
        {book, {3, "201", "Кобзар", "Тарас Шевченко", 1840, "Основи"}},
        {book, {900, "202", "𝄞 ноти 😀", "О'Коннор Лук’ян Мар\u02BCяна", QVariant(), QVariant()}},
        {QStringLiteral("INSERT INTO inuse (id, bookid, userid, vudana) VALUES (?, ?, ?, ?);"), {7, "201", 104, "2024-02-01"}},
        {QStringLiteral("UPDATE vars SET sid = ?;"), {-596792289}},
    };
}

Arrangement ordinaryRows()
{
    return {
        {QStringLiteral("INSERT INTO user (klient, name, sename, phone, reg) VALUES (?, ?, ?, ?, ?);"),
         {"101", "Ґалина", "Їжаченко", "8 (067) 123-45-67", "2024-01-05"}},
        {QStringLiteral("INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES (?, ?, ?, ?, ?);"),
         {"201", "Енеїда", "Іван Котляревський", "1798", "Основи"}},
        {QStringLiteral("INSERT INTO inuse (bookid, userid, vudana) VALUES (?, ?, ?);"), {"201", "101", "2024-02-01"}},
        {QStringLiteral("UPDATE vars SET sid = ?;"), {1234567}},
    };
}

// A database an earlier program made on the server: cp1251 text, integer identifiers, no
// unique indexes, a state table without a key (as tests/server/tst_legacydatabase.cpp).
Arrangement earlierServerDatabase()
{
    return {
        {"CREATE TABLE user (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, klient INT, name VARCHAR(40), sename VARCHAR(40), "
         "phone VARCHAR(20), reg VARCHAR(10)) ENGINE=InnoDB CHARACTER SET cp1251", {}},
        {"CREATE TABLE books (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, kniga INT, name VARCHAR(80), avtor VARCHAR(60), "
         "year VARCHAR(4), vudavnuk VARCHAR(60)) ENGINE=InnoDB CHARACTER SET cp1251", {}},
        {"CREATE TABLE inuse (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, bookid INT, userid INT, vudana VARCHAR(10)) "
         "ENGINE=InnoDB CHARACTER SET cp1251", {}},
        {"CREATE TABLE vars (id INT, sid INT) ENGINE=InnoDB CHARACTER SET cp1251", {}},
        {"INSERT INTO user (klient, name, sename, phone, reg) VALUES "
         "(101, _cp1251 X'B2E2E0ED', _cp1251 X'CFE5F2F0E5EDEAEE', '8 (067) 123-45-67', '2024-01-05')", {}},
        {"INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES "
         "(7, _cp1251 X'CAEEE1E7E0F0', _cp1251 X'D8E5E2F7E5EDEAEE', '1840', NULL)", {}},
        {"INSERT INTO inuse (bookid, userid, vudana) VALUES (7, 101, '2024-02-01')", {}},
        {"INSERT INTO vars (id, sid) VALUES (1, 1)", {}},
    };
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Arrangement)

class ServerMigrateTest : public QObject
{
    Q_OBJECT

private:
    PrivateServer server;
    std::unique_ptr<ServerLibrary> serverSide; // the server library, or a connection to the server
    std::unique_ptr<TestLibrary> fileSide;     // the embedded library
    std::unique_ptr<ServerLibrary> reference;  // made by init's code
    QString targetDatabase;

    // The embedded source, with the desk's data source pointing at it; a server database
    // for the test's own look at the target beside it.
    void makeFileSource()
    {
        try {
            serverSide = std::make_unique<ServerLibrary>(server, ServerLibrary::Schema::Empty);
            fileSide = std::make_unique<TestLibrary>(); // the data source now names its file
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        targetDatabase = serverSide->databaseName() + QStringLiteral("_new");
    }

    // The server source, with the desk's data source pointing at it.
    void makeServerSource(ServerLibrary::Schema schema)
    {
        try {
            fileSide = std::make_unique<TestLibrary>(false);
            serverSide = std::make_unique<ServerLibrary>(server, schema); // the data source now names it
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    Outcome migrateToServer(const QByteArray &password)
    {
        return runSetup({"migrate", "--driver", "mariadb", "--socket", server.socket(), "--database", targetDatabase,
                         "--password-stdin"},
                        password + '\n');
    }

    QString newFile() const { return fileSide->folder() + QStringLiteral("/moved/library.sqlite"); }

    Outcome migrateToFile()
    {
        return runSetup({"migrate", "--driver", "sqlite", "--path", newFile(), "--password-stdin"},
                        server.password().toUtf8() + '\n' + NewFilePassword + '\n');
    }

    QByteArray sourceFileBytes() const { return fileBytes(fileSide->databasePath()); }

    // A table's rows on the server, the texts as their bytes.
    QStringList serverRows(const QString &database, const Schema::Table &table)
    {
        QStringList columns{table.columns.first()};
        for (qsizetype i = 1; i < table.columns.size(); ++i)
            columns << QStringLiteral("HEX(CAST(%1 AS CHAR))").arg(table.columns.at(i));
        return serverSide->rows(QStringLiteral("SELECT %1 FROM `%2`.%3 ORDER BY %4")
                                    .arg(columns.join(QStringLiteral(", ")), database, table.name, table.columns.first()));
    }

    // The same from the embedded file, a number written as its text.
    static QStringList fileRows(FileReader &file, const Schema::Table &table)
    {
        QStringList columns{table.columns.first()};
        for (qsizetype i = 1; i < table.columns.size(); ++i)
            columns << QStringLiteral("iif(%1 IS NULL, NULL, hex(CAST(%1 AS TEXT)))").arg(table.columns.at(i));
        return file.rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
                             .arg(columns.join(QStringLiteral(", ")), table.name, table.columns.first()));
    }

    bool databaseExists(const QString &database)
    {
        return serverSide->scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", {database}).toInt() > 0;
    }

    QStringList tablesOf(const QString &database)
    {
        return serverSide->rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME",
                                {database});
    }

    // Every table and trigger of the database with its definition, without the key counters.
    QStringList definitionsOf(const QString &database)
    {
        static const QRegularExpression counter(QStringLiteral(" AUTO_INCREMENT=\\d+"));
        QStringList out;
        for (const QString &table : tablesOf(database))
            out << serverSide->rows(QString("SHOW CREATE TABLE `%1`.`%2`").arg(database, table)).join("\n").remove(counter);
        out << serverSide->rows("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                                "WHERE TRIGGER_SCHEMA = ? ORDER BY TRIGGER_NAME",
                                {database});
        return out;
    }

    // A library that init's code made on the server, for comparing definitions; the desk's
    // data source stays where it was.
    QString initsDatabase()
    {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
        reference = std::make_unique<ServerLibrary>(server, ServerLibrary::Schema::Library);
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_DATA_HOME", data);
        return reference->databaseName();
    }

    void checkPrintedSums(const Outcome &run, const QList<const Schema::Table *> &tables, FileReader &file)
    {
        for (const Schema::Table *table : tables) {
            const CheckLine check = checkLineOf(run.out, table->name);
            QVERIFY2(check.sourceRows >= 0, qPrintable(table->name + QStringLiteral(" has no check line in:\n") + run.out));
            QCOMPARE(check.sourceRows, qint64(file.rows(QStringLiteral("SELECT 1 FROM %1;").arg(table->name)).size()));
            QCOMPARE(check.targetRows, check.sourceRows);
            QCOMPARE(check.targetSum, check.sourceSum);
        }
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
        QVERIFY2(QFile::exists(setupProgram()), "SETUP_PROGRAM names no program");
    }

    void cleanup()
    {
        if (serverSide && !targetDatabase.isEmpty())
            serverSide->exec(QString("DROP DATABASE IF EXISTS `%1`").arg(targetDatabase));
        targetDatabase.clear();
        reference.reset();
        serverSide.reset();
        fileSide.reset();
    }

    // Every row with its key and the bytes of its texts; tables, indexes and triggers as
    // init makes them on the server; the printed check; the file untouched; the logins left
    // behind said; and the connect command, which points the desk at the server.
    void embeddedToServer_data()
    {
        QTest::addColumn<Arrangement>("rows");
        QTest::newRow("empty_library") << Arrangement{};
        QTest::newRow("ordinary_rows") << ordinaryRows();
        QTest::newRow("texts_of_every_kind") << serverTexts();
    }

    void embeddedToServer()
    {
        QFETCH(Arrangement, rows);
        makeFileSource();
        arrange(*fileSide, rows);
        const QByteArray before = sourceFileBytes();

        const Outcome run = migrateToServer(server.password().toUtf8());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(sourceFileBytes(), before);
        QVERIFY2(!run.out.contains('\r'), "progress shown without a terminal");

        FileReader file(fileSide->databasePath());
        for (const Schema::Table *table : Schema::libraryTables())
            QCOMPARE(serverRows(targetDatabase, *table), fileRows(file, *table));
        checkPrintedSums(run, Schema::libraryTables(), file);
        QVERIFY2(run.out.contains("Облікові записи вбудованої бази (1) на сервер не переносяться"), qPrintable(run.out));

        // The same tables, indexes and triggers as a library that init made on the server.
        QCOMPARE(definitionsOf(targetDatabase), definitionsOf(initsDatabase()));

        const Outcome connected = runPrintedConnect(run.out);
        QVERIFY2(connected.exitCode == 0, qPrintable(connected.err));
        const DataSourceConfig desk = DataSourceConfig::resolve("LibraryDB");
        QCOMPARE(desk.driver, DataSourceConfig::Driver::MariaDb);
        QCOMPARE(desk.database, targetDatabase);
        QCOMPARE(desk.socket, server.socket());
    }

    // The refusal or failure says why; on the server nothing of the library is left (the
    // database itself goes when the migration made it, another program's table stays);
    // the file is untouched and the desk still points at it.
    void refusalLeavesNothingOnTheServer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("databaseThere"); // before the run
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("text"); // text_not_utf8: the stored bytes
        QTest::newRow("library_tables_there") << "library_tables_there" << true << "уже є таблиці" << QByteArray();
        QTest::newRow("continuation_byte_alone") << "text_not_utf8" << false << "80 D0 B5" << QByteArray("Шевч\x80" "енко");
        QTest::newRow("surrogate") << "text_not_utf8" << false << "ED A0 80" << QByteArray("Ко\xED\xA0\x80" "бзар");
        QTest::newRow("beyond_unicode") << "text_not_utf8" << false << "F4 90 80 80" << QByteArray("Гай\xF4\x90\x80\x80");
        QTest::newRow("overlong") << "text_not_utf8" << false << "C1 A5" << QByteArray("Ol\xC1\xA5g");
        QTest::newRow("every_such_text_listed") << "texts_not_utf8" << false
                                                << "значень, байти яких не є текстом UTF-8: 2" << QByteArray("Шевч\x80");
        QTest::newRow("identifier_taken_by_case_midway") << "identifier_taken_by_case_midway" << false << "Duplicate entry"
                                                         << QByteArray();
        QTest::newRow("midway_beside_another_table") << "midway_beside_another_table" << true << "Duplicate entry"
                                                     << QByteArray();
        QTest::newRow("wrong_password") << "wrong_password" << false << "Access denied" << QByteArray();
    }

    void refusalLeavesNothingOnTheServer()
    {
        QFETCH(QString, fault);
        QFETCH(bool, databaseThere);
        QFETCH(QString, message);
        QFETCH(QByteArray, text);
        makeFileSource();
        arrange(*fileSide, ordinaryRows());
        if (databaseThere)
            serverSide->exec(Schema::createServerDatabase(targetDatabase));
        if (fault == "library_tables_there") {
            DataSourceConfig there;
            there.driver = DataSourceConfig::Driver::MariaDb;
            there.socket = server.socket();
            there.database = targetDatabase;
            LibrarySetup::createOnServer(there, "root", server.password().toUtf8());
            serverSide->exec(QString("INSERT INTO `%1`.user (klient, name) VALUES ('1', 'Був тут')").arg(targetDatabase));
        } else if (fault == "text_not_utf8") {
            fileSide->exec("INSERT INTO books (kniga, name) VALUES ('300', CAST(? AS TEXT));", {text});
        } else if (fault == "texts_not_utf8") {
            fileSide->exec("INSERT INTO books (id, kniga, name) VALUES (77, '300', CAST(? AS TEXT));", {text});
            fileSide->exec("INSERT INTO user (id, klient, sename) VALUES (88, '400', CAST(? AS TEXT));", {text});
        } else if (fault.contains("midway")) {
            // Different identifiers for the file, the same for the server's collation; the
            // second comes after a thousand rows were written.
            for (int i = 0; i < 1500; ++i)
                fileSide->addReader(QString::number(1000 + i), "Читач", "Тестовий");
            fileSide->addReader("ґ-1", "Перший", "Читач");
            fileSide->addReader("Ґ-1", "Другий", "Читач");
            if (fault == "midway_beside_another_table")
                serverSide->exec(QString("CREATE TABLE `%1`.notes (id INT PRIMARY KEY, text TEXT) SELECT 1 AS id, 'чуже' AS text")
                                     .arg(targetDatabase));
        }
        const QStringList definitions = databaseThere ? definitionsOf(targetDatabase) : QStringList();
        const QStringList rowsThere = databaseThere && tablesOf(targetDatabase).contains("user")
            ? serverSide->rows(QString("SELECT * FROM `%1`.user").arg(targetDatabase))
            : QStringList();
        const QByteArray before = sourceFileBytes();

        const Outcome run = migrateToServer(fault == "wrong_password" ? QByteArray("не той") : server.password().toUtf8());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (fault == "texts_not_utf8") {
            QVERIFY2(run.err.contains("таблиця books, ключ 77, стовпець name: D0 A8 D0 B5 D0 B2 D1 87 80"), qPrintable(run.err));
            QVERIFY2(run.err.contains("таблиця user, ключ 88, стовпець sename: D0 A8"), qPrintable(run.err));
        }
        QCOMPARE(databaseExists(targetDatabase), databaseThere);
        if (databaseThere) {
            QCOMPARE(definitionsOf(targetDatabase), definitions);
            if (!rowsThere.isEmpty())
                QCOMPARE(serverSide->rows(QString("SELECT * FROM `%1`.user").arg(targetDatabase)), rowsThere);
        }
        if (fault == "midway_beside_another_table")
            QCOMPARE(serverSide->rows(QString("SELECT id, text FROM `%1`.notes").arg(targetDatabase)), QStringList{"1|чуже"});
        QCOMPARE(sourceFileBytes(), before);
        if (fault != "library_tables_there")
            QCOMPARE(DataSourceConfig::resolve("LibraryDB").path, fileSide->databasePath());
    }

    // Stopped by a signal once the new database is there: the tables init's code made go
    // with it, and the desk still points at the file.
    void stoppedBySignalLeavesNothingOnTheServer()
    {
        makeFileSource();
        arrange(*fileSide, {manyBooks(20000)});
        const QByteArray before = sourceFileBytes();
        QProcess process;
        startSetup(process, {"migrate", "--driver", "mariadb", "--socket", server.socket(), "--database", targetDatabase, "--password-stdin"},
                   server.password().toUtf8() + '\n');
        for (QDeadlineTimer limit(30000); !tablesOf(targetDatabase).contains("books") && !limit.hasExpired();)
            QTest::qWait(5);
        QVERIFY2(tablesOf(targetDatabase).contains("books"), "the new database did not appear");
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(said.contains("зупинено сигналом 15"), qPrintable(said));
        QVERIFY(!databaseExists(targetDatabase));
        QCOMPARE(sourceFileBytes(), before);
    }

    // Killed (SIGKILL: nothing of the run tidies up) once the tables are made, or once the
    // rows are committed and the search index is being filled: the desk refuses what is
    // left, saying what to do; the next migrate replaces it with the whole library, which
    // the desk then opens.
    void killedRunIsRefusedThenReplaced_data()
    {
        QTest::addColumn<QString>("killWhenTable"); // appears on the target
        QTest::newRow("tables_made") << "books";
        QTest::newRow("index_being_filled") << "books_gram1";
    }

    void killedRunIsRefusedThenReplaced()
    {
        QFETCH(QString, killWhenTable);
        makeFileSource();
        arrange(*fileSide, ordinaryRows() << manyBooks(20000));
        QProcess process;
        startSetup(process, {"migrate", "--driver", "mariadb", "--socket", server.socket(), "--database", targetDatabase, "--password-stdin"},
                   server.password().toUtf8() + '\n');
        for (QDeadlineTimer limit(60000); !tablesOf(targetDatabase).contains(killWhenTable) && !limit.hasExpired();)
            QTest::qWait(2);
        QVERIFY2(tablesOf(targetDatabase).contains(killWhenTable), qPrintable(killWhenTable + " did not appear"));
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));

        {
            QSettings settings(DataSourceConfig::configFilePath(), QSettings::IniFormat);
            settings.beginGroup("Target");
            settings.setValue("driver", "mariadb");
            settings.setValue("socket", server.socket());
            settings.setValue("database", targetDatabase);
        }
        const auto deskRefusal = [&]() -> QString {
            DbConnection desk("Database1", nullptr);
            desk.setAliasName("Target");
            try {
                desk.open(serverSide->login());
            } catch (const DbError &error) {
                return error.message();
            }
            return desk.hasGramIndex() ? QString() : QStringLiteral("opened without the search index");
        };
        const QString refused = deskRefusal();
        QVERIFY2(refused.contains("«" + targetDatabase + "»") && refused.contains("неповна")
                     && refused.contains("запустіть «biblioteka-setup migrate» з тими самими параметрами ще раз"),
                 qPrintable(refused));

        const Outcome again = migrateToServer(server.password().toUtf8());
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.out.contains("Незавершену базу, яку залишило перерване перенесення, замінено"), qPrintable(again.out));
        FileReader file(fileSide->databasePath());
        for (const Schema::Table *table : Schema::libraryTables())
            QCOMPARE(serverRows(targetDatabase, *table), fileRows(file, *table));
        QCOMPARE(definitionsOf(targetDatabase), definitionsOf(initsDatabase()));
        QCOMPARE(deskRefusal(), QString());
    }

    // A second migrate while the first still runs (held stopped part-way) is refused and
    // takes nothing away; the first then makes the whole library.
    void runStillAliveIsNotReplaced()
    {
        makeFileSource();
        arrange(*fileSide, {manyBooks(20000)});
        QProcess first;
        startSetup(first, {"migrate", "--driver", "mariadb", "--socket", server.socket(), "--database", targetDatabase, "--password-stdin"},
                   server.password().toUtf8() + '\n');
        for (QDeadlineTimer limit(60000); !tablesOf(targetDatabase).contains("books") && !limit.hasExpired();)
            QTest::qWait(2);
        ::kill(pid_t(first.processId()), SIGSTOP);
        const Outcome second = migrateToServer(server.password().toUtf8());
        ::kill(pid_t(first.processId()), SIGCONT);
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains("зараз переносить бібліотеку інша запущена biblioteka-setup migrate"), qPrintable(second.err));
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
        FileReader file(fileSide->databasePath());
        for (const Schema::Table *table : Schema::libraryTables())
            QCOMPARE(serverRows(targetDatabase, *table), fileRows(file, *table));
    }

    // Every row's texts as the server gives them, stored in the new file; the new file's
    // login (the server's are the server's own); its search index as init's triggers would
    // have built it from the same rows; the printed check; and the server left as it was.
    void serverToEmbedded_data()
    {
        QTest::addColumn<bool>("earlierDatabase");
        QTest::addColumn<Arrangement>("rows");
        QTest::newRow("empty_library") << false << Arrangement{};
        QTest::newRow("ordinary_rows") << false << ordinaryRows();
        QTest::newRow("texts_of_every_kind") << false << serverTexts();
        QTest::newRow("earlier_program_cp1251") << true << earlierServerDatabase();
    }

    void serverToEmbedded()
    {
        QFETCH(bool, earlierDatabase);
        QFETCH(Arrangement, rows);
        makeServerSource(earlierDatabase ? ServerLibrary::Schema::Empty : ServerLibrary::Schema::Library);
        arrange(*serverSide, rows);
        const QStringList definitions = definitionsOf(serverSide->databaseName());
        QStringList before;
        for (const Schema::Table *table : Schema::libraryTables())
            before << serverRows(serverSide->databaseName(), *table);

        const Outcome run = migrateToFile();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(!run.out.contains('\r'), "progress shown without a terminal");

        QStringList after;
        for (const Schema::Table *table : Schema::libraryTables())
            after << serverRows(serverSide->databaseName(), *table);
        QCOMPARE(after, before);
        QCOMPARE(definitionsOf(serverSide->databaseName()), definitions);

        {
            FileReader file(newFile());
            QStringList moved;
            for (const Schema::Table *table : Schema::libraryTables())
                moved << fileRows(file, *table);
            QCOMPARE(moved, before);
            checkPrintedSums(run, Schema::libraryTables(), file);
            const QStringList logins = file.rows("SELECT login, pwhash FROM accounts;");
            QCOMPARE(logins.size(), 1);
            QCOMPARE(logins.first().section('|', 0, 0), QString("root"));
            QVERIFY(PasswordHash::verify(logins.first().section('|', 1).toLatin1(), NewFilePassword));
        }

        // The same rows put into a file that init made, through its triggers.
        const QString reference = fileSide->folder() + QStringLiteral("/reference.sqlite");
        LibrarySetup::createEmbedded(reference, "root", "x", PasswordHash::Cost::Minimal);
        const QString failure = LibrarySetup::onEmbeddedFile(reference, QString(), [&](QSqlDatabase &db) {
            SqlRun::runShowingSql(db, QStringLiteral("ATTACH DATABASE ? AS moved;"), {newFile()});
            SqlRun::runShowingSql(db, QStringLiteral("DELETE FROM vars;"));
            for (const Schema::Table *table : Schema::libraryTables())
                SqlRun::runShowingSql(db, QStringLiteral("INSERT INTO main.%1 SELECT * FROM moved.%1;").arg(table->name));
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        FileReader file(newFile()), made(reference);
        for (const char *index : {"books_grams", "user_grams", "loan_grams"})
            QCOMPARE(file.indexed(index), made.indexed(index));
        QCOMPARE(file.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name;"),
                 made.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name;"));
    }

    // The new file refuses a row half-way (the server's database was made before the
    // unique indexes): no file and no part file is left, and the server is as it was.
    void failureHalfWayLeavesNoFile()
    {
        makeServerSource(ServerLibrary::Schema::Library);
        arrange(*serverSide, ordinaryRows());
        serverSide->dropUniqueIdentifierIndexes();
        for (int i = 0; i < 1500; ++i)
            serverSide->addReader(QString::number(1000 + i), "Читач", "Тестовий");
        serverSide->addReader("101", "Другий", "З тим самим");
        const QStringList before = serverSide->rows("SELECT * FROM user ORDER BY id");

        const Outcome run = migrateToFile();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("user.klient"), qPrintable(run.err));
        QCOMPARE(QDir(QFileInfo(newFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(serverSide->rows("SELECT * FROM user ORDER BY id"), before);
        QCOMPARE(DataSourceConfig::resolve("LibraryDB").database, serverSide->databaseName());
    }
};

QTEST_GUILESS_MAIN(ServerMigrateTest)
#include "tst_servermigrate.moc"
