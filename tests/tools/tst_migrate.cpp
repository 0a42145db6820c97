// biblioteka-setup migrate into a new embedded file, run as the administrator runs it: the
// rows exactly as stored (older and foreign values too), the search index as init builds
// it, the check it prints, the source untouched, and every refusal leaving nothing behind.
// Moving to and from a server: tests/server/tst_servermigrate.cpp.

#include "engine/schema.h"
#include "librarycopy.h"
#include "migratechecks.h"
#include "testlibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>
#include <stdexcept>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QByteArray bytes(const char *text, qsizetype size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

// Values an earlier program or another tool left in the file: bytes that are not UTF-8,
// a NUL inside a text, a byte order mark, blobs, numbers in text columns, NULLs, keys with
// gaps and a generator state beyond 32 bits.
Arrangement legacyRows()
{
    const QString reader = QStringLiteral("INSERT INTO user (id, klient, name, sename, phone, reg) VALUES (?, ?, ?, ?, ?, ?);");
    const QString book = QStringLiteral("INSERT INTO books (id, kniga, name, avtor, year, vudavnuk) VALUES (?, ?, ?, ?, ?, ?);");
    const QString loan = QStringLiteral("INSERT INTO inuse (id, bookid, userid, vudana) VALUES (?, ?, ?, ?);");
    const QString asText = QStringLiteral("INSERT INTO user (id, klient, name, sename, phone, reg) "
                                          "VALUES (?, ?, CAST(? AS TEXT), CAST(? AS TEXT), ?, ?);");
    return {
        {asText, {5, "101", bytes("Шевч\x80" "енко"), bytes("Ко\xED\xA0\x80" "бзар"), 12345, QVariant()}},
        {asText, {17, "102", bytes("\xEF\xBB\xBFІван"), bytes("Іван\0Шевченко", sizeof("Іван\0Шевченко") - 1), 2.5, ""}},
        {reader, {18, 104, bytes("Олег"), "Тарас", "8 (067) 123-45-67", "2024-01-05"}},
        {reader, {1000, "Ґ-1", "Ґалина", "Їжаченко", QVariant(), 0.30000000000000004}},
        {book, {3, "201", "Кобзар", "Тарас Шевченко", 1840, "Основи"}},
        {book, {9, "202", bytes("\x00\xFF\x41", 3), 12345, QVariant(), "О'Коннор “Лук’ян”"}},
        {QStringLiteral("INSERT INTO books (id, kniga, name, avtor) VALUES (?, ?, CAST(? AS TEXT), ?);"),
         {10, "203", bytes("Гай\xF4\x90\x80\x80" "дамаки"), "𝄞 ноти 😀"}},
        {loan, {1, "201", "101", "2024-02-01"}},
        {loan, {7, "202", 104, QVariant()}},
        {QStringLiteral("UPDATE vars SET sid = ?;"), {qlonglong(4294967297LL)}},
        {QStringLiteral("INSERT INTO accounts (login, pwhash) VALUES (?, ?);"), {"Оксана", "не хеш, а текст"}},
    };
}

Arrangement ordinaryRows()
{
    return {
        {QStringLiteral("INSERT INTO user (klient, name, sename, phone, reg) VALUES (?, ?, ?, ?, ?);"),
         {"101", "Іван", "Петренко", "8 (067) 123-45-67", "2024-01-05"}},
        {QStringLiteral("INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES (?, ?, ?, ?, ?);"),
         {"201", "Кобзар", "Тарас Шевченко", "1840", "Основи"}},
        {QStringLiteral("INSERT INTO inuse (bookid, userid, vudana) VALUES (?, ?, ?);"), {"201", "101", "2024-02-01"}},
        {QStringLiteral("UPDATE vars SET sid = ?;"), {-596792289}},
    };
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

const QStringList GramIndexes = {QStringLiteral("books_grams"), QStringLiteral("user_grams"), QStringLiteral("loan_grams")};

} // namespace

