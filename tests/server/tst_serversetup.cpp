// Setting up the library's database on a MariaDB server: the server code the setup program
// uses, and the program itself (init and connect with --driver mariadb), as an
// administrator runs it.

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "search/searchindex.h"
#include "engine/schema.h"
#include "search/searchschema.h"
#include "db/statements.h"
#include "librarysetup.h"
#include "serverlibrary.h"
#include "setuprun.h"
#include "windowparts.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QUuid>

namespace {


// An unreadable or missing file gives empty bytes, the same as an empty one, so tests that care
// whether the file exists ask QFile::exists() as well.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Checks both roads to a server database: LibrarySetup called directly, and the setup program run
// as a process. makeLibrary() gives each test a database, with the library's tables or empty, and
// a connection through which the results are read back. Tests of refusals follow one pattern: take
// a snapshot, run the setup, catch its message, then compare the snapshot. The library also leaves
// a data source section in the configuration file, so tests that need an unconfigured desk remove
// that file first.
class ServerSetupTest : public QObject
{
    Q_OBJECT

private:
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;
    QStringList extraDatabases; // made by a test besides its library's, dropped after it

    // Called by each test and not from an init(), since tests differ in whether they start from a
    // finished library or an empty database. The helpers that read the server go through library,
    // so this comes first.
    void makeLibrary(ServerLibrary::Schema schema)
    {
        try {
            library = std::make_unique<ServerLibrary>(server, schema);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    DataSourceConfig target(const QString &database) const { return server.dataSource(database); }

    // The database's tables, each with its definition.
    QStringList tablesOf(const QString &database)
    {
        QStringList out;
        for (const QString &table : library->rows(
                 "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME", {database}))
            out << library->rows(QString("SHOW CREATE TABLE `%1`.`%2`").arg(database, table)).join("\n");
        return out;
    }

    bool databaseExists(const QString &database)
    {
        return library->scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", {database}).toInt() > 0;
    }

    // Id128 gives 32 hex digits without hyphens, so the name has 34 characters: within the 64 a
    // server allows and free of the hyphen that the setup refuses. It is noted for cleanup()
    // before anything creates it, so a test that fails halfway still leaves no database behind.
    QString freshDatabaseName()
    {
        const QString name = "t_" + QUuid::createUuid().toString(QUuid::Id128);
        extraDatabases << name;
        return name;
    }

    static QString configFile() { return DataSourceConfig::configFilePath(); }

    // Readers, books and loans with Cyrillic names, one loan of a book and one to a reader
    // that the tables do not hold.
    void fillLibrary()
    {
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addReader("105", "Марія", "Шевченко");
        library->addBook("201", "Кобзар", "Тарас Шевченко");
        library->addBook("202", "Енеїда", "Іван Котляревський");
        // A percent sign here and an underscore in the author's name are wildcards in a LIKE
        // pattern but plain characters in stored text.
        library->addBook("203", "Знижка 50%", "Ольга Ко_валь");
        library->addBook("204", "Лісова пісня", "Леся Українка");
        library->addLoan("201", "101", "2024-02-01");
        library->addLoan("202", "102", "2024-02-02");
        library->addLoan("201", "105", "2024-02-04");
        // Book 299 and reader 199 do not exist; the tables accept such loans, so the setup has to
        // cope with them.
        library->addLoan("299", "101", "2024-02-05");
        library->addLoan("204", "199", "2024-02-07");
    }

    // Whether a desk that connects now searches through the server's grams index.
    bool deskFindsGramIndex()
    {
        // A new connection for each call, so the answer describes the database as it is at that
        // moment and not as an earlier connection found it.
        DbConnection desk("Database1", nullptr);
        desk.open(library->login());
        return desk.hasGramIndex();
    }

    // The rows a search gives through the index and without it, as the desk reads them.
    QStringList searchRows(const Statements::Target &target, const QString &text)
    {
        const Statements::List search = Statements::bookSearch(target, text);
        // The statement has placeholders and the values go beside it in the same order, so both
        // must come from the same Statements::List.
        return library->rows(search.sql.sql, search.values);
    }



    // The server's own tools, as an administrator copies a library: mariadb-dump of one
    // database piped into the mariadb client on another. The clients' complaint when
    // either fails, empty when both succeed.
    QString dumpInto(const QString &from, const QString &to) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The clients read the password from this variable, which keeps it off the command lines
        // of both processes.
        environment.insert("MYSQL_PWD", server.password());
        // --no-defaults has to be the first option or the clients reject it; it keeps option files
        // on the machine from changing the run. The character set must be the same on both sides,
        // or Cyrillic text could be converted on the way.
        const QStringList login = {"--no-defaults", "--default-character-set=utf8mb4", "--socket=" + server.socket(), "-uroot"};
        QProcess dump;
        QProcess load;
        dump.setProcessEnvironment(environment);
        load.setProcessEnvironment(environment);
        // The pipe has to be set up before either process starts.
        dump.setStandardOutputProcess(&load);
        load.start("mariadb", login + QStringList{to});
        // Without --databases the dump has no CREATE DATABASE or USE, so it loads into whichever
        // database the client was given. --single-transaction reads the InnoDB tables from one
        // consistent snapshot, and triggers are dumped by default.
        dump.start("mariadb-dump", login + QStringList{"--single-transaction", from});
        // A program that could not be started also gives false here, so a missing client is
        // reported in the same way as one that hangs.
        const bool finished = dump.waitForFinished(60000) && load.waitForFinished(60000);
        if (!finished) {
            dump.kill();
            load.kill();
            // Waits after the kill so that neither QProcess object is destroyed while its process
            // still runs.
            dump.waitForFinished(5000);
            load.waitForFinished(5000);
            return "the dump did not finish";
        }
        // Both exit codes are needed: if the dump stops early, the loading client just sees the
        // end of its input and may well succeed on half a library.
        QString failed;
        if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
            failed += "mariadb-dump: " + QString::fromUtf8(dump.readAllStandardError());
        if (load.exitStatus() != QProcess::NormalExit || load.exitCode() != 0)
            failed += "mariadb: " + QString::fromUtf8(load.readAllStandardError());
        return failed;
    }

    // The rows of a search through the grams index, after checking that they are those the
    // plain search gives.
    QStringList indexedSearch(Statements::List (*search)(const Statements::Target &, const QString &), const QString &text)
    {
        const Statements::List indexed = search({Schema::Engine::Server, true}, text);
        const Statements::List plain = search({Schema::Engine::Server, false}, text);
        const QStringList rows = library->rows(indexed.sql.sql, indexed.values);
        // Row order counts as well as content. The text returned on a difference matches nothing a
        // caller expects, so the caller's own check fails and shows it.
        if (rows != library->rows(plain.sql.sql, plain.values))
            return {"the index and the plain search differ"};
        return rows;
    }

    QStringList serverArgs(const QString &command, const QString &database, bool byHost) const
    {
        QStringList args = {command, "--driver", "mariadb", "--database", database};
        if (byHost)
            args << "--host" << "127.0.0.1" << "--port" << QString::number(server.port());
        else
            args << "--socket" << server.socket();
        return args;
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
        // Checked once here, so a wrong build setting gives one clear message and not a failure in
        // each test that starts the program.
        QVERIFY2(QFile::exists(setupProgram()), "SETUP_PROGRAM names no program");
    }

    void cleanup()
    {
        // The extra databases are dropped through the library's connection, so this comes before
        // the reset. IF EXISTS covers names that were handed out for a setup which was then
        // refused.
        if (library) {
            for (const QString &name : extraDatabases)
                library->exec(QString("DROP DATABASE IF EXISTS `%1`").arg(name));
        }
        extraDatabases.clear();
        library.reset();
    }

    void tablesHaveTheColumnsInTheOrderTheInsertsGive_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("generatedKey");
        QTest::newRow("user") << "user" << QStringList{"id", "klient", "name", "sename", "phone", "reg"} << true;
        QTest::newRow("books") << "books" << QStringList{"id", "kniga", "name", "avtor", "year", "vudavnuk"} << true;
        QTest::newRow("inuse") << "inuse" << QStringList{"id", "bookid", "userid", "vudana"} << true;
        // vars holds a single row whose id is given as 1, so its key is not generated, unlike
        // those of the other three tables.
        QTest::newRow("vars") << "vars" << QStringList{"id", "sid"} << false;
    }

