// "biblioteka-setup backup" and "restore" killed (SIGKILL) at pseudo-random moments of
// their work, on a library large enough that a run takes a few hundred milliseconds. The
// database stays whole, old or restored; nothing that looks like a finished file is ever
// a partial one; the partial files of killed runs never pile up; and the next complete run
// removes those of dead runs, says so, and leaves alone a run's that is still alive.

#include "crashfiles.h"
#include "setuprun.h"
#include "testlibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr quint32 Seed = 20240614;
constexpr int Kills = 12;
constexpr int Books = 60000;

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A finished file: a backup, the database, an old file a restore kept, or the engine's
// journal beside one of them.
bool isFinished(const QString &name)
{
    static const QRegularExpression finished(QStringLiteral("\\.(sqlite|bak)(-journal|-wal|-shm)?$"));
    return finished.match(name).hasMatch();
}

// A file a run writes before it is whole ends in ".part", or is the engine's journal of one.
bool isPartial(const QString &name)
{
    static const QRegularExpression partial(QStringLiteral("\\.part(-journal|-wal|-shm)?$"));
    return partial.match(name).hasMatch();
}

// What killed runs left in folder: every file that is not a finished one.
QStringList leftoversIn(const QString &folder)
{
    QStringList out;
    for (const QString &name : filesIn(folder)) {
        if (!isFinished(name))
            out << name;
    }
    return out;
}

// How many runs' files the leftovers are: a partial file killed while the engine wrote it
// keeps its journal, or its -wal and -shm, beside it, and those belong to it.
qsizetype runsLeft(const QStringList &leftovers)
{
    static const QRegularExpression journal(QStringLiteral("-(journal|wal|shm)$"));
    QStringList files;
    for (QString name : leftovers)
        files << name.remove(journal);
    files.removeDuplicates();
    return files.size();
}

// Leftovers that do not say by their name that they are partial files.
QStringList misnamed(const QStringList &leftovers)
{
    QStringList out;
    for (const QString &name : leftovers) {
        if (!isPartial(name))
            out << name;
    }
    return out;
}

// The setup program, killed after delayMs unless it ended first. True when it ended by itself
// with success.
bool runKilledAfter(const QStringList &args, int delayMs)
{
    QProcess process;
    process.start(setupProgram(), args);
    if (!process.waitForStarted(10000))
        return false;
    if (process.waitForFinished(delayMs))
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    process.kill();
    process.waitForFinished(5000);
    return false;
}

// How long a complete run takes, from the start of the process to its end.
int millisecondsOf(const QStringList &args)
{
    QElapsedTimer clock;
    clock.start();
    const Outcome run = runSetup(args);
    if (run.exitCode != 0)
        qWarning("%s failed: %s", qPrintable(args.join(' ')), qPrintable(run.err));
    return int(clock.elapsed());
}

// A run of the setup program held still (SIGSTOP) once its partial file is there, until let go.
class FrozenRun
{
public:
    // Starts the run and freezes it once a new file named as a partial one (also as an older
    // version named them: "FILE.part-XXXXXXXX") has grown past a few pages in folder: the
    // copy is under way then, and the run holds no more than its read of the database (held
    // still while opening it, it could keep every other run out). Returns the file's name.
    QString start(const QStringList &args, const QString &folder, const QStringList &known)
    {
        static const QRegularExpression journal(QStringLiteral("-(journal|wal|shm)$"));
        m_process.start(setupProgram(), args);
        if (!m_process.waitForStarted(10000))
            return QString();
        for (int tries = 0; tries < 4000 && m_process.state() == QProcess::Running; ++tries) {
            for (const QString &name : filesIn(folder)) {
                if (name.contains(QLatin1String(".part")) && !journal.match(name).hasMatch() && !known.contains(name)
                    && QFileInfo(folder + QLatin1Char('/') + name).size() > 4 * 1024 * 1024) {
                    ::kill(pid_t(m_process.processId()), SIGSTOP);
                    return name;
                }
            }
            QThread::usleep(500);
        }
        return QString();
    }
    Outcome letGo()
    {
        ::kill(pid_t(m_process.processId()), SIGCONT);
        return finishProgram(m_process, 30000);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~FrozenRun()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

private:
    QProcess m_process;
};

} // namespace

class BackupKillsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    QString live;
    QString dataFolder;
    QString backups;

    // Books enough for a run to take a few hundred milliseconds, added in one transaction.
    void fillLibrary()
    {
        const QStringList done = onOwnConnection(
            live, {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                  "INSERT INTO books (kniga, name, avtor, year, vudavnuk) "
                                  "SELECT i, 'Книга ' || i || ' ' || hex(randomblob(60)), 'Автор ' || (i % 977), '2001', "
                                  "'Видавництво ' || (i % 31) FROM n;")
                       .arg(Books),
                   "INSERT INTO user (klient, name, sename) VALUES ('101', 'Ім''я', 'Копія');"});
        QCOMPARE(done, QStringList());
    }

    // The readers' surnames, or what went wrong reading them.
    QStringList surnames(const QString &path)
    {
        return onOwnConnection(path, {"PRAGMA integrity_check;", "SELECT COUNT(*) FROM books;",
                                      "SELECT sename FROM user ORDER BY sename;"});
    }

    static QStringList whole(const QStringList &readers)
    {
        return QStringList({"ok", QString::number(Books)}) + readers;
    }

    // The finished files in folder that are not a whole library, with what was found.
    QStringList brokenFinishedFilesIn(const QString &folder)
    {
        QStringList broken;
        for (const QString &name : filesIn(folder)) {
            static const QRegularExpression journal(QStringLiteral("-(journal|wal|shm)$"));
            if (!isFinished(name) || journal.match(name).hasMatch())
                continue;
            const QStringList seen =
                onOwnConnection(folder + QLatin1Char('/') + name, {"PRAGMA integrity_check;", "SELECT COUNT(*) FROM books;"});
            if (seen != QStringList({"ok", QString::number(Books)}))
                broken << name + QStringLiteral(": ") + seen.join(QStringLiteral(" / "));
        }
        return broken;
    }

    // Kills runs of the command at pseudo-random moments; after each, the database is
    // whole, every finished file too, and what was left is named as partial and never more
    // than most files at once.
    void killRuns(const QStringList &command, const QString &folder, int full, int most, const QList<QStringList> &states)
    {
        QRandomGenerator random(Seed);
        QStringList worst;
        for (int n = 0; n < Kills; ++n) {
            QStringList args = command;
            args.replaceInStrings(QStringLiteral("%n"), QString::number(n));
            const int delay = int(random.bounded(full));
            runKilledAfter(args, delay);
            const QStringList now = surnames(live);
            QVERIFY2(states.contains(now), qPrintable(QStringLiteral("after %1 ms: %2").arg(delay).arg(now.join(" / "))));
            const QStringList broken = brokenFinishedFilesIn(folder);
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join("; ")));
            const QStringList left = leftoversIn(folder);
            if (runsLeft(left) > runsLeft(worst) || !misnamed(left).isEmpty())
                worst = left;
        }
        qInfo("%d kills within %d ms; left at worst: %s", Kills, full, qPrintable(worst.join(", ")));
        QVERIFY2(runsLeft(worst) <= most && misnamed(worst).isEmpty(), qPrintable(worst.join(", ")));
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        live = library->databasePath();
        dataFolder = QFileInfo(live).absolutePath();
        backups = library->folder() + QStringLiteral("/backups");
        QVERIFY(QDir().mkpath(backups));
        fillLibrary();
    }
    void cleanup() { library.reset(); }

    void killedBackupsLeaveNoFinishedLookingFileAndNoPile()
    {
        const int full = millisecondsOf({"backup", backups + "/measured.sqlite"});
        QVERIFY2(full > 100, qPrintable(QString("a whole backup took only %1 ms").arg(full)));
        killRuns({"backup", backups + "/nightly-%n.sqlite"}, backups, full, 1, {whole({"Копія"})});
        if (QTest::currentTestFailed())
            return;

        const Outcome last = runSetup({"backup", backups + "/last.sqlite"});
        QVERIFY2(last.exitCode == 0, qPrintable(last.err));
        QCOMPARE(leftoversIn(backups), QStringList());
        QCOMPARE(leftoversIn(dataFolder), QStringList());
        QCOMPARE(brokenFinishedFilesIn(backups), QStringList());
    }

    void killedRestoresLeaveTheDatabaseWholeAndNoPile()
    {
        const QString from = backups + "/from.sqlite";
        QCOMPARE(runSetup({"backup", from}).exitCode, 0);
        const QString later = QStringLiteral("INSERT INTO user (klient, name, sename) VALUES ('102', 'Ім''я', 'Пізніший');");
        QCOMPARE(onOwnConnection(live, {later}), QStringList());
        const int full = millisecondsOf({"restore", from});
        QVERIFY2(full > 100, qPrintable(QString("a whole restore took only %1 ms").arg(full)));
        QCOMPARE(onOwnConnection(live, {later}), QStringList());

        const QStringList restored = whole({"Копія"});
        killRuns({"restore", from}, dataFolder, full, 2, {whole({"Копія", "Пізніший"}), restored});
        if (QTest::currentTestFailed())
            return;

        const Outcome last = runSetup({"restore", from});
        QVERIFY2(last.exitCode == 0, qPrintable(last.err));
        QCOMPARE(surnames(live), restored);
        QCOMPARE(leftoversIn(dataFolder), QStringList());
        QCOMPARE(brokenFinishedFilesIn(dataFolder), QStringList());
    }

    // A dead run's partial file goes, with one line saying so; a live run's (held still
    // mid-copy) stays, is named, and becomes its backup once the run goes on.
    void theNextRunRemovesOnlyWhatDeadRunsLeft()
    {
        FrozenRun alive;
        const QString alivePart = alive.start({"backup", backups + "/slow.sqlite"}, backups, {});
        QVERIFY(!alivePart.isEmpty());
        FrozenRun dead;
        const QString deadPart = dead.start({"backup", backups + "/killed.sqlite"}, backups, filesIn(backups));
        QVERIFY(!deadPart.isEmpty());
        dead.kill();

        const Outcome next = runSetup({"backup", backups + "/next.sqlite"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.err));
        QVERIFY2(next.out.contains("Прибрано"), qPrintable(next.out));
        QVERIFY2(next.err.contains(backups + '/' + alivePart), qPrintable(next.err));
        QVERIFY2(!filesIn(backups).contains(deadPart), qPrintable(filesIn(backups).join(", ")));
        QVERIFY(filesIn(backups).contains(alivePart));

        const Outcome slow = alive.letGo();
        QVERIFY2(slow.exitCode == 0, qPrintable(slow.err));
        QCOMPARE(filesIn(backups), QStringList({"next.sqlite", "slow.sqlite"}));
        QCOMPARE(brokenFinishedFilesIn(backups), QStringList());
    }

    // A restore killed after putting the new contents in but before naming its copy of the
    // old ones left the only copy of them: the next run gives it its name. The copy of a
    // restore killed before that point goes. (Both made here as those runs leave them: the
    // restore's number, which the database carries once the new contents are in, in the name.)
    void theNextRunNamesTheOldContentsAKilledRestoreLeft()
    {
        const QString from = backups + "/from.sqlite";
        QCOMPARE(runSetup({"backup", from}).exitCode, 0);
        QCOMPARE(runSetup({"restore", from}).exitCode, 0);
        const QStringList kept = QDir(dataFolder).entryList({"*.bak"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString keptPath = dataFolder + QLatin1Char('/') + kept.first();
        const quint32 stamp = onOwnConnection(live, {"PRAGMA user_version;"}).value(0).toUInt();
        QVERIFY(stamp != 0);
        const QString namedLater = keptPath + QStringLiteral(".%1.part").arg(stamp, 8, 16, QLatin1Char('0'));
        const QString cutShort = live + QStringLiteral(".20000101-000000.bak.%1.part").arg(stamp ^ 1, 8, 16, QLatin1Char('0'));
        QVERIFY(QFile::rename(keptPath, namedLater));
        QVERIFY(QFile::copy(namedLater, cutShort));

        const Outcome next = runSetup({"backup", backups + "/next.sqlite"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.err));
        QVERIFY2(next.out.contains(keptPath), qPrintable(next.out));
        QCOMPARE(leftoversIn(dataFolder), QStringList());
        QCOMPARE(QDir(dataFolder).entryList({"*.bak"}, QDir::Files), kept);
        QCOMPARE(brokenFinishedFilesIn(dataFolder), QStringList());
    }
};

QTEST_MAIN(BackupKillsTest)
#include "tst_backupkills.moc"
