// The setup program biblioteka-setup, run as the administrator runs it: the real
// executable, with the configuration and data folders in a temporary folder.

#include "datasource/passwordhash.h"
#include "libraryrows.h"
#include "setuprun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef BIBLIOTEKA_VERSION
#error "BIBLIOTEKA_VERSION must be the project's version, as biblioteka-setup --version prints it"
#endif

namespace {

// A connection of the test's own to a database file the program made.
class DatabaseFile : public LibraryRows
{
public:
    // The connection gets a name from a new UUID, so several of these can be open at once without
    // replacing each other in Qt's list of connections. SQLite creates a missing file on opening
    // it, so a successful open does not prove that the program made the database; the tests check
    // the exit code first.
    explicit DatabaseFile(const QString &path)
        : m_name(QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(qPrintable(path + QStringLiteral(": ") + db.lastError().text()));
    }
    ~DatabaseFile() override
    {
        // The handle fetched here lives only until the end of the statement. Qt warns about
        // removeDatabase() while a handle to the connection is still held, so none may outlive
        // this line. The false keeps database() from opening a closed connection again.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Looked up by name on each call; a QSqlDatabase kept as a member would still be alive when
    // the destructor removes the connection.
    QSqlDatabase db() override { return QSqlDatabase::database(m_name); }

    // The index-th value of every row, joined by ",".
    QString column(const QString &sql, int index)
    {
        QStringList out;
        for (const QString &row : rows(sql))
            out << row.section(QLatin1Char('|'), index, index);
        return out.join(QLatin1Char(','));
    }

private:
    QString m_name;
};

// Gives -1 when the file cannot be examined, which equals no real mode, so a comparison with 0600
// also fails for a missing file.
int permissionBits(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // regular file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

// A file that cannot be opened reads as empty, the same as an empty one. A test that compares two
// readings has to check that the first is not empty, as secondInitRefusesAndChangesNothing() does.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test runs the program as a separate process, then judges it from outside: exit code, both
// output streams, the files left in the temporary folder, and the database read over a connection
// of the test's own.
class SetupProgramTest : public QObject
{
    Q_OBJECT

private:
    // Set by init() and dropped by cleanup(), so it is null while a _data() function runs. Every
    // path below is built from it and is valid only inside a test.
    std::unique_ptr<QTemporaryDir> dir;

    // These two paths must agree with environment(): they are the XDG_CONFIG_HOME and
    // XDG_DATA_HOME set there, followed by the program's own folder and file name.
    QString configFile() const { return dir->path() + QStringLiteral("/config/biblioteka/datasources.ini"); }
    QString defaultPath() const { return dir->path() + QStringLiteral("/data/biblioteka/lib.sqlite"); }

    // As in a fresh login as root: no locale set, whatever the tests were started with.
    QProcessEnvironment environment() const
    {
        // Starts from the real environment so that PATH and the like stay. The prefix "LANG" also
        // catches LANGUAGE. keys() returns a list of its own, so removing entries inside the loop
        // does not disturb the iteration.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys()) {
            if (name.startsWith(QLatin1String("LC_")) || name.startsWith(QLatin1String("LANG")))
                env.remove(name);
        }
        // All three point into the temporary folder, which keeps a run away from the real library
        // and settings of whoever starts the tests. The folders are only named here, not created.
        env.insert(QStringLiteral("HOME"), dir->path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir->path() + QStringLiteral("/data"));
        return env;
    }

    // The program with the test's own folders for its configuration and data.
    Outcome runSetup(const QStringList &args, const QByteArray &input = QByteArray())
    {
        // The environment has to be set before the start, because QProcess hands it over only when
        // it launches the program.
        QProcess process;
        process.setProcessEnvironment(environment());
        startSetup(process, args, input);
        return finishProgram(process, 60000);
    }

    Outcome initWithPassword(const QByteArray &password)
    {
        // For tests where the password is not the subject. The line end is added here, so callers
        // pass the bare password.
        return runSetup({QStringLiteral("init"), QStringLiteral("--password-stdin")}, password + '\n');
    }

    // The folder is made first, since a new temporary folder has no config in it. The file is
    // closed, and so written out, when the function returns; the program must be started only
    // after that.
    void writeConfig(const QString &text)
    {
        QVERIFY(QDir().mkpath(QFileInfo(configFile()).absolutePath()));
        QFile file(configFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Hidden and System are asked for so that a stray dot file or special file counts too.
    // Subfolders are left out, and a folder that does not exist gives an empty list.
    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    // Qt Test calls this before every data row as well as every test, so each row starts with no
    // configuration and no database.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup() { dir.reset(); }

    void initCreatesPrivateDatabaseWithHashedPassword_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QByteArray("library-2024\n") << "library-2024";
        // The password is 31 characters but 53 bytes in UTF-8, so this row fails if the limit is
        // ever counted in bytes. The 32-character row of
        // refusesPasswordTheLoginDialogCannotTake_data() is its counterpart just past the limit.
        QTest::newRow("cyrillic_at_the_dialogs_limit_of_31")
            << QStringLiteral("Бібліотека-Їжак-ґанок-2024-є-№1\n").toUtf8() << QStringLiteral("Бібліотека-Їжак-ґанок-2024-є-№1");
        // Only the line end may be taken off. Trimming the input would store another password than
        // the one given; the next rows cover "\r\n" and input that ends without a line end.
        QTest::newRow("spaces_around_are_kept") << QByteArray("  two words \n") << "  two words ";
        QTest::newRow("windows_line_end") << QByteArray("pw-crlf\r\n") << "pw-crlf";
        QTest::newRow("no_line_end") << QByteArray("pw-eof") << "pw-eof";
    }

    void initCreatesPrivateDatabaseWithHashedPassword()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, password);

        const Outcome run = runSetup({"init", "--password-stdin"}, input);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(defaultPath()), qPrintable(run.out));
        QCOMPARE(run.err, QString());