    void tablesHaveTheColumnsInTheOrderTheInsertsGive()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QFETCH(bool, generatedKey);
        makeLibrary(ServerLibrary::Schema::Library);
        const QString db = library->databaseName();
        // Each row of the result is one column name, so the comparison checks the names, their
        // number and their order at once. The order matters to an INSERT that lists values without
        // naming columns.
        QCOMPARE(library->rows("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                               "ORDER BY ORDINAL_POSITION",
                               {db, table}),
                 columns);
        // EXTRA is where the server notes auto_increment; for vars it must not be there.
        QCOMPARE(library->scalar("SELECT EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? "
                                 "AND COLUMN_NAME = 'id'",
                                 {db, table})
                     .toString()
                     .contains("auto_increment"),
                 generatedKey);
        // Transactions need a transactional engine.
        QCOMPARE(library->scalar("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                                 {db, table})
                     .toString(),
                 QString("InnoDB"));
    }

    // In this collation "as" stands for accent-sensitive and "ci" for case-insensitive: "ґ" stays
    // apart from "г" while "Ґ" equals "ґ", which the searches depend on.
    void textIsStoredInUtf8mb4WithTheUkrainianCollation()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        const QString db = library->databaseName();
        QCOMPARE(library->rows("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                               "WHERE SCHEMA_NAME = ?",
                               {db}),
                 QStringList{"utf8mb4|utf8mb4_uca1400_as_ci"});
        // DISTINCT folds all text columns of all tables into one row, so a single column with
        // another collation would add a second row and fail the test. Numeric columns have no
        // collation and are left out.
        QCOMPARE(library->rows("SELECT DISTINCT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
                               "AND COLLATION_NAME IS NOT NULL",
                               {db}),
                 QStringList{"utf8mb4_uca1400_as_ci"});
    }

