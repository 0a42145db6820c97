// A database file in trouble: read-only, locked by another process, on a full disk, or
// damaged. The program explains it in Ukrainian, naming the file (at start-up in the
// "Application Error" box, during work in the error box), and never overwrites or loses
// what was in the file.

#include "app/program.h"
#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "db/idgenerator.h"
#include "modalboxes.h"
#include "otherdesk.h"
#include "crashfiles.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// File permissions bind this thread, as they bind the user at a desk, also when the tests
// run as root: the two capabilities that let root past them leave the effective set.
class PermissionsBind
{
public:
    // Saves the current capability sets, then writes back a lowered copy, so m_saved stays intact
    // for the destructor. When either system call fails, m_bound ends false and the destructor
    // leaves the thread's capabilities as they are.
    PermissionsBind()
    {
        m_bound = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_bound)
            return;
        // Version 3 of this interface passes each set as two 32-bit words, so both entries go back
        // even though only the first changes: the two capabilities have numbers 1 and 2, and the
        // mask clears the bits 0x2 and 0x4 of word 0.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is lowered. The permitted set keeps both bits, which is what lets
        // the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_bound = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsBind()
    {
        if (m_bound)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool bound() const { return m_bound; }

private:
    // The 0 is the process id and means the calling thread, so threads already running keep their
    // own capabilities.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_bound = false;
};


// The values are pasted between quotes as they are, so an apostrophe in one must come already
// doubled.
const char *const InsertReaderSql = "INSERT INTO user (klient, name, sename, phone, reg) VALUES ('%1', '%2', '%3', '', '');";

} // namespace

// QtTest runs the private slots as tests, while the plain private methods are helpers. Each test
// seeds its own library, and cleanup() drops it, so no damage or permission carries over to the
// next test or data row.
class FileTroubleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    QString path;

    // Makes a new library with readers 101 and 102, books 700 to 729 and one loan; the counts the
    // tests expect start from these two readers. With "wal", readers go on beside a writer and the
    // mode stays with the file for later connections; with "delete", a writer's exclusive lock
    // keeps readers out too.
    void seedLibrary(const QString &journal)
    {
        library = std::make_unique<TestLibrary>();
        path = library->databasePath();
        QStringList statements = {QStringLiteral("PRAGMA journal_mode=%1;").arg(journal)};
        statements << QString::fromLatin1(InsertReaderSql).arg("101", "Іван", "Петренко")
                   << QString::fromLatin1(InsertReaderSql).arg("102", "Олена", "Іваненко");
        // One arg() fills both %1 places: n = 5 gives the number 705 and the name 'Кобзар 705'.
        for (int n = 0; n < 30; ++n)
            statements << QStringLiteral("INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES ('%1', 'Кобзар %1', "
                                         "'Шевченко', '1840', 'Основи');")
                              .arg(700 + n);
        statements << QStringLiteral("INSERT INTO inuse (bookid, userid, vudana) VALUES ('700', '101', '2024-02-01');");
        onOwnConnection(path, statements);
    }

    // The page where the named table or index starts in the file. Without a match value(0) is an
    // empty string and the result 0, so callers check for more than 1; page 1 belongs to the file
    // header and the schema.
    int rootPageOf(const QString &name)
    {
        return onOwnConnection(path, {QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name='%1';").arg(name)})
            .value(0)
            .toInt();
    }

    // The main block as main() runs it; a window that opens after all is closed again.
    int runMainBlock()
    {
        bool windowShown = false;
        QTimer watch;
        // Polls from within the event loop that runProgram() enters. Were an unexpected window
        // left open, that loop would go on and the test would hang instead of failing.
        connect(&watch, &QTimer::timeout, [&windowShown] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<TForm1 *>(w) && w->isVisible()) {
                    windowShown = true;
                    w->close();
                }
            }
        });
        watch.start(50);
        const int status = runProgram(TestLibrary::loginAs(QStringLiteral("root"), TestLibrary::Password));
        if (windowShown)
            qWarning("the window opened on a file in trouble");
        return status;
    }

