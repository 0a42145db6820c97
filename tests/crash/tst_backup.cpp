// "biblioteka-setup backup FILE" and "biblioteka-setup restore FILE", run as the real
// program: a consistent copy while another process writes, a good copy put back with the
// old file kept, and copies that must not go in refused with the database untouched.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "crashfiles.h"
#include "modalboxes.h"
#include "otherdesk.h"
#include "setuprun.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <sys/stat.h>

namespace {


// Sorted by name, so two listings of an unchanged folder compare equal. Hidden files are not
// listed, but the engine's -wal, -shm and -journal files are, which lets the tests notice one left
// behind.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Each test works on a library of its own: live is the database the setup program acts on, backups
// go to the library's folder, and restores leave the old file beside live. Most tests take
// goodCopy() first and then add «Пізніший» to live, so a surname list tells which contents a file
// holds: the copy has «Копія» alone, the old file has both. The databases are read through
// connections separate from the program under test. Windows and desks are locals of the tests, so
// they are gone before cleanup() drops the library.
class BackupTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Path of the database under test, set by init() and good until cleanup().
    QString live;

    QString copyPath(const QString &name) const { return library->folder() + QStringLiteral("/") + name; }

    // The number is counted anew for each insert, so in an empty table the first reader gets 100
    // and the second 101; the loan test relies on that 100. Surnames go into the SQL text as they
    // are and must hold no single quote.
    void addReaders(const QString &path, const QStringList &surnames)
    {
        QStringList statements;
        for (const QString &surname : surnames)
            statements << QStringLiteral("INSERT INTO user (klient, name, sename) "
                                         "VALUES ((SELECT COUNT(*) + 100 FROM user), 'Ім''я', '%1');")
                              .arg(surname);
        // Inserts return no rows, so anything in the list is an error. A failed QCOMPARE here
        // marks the test failed but returns from this helper alone; the calling test runs on.
        QCOMPARE(onOwnConnection(path, statements), QStringList());
    }

    // The old files the restores kept beside the database, oldest first.
    QStringList keptFiles() const
    {
        const QString folder = QFileInfo(live).absolutePath();
        QStringList paths;
        // The anchored pattern leaves out a kept file's journals and unfinished ".part" files. The
        // time is part of the name, so name order is also age order.
        for (const QString &name : filesIn(folder).filter(QRegularExpression("\\.bak$")))
            paths << folder + QLatin1Char('/') + name;
        return paths;
    }

    // The order is the engine's, not that of insertion, so expected lists must be written the same
    // way: Копія, Пізніший, Стіл, Українка.
    QStringList surnames(const QString &path)
    {
        return onOwnConnection(path, {QStringLiteral("SELECT sename FROM user ORDER BY sename;")});
    }

    // A good copy of the library holding one reader, made by the program itself.
    QString goodCopy()
    {
        // The reader goes into live as well, so live and the copy agree until the test changes one
        // of them. Call this once per test: a second call would add another «Копія» and meet the
        // good.sqlite already there, which backup refuses to overwrite.
        addReaders(live, {"Копія"});
        const QString copy = copyPath("good.sqlite");
        const Outcome run = runSetup({"backup", copy});
        if (run.exitCode != 0)
            qWarning("backup failed: %s", qPrintable(run.err));
        return copy;
    }

private slots:
    // Qt Test runs this before each data row too, so no row sees a database that an earlier row
    // restored or damaged.
    void init()
    {
        library = std::make_unique<TestLibrary>();
        live = library->databasePath();
    }
    // Runs after a failed test as well. Without the reset, the next init() would build its new
    // library while the old one still existed.
    void cleanup() { library.reset(); }