    void identifiersAreUniqueAndLoansIndexed()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        // NON_UNIQUE is 0 for a unique index, so klient and kniga refuse duplicates, while bookid
        // and userid may repeat across loans. vars is in the list of tables but adds no row, since
        // it has nothing beyond its primary key.
        QCOMPARE(library->rows("SELECT TABLE_NAME, COLUMN_NAME, NON_UNIQUE FROM information_schema.STATISTICS "
                               "WHERE TABLE_SCHEMA = ? AND INDEX_NAME <> 'PRIMARY' "
                               "AND TABLE_NAME IN ('books', 'inuse', 'user', 'vars') ORDER BY TABLE_NAME, COLUMN_NAME",
                               {library->databaseName()}),
                 (QStringList{"books|kniga|0", "inuse|bookid|1", "inuse|userid|1", "user|klient|0"}));
        // The setup has to add this row itself: the pages read the generator state from id 1, and
        // 0 is the state of a library that has given out no identifier.
        QCOMPARE(library->rows("SELECT id, sid FROM vars"), QStringList{"1|0"});
    }

    void refusesWhenATableIsThereAlreadyAndChangesNothing_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::newRow("user") << QStringList{"user"};
        QTest::newRow("books") << QStringList{"books"};
        QTest::newRow("inuse") << QStringList{"inuse"};
        QTest::newRow("vars") << QStringList{"vars"};
        // The "view:" prefix is a mark for the test body. A view takes up the name just as a table
        // does, so the setup must notice it too.
        QTest::newRow("a_view_named_vars") << QStringList{"view:vars"};
        QTest::newRow("all_four") << QStringList{"user", "books", "inuse", "vars"};
        // The index's own tables count as well: none of the four library tables is there in this
        // row and the next, yet the setup must refuse.
        QTest::newRow("a_side_table_of_the_index") << QStringList{"books_gram2"};
        QTest::newRow("the_index_positions") << QStringList{"gram_pos"};
    }

    void refusesWhenATableIsThereAlreadyAndChangesNothing()
    {
        QFETCH(QStringList, present);
        makeLibrary(ServerLibrary::Schema::Empty);
        const QString db = library->databaseName();
        QStringList names;
        for (const QString &entry : present) {
            // The five characters of "view:" are cut off, so "view:vars" makes a view called vars.
            if (entry.startsWith("view:")) {
                names << entry.mid(5);
                library->exec(QString("CREATE VIEW `%1` AS SELECT 7 AS marker").arg(entry.mid(5)));
            } else {
                names << entry;
                // The odd column and character set make the planted table unlike anything the
                // setup would create, so replacing it would show in the definitions.
                library->exec(QString("CREATE TABLE `%1` (marker INT) CHARACTER SET latin1").arg(entry));
                library->exec(QString("INSERT INTO `%1` VALUES (7)").arg(entry));
            }
        }
        // Taken after the tables are planted, so it is the state that the refused setup has to
        // leave.
        const QStringList before = tablesOf(db);

        // If the setup wrongly succeeds, nothing is caught and the message stays empty, so the
        // first check on its text fails. The other refusal tests here work the same way.
        QString message;
        try {
            LibrarySetup::createOnServer(target(db), "root", server.password().toUtf8());
        } catch (const DbError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains("нічого не змінено"), qPrintable(message));
        // The message has to name all the objects in the way, not just the first one found, so
        // that an administrator sees the whole list at once.
        for (const QString &name : names)
            QVERIFY2(message.contains(name), qPrintable(message));
        QCOMPARE(tablesOf(db), before);
        // The definitions do not show the rows, so the value 7 is read back to prove that the
        // tables were not emptied.
        for (const QString &name : names)
            QCOMPARE(library->scalar(QString("SELECT marker FROM `%1`").arg(name)).toInt(), 7);
    }

    void secondSetupOfAMadeDatabaseChangesNothing()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        library->addReader("101", "Іван", "Петренко");
        const QStringList before = tablesOf(library->databaseName());
        // Same account and password as a setup that works, so the refusal can only come from the
        // tables being there.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 LibrarySetup::createOnServer(target(library->databaseName()), "root", server.password().toUtf8()));
        QCOMPARE(tablesOf(library->databaseName()), before);
        QCOMPARE(library->rows("SELECT klient, name FROM user"), QStringList{"101|Іван"});
    }

    // An administrator who made the database beforehand, in another character set: the
    // tables still get the library's own.
    void emptyDatabaseMadeBeforehandGetsTheTables()
    {
        makeLibrary(ServerLibrary::Schema::Empty);
        // Tables take the database's character set unless they name their own, so with this
        // default a definition lacking one would come out as latin1 and be caught below.
        library->exec(QString("ALTER DATABASE `%1` CHARACTER SET latin1 COLLATE latin1_swedish_ci").arg(library->databaseName()));
        LibrarySetup::createOnServer(target(library->databaseName()), "root", server.password().toUtf8());
        QCOMPARE(library->rows("SELECT DISTINCT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
                               "AND COLLATION_NAME IS NOT NULL",
                               {library->databaseName()}),
                 QStringList{"utf8mb4_uca1400_as_ci"});
        QCOMPARE(library->rows("SELECT id, sid FROM vars"), QStringList{"1|0"});
    }

    // An account that may create the first two tables only: the failure at the third takes
    // the first two away again.
    void failureHalfWayTakesAwayWhatItMade()
    {
        makeLibrary(ServerLibrary::Schema::Empty);
        const QString db = library->databaseName();
        const QString account = "lim_" + QUuid::createUuid().toString(QUuid::Id128).left(20);
        library->exec(QString("CREATE USER '%1'@'localhost' IDENTIFIED BY 'обмежений'").arg(account));
        // Rights on a table may be granted before it exists as long as CREATE is among them. DROP
        // is there because the setup, running as this account, has to remove its first two tables
        // when the third is refused.
        for (const char *table : {"user", "books"})
            library->exec(QString("GRANT CREATE, DROP, INSERT, SELECT ON `%1`.`%2` TO '%3'@'localhost'").arg(db, table, account));
        QString message;
        try {
            LibrarySetup::createOnServer(target(db), account, QByteArray("обмежений"));
        } catch (const DbError &error) {
            message = error.message();
        }
        // Done before the checks, because a failing check returns from the test at once and would
        // leave the account on the server.
        library->exec(QString("DROP USER '%1'@'localhost'").arg(account));
        // Two things are wanted in one message: the server's own reason, and the statement that
        // nothing was changed.
        QVERIFY2(message.contains("CREATE command denied") && message.contains("нічого не змінено"), qPrintable(message));
        QCOMPARE(tablesOf(db), QStringList());
        QVERIFY(databaseExists(db)); // it was there before
    }

    void refusesDatabaseNamesItCannotUse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("hyphen") << "lib-1";
        QTest::newRow("statement_inside") << "lib`; DROP DATABASE mysql; --";
        QTest::newRow("cyrillic") << "бібліотека";
        // One character more than the 64 that MariaDB allows in a database name.
        QTest::newRow("longer_than_64") << QString(65, 'a');
    }

    void refusesDatabaseNamesItCannotUse()
    {
        QFETCH(QString, name);
        makeLibrary(ServerLibrary::Schema::Library);
        QString message;
        try {
            LibrarySetup::createOnServer(target(name), "root", server.password().toUtf8());
        } catch (const DbError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains("не підходить"), qPrintable(message));
        QVERIFY(!databaseExists(name));
        // section() gives the part before the first backtick: for the name with a statement inside
        // that is "lib", the database that would appear if the backtick ended the quoted name
        // early. Names without a backtick come back whole and repeat the check above.
        QVERIFY(!databaseExists(name.section('`', 0, 0)));
    }

    // The target uses the socket, hence 'localhost' in the server's message. "using password: YES"
    // shows that the password was really sent and was refused for its value.
    void wrongPasswordIsRefusedWithTheServersMessage()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        const QString name = freshDatabaseName();
        QString message;
        try {
            LibrarySetup::createOnServer(target(name), "root", QByteArray("не-той-пароль"));
        } catch (const DbError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains("Access denied for user 'root'@'localhost' (using password: YES)"), qPrintable(message));
        QVERIFY(!databaseExists(name));
    }

    void sectionWrittenForTheDeskResolvesToTheSameServer_data()
    {
        QTest::addColumn<bool>("byHost");
        QTest::newRow("socket") << false;
        QTest::newRow("host_and_port") << true;
    }

    void sectionWrittenForTheDeskResolvesToTheSameServer()
    {
        QFETCH(bool, byHost);
        makeLibrary(ServerLibrary::Schema::Library);
        // makeLibrary() left a section for its own database, and the writer refuses to replace
        // one, so the file has to go first.
        QFile::remove(configFile());
        DataSourceConfig written = target(library->databaseName());
        if (byHost) {
            // The target starts out with a socket; it is cleared so that host and port are the
            // only way to the server in what gets written.
            written.socket.clear();
            written.host = "127.0.0.1";
            written.port = server.port();
        }
        LibrarySetup::writeServerDataSource(written);
        const DataSourceConfig read = DataSourceConfig::resolve("LibraryDB");
        QCOMPARE(read.driver, DataSourceConfig::Driver::MariaDb);
        QCOMPARE(read.database, written.database);
        // Compared in both cases: for the host and port row it must come back empty, as it was
        // written.
        QCOMPARE(read.socket, written.socket);
        if (byHost) {
            QCOMPARE(read.host, written.host);
            QCOMPARE(read.port, written.port);
        }
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.beginGroup("LibraryDB");
        QStringList keys = settings.childKeys();
        keys.sort();
        // The exact list of keys matters: nothing from the unused way of connecting is written,
        // and neither is an account or a password.
        QCOMPARE(keys, byHost ? QStringList({"database", "driver", "host", "port"})
                              : QStringList({"database", "driver", "socket"}));
    }

    void sectionIsNeverWrittenOverAndOtherSectionsStay()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        {
            // The inner block makes QSettings write the file when it is destroyed, so the bytes
            // read just after it include this section.
            QSettings settings(configFile(), QSettings::IniFormat);
            settings.setValue("ArchiveDB/driver", "sqlite");
        }
        const QByteArray before = fileBytes(configFile());
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 LibrarySetup::writeServerDataSource(target(library->databaseName() + "x")));
        QCOMPARE(fileBytes(configFile()), before);
        QCOMPARE(QSettings(configFile(), QSettings::IniFormat).value("ArchiveDB/driver").toString(), QString("sqlite"));
    }

    // "index" on a database made before the index: it fills the side tables from the rows
    // there, range by range of keys (a book far beyond the first range included), the desk
    // then finds them through it, and a second run is refused, changing nothing.
    void setupAddsTheIndexToAnOlderDatabase()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        // Dropping the index turns a newly made library into one from before the index existed;
        // the rows are added afterwards, so no trigger records them.
        for (const QString &statement : SearchSchema::dropServerGramIndex())
            library->exec(statement);
        fillLibrary();
        // The id is set by hand, far above the handful that fillLibrary() generates. A fill that
        // stopped at the first gap in the keys would miss this book, which the search for
        // "Хоткевич" below would show.
        library->exec("INSERT INTO books (id, kniga, name, avtor) VALUES (50000, '250', 'Ґорґани', 'Гнат Хоткевич')");
        const Statements::Target plain{Schema::Engine::Server, false};
        const Statements::Target indexed{Schema::Engine::Server, true};
        // Confirms the starting point: without this, the check after the run could pass even if
        // the program had done nothing.
        QVERIFY(!deskFindsGramIndex());

        // As the administrator runs it, on the desk whose data source names the server.
        const Outcome run = runSetup({"index", "--password-stdin"}, server.password().toUtf8() + "\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QString("До бази даних «%1» на сервері додано пошуковий індекс.").arg(library->databaseName())),
                 qPrintable(run.out));

        QVERIFY(deskFindsGramIndex());
        // The patterns vary in length, from a single letter to a whole name, and one has a
        // wildcard inside: "ар%ко" fits "Тарас Шевченко".
        for (const char *text : {"ґ", "ен", "Шевч", "ар%ко", "Хоткевич"}) {
            const QStringList rows = searchRows(indexed, QString::fromUtf8(text));
            // Two empty results would compare equal, so each pattern must find something before
            // the two searches are compared.
            QVERIFY2(!rows.isEmpty(), text);
            QCOMPARE(rows, searchRows(plain, QString::fromUtf8(text)));
        }
        // The rows that the program's range-by-range fill produced are kept, the index is filled
        // again, and the two must agree, so nothing was left out or entered twice.
        const QStringList filled = serverGramRows(*library);
        refillServerGramIndex(*library);
        QCOMPARE(filled, serverGramRows(*library));

        const QStringList before = tablesOf(library->databaseName());
        QString message;
        try {
            LibrarySetup::addServerSearchIndex(target(library->databaseName()), "root", server.password().toUtf8());
        } catch (const DbError &error) {
            message = error.message();
        }
        QVERIFY2(message.contains("уже є") && message.contains("нічого не змінено"), qPrintable(message));
        QCOMPARE(tablesOf(library->databaseName()), before);
        QCOMPARE(serverGramRows(*library), filled);
    }

    // An "index" cut short (its tables and triggers there, the fill unfinished) leaves a
    // database the desks search without the index, and a second run finishes it.
    void indexCutShortIsFinishedByTheNextRun()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        fillLibrary();
        // Removing this table and emptying one side table imitates a fill that was interrupted.
        // The desk goes by the first: while it is missing, the index is not used, however much of
        // it is there.
        library->exec(QString("DROP TABLE %1").arg(SearchIndex::ServerGramsReady));
        library->exec("TRUNCATE TABLE books_gram2");
        QVERIFY(!deskFindsGramIndex());
        // In the test above the same call is refused because the index is complete; here it must
        // carry on.
        LibrarySetup::addServerSearchIndex(target(library->databaseName()), "root", server.password().toUtf8());
        QVERIFY(deskFindsGramIndex());
        QCOMPARE(searchRows({Schema::Engine::Server, true}, "ен"), searchRows({Schema::Engine::Server, false}, "ен"));
    }

    // A library copied with the server's own tools under another name loads whole, its
    // triggers keep the search index there (a book and a reader added through the desk's
    // statements are found by the desk's indexed search), and the original is left as it was.
    void dumpLoadsUnderAnotherNameWithItsSearchIndex()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        fillLibrary();
        const QString original = library->databaseName();
        const QString copy = freshDatabaseName();
        // The dump carries no statement that creates a database, so the copy is made first, with
        // the statement the setup itself uses.
        library->exec(Schema::createServerDatabase(copy));
        const QString failed = dumpInto(original, copy);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Read while the connection is still on the original. serverGramRows() works on the
        // current database, so after the USE below it would read the copy.
        const QStringList originalGrams = serverGramRows(*library);

        // From here until the next USE, the added rows and the searches go to the copy, although
        // library->databaseName() is still the original's name.
        library->exec(QString("USE `%1`").arg(copy));
        library->addBook("205", "Захар Беркут", "Іван Франко");
        library->addReader("106", "Захарій", "Бойко");
        // The pattern runs across the space between two words, so it must be matched inside the
        // whole title and not word by word.
        const QStringList added = indexedSearch(Statements::bookSearch, "ахар Б");
        // Only the two ends of the row are checked, title and author at the start and the
        // identifier at the end; the columns between them are left open.
        QVERIFY2(added.size() == 1 && added.first().startsWith("Захар Беркут|Іван Франко|") && added.first().endsWith("|205"), qPrintable(added.join("\n")));
        const QStringList reader = indexedSearch(Statements::readerSearch, "Захар");
        QVERIFY2(reader.size() == 1 && reader.first().startsWith("Захарій|Бойко|") && reader.first().endsWith("|106"), qPrintable(reader.join("\n")));
        // This book came with the dump and was not added afterwards, so it shows that the index
        // rows were copied too and not just the triggers.
        const QStringList loaded = indexedSearch(Statements::bookSearch, "Кобзар");
        QVERIFY2(loaded.size() == 1 && loaded.first().startsWith("Кобзар|Тарас Шевченко|") && loaded.first().endsWith("|201"), qPrintable(loaded.join("\n")));
        // The copy's index now holds dumped rows and rows entered by triggers; filling it again
        // from the tables must give the same set.
        const QStringList copyGrams = serverGramRows(*library);
        refillServerGramIndex(*library);
        QCOMPARE(copyGrams, serverGramRows(*library));

        // Has to come before the checks below, which are about the original: the added book and
        // reader must not be found there, and its index rows must be those noted at the start.
        library->exec(QString("USE `%1`").arg(original));
        QCOMPARE(indexedSearch(Statements::bookSearch, "Захар"), QStringList());
        QCOMPARE(indexedSearch(Statements::readerSearch, "Захар"), QStringList());
        QCOMPARE(serverGramRows(*library), originalGrams);
        QVERIFY(deskFindsGramIndex());
    }

    // "index" serves only a library whose texts its side tables compare as the searches do.
    void indexRefusesWhatItCannotServe_data()
    {
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("no library") << false << QString() << "немає таблиць бібліотеки";
        // The message has to name the column and the collation it found, so that the administrator
        // knows what to change.
        QTest::newRow("another collation") << true << "ALTER TABLE books MODIFY name TEXT COLLATE utf8mb4_general_ci"
                                           << "books.name (utf8mb4_general_ci)";
        // A table without its id is answered in the same way as no library at all, though all four
        // tables are there.
        QTest::newRow("a table without its key") << true << "ALTER TABLE inuse DROP COLUMN id" << "немає таблиць бібліотеки";
    }

    // The fetched flag named library hides the member of the same name, so the member is reached
    // through this->library.
    void indexRefusesWhatItCannotServe()
    {
        QFETCH(bool, library);
        QFETCH(QString, change);
        QFETCH(QString, message);
        makeLibrary(library ? ServerLibrary::Schema::Library : ServerLibrary::Schema::Empty);
        // With the index still there, the refusal would come from that and not from the reason
        // under test. The statements also run on the empty database of the first row, where there
        // is nothing to drop.
        for (const QString &statement : SearchSchema::dropServerGramIndex())
            this->library->exec(statement);
        if (!change.isEmpty())
            this->library->exec(change);
        const QStringList before = tablesOf(this->library->databaseName());
        QString refused;
        try {
            LibrarySetup::addServerSearchIndex(target(this->library->databaseName()), "root", server.password().toUtf8());
        } catch (const DbError &error) {
            refused = error.message();
        }
        QVERIFY2(refused.contains(message) && refused.contains("нічого не змінено"), qPrintable(refused));
        // The refusal has to come before any side table or trigger is made, so the list of tables
        // is the same as before the call.
        QCOMPARE(tablesOf(this->library->databaseName()), before);
    }

    // The administrator's road: init on one desk, then the window works on the new database.
    void programInitCreatesTheDatabaseAndPointsTheDeskAtIt_data()
    {
        QTest::addColumn<bool>("byHost");
        QTest::newRow("socket") << false;
        QTest::newRow("host_and_port") << true;
    }

    void programInitCreatesTheDatabaseAndPointsTheDeskAtIt()
    {
        QFETCH(bool, byHost);
        // This library only provides a connection for looking at the server; the program makes a
        // separate database under a fresh name.
        makeLibrary(ServerLibrary::Schema::Library);
        QFile::remove(configFile());
        const QString name = freshDatabaseName();

        // The password goes in on standard input, ended by a newline, and not as an argument.
        const Outcome run = runSetup(serverArgs("init", name, byHost) << "--password-stdin", server.password().toUtf8() + "\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(name), qPrintable(run.out));
        // The index's tables are part of a new database from the start, so they join the four
        // library tables before both lists are put in order.
        QStringList tables = QStringList{"books", "inuse", "user", "vars"} + SearchSchema::serverGramTables();
        tables.sort();
        QCOMPARE(library->rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? ORDER BY 1", {name}),
                 tables);
        const QByteArray config = fileBytes(configFile());
        QVERIFY2(config.contains("driver=mariadb") && config.contains(("database=" + name).toUtf8()), config.constData());
        // The password must appear nowhere in the file, and neither may a key for it under any
        // capitalisation.
        QVERIFY2(!config.contains(server.password().toUtf8()) && !config.toLower().contains("password"), config.constData());

        // Stored 0 offers identifier 0.
        auto form = std::make_unique<TForm1>(library->login());
        // This window is local to the test, so it is gone before cleanup() drops the database it
        // works on.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("0"));
    }

    void programInitRefusesWhatIsThereAlready()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        const QByteArray password = server.password().toUtf8() + "\n";

        // The desk is pointed somewhere already: refused before the server is asked.
        const QByteArray config = fileBytes(configFile());
        // The fresh name is made inside the call, so the last entry of extraDatabases is the one
        // to look for below; it must not have been created.
        Outcome run = runSetup(serverArgs("init", freshDatabaseName(), false) << "--password-stdin", password);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("[LibraryDB]") && run.err.contains("нічого не змінено"), qPrintable(run.err));
        QCOMPARE(fileBytes(configFile()), config);
        QVERIFY(!databaseExists(extraDatabases.last()));

        // The tables are there already: refused, and the desk is not pointed at them.
        QFile::remove(configFile());
        // With the section removed, the second refusal can only come from the tables on the
        // server.
        const QStringList tables = tablesOf(library->databaseName());
        run = runSetup(serverArgs("init", library->databaseName(), false) << "--password-stdin", password);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("уже є таблиці") && run.err.contains("нічого не змінено"), qPrintable(run.err));
        QCOMPARE(tablesOf(library->databaseName()), tables);
        // Failing on the server must also keep the section from being written, or the desk would
        // point at a database that the setup did not make.
        QVERIFY(!QFile::exists(configFile()));
    }

    void programInitWithAWrongPasswordChangesNothing()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        QFile::remove(configFile());
        const QString name = freshDatabaseName();
        const Outcome run = runSetup(serverArgs("init", name, true) << "--password-stdin", "не-той-пароль\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Access denied for user 'root'@'127.0.0.1'"), qPrintable(run.err));
        QVERIFY(!databaseExists(name));
        QVERIFY(!QFile::exists(configFile()));
    }

    // connect writes the section only: it needs neither the password nor the server.
    void programConnectWritesOnlyTheSection()
    {
        makeLibrary(ServerLibrary::Schema::Library);
        QFile::remove(configFile());
        // Neither port 1 nor a database called "lib" belongs to the test's server, so success here
        // shows that the program does not try to connect.
        const QStringList args = {"connect", "--driver", "mariadb", "--host", "127.0.0.1", "--port", "1", "--database", "lib"};
        Outcome run = runSetup(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const DataSourceConfig read = DataSourceConfig::resolve("LibraryDB");
        QCOMPARE(read.host, QString("127.0.0.1"));
        QCOMPARE(read.port, 1);
        QCOMPARE(read.database, QString("lib"));

        const QByteArray before = fileBytes(configFile());
        // These options are complete and name a running server, so it is the existing section
        // alone that makes the program refuse.
        run = runSetup({"connect", "--driver", "mariadb", "--socket", server.socket(), "--database", "other"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("[LibraryDB]"), qPrintable(run.err));
        QCOMPARE(fileBytes(configFile()), before);
    }

    // Each row pairs a command line with the piece the error must contain, either the option to
    // give or drop, or the bad value in quotation marks, so that an administrator can see what to
    // correct.
    void programRefusesUnclearServerOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QStringList base = {"--driver", "mariadb", "--database", "lib"};
        QTest::newRow("no_server") << (QStringList{"connect"} + base) << "--host";
        QTest::newRow("host_and_socket") << (QStringList{"connect", "--host", "h", "--socket", "/s"} + base) << "--socket";
        // A port has a meaning only together with a host, so it is refused beside a socket and not
        // silently ignored.
        QTest::newRow("port_with_socket") << (QStringList{"connect", "--socket", "/s", "--port", "3306"} + base) << "--port";
        QTest::newRow("port_not_a_number") << (QStringList{"connect", "--host", "h", "--port", "x"} + base) << "«x»";
        QTest::newRow("no_database") << QStringList{"connect", "--driver", "mariadb", "--host", "h"} << "--database";
        QTest::newRow("bad_database_name") << QStringList{"connect", "--driver", "mariadb", "--host", "h", "--database", "a-b"}
                                           << "«a-b»";
        QTest::newRow("unknown_driver") << QStringList{"init", "--driver", "oracle"} << "«oracle»";
        QTest::newRow("connect_without_driver") << QStringList{"connect", "--host", "h", "--database", "lib"} << "--driver mariadb";
        // init without --driver means the embedded database, where a host has no place; the
        // message points to the driver option that would make it valid.
        QTest::newRow("server_option_for_embedded") << QStringList{"init", "--host", "h", "--password-stdin"} << "--driver mariadb";
    }

    void programRefusesUnclearServerOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        makeLibrary(ServerLibrary::Schema::Library);
        QFile::remove(configFile());
        // The input is offered to each row, though only the last one asks for a password on
        // standard input.
        const Outcome run = runSetup(args, "pw\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFile::exists(configFile()));
        // A refused command must not fall back to making an embedded library either, so its
        // default path is checked along with the configuration file.
        QVERIFY(!QFile::exists(DataSourceConfig::defaultEmbeddedPath()));
    }
};

// The widget application is needed in this program as well, because one test opens the main window
// on the database that init has made.
QTEST_MAIN(ServerSetupTest)
#include "tst_serversetup.moc"