private slots:
    // Runs after every test and data row, also a failed or skipped one. Permissions come back
    // before the library is dropped, since files cannot be deleted from a folder left at 0555. An
    // empty path means nothing was seeded.
    void cleanup()
    {
        if (!path.isEmpty()) {
            chmod(QFileInfo(path).absolutePath().toLocal8Bit(), 0700);
            chmod(path.toLocal8Bit(), 0600);
        }
        library.reset();
        path.clear();
    }

    // Each row names the trouble to make, the journal mode to seed with and a piece of text the
    // box must contain.
    void troubleAtStartUpEndsWithApplicationError_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("explained");
        QTest::newRow("header_overwritten") << "header" << "wal" << "не є базою даних бібліотеки";
        QTest::newRow("truncated_to_two_pages") << "truncated" << "wal" << "пошкоджено";
        QTest::newRow("login_pages_overwritten") << "accounts" << "wal" << "пошкоджено";
        QTest::newRow("file_read_only") << "read-only-file" << "wal" << "доступний лише для читання";
        // The file itself stays writable here, but in WAL mode the engine has to create its -wal
        // and -shm files beside it, which the folder forbids.
        QTest::newRow("folder_read_only_wal") << "read-only-folder" << "wal" << "доступні лише для читання";
        QTest::newRow("locked_by_another_process") << "locked" << "delete" << "інша програма або інше робоче місце";
    }

    // The order matters: seed, make the trouble, take the file's bytes, run the main block, then
    // compare. The program must end with status 1 after exactly one box, and the file must be the
    // same byte for byte.
    void troubleAtStartUpEndsWithApplicationError()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, journal);
        QFETCH(QString, explained);
        seedLibrary(journal);
        OtherDesk holder;
        // Set only in the read-only cases, and declared out here so that the lowered capabilities
        // last through the run of the main block.
        std::unique_ptr<PermissionsBind> permissions;
        if (trouble == QLatin1String("header")) {
            // The SQLite header takes the first 100 bytes and opens with the mark by which the
            // engine knows its files, so this is no longer seen as a database at all.
            QVERIFY(overwriteWithGarbage(path, 0, 100, 1));
        } else if (trouble == QLatin1String("truncated")) {
            // The header survives, so the file still passes for a database, but pages the schema
            // points to now lie beyond its end. That is why this row expects a different
            // explanation from the overwritten header.
            QVERIFY(QFile::resize(path, 2 * 4096));
        } else if (trouble == QLatin1String("accounts")) {
            // Both the table and the index SQLite made for its unique key are overwritten, so a
            // login lookup meets the damage whichever it reads first.
            const int table = rootPageOf("accounts");
            const int index = rootPageOf("sqlite_autoindex_accounts_1");
            QVERIFY(table > 1 && index > 1);
            // Pages count from 1: root page 5 would start at byte (5 - 1) * 4096 = 16384. The cast
            // makes the product 64-bit.
            QVERIFY(overwriteWithGarbage(path, qint64(table - 1) * 4096, 4096, 2));
            QVERIFY(overwriteWithGarbage(path, qint64(index - 1) * 4096, 4096, 3));
        } else if (trouble.startsWith(QLatin1String("read-only"))) {
            const QString target = trouble == QLatin1String("read-only-file") ? path : QFileInfo(path).absolutePath();
            // 0555 keeps the folder's search bit, so the database in it can still be reached and
            // read; only creating and deleting files is refused.
            QCOMPARE(chmod(target.toLocal8Bit(), trouble == QLatin1String("read-only-file") ? 0444 : 0555), 0);
            permissions = std::make_unique<PermissionsBind>();
            const QString probe = trouble == QLatin1String("read-only-file") ? path : target + QStringLiteral("/probe");
            // A successful chmod does not prove that the permission binds this process, so a real
            // open for writing tries it: on the database for the file case, on a new file for the
            // folder case. If it succeeds, the row is skipped, as the trouble cannot be produced
            // here.
            const int fd = ::open(probe.toLocal8Bit(), O_WRONLY | O_CREAT, 0600);
            if (fd >= 0) {
                ::close(fd);
                QFile::remove(probe);
                QSKIP("this process writes to read-only files even without its permission-override capabilities");
            }
        } else if (trouble == QLatin1String("locked")) {
            // Waits for "held" before going on, so the lock is in place when the main block runs.
            QVERIFY2(holder.start({QStringLiteral("hold"), path}, "held"), qPrintable(holder.lines().join(" / ")));
        }
        // Taken after the trouble is made, so a difference later can only come from what happened
        // during the run.
        const QByteArray before = bytesOf(path);

        ModalBoxes boxes;
        QCOMPARE(runMainBlock(), 1);
        permissions.reset();

        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Application Error"));
        QVERIFY2(boxes.last().text.contains(path), qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(explained), qPrintable(boxes.last().text));
        QCOMPARE(bytesOf(path), before);
        if (trouble == QLatin1String("locked")) {
            // What the other process was writing goes in whole once it lets go.
            QCOMPARE(holder.ask("release"), QString("released"));
            // Three are the two seeded readers and the one the other process was adding.
            QCOMPARE(onOwnConnection(path, {"SELECT COUNT(*) FROM user;"}), QStringList({"3"}));
        }
    }

    // Another desk holds the write lock: the action fails after the wait with a clear box,
    // keeps what was typed, and goes through once the other desk is done; nothing is lost.
    void lockedFileRefusesTheActionAndTheWindowCarriesOn()
    {
        // WAL is needed here: the test reads the list while the other process still holds the
        // write lock.
        seedLibrary("wal");
        std::unique_ptr<TForm1> form = library->openWindow();
        retype(Parts::edit(form, "Edit2"), "Леся");
        retype(Parts::edit(form, "Edit3"), "Українка");
        // Kept to show that a refused add leaves this field as it was.
        const QString offered = Parts::edit(form, "Edit4")->text();

        OtherDesk holder;
        QVERIFY2(holder.start({QStringLiteral("hold"), path}, "held"), qPrintable(holder.lines().join(" / ")));
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains(path), qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains("інша програма або інше робоче місце"), qPrintable(boxes.last().text));
        QCOMPARE(Parts::edit(form, "Edit3")->text(), QString("Українка"));
        QCOMPARE(Parts::edit(form, "Edit4")->text(), offered);

        // Reading goes on beside the lock.
        Parts::showPage(form, "TabSheet1");
        // Two rows, not three: the other process has not committed its reader, and a WAL reader
        // sees only committed contents. The box count staying at 1 shows that the lock did not
        // disturb the reading.
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
        QCOMPARE(boxes.count(), 1);

        QCOMPARE(holder.ask("release"), QString("released"));
        Parts::showPage(form, "TabSheet2");
        // Typed again after the page changes, so the test does not depend on the fields keeping
        // their text across them.
        retype(Parts::edit(form, "Edit2"), "Леся");
        retype(Parts::edit(form, "Edit3"), "Українка");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        // SQLite's default order compares bytes, so Latin "holder" comes before the Cyrillic
        // names, and І (U+0406) before П (U+041F) and У (U+0423).
        QCOMPARE(library->rows("SELECT sename FROM user ORDER BY sename;"),
                 QStringList({"holder", "Іваненко", "Петренко", "Українка"}));
        QCOMPARE(library->scalar("PRAGMA integrity_check;").toString(), QString("ok"));
    }

    // A file-size limit stands for the full disk: the desk adds readers until the file may
    // grow no more, sees the error box, and still lists its readers.
    void fullDiskRefusesTheAddAndKeepsEveryEarlierOne()
    {
        seedLibrary("wal");
        // Leaves 98304 bytes of growth above the larger of the two sizes: a file of 60000 bytes
        // gives a limit of 158304, one smaller than 32768 gives 131072.
        const qint64 limit = qMax<qint64>(QFileInfo(path).size(), 32768) + 96 * 1024;
        const QByteArray lines = runFullDesk(limit, 0);

        QStringList added;
        QString refused;
        // Starts at -1 so that output without a "listed" line cannot match the expected count.
        int listed = -1;
        // The desk reports one event a line, a keyword and then its value; mid() skips the keyword
        // and the space, 6 characters for "added " and "error ", 7 for "listed ".
        for (const QString &line : QString::fromUtf8(lines).split('\n')) {
            if (line.startsWith("added "))
                added << line.mid(6);
            else if (line.startsWith("error "))
                refused = line.mid(6);
            else if (line.startsWith("listed "))
                listed = line.mid(7).toInt();
        }
        // At least one add must have gone in before the refusal, or the test would say nothing
        // about keeping earlier ones; added.last() below needs one too.
        QVERIFY2(!added.isEmpty(), lines.constData());
        QVERIFY2(refused.contains(path), lines.constData());
        QVERIFY2(refused.contains("Не вдалося прочитати або записати файл бази даних"), lines.constData());
        QCOMPARE(listed, 2 + added.size());

        QCOMPARE(library->scalar("PRAGMA integrity_check;").toString(), QString("ok"));
        // Both lists are sorted because the table's order need not be the order of adding.
        // Equality rules out a lost reader as well as a trace of the refused one.
        QStringList expected = added + QStringList{"101", "102"};
        expected.sort();
        QStringList found = library->rows("SELECT klient FROM user;");
        found.sort();
        QCOMPARE(found, expected);
        // The state stored is the one that drew the last reader that went in.
        const quint32 sid = library->scalar("SELECT sid FROM vars WHERE id=1;").toUInt();
        // Scales the 32-bit state to 0 up to Range - 1: a state of 2^31 gives half of Range. The
        // product needs 64 bits, hence the cast before multiplying.
        QCOMPARE(QString::number((quint64(sid) * IdGenerator::Range) >> 32), added.last());
    }

    // The engine's own "full" (its page limit reached, as a full disk reports it): the add
    // is refused whole, and goes through once there is room again.
    void databaseFullRefusesTheAddWholeAndTheNextOneGoesThrough()
    {
        seedLibrary("wal");
        std::unique_ptr<TForm1> form = library->openWindow();
        // Uses the window's own connection, because max_page_count holds for one connection and is
        // not stored in the file; set elsewhere, it would not limit the add.
        QSqlQuery limit(Parts::database(form)->handle());
        QVERIFY(limit.exec("PRAGMA page_count;") && limit.next());
        const int pages = limit.value(0).toInt();
        QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count=%1;").arg(pages)));
        // Ends the statement, so that it is not still active on this connection when the click
        // starts its own work.
        limit.finish();
        const qint32 sid = library->scalar("SELECT sid FROM vars;").toInt();
        // 3000 letters of two bytes each make 6000 bytes, more than a 4096-byte page holds, so the
        // row cannot fit into room left on existing pages.
        retype(Parts::edit(form, "Edit2"), QString(3000, QChar(0x0416)));
        retype(Parts::edit(form, "Edit3"), "Українка");

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("закінчилося місце"), qPrintable(boxes.last().text));
        QVERIFY2(boxes.last().text.contains(path), qPrintable(boxes.last().text));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user;").toInt(), 2);
        // The number generator's state must be undone together with the reader; a changed sid here
        // would mean half of the add was stored.
        QCOMPARE(library->scalar("SELECT sid FROM vars;").toInt(), sid);

        // Nothing is typed again: the second click relies on the fields having kept their text
        // through the refusal.
        QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count=%1;").arg(pages + 100)));
        limit.finish();
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE sename='Українка';").toInt(), 1);
    }

    void fullDiskAtStartUpEndsWithApplicationError()
    {
        seedLibrary("wal");
        const QByteArray before = bytesOf(path);
        // With a limit of 0 no file can be written at all, so start-up itself must fail, and the
        // desk is expected to end with status 1.
        const QByteArray lines = runFullDesk(0, 1);
        QVERIFY2(lines.contains("box Application Error|"), lines.constData());
        QVERIFY2(QString::fromUtf8(lines).contains(path), lines.constData());
        QVERIFY2(QString::fromUtf8(lines).contains("Не вдалося прочитати або записати файл бази даних"), lines.constData());
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(onOwnConnection(path, {"PRAGMA integrity_check;", "SELECT COUNT(*) FROM user;"}),
                 QStringList({"ok", "2"}));
    }

    // Damage in the pages of one table shows when that list is read; the rest of the
    // window works on, and nothing is written to the damaged file.
    void damagedTableShowsTheErrorBoxAndTheRestWorksOn()
    {
        seedLibrary("wal");
        const int books = rootPageOf("books");
        QVERIFY(books > 1);
        // Only the root page of this table is damaged, so the schema and the readers' pages stay
        // readable.
        QVERIFY(overwriteWithGarbage(path, qint64(books - 1) * 4096, 4096, 4));
        const QByteArray before = bytesOf(path);

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        {
            // The inner block destroys the window before the bytes are compared, so anything
            // written while closing would show as well.
            std::unique_ptr<TForm1> form = library->openWindow();
            QCOMPARE(boxes.count(), 0);
            Parts::showPage(form, "TabSheet3");
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.last().text.contains("пошкоджено"), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains(path), qPrintable(boxes.last().text));
            QVERIFY2(boxes.last().text.contains("biblioteka-setup restore"), qPrintable(boxes.last().text));
            // The failed read must leave the query closed; the same Query1 then has to open for
            // the readers' page below.
            QCOMPARE(Parts::query(form, "Query1")->isOpen(), false);

            Parts::showPage(form, "TabSheet1");
            QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 2);
            QCOMPARE(boxes.count(), 1);
        }
        QCOMPARE(bytesOf(path), before);
    }

private:
    // Runs the desk as a process of its own, since a file-size limit set here would bind the test
    // itself. Returns its standard output, with "wrong status: " in front if the exit code is not
    // the expected one, so that a failing check prints it.
    QByteArray runFullDesk(qint64 limit, int expectedStatus)
    {
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the desk open its windows without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        desk.setProcessEnvironment(env);
        // Errors go straight to the test's own error output, which leaves only the desk's report
        // lines in what is read back.
        desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desk.start(QStringLiteral(KILLDESK), {QStringLiteral("full"), QString::number(limit)});
        if (!desk.waitForFinished(30000)) {
            desk.kill();
            desk.waitForFinished(5000);
            qWarning("the desk did not end by itself");
        }
        const QByteArray out = desk.readAllStandardOutput();
        if (desk.exitStatus() != QProcess::NormalExit || desk.exitCode() != expectedStatus)
            qWarning("the desk ended with status %d: %s", desk.exitCode(), out.constData());
        return desk.exitCode() == expectedStatus ? out : QByteArray("wrong status: ") + out;
    }
};

// Makes the main() that creates the application and runs the slots. The .moc include after it is
// needed because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled in with
// it.
QTEST_MAIN(FileTroubleTest)
#include "tst_filetrouble.moc"