    void backupWhileAnotherProcessWritesIsConsistent()
    {
        OtherDesk writer;
        // Returns once the writer has reported that it is writing, so the backups below run
        // against a live writer and not one still starting up.
        QVERIFY(writer.start({"write", live}, "writing"));
        QList<int> states;
        for (int n = 0; n < 3; ++n) {
            const QString copy = copyPath(QStringLiteral("copy%1.sqlite").arg(n));
            const Outcome run = runSetup({"backup", copy});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QVERIFY2(run.out.contains(copy), qPrintable(run.out));
            // Each of the writer's transactions adds reader N and sets the state to N.
            const QStringList seen = onOwnConnection(
                copy, {"PRAGMA integrity_check;", "PRAGMA journal_mode;", "SELECT sid FROM vars;",
                       "SELECT COUNT(*) FROM user;", "SELECT MAX(CAST(klient AS INTEGER)) FROM user;"});
            // One row for each of the five statements; an error would change the number, and the
            // at() calls below need all five.
            QCOMPARE(seen.size(), 5);
            QCOMPARE(seen.at(0), QString("ok"));
            QCOMPARE(seen.at(1), QString("delete")); // one file, nothing beside it
            QVERIFY(seen.at(2).toInt() > 0);
            // A copy taken at state 40 must hold 40 readers, the highest numbered 40. A copy torn
            // between two transactions would show, say, state 41 with 40 readers. The CAST makes
            // the maximum numeric, since as text "9" ranks above "10".
            QCOMPARE(seen.at(3), seen.at(2));
            QCOMPARE(seen.at(4), seen.at(2));
            // Neither the group nor others may read the copy, which holds the readers' data and
            // the stored logins.
            QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
            states << seen.at(2).toInt();
        }
        writer.finish("stop");
        const QStringList after = onOwnConnection(live, {"PRAGMA integrity_check;", "SELECT sid FROM vars;"});
        QCOMPARE(after.value(0), QString("ok"));
        // A final state above the first copy's shows that the writer kept committing while the
        // backups ran; if it had been blocked or had stopped, the checks above would prove little.
        QVERIFY2(after.value(1).toInt() > states.first(), "the writer did not go on past the first copy");
        QVERIFY(filesIn(library->folder()).filter(".part").isEmpty());
    }