        // Only the owner may read or write the file, as it holds the password hash.
        QCOMPARE(permissionBits(defaultPath()), 0600);
        // Nothing beside it: the journal is folded into the file when the program closes it.
        QCOMPARE(filesIn(QFileInfo(defaultPath()).absolutePath()), QStringList{"lib.sqlite"});

        // The raw bytes are searched, not just the accounts table, so a password left in any other
        // page of the file would be found as well.
        const QByteArray file = contents(defaultPath());
        QVERIFY(!file.contains(password.toUtf8()));

        DatabaseFile db(defaultPath());
        const QStringList accounts = db.rows("SELECT login, pwhash FROM accounts");
        QCOMPARE(accounts.size(), 1);
        QCOMPARE(accounts.first().section('|', 0, 0), QString("root"));
        const QByteArray hash = accounts.first().section('|', 1).toLatin1();
        QVERIFY2(hash.startsWith("$argon2id$"), hash.constData());
        // The login dialog hands the password over as UTF-8 of what was typed.
        QVERIFY(PasswordHash::verify(hash, password.toUtf8()));
        // One extra character must be rejected; without this check, a verify() that accepted
        // everything, or ignored the end of the password, would pass.
        QVERIFY(!PasswordHash::verify(hash, password.toUtf8() + "x"));
        QVERIFY(!hash.contains(password.toUtf8()));
    }

    void tablesHaveTheirColumnsInOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("generatedKey");
        QTest::newRow("readers") << "user" << "id,klient,name,sename,phone,reg" << true;
        QTest::newRow("books") << "books" << "id,kniga,name,avtor,year,vudavnuk" << true;
        QTest::newRow("loans") << "inuse" << "id,bookid,userid,vudana" << true;
        // The id of vars is not generated, so its row skips the insert part of the test.
        QTest::newRow("generator_state") << "vars" << "id,sid" << false;
    }

    void tablesHaveTheirColumnsInOrder()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(bool, generatedKey);
        QCOMPARE(initWithPassword("pw").exitCode, 0);

        DatabaseFile db(defaultPath());
        QCOMPARE(db.column(QStringLiteral("PRAGMA table_info(%1)").arg(table), 1), columns);
        if (!generatedKey)
            return;
        // The window inserts one value per column in table order, NULL for the key.
        const int count = columns.count(',') + 1;
        // For readers "id,klient,name,sename,phone,reg" has five commas, so count is 6: five "?"
        // follow the NULL, bound to "v1" to "v5". A column added to or missing from the table
        // makes the INSERT fail, as it names no columns.
        QStringList marks(count - 1, QStringLiteral("?"));
        QVariantList values;
        for (int i = 1; i < count; ++i)
            values << QStringLiteral("v%1").arg(i);
        const QString insert = QStringLiteral("INSERT INTO %1 VALUES (NULL, %2)").arg(table, marks.join(','));
        db.rows(insert, values);
        // The first value after the key is the reader's or book's identifier, which has a unique
        // index. Repeating "v1" there would be refused, so the second row needs another value.
        values[0] = QStringLiteral("second");
        db.rows(insert, values);
        // typeof() tells a generated integer key from a NULL left in the column. The two rows must
        // get 1 and 2 in turn.
        const QStringList keys = db.rows(QStringLiteral("SELECT typeof(id), id FROM %1 ORDER BY id").arg(table));
        QCOMPARE(keys, (QStringList{"integer|1", "integer|2"}));
    }

    void generatorStateStartsAtZero()
    {
        QCOMPARE(initWithPassword("pw").exitCode, 0);
        DatabaseFile db(defaultPath());
        // typeof() is read too because 0 stored as text would look the same in the joined row.
        QCOMPARE(db.rows("SELECT id, sid, typeof(sid) FROM vars"), QStringList{"1|0|integer"});
    }

    void demoFillsASmallConsistentLibrary()
    {
        const Outcome outcome = runSetup({"init", "--password-stdin", "--demo"}, "pw\n");
        QCOMPARE(outcome.exitCode, 0);
        DatabaseFile db(defaultPath());
        // If the query returns no row, value(0) is an empty string and the count becomes 0, which
        // fails the minimum below.
        const int readers = db.rows("SELECT COUNT(*) FROM user").value(0).toInt();
        const int books = db.rows("SELECT COUNT(*) FROM books").value(0).toInt();
        QVERIFY2(readers >= 20 && books >= 20, qPrintable(QString("%1 readers, %2 books").arg(readers).arg(books)));
        QVERIFY(db.rows("SELECT COUNT(*) FROM inuse").value(0).toInt() >= 10);
        // Every loan names a reader and a book that exist, and no identifier is used twice.
        QCOMPARE(db.rows("SELECT COUNT(*) FROM inuse WHERE userid NOT IN (SELECT klient FROM user) "
                         "OR bookid NOT IN (SELECT kniga FROM books)"),
                 QStringList{"0"});
        // UNION drops duplicates both within and between the two tables, so the count equals the
        // sum only when all identifiers differ. With 20 readers, 20 books and one identifier
        // shared, it would give 39.
        QCOMPARE(db.rows("SELECT COUNT(*) FROM (SELECT klient AS id FROM user UNION SELECT kniga FROM books)"),
                 QStringList{QString::number(readers + books)});
        // The stored state continues the sequence the identifiers came from.
        QVERIFY(db.rows("SELECT sid FROM vars WHERE id=1") != QStringList{"0"});
    }

    void identifierColumnsAreIndexed_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("unique");
        QTest::newRow("reader_identifier") << "user" << "klient" << true;
        QTest::newRow("book_identifier") << "books" << "kniga" << true;
        QTest::newRow("loans_by_book") << "inuse" << "bookid" << false;
        QTest::newRow("loans_by_reader") << "inuse" << "userid" << false;
    }

    void identifierColumnsAreIndexed()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, unique);
        QCOMPARE(initWithPassword("pw").exitCode, 0);

        DatabaseFile db(defaultPath());
        QStringList found;
        // A row of index_list is "seq|name|unique|…", so section 1 is the index's name and section
        // 2 is "1" for a unique one.
        for (const QString &index : db.rows(QStringLiteral("PRAGMA index_list(%1)").arg(table))) {
            const QString name = index.section('|', 1, 1);
            // Value 2 of index_info is a column name, and column() joins all of them. An index
            // over two columns gives "a,b" and does not match, so only an index on this column
            // alone counts.
            if (db.column(QStringLiteral("PRAGMA index_info(%1)").arg(name), 2) == column)
                found << index.section('|', 2, 2);
        }
        // Comparing the whole list also demands exactly one such index: none gives an empty list,
        // and a duplicate gives two entries.
        QCOMPARE(found, QStringList{unique ? "1" : "0"});
    }

    void secondInitRefusesAndChangesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("password_from_stdin") << QStringList{"init", "--password-stdin"};
        // Refused before the password is asked for: no terminal is needed to learn it.
        QTest::newRow("password_from_terminal") << QStringList{"init"};
    }

    void secondInitRefusesAndChangesNothing()
    {
        QFETCH(QStringList, args);
        QCOMPARE(initWithPassword("first").exitCode, 0);
        const QByteArray before = contents(defaultPath());
        // Without this, a file that could not be read either time would compare as unchanged
        // below.
        QVERIFY(!before.isEmpty());

        const Outcome again = runSetup(args, "second\n");
        QVERIFY(again.exitCode != 0);
        QVERIFY2(again.err.contains(QStringLiteral("уже існує")) && again.err.contains(defaultPath()), qPrintable(again.err));
        // A message about the terminal would mean the program had got as far as asking for the
        // password before it noticed the existing database.
        QVERIFY2(!again.err.contains(QStringLiteral("термінал")), qPrintable(again.err));
        QCOMPARE(again.out, QString());
        QCOMPARE(contents(defaultPath()), before);
        QCOMPARE(permissionBits(defaultPath()), 0600);
        QCOMPARE(filesIn(QFileInfo(defaultPath()).absolutePath()), QStringList{"lib.sqlite"});
    }

    void refusesWhereAnotherDatabaseLeftItsJournal_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("write_ahead_log") << "lib.sqlite-wal";
        QTest::newRow("rollback_journal") << "lib.sqlite-journal";
    }

    // SQLite finds a journal by the database's name alone. A new lib.sqlite created beside an old
    // lib.sqlite-wal or lib.sqlite-journal could have foreign pages applied to it, so init must
    // refuse, and must leave the leftover as it was, since it may hold someone's data.
    void refusesWhereAnotherDatabaseLeftItsJournal()
    {
        QFETCH(QString, leftover);
        const QString folder = QFileInfo(defaultPath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QFile journal(folder + '/' + leftover);
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write("pages of an older database");
        journal.close();

        const Outcome run = initWithPassword("pw");
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(leftover), qPrintable(run.err));
        QCOMPARE(filesIn(folder), QStringList{leftover});
        QCOMPARE(contents(folder + '/' + leftover), QByteArray("pages of an older database"));
    }

    void withoutTerminalAsksForPasswordStdin()
    {
        const Outcome run = runSetup({"init"});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(QStringLiteral("Немає термінала")) && run.err.contains("--password-stdin"),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(defaultPath()));
        // Even the folder must not appear: the refusal comes before anything is created on disk.
        QVERIFY(!QFileInfo::exists(QFileInfo(defaultPath()).absolutePath()));
    }

    void refusesPasswordTheLoginDialogCannotTake_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing_on_stdin") << QByteArray() << "порожнім";
        QTest::newRow("empty_line") << QByteArray("\n") << "порожнім";
        QTest::newRow("32_characters") << QStringLiteral("Бібліотека-Їжак-ґанок-2024-є-№12\n").toUtf8() << "31";
        QTest::newRow("not_utf8") << QByteArray("\xcf\xe0\xf0\xee\xeb\xfc\n") << "UTF-8";
    }

    void refusesPasswordTheLoginDialogCannotTake()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        const Outcome run = runSetup({"init", "--password-stdin"}, input);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QVERIFY(!QFileInfo::exists(defaultPath()));
    }

    void honoursTheConfiguredDataSource_data()
    {
        // Qt Test runs this function before init(), when there is no temporary folder yet. The
        // rows therefore write {tmp}, and the test puts the real path in.
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("where"); // relative to the temporary folder
        QTest::newRow("driver_and_path") << "[LibraryDB]\ndriver=sqlite\npath={tmp}/elsewhere/my.sqlite\n"
                                         << "elsewhere/my.sqlite";
        QTest::newRow("path_alone") << "[LibraryDB]\npath={tmp}/elsewhere/my.sqlite\n" << "elsewhere/my.sqlite";
        QTest::newRow("cyrillic_and_spaces_in_path") << "[LibraryDB]\ndriver=sqlite\npath={tmp}/Каталог бібліотеки/lib.sqlite\n"
                                                     << "Каталог бібліотеки/lib.sqlite";
        // A section for another data source must not be picked up; the library goes to the default
        // place, as with no configuration at all.
        QTest::newRow("other_section_only") << "[ArchiveDB]\ndriver=sqlite\npath={tmp}/elsewhere/my.sqlite\n"
                                            << "data/biblioteka/lib.sqlite";
    }

    void honoursTheConfiguredDataSource()
    {
        QFETCH(QString, config);
        QFETCH(QString, where);
        writeConfig(QString(config).replace("{tmp}", dir->path()));
        const QString expected = dir->path() + '/' + where;

        // Asked before init, so path has to name the place while no database exists there.
        const Outcome path = runSetup({"path"});
        QCOMPARE(path.exitCode, 0);
        QCOMPARE(path.out.trimmed(), expected);

        const Outcome run = initWithPassword("pw");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(expected), qPrintable(run.out));
        QCOMPARE(permissionBits(expected), 0600);
        // Checks both directions: with a configured path nothing may appear at the default place,
        // and in the row that falls back to it the file must be there.
        QCOMPARE(QFileInfo::exists(defaultPath()), expected == defaultPath());
        DatabaseFile db(expected);
        QCOMPARE(db.rows("SELECT id, sid FROM vars"), QStringList{"1|0"});
    }

    void refusesDataSourceItCannotCreate_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("message");
        QTest::newRow("server") << "[LibraryDB]\ndriver=mariadb\nhost=127.0.0.1\ndatabase=lib\n" << "сервер";
        QTest::newRow("unknown_driver") << "[LibraryDB]\ndriver=oracle\npath={tmp}/x.sqlite\n" << "«oracle»";
        QTest::newRow("empty_path") << "[LibraryDB]\ndriver=sqlite\npath=\n" << "path";
    }

    void refusesDataSourceItCannotCreate()
    {
        QFETCH(QString, config);
        QFETCH(QString, message);
        writeConfig(QString(config).replace("{tmp}", dir->path()));
        // Both commands read the same configuration, and path must refuse as well instead of
        // printing a place that init would not use.
        for (const QStringList &args : {QStringList{"init", "--password-stdin"}, QStringList{"path"}}) {
            const Outcome run = runSetup(args, "pw\n");
            QVERIFY(run.exitCode != 0);
            QVERIFY2(run.err.contains("LibraryDB") && run.err.contains(message), qPrintable(run.err));
            QCOMPARE(run.out, QString());
        }
        // Looks only at the top of the temporary folder, where the unknown_driver row's x.sqlite
        // would land. The configuration file lies in a subfolder and is not counted.
        QCOMPARE(filesIn(dir->path()), QStringList());
        QVERIFY(!QFileInfo::exists(dir->path() + "/data"));
    }

    // What the program says about its own command line: the help on standard output, any
    // mistake on standard error with the word it did not take, and nothing run.
    void explainsItsCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onStdout");
        QTest::addColumn<QStringList>("fragments"); // all of them, on that stream

        const QStringList commands = {"init [--demo] [--password-stdin]", "init --driver mariadb", "connect --driver mariadb",
                                      "index", "path", "backup ФАЙЛ", "restore ФАЙЛ"};
        const QStringList options = {"--help", "--version", "--password-stdin", "--demo", "--driver РУШІЙ",
                                     "--host АДРЕСА", "--port ПОРТ", "--socket ШЛЯХ", "--database НАЗВА"};
        // With no arguments the list of commands is an error, with status 2 on standard error; the
        // same list asked for by help is status 0 on standard output.
        QTest::newRow("no_arguments") << QStringList{} << 2 << false << commands + QStringList{"--help"};
        QTest::newRow("help_word") << QStringList{"help"} << 0 << true << commands + options;
        QTest::newRow("help_option_beats_a_wrong_word") << QStringList{"frobnicate", "--help"} << 0 << true << commands + options;
        QTest::newRow("unknown_word") << QStringList{"frobnicate"} << 2 << false << QStringList{"«frobnicate»", "--help"};
        QTest::newRow("unknown_cyrillic_word") << QStringList{"ініт"} << 2 << false << QStringList{"«ініт»"};
        QTest::newRow("unknown_option") << QStringList{"init", "--frobnicate", "--password-stdin"} << 2 << false
                                        << QStringList{"«--frobnicate»", "--help"};
        QTest::newRow("option_without_its_value") << QStringList{"init", "--password-stdin", "--driver"} << 2 << false
                                                  << QStringList{"«--driver»", "РУШІЙ"};
        QTest::newRow("backup_without_file") << QStringList{"backup"} << 2 << false << QStringList{"бракує", "ФАЙЛ"};
        QTest::newRow("extra_word") << QStringList{"path", "extra"} << 2 << false << QStringList{"«extra»"};
        QTest::newRow("init_with_extra_word") << QStringList{"init", "now", "--password-stdin"} << 2 << false
                                              << QStringList{"«now»"};
        QTest::newRow("version") << QStringList{"--version"} << 0 << true
                                 << QStringList{QStringLiteral("biblioteka-setup " BIBLIOTEKA_VERSION "\n")};
    }

    void explainsItsCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(bool, onStdout);
        QFETCH(QStringList, fragments);

        // A password is supplied even though none should be read. If a wrong command line were run
        // as init after all, it could then create the database, and the last check would catch it.
        const Outcome run = runSetup(args, "pw\n");
        QCOMPARE(run.exitCode, status);
        const QString &said = onStdout ? run.out : run.err;
        // The other stream must stay empty, so a message split over both streams fails.
        QCOMPARE(onStdout ? run.err : run.out, QString());
        for (const QString &fragment : fragments)
            QVERIFY2(said.contains(fragment), qPrintable(QStringLiteral("[%1] not in:\n%2").arg(fragment, said)));
        QVERIFY(!QFileInfo::exists(defaultPath()));
    }

    // On a terminal: asked twice, nothing typed is echoed.
    void asksTwiceOnTheTerminalWithoutEcho_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second"); // null: not asked a second time
        QTest::addColumn<QString>("message"); // empty: created
        QTest::newRow("same_twice") << "Таємниця-1" << "Таємниця-1" << QString();
        QTest::newRow("different") << "Таємниця-1" << "Таємниця-2" << "не збігаються";
        // A null second says that the program must stop after the first password. QString() is
        // null while "" is only empty, and the test tells them apart with isNull().
        QTest::newRow("empty") << "" << QString() << "порожнім";
        QTest::newRow("too_long") << QString(32, QChar(u'ж')) << QString() << "31";
    }

    void asksTwiceOnTheTerminalWithoutEcho()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);

        // The test holds the master side and acts as the person at the keyboard; the slave side
        // becomes the program's terminal.
        int master = -1;
        int slave = -1;
        QVERIFY2(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "no pseudo-terminal");
        QProcess process;
        process.setProcessEnvironment(environment());
        // Runs in the child between fork and exec. setsid() comes first because only a session
        // leader without a terminal can take one with TIOCSCTTY. Standard input and output remain
        // QProcess's pipes, so the prompts reach the master only through this terminal.
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
        });
        // The child has its copy of the slave once start() returns, so the test closes its own. If
        // it stayed open, reading the master would not end when the program exits, and drain()
        // would wait out its whole limit.
        process.start(setupProgram(), {QStringLiteral("init")});
        ::close(slave);
        QVERIFY(process.waitForStarted());
        // Standard input is at its end from here on, so the password can come only from the
        // terminal.
        process.closeWriteChannel();

        QByteArray screen;
        // What the program writes to the terminal, until it says `text`, the program has
        // closed the terminal, or a generous limit has passed.
        auto readUntil = [&](const QByteArray &text) {
            QDeadlineTimer limit(30000);
            while ((text.isEmpty() || !screen.contains(text)) && !limit.hasExpired()) {
                pollfd fd{master, POLLIN, 0};
                // Waits at most 100 ms at a time, so the overall limit is still checked while the
                // program is silent.
                if (::poll(&fd, 1, 100) > 0) {
                    char buffer[512];
                    const ssize_t n = ::read(master, buffer, sizeof buffer);
                    // Once the last slave side is closed, Linux fails the read with EIO instead of
                    // returning 0, so both count as the end.
                    if (n <= 0)
                        break;
                    screen.append(buffer, n);
                }
            }
            // For drain() the text is empty and the result is false, which it ignores; contains()
            // would be true for an empty text.
            return !text.isEmpty() && screen.contains(text);
        };
        auto drain = [&] { readUntil(QByteArray()); };
        auto type = [&](const QString &line) {
            const QByteArray bytes = line.toUtf8() + '\n';
            return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size();
        };

        // Typing waits for the prompt because a terminal echoes bytes as they arrive: a password
        // sent before the program turned echo off would show up in screen and fail the test.
        QVERIFY2(readUntil(QStringLiteral("Новий пароль користувача root: ").toUtf8()), screen.constData());
        QVERIFY(type(first));
        if (!second.isNull()) {
            QVERIFY2(readUntil(QStringLiteral("Повторіть пароль: ").toUtf8()), screen.constData());
            QVERIFY(type(second));
        }
        QVERIFY(process.waitForFinished(60000));
        // Collects what was still buffered in the terminal when the program ended, so the checks
        // below see everything it showed.
        drain();
        ::close(master);

        // Skipped for the empty password, as every byte array contains the empty one.
        if (!first.isEmpty())
            QVERIFY2(!screen.contains(first.toUtf8()), screen.constData());
        if (second.isNull())
            QVERIFY2(!screen.contains("Повторіть"), screen.constData());
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        if (message.isEmpty()) {
            QCOMPARE(process.exitCode(), 0);
            QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(defaultPath()));
            DatabaseFile db(defaultPath());
            const QByteArray hash = db.rows("SELECT pwhash FROM accounts WHERE login = 'root'").value(0).toLatin1();
            QVERIFY(PasswordHash::verify(hash, first.toUtf8()));
        } else {
            QVERIFY(process.exitCode() != 0);
            QVERIFY2(errors.contains(message), qPrintable(errors));
            QVERIFY(!QFileInfo::exists(defaultPath()));
        }
    }
};

// Needs only a core application, as the tests use files, SQL and processes; they run without a
// display.
QTEST_GUILESS_MAIN(SetupProgramTest)
#include "tst_setup.moc"