Q_DECLARE_METATYPE(Arrangement)
Q_DECLARE_METATYPE(std::vector<LibraryCopy::Row>)

class MigrateTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library; // the source: the data source "LibraryDB"

    // A name the printed command must quote for the shell.
    QString target() const { return library->folder() + QStringLiteral("/нова тека/О'Коннор $1.sqlite"); }
    QString source() const { return library->databasePath(); }

    Outcome migrateToTarget() { return runSetup({"migrate", "--driver", "sqlite", "--path", target()}); }

    void arrange(const Arrangement &statements) { ::arrange(*library, statements); }

    // The source file and what its journal holds (a reader in WAL mode may leave an empty
    // journal where there was none, as every desk does).
    QByteArray sourceBytes() const
    {
        const QString journal = source() + QStringLiteral("-wal");
        return fileBytes(source()) + "|" + (QFileInfo::exists(journal) ? fileBytes(journal) : QByteArray());
    }

    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(setupProgram()).isExecutable(), qPrintable(setupProgram() + " is not the built program"));
    }

    void init()
    {
        try {
            library = std::make_unique<TestLibrary>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup() { library.reset(); }

    // Every table's rows with their keys, types and bytes, the logins too; the printed check;
    // the source's bytes unchanged; the grams index holding what init's triggers would have
    // put in; and the connect command, which points the desk at the new file.
    void copiesEveryRowAsStored_data()
    {
        QTest::addColumn<Arrangement>("rows");
        QTest::newRow("empty_library") << Arrangement{};
        QTest::newRow("ordinary_rows") << ordinaryRows();
        QTest::newRow("legacy_values") << legacyRows();
    }

    void copiesEveryRowAsStored()
    {
        QFETCH(Arrangement, rows);
        arrange(rows);
        const QByteArray before = sourceBytes();

        const Outcome run = migrateToTarget();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(sourceBytes(), before);
        QVERIFY2(!run.out.contains('\r'), "progress shown without a terminal");
        QCOMPARE(filesIn(QFileInfo(target()).absolutePath()), QStringList{QFileInfo(target()).fileName()});

        FileReader from(source()), to(target());
        for (const Schema::Table *table : Schema::embeddedTables()) {
            QCOMPARE(to.stored(*table), from.stored(*table));
            const CheckLine check = checkLineOf(run.out, table->name);
            QVERIFY2(check.sourceRows >= 0, qPrintable(table->name + QStringLiteral(" has no check line in:\n") + run.out));
            QCOMPARE(check.sourceRows, qint64(from.stored(*table).size()));
            QCOMPARE(check.targetRows, check.sourceRows);
            QCOMPARE(check.targetSum, check.sourceSum);
        }
        for (const QString &index : GramIndexes)
            QCOMPARE(to.indexed(index), from.indexed(index));
        QCOMPARE(to.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name;"),
                 from.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name;"));
        QCOMPARE(to.rows("PRAGMA journal_mode;"), QStringList{"wal"});

        // No terminal: the desk is left as it was and told the command that moves it.
        QCOMPARE(DataSourceConfig::resolve("LibraryDB").path, source());
        const Outcome connected = runPrintedConnect(run.out);
        QVERIFY2(connected.exitCode == 0, qPrintable(connected.err));
        QCOMPARE(DataSourceConfig::resolve("LibraryDB").path, target());
    }

    // On a terminal: a progress line for each table, rewritten in place, and the question;
    // "так" points the desk at the new file, anything else leaves it and prints the command.
    void asksOnTheTerminal_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("pointed");
        QTest::newRow("yes") << "так" << true;
        QTest::newRow("no") << "ні" << false;
    }

    void asksOnTheTerminal()
    {
        QFETCH(QString, answer);
        QFETCH(bool, pointed);
        arrange(ordinaryRows());
        int master = -1, slave = -1;
        QVERIFY2(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "no pseudo-terminal");
        QProcess process;
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDOUT_FILENO);
        });
        process.start(setupProgram(), {"migrate", "--driver", "sqlite", "--path", target()});
        ::close(slave);
        QVERIFY(process.waitForStarted());

        QByteArray screen;
        const auto readUntil = [&](const QByteArray &text) {
            for (QDeadlineTimer limit(60000); !limit.hasExpired() && (text.isEmpty() || !screen.contains(text));) {
                pollfd fd{master, POLLIN, 0};
                if (::poll(&fd, 1, 100) > 0) {
                    char buffer[4096];
                    const ssize_t n = ::read(master, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    screen.append(buffer, n);
                }
            }
            return !text.isEmpty() && screen.contains(text);
        };
        QVERIFY2(readUntil("(так/ні): "), screen.constData());
        const QByteArray typed = answer.toUtf8() + '\n';
        QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
        QVERIFY(process.waitForFinished(60000));
        readUntil(QByteArray());
        ::close(master);

        QCOMPARE(process.exitCode(), 0);
        const QString shown = QString::fromUtf8(screen);
        for (const Schema::Table *table : Schema::embeddedTables())
            QVERIFY2(shown.contains(QStringLiteral("\r  %1, перенесення: ").arg(table->name)), qPrintable(shown));
        QVERIFY2(shown.contains("\r  books, перенесення: 1 з 1 рядків (100%)"), qPrintable(shown));
        QCOMPARE(DataSourceConfig::resolve("LibraryDB").path, pointed ? target() : source());
        QCOMPARE(printsConnect(shown), !pointed);
        QCOMPARE(FileReader(target()).stored(Schema::books()), FileReader(source()).stored(Schema::books()));
    }

    // Each refusal says why, leaves no file or part file where the new one would have been,
    // and leaves the source as it was.
    void refusalChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("target_exists") << "target_exists" << "уже існує";
        QTest::newRow("journal_beside_target") << "journal_beside_target" << "журналу";
        QTest::newRow("target_is_the_source") << "target_is_the_source" << "інший файл";
        QTest::newRow("row_refused_midway") << "row_refused_midway" << "user.klient";
        QTest::newRow("source_is_no_library") << "source_is_no_library" << "немає таблиці inuse";
    }

    void refusalChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        arrange(ordinaryRows());
        QString path = target();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (fault == "target_exists" || fault == "journal_beside_target") {
            QFile file(path + (fault == "target_exists" ? "" : "-wal"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone else's");
        } else if (fault == "target_is_the_source") {
            path = source();
        } else if (fault == "row_refused_midway") {
            // A file made before the unique indexes: the new one refuses its second 101,
            // after the rows before it were written.
            library->dropUniqueIdentifierIndexes();
            for (int i = 0; i < 1500; ++i)
                library->addReader(QString::number(1000 + i), "Читач", "Тестовий");
            library->addReader("101", "Другий", "Той самий");
        } else if (fault == "source_is_no_library") {
            library->exec("DROP TABLE inuse;");
        }
        const QStringList filesBefore = filesIn(QFileInfo(target()).absolutePath());
        const QByteArray targetBefore = fileBytes(path);
        const QByteArray before = sourceBytes();

        const Outcome run = runSetup({"migrate", "--driver", "sqlite", "--path", path});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(filesIn(QFileInfo(target()).absolutePath()), filesBefore);
        QCOMPARE(fileBytes(path), targetBefore);
        QCOMPARE(sourceBytes(), before);
        QCOMPARE(DataSourceConfig::resolve("LibraryDB").path, source());
    }

    // Stopped by a signal while the new file is made: it is taken away as on any failure.
    void stoppedBySignalLeavesNoFile()
    {
        arrange({manyBooks(20000)});
        const QString folder = QFileInfo(target()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray before = sourceBytes();
        QProcess process;
        startSetup(process, {"migrate", "--driver", "sqlite", "--path", target()});
        for (QDeadlineTimer limit(30000); filesIn(folder).isEmpty() && !limit.hasExpired();)
            QTest::qWait(5);
        QVERIFY2(!filesIn(folder).isEmpty(), "no part file appeared");
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(said.contains("зупинено сигналом 15") && said.contains("нічого не залишилося"), qPrintable(said));
        QCOMPARE(filesIn(folder), QStringList());
        QCOMPARE(sourceBytes(), before);
    }

    // Killed (SIGKILL: nothing of the run tidies up) while the new file is made: the desk
    // finds no library under the new name, and the next migrate removes the part file the
    // killed run left, leaving a restore's copy of old contents beside it to backup and
    // restore, and makes the whole library.
    void killedRunLeavesNoLibraryAndItsPartFileGoes()
    {
        arrange(ordinaryRows() << manyBooks(20000));
        const QString folder = QFileInfo(target()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QString oldContents = folder + "/library.sqlite.20260101-120000.bak.0000abcd.part";
        {
            QFile file(oldContents);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess process;
        startSetup(process, {"migrate", "--driver", "sqlite", "--path", target()});
        const auto partFiles = [&] { return QDir(folder).entryList({QFileInfo(target()).fileName() + ".*.part"}, QDir::Files); };
        for (QDeadlineTimer limit(30000); partFiles().isEmpty() && !limit.hasExpired();)
            QTest::qWait(2);
        QTest::qWait(100); // into the rows
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(partFiles().size(), 1);

        {
            QSettings settings(DataSourceConfig::configFilePath(), QSettings::IniFormat);
            settings.setValue("Target/driver", "sqlite");
            settings.setValue("Target/path", target());
        }
        DbConnection desk("Database1", nullptr);
        desk.setAliasName("Target");
        QVERIFY_THROWS_EXCEPTION(DbError, desk.open(TestLibrary::loginAs("root", TestLibrary::Password)));

        const Outcome again = migrateToTarget();
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.out.contains("Прибрано залишки перерваних копіювань: 1 файл"), qPrintable(again.out));
        QVERIFY2(again.err.contains(oldContents + " (попередній вміст бази"), qPrintable(again.err));
        QStringList left = filesIn(folder);
        left.sort();
        QCOMPARE(left, QStringList({QFileInfo(oldContents).fileName(), QFileInfo(target()).fileName()}));
        FileReader from(source()), to(target());
        for (const Schema::Table *table : Schema::embeddedTables())
            QCOMPARE(to.stored(*table), from.stored(*table));
        desk.open(TestLibrary::loginAs("root", TestLibrary::Password));
    }

    // A library marked unfinished is refused, saying what to do; one without the mark, as
    // every library made before it, opens.
    void deskRefusesOnlyAMarkedLibrary_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("marked_unfinished") << true;
        QTest::newRow("older_library_without_mark") << false;
    }

    void deskRefusesOnlyAMarkedLibrary()
    {
        QFETCH(bool, marked);
        if (marked)
            library->exec("CREATE TABLE unfinished_migration (id INTEGER PRIMARY KEY);");
        DbConnection desk("Database1", nullptr);
        QString refused;
        try {
            desk.open(TestLibrary::loginAs("root", TestLibrary::Password));
        } catch (const DbError &error) {
            refused = error.message();
        }
        QCOMPARE(desk.isOpen(), !marked);
        if (marked)
            QVERIFY2(refused.contains(source() + " неповна")
                         && refused.contains("запустіть «biblioteka-setup migrate» з тими самими параметрами ще раз"),
                     qPrintable(refused));
        else
            QCOMPARE(refused, QString());
    }

    // The sum tells apart what a careless one would not: NULL from empty text, where one
    // value ends and the next begins, and the order of rows; and takes a number and its text
    // for the same, as the two engines store a number in a text column.
    void checksumTellsRowsApart_data()
    {
        using LibraryCopy::Cell;
        using Rows = std::vector<LibraryCopy::Row>;
        const auto text = [](const char *t) { return Cell::ofText(QByteArray(t)); };
        const auto integer = [](qint64 n) { return Cell::ofInteger(n); };
        const auto real = [](double d) { return Cell::ofReal(d); };
        const Cell null;
        QTest::addColumn<Rows>("first");
        QTest::addColumn<Rows>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("null_and_empty_text") << Rows{{integer(1), null}} << Rows{{integer(1), text("")}} << false;
        QTest::newRow("value_boundary") << Rows{{text("ab"), text("")}} << Rows{{text("a"), text("b")}} << false;
        QTest::newRow("separators_inside_a_value") << Rows{{text("a\nVb")}} << Rows{{text("a")}, {text("b")}} << false;
        QTest::newRow("marker_inside_a_value") << Rows{{text("aVb"), null}} << Rows{{text("a"), text("b"), null}} << false;
        QTest::newRow("row_boundary") << Rows{{text("a")}, {text("b"), text("c")}} << Rows{{text("a"), text("b")}, {text("c")}}
                                      << false;
        QTest::newRow("row_order") << Rows{{integer(1)}, {integer(2)}} << Rows{{integer(2)}, {integer(1)}} << false;
        QTest::newRow("one_byte") << Rows{{text("Іван")}} << Rows{{text("Іван ")}} << false;
        QTest::newRow("number_and_its_text") << Rows{{integer(12345), real(2.5)}} << Rows{{text("12345"), text("2.5")}} << true;
        QTest::newRow("real_in_all_its_digits") << Rows{{real(0.30000000000000004)}} << Rows{{text("0.30000000000000004")}}
                                                << true;
    }

    void checksumTellsRowsApart()
    {
        using Rows = std::vector<LibraryCopy::Row>;
        QFETCH(Rows, first);
        QFETCH(Rows, second);
        QFETCH(bool, same);
        LibraryCopy::TableHasher a, b;
        for (const LibraryCopy::Row &row : first)
            a.add(row);
        for (const LibraryCopy::Row &row : second)
            b.add(row);
        QCOMPARE(a.sum() == b.sum(), same);
        QCOMPARE(a.sum().digest.size(), 16);
    }

    // The help lists the command in both directions; options that do not belong to it are
    // refused before anything is read or made.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("fragments");
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << QStringList{"migrate --driver mariadb СЕРВЕР --database НАЗВА", "migrate --driver sqlite --path ФАЙЛ",
                                             "connect --driver sqlite --path ФАЙЛ", "--path ФАЙЛ", "--replace"};
        QTest::newRow("no_driver") << QStringList{"migrate"} << 1 << QStringList{"--driver mariadb", "--driver sqlite --path"};
        QTest::newRow("no_path") << QStringList{"migrate", "--driver", "sqlite"} << 1 << QStringList{"--path ФАЙЛ"};
        QTest::newRow("path_with_server") << QStringList{"migrate", "--driver", "mariadb", "--socket", "/nowhere", "--database",
                                                         "lib", "--path", "x.sqlite"}
                                          << 1 << QStringList{"--path"};
        QTest::newRow("server_option_for_file") << QStringList{"migrate", "--driver", "sqlite", "--path", "x.sqlite", "--host", "h"}
                                                << 1 << QStringList{"--host"};
        QTest::newRow("replace_with_migrate") << QStringList{"migrate", "--driver", "sqlite", "--path", "x.sqlite", "--replace"}
                                              << 1 << QStringList{"--replace"};
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, fragments);
        const QByteArray before = sourceBytes();
        const Outcome run = runSetup(args);
        QCOMPARE(run.exitCode, status);
        const QString &said = status == 0 ? run.out : run.err;
        for (const QString &fragment : fragments)
            QVERIFY2(said.contains(fragment), qPrintable(QStringLiteral("[%1] not in:\n%2").arg(fragment, said)));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("x.sqlite")));
        QCOMPARE(sourceBytes(), before);
    }
};

QTEST_GUILESS_MAIN(MigrateTest)
#include "tst_migrate.moc"