    void backupRefusesAFileThatExists()
    {
        const QString copy = copyPath("taken.sqlite");
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("вчорашня копія");
        file.close();
        const Outcome run = runSetup({"backup", copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("уже існує"), qPrintable(run.err));
        // The exit status alone would not show that the file had been truncated before the
        // refusal, so its bytes are compared too.
        QCOMPARE(bytesOf(copy), QByteArray("вчорашня копія"));
    }

    void restorePutsTheCopyInPlaceAndKeepsTheOldFile()
    {
        const QString copy = goodCopy();
        // Added after the copy was made, so this reader must be in the kept file and missing from
        // the restored one.
        addReaders(live, {"Пізніший"});

        const Outcome run = runSetup({"restore", copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList kept = keptFiles();
        QCOMPARE(kept.size(), 1);
        QVERIFY2(run.out.contains(kept.first()), qPrintable(run.out));
        QCOMPARE(onOwnConnection(kept.first(), {"PRAGMA integrity_check;", "PRAGMA journal_mode;"}), QStringList({"ok", "delete"}));
        QCOMPARE(surnames(kept.first()), QStringList({"Копія", "Пізніший"}));
        QCOMPARE(QFileInfo(kept.first()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QCOMPARE(surnames(live), QStringList({"Копія"}));
        // The copy itself is in "delete" mode, as backups are, so "wal" here shows that the
        // database keeps its own journal mode and does not take the copy's.
        QCOMPARE(onOwnConnection(live, {"PRAGMA journal_mode;"}), QStringList({"wal"}));
        QCOMPARE(QFileInfo(live).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QVERIFY(filesIn(QFileInfo(live).absolutePath()).filter(".part").isEmpty());

        // The program starts on the restored file.
        std::unique_ptr<TForm1> form = library->openWindow();
        QVERIFY(form);
    }

    // A desk killed left committed changes in the WAL: the kept file holds them, in one file
    // of its own, and the restored database never reads that WAL as its own.
    void restoreKeepsTheOldFileWithItsUnfoldedJournal()
    {
        const QString copy = goodCopy();
        OtherDesk writer;
        QVERIFY(writer.start({"write", live}, "writing"));
        QTest::qWait(100);
        // A killed process never closes its connection, so the engine has no chance to fold the
        // WAL into the database and delete it.
        writer.kill();
        // Makes sure the case is really set up: with an empty WAL the rest would pass without
        // testing anything.
        QVERIFY(QFileInfo(live + "-wal").size() > 0);

        const Outcome run = runSetup({"restore", copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(live + "-wal") || QFileInfo(live + "-wal").size() == 0);
        const QString keptPath = keptFiles().value(0);
        // Looked at before the connection below opens the kept file, since opening it could itself
        // create or fold a journal.
        QVERIFY(!QFileInfo::exists(keptPath + "-wal"));
        QVERIFY(!QFileInfo::exists(keptPath + "-journal"));
        const QStringList keptRows = onOwnConnection(keptPath, {"PRAGMA integrity_check;", "SELECT COUNT(*) FROM user WHERE name='writer';"});
        QCOMPARE(keptRows.value(0), QString("ok"));
        QVERIFY2(keptRows.value(1).toInt() > 0, "the kept file lost what the WAL held");
        QCOMPARE(surnames(live), QStringList({"Копія"}));
    }

    // A desk that had the file open when the restore ran, and that the restore's check
    // cannot see because it holds no lock: one that opened the file at that very moment and
    // has read nothing yet, or an idle one on a rollback-journal file. Its next read shows
    // the restored rows, and its next write lands among them: nothing of the old file
    // comes back, and no "read-only".
    void restoreReachesADeskThatHadTheFileOpen_data()
    {
        // "first" is passed on to the desk: "fresh" has opened the file but read nothing, "read"
        // has already read it. There is no WAL row with "read", because a WAL connection holds a
        // shared lock from its first read until it closes, and the restore would see that.
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("first");
        QTest::newRow("wal_desk_opening_then") << "wal" << "fresh";
        QTest::newRow("rollback_desk_opening_then") << "delete" << "fresh";
        QTest::newRow("rollback_desk_idle") << "delete" << "read";
    }

    void restoreReachesADeskThatHadTheFileOpen()
    {
        QFETCH(QString, journal);
        QFETCH(QString, first);
        QCOMPARE(onOwnConnection(live, {QStringLiteral("PRAGMA journal_mode=%1;").arg(journal)}), QStringList({journal}));
        const QString copy = goodCopy();
        addReaders(live, {"Пізніший"});
        OtherDesk desk;
        QVERIFY(desk.start({"opened", live, first}, "open"));

        const Outcome run = runSetup({"restore", copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The first line is the desk's read after the restore, without «Пізніший»; the last shows
        // its own new row among the restored ones.
        QCOMPARE(desk.finish("go"), QStringList({"readers Копія", "added", "readers Копія,Стіл"}));

        QCOMPARE(onOwnConnection(live, {"PRAGMA integrity_check;", "PRAGMA journal_mode;"}), QStringList({"ok", journal}));
        QCOMPARE(surnames(live), QStringList({"Копія", "Стіл"}));
        // No «Стіл» here: the desk's write went to the restored database and not to the old
        // contents.
        QCOMPARE(surnames(keptFiles().value(0)), QStringList({"Копія", "Пізніший"}));
    }

    // The program's own window, idle on a rollback-journal file when the restore ran: its
    // lists show the restored rows, and a change made from what it showed before is refused
    // with a plain word of what happened and what to do. Started again, it works on.
    void restoreTellsAnOpenWindowThatTheDatabaseWasReplaced()
    {
        // In WAL mode the open window would hold a lock and the restore would be refused, so this
        // case needs a rollback journal.
        QCOMPARE(onOwnConnection(live, {"PRAGMA journal_mode=DELETE;"}), QStringList({"delete"}));
        // The book and the loan go in before goodCopy(), so that the copy holds them too and the
        // return refused below has a loan to act on.
        library->addBook("7", "Кобзар", "Шевченко");
        library->addLoan("7", "100"); // lent to «Копія», the copy's one reader
        const QString copy = goodCopy();
        addReaders(live, {"Пізніший"});
        ModalBoxes boxes;
        // Answers in the order the boxes come: one for each of the two refused additions, Yes to
        // the question about the return, and Ok to its refusal.
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Ok});
        std::unique_ptr<TForm1> form = library->openWindow();
        QVERIFY(form);

        const Outcome run = runSetup({"restore", copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        Parts::showPage(form, "TabSheet3");
        Parts::showPage(form, "TabSheet1");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        // Reading the replaced database raises no box; it is changes that are refused.
        QCOMPARE(boxes.count(), 0);

        Parts::showPage(form, "TabSheet2");
        // Tried twice to show that the refusal lasts: a second press must not slip through once
        // the first message has been dismissed. One box per attempt.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            retype(Parts::edit(form, "Edit2"), "Леся");
            retype(Parts::edit(form, "Edit3"), "Українка");
            QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
            QCOMPARE(boxes.count(), attempt);
            const QString told = boxes.last().text;
            QVERIFY2(told.contains(live) && told.contains("відновлено з резервної копії") && told.contains("запустіть"),
                     qPrintable(told));
            QVERIFY2(!told.contains("лише для читання"), qPrintable(told));
        }
        QCOMPARE(surnames(live), QStringList({"Копія"}));

        // A return is a change too: refused, the loan stays.
        Parts::showPage(form, "TabSheet5");
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
        // Two boxes more than after the additions: the question, then the refusal.
        QCOMPARE(boxes.count(), 4);
        QVERIFY2(boxes.last().text.contains("відновлено з резервної копії"), qPrintable(boxes.last().text));
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse"), QStringList({"7|100"}));

        // The new window is built before the assignment destroys the old one, so both exist for a
        // moment.
        form = library->openWindow();
        QVERIFY(form);
        retype(Parts::edit(form, "Edit2"), "Леся");
        retype(Parts::edit(form, "Edit3"), "Українка");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        // Still four, so the addition went through without a message.
        QCOMPARE(boxes.count(), 4);
        QCOMPARE(surnames(live), QStringList({"Копія", "Українка"}));
    }

    // However the old file stands, the checked copy goes in: one with pages of another
    // size, an old file in rollback-journal mode (which it keeps), one with a damaged page,
    // and one the engine cannot read as a database at all (kept byte for byte).
    void restoreTakesTheCopyWhateverTheOldFileIsLike_data()
    {
        QTest::addColumn<QString>("shape");
        // The mode live must have after the restore, which is the one it had before.
        QTest::addColumn<QString>("journal");
        QTest::newRow("copy_with_smaller_pages") << "pages" << "wal";
        QTest::newRow("old_file_rollback_journal") << "rollback" << "delete";
        QTest::newRow("old_file_damaged_page") << "damaged" << "wal";
        QTest::newRow("old_file_not_a_database") << "unreadable" << "wal";
    }

    void restoreTakesTheCopyWhateverTheOldFileIsLike()
    {
        QFETCH(QString, shape);
        QFETCH(QString, journal);
        if (shape == "rollback")
            QCOMPARE(onOwnConnection(live, {"PRAGMA journal_mode=DELETE;"}), QStringList({"delete"}));
        const QString copy = goodCopy();
        addReaders(live, {"Пізніший"});
        if (shape == "pages") {
            QCOMPARE(onOwnConnection(copy, {"PRAGMA page_size=1024;", "VACUUM;", "PRAGMA page_size;"}), QStringList({"1024"}));
        } else if (shape == "damaged") {
            // Pages count from 1, so page 5 starts at byte 4 * 4096 = 16384. The check below stops
            // a failed lookup (0) from giving a negative offset, and keeps the garbage off page 1,
            // which holds the file header.
            const int page = onOwnConnection(live, {"SELECT rootpage FROM sqlite_master WHERE name='books';"}).value(0).toInt();
            QVERIFY(page > 1);
            QVERIFY(overwriteWithGarbage(live, qint64(page - 1) * 4096, 4096, 9));
        } else if (shape == "unreadable") {
            // The first 100 bytes are the SQLite file header; without it the engine does not take
            // the file for a database.
            QVERIFY(overwriteWithGarbage(live, 0, 100, 10));
        }
        // Read after the damage, since the kept file must equal the old one as the restore found
        // it.
        const QByteArray before = bytesOf(live);

        const Outcome run = runSetup({"restore", copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(onOwnConnection(live, {"PRAGMA integrity_check;", "PRAGMA journal_mode;"}), QStringList({"ok", journal}));
        QCOMPARE(surnames(live), QStringList({"Копія"}));
        const QStringList kept = keptFiles();
        QCOMPARE(kept.size(), 1);
        if (shape == "unreadable")
            QCOMPARE(bytesOf(kept.first()), before);
        else if (shape != "damaged")
            QCOMPARE(surnames(kept.first()), QStringList({"Копія", "Пізніший"}));
        // The whole folder is compared, so a stray journal or partial file fails the test. The
        // kept file's name begins with the database's, so it sorts second.
        QCOMPARE(filesIn(QFileInfo(live).absolutePath()),
                 QStringList({QFileInfo(live).fileName(), QFileInfo(kept.first()).fileName()}));
    }

    void restoreRefusesACopyThatMustNotGoIn_data()
    {
        QTest::addColumn<QString>("damage");
        // A piece of the message that must name the reason, so a copy refused for the wrong reason
        // fails the test.
        QTest::addColumn<QString>("explained");
        QTest::newRow("garbage") << "garbage" << "не є базою даних бібліотеки";
        QTest::newRow("truncated") << "truncated" << "пошкоджено";
        QTest::newRow("damaged_page") << "page" << "пошкоджено";
        QTest::newRow("another_programs_database") << "foreign" << "немає таблиці user";
        QTest::newRow("no_login_stored") << "no_login" << "немає жодного облікового запису";
        QTest::newRow("missing") << "missing" << "немає";
    }

    void restoreRefusesACopyThatMustNotGoIn()
    {
        QFETCH(QString, damage);
        QFETCH(QString, explained);
        QString copy = goodCopy();
        if (damage == "garbage") {
            QVERIFY(overwriteWithGarbage(copy, 0, QFileInfo(copy).size(), 7));
        } else if (damage == "truncated") {
            QVERIFY(QFile::resize(copy, QFileInfo(copy).size() / 2));
        } else if (damage == "page") {
            const int page = onOwnConnection(copy, {"SELECT rootpage FROM sqlite_master WHERE name='user';"}).value(0).toInt();
            QVERIFY(page > 1);
            // Skips the 8-byte header of the table's page, so it still looks like a table page
            // while what follows is garbage. For page 3 that is bytes 8200 to 8399.
            QVERIFY(overwriteWithGarbage(copy, qint64(page - 1) * 4096 + 8, 200, 8));
        } else if (damage == "foreign") {
            copy = copyPath("foreign.sqlite");
            QCOMPARE(onOwnConnection(copy, {"CREATE TABLE notes (text TEXT);"}), QStringList());
        } else if (damage == "no_login") {
            // The accounts table stays, but empty: such a copy is sound as a database, yet nobody
            // could log in after restoring it.
            QCOMPARE(onOwnConnection(copy, {"DELETE FROM accounts;"}), QStringList());
        } else if (damage == "missing") {
            copy = copyPath("nowhere.sqlite");
        }
        const QString folder = QFileInfo(live).absolutePath();
        // Taken after the copy was made and damaged, so any difference later comes from the
        // refused restore.
        const QStringList filesBefore = filesIn(folder);
        const QByteArray before = bytesOf(live);

        const Outcome run = runSetup({"restore", copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(explained), qPrintable(run.err));
        QVERIFY2(run.err.contains("не відновлено"), qPrintable(run.err));
        QCOMPARE(bytesOf(live), before);
        QCOMPARE(filesIn(folder), filesBefore);
    }

    void restoreRefusesWhileADeskHasTheFileOpen()
    {
        const QString copy = goodCopy();
        // Taken before the desk opens the file, so neither its opening nor the refused restore may
        // change a byte.
        const QByteArray before = bytesOf(live);
        OtherDesk desk;
        QVERIFY(desk.start({"idle", live}, "open"));
        const Outcome run = runSetup({"restore", copy});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("відкрито в іншій програмі"), qPrintable(run.err));
        QCOMPARE(bytesOf(live), before);
        QVERIFY(filesIn(QFileInfo(live).absolutePath()).filter(".bak").isEmpty());
        desk.finish("stop");
    }

    void serverDataSourcePointsToTheServersTools()
    {
        const QString config = library->folder() + "/config/biblioteka/datasources.ini";
        QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[LibraryDB]\ndriver=mariadb\nhost=127.0.0.1\ndatabase=lib\n");
        file.close();
        for (const char *command : {"backup", "restore"}) {
            // The file does not exist, yet both commands must answer with the server's tool, so
            // the kind of data source has to be what decides.
            const Outcome run = runSetup({command, copyPath("server.sql")});
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("mariadb-dump"), qPrintable(run.err));
        }
    }
};

// Makes a QApplication, which the tests that open the program's window need.
QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
