// "biblioteka-setup backup FILE" and "biblioteka-setup restore FILE", run as the real
// program: a consistent copy while another process writes, a good copy put back with the
// old file kept, and copies that must not go in refused with the database untouched.

#include "app/unit1.h"
#include "crashfiles.h"
#include "testlibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run setup(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(SETUP_PROGRAM), args);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = QStringLiteral("did not end");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Another process with the database open, until told to stop.
class Desk
{
public:
    bool start(const QString &mode, const QString &path, const QByteArray &ready)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KILLDESK), {mode, path});
        if (!m_process.waitForStarted(10000))
            return false;
        for (int tries = 0; tries < 200; ++tries) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == ready)
                    return true;
            }
            if (m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    void stop()
    {
        m_process.write("stop\n");
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    void killNow()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    ~Desk()
    {
        if (m_process.state() != QProcess::NotRunning)
            killNow();
    }

private:
    QProcess m_process;
};

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class BackupTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    QString live;

    QString copyPath(const QString &name) const { return library->folder() + QStringLiteral("/") + name; }

    void addReaders(const QString &path, const QStringList &surnames)
    {
        QStringList statements;
        for (const QString &surname : surnames)
            statements << QStringLiteral("INSERT INTO user (klient, name, sename) "
                                         "VALUES ((SELECT COUNT(*) + 100 FROM user), 'Ім''я', '%1');")
                              .arg(surname);
        QCOMPARE(onOwnConnection(path, statements), QStringList());
    }

    QStringList surnames(const QString &path)
    {
        return onOwnConnection(path, {QStringLiteral("SELECT sename FROM user ORDER BY sename;")});
    }

    // A good copy of the library holding one reader, made by the program itself.
    QString goodCopy()
    {
        addReaders(live, {"Копія"});
        const QString copy = copyPath("good.sqlite");
        const Run run = setup({"backup", copy});
        if (run.status != 0)
            qWarning("backup failed: %s", qPrintable(run.err));
        return copy;
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        live = library->databasePath();
    }
    void cleanup() { library.reset(); }

    void backupWhileAnotherProcessWritesIsConsistent()
    {
        Desk writer;
        QVERIFY(writer.start("write", live, "writing"));
        QList<int> states;
        for (int n = 0; n < 3; ++n) {
            const QString copy = copyPath(QStringLiteral("copy%1.sqlite").arg(n));
            const Run run = setup({"backup", copy});
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QVERIFY2(run.out.contains(copy), qPrintable(run.out));
            // Each of the writer's transactions adds reader N and sets the state to N.
            const QStringList seen = onOwnConnection(
                copy, {"PRAGMA integrity_check;", "PRAGMA journal_mode;", "SELECT sid FROM vars;",
                       "SELECT COUNT(*) FROM user;", "SELECT MAX(CAST(klient AS INTEGER)) FROM user;"});
            QCOMPARE(seen.size(), 5);
            QCOMPARE(seen.at(0), QString("ok"));
            QCOMPARE(seen.at(1), QString("delete")); // one file, nothing beside it
            QVERIFY(seen.at(2).toInt() > 0);
            QCOMPARE(seen.at(3), seen.at(2));
            QCOMPARE(seen.at(4), seen.at(2));
            QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
            states << seen.at(2).toInt();
        }
        writer.stop();
        const QStringList after = onOwnConnection(live, {"PRAGMA integrity_check;", "SELECT sid FROM vars;"});
        QCOMPARE(after.value(0), QString("ok"));
        QVERIFY2(after.value(1).toInt() > states.first(), "the writer did not go on past the first copy");
        QVERIFY(filesIn(library->folder()).filter(".part-").isEmpty());
    }

    void backupRefusesAFileThatExists()
    {
        const QString copy = copyPath("taken.sqlite");
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("вчорашня копія");
        file.close();
        const Run run = setup({"backup", copy});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("уже існує"), qPrintable(run.err));
        QCOMPARE(bytesOf(copy), QByteArray("вчорашня копія"));
    }

    void restorePutsTheCopyInPlaceAndKeepsTheOldFile()
    {
        const QString copy = goodCopy();
        addReaders(live, {"Пізніший"});
        const QByteArray old = bytesOf(live);

        const Run run = setup({"restore", copy});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QStringList kept = filesIn(QFileInfo(live).absolutePath()).filter(".bak");
        QCOMPARE(kept.size(), 1);
        const QString keptPath = QFileInfo(live).absolutePath() + '/' + kept.first();
        QVERIFY2(run.out.contains(keptPath), qPrintable(run.out));
        QCOMPARE(bytesOf(keptPath), old);
        QCOMPARE(surnames(live), QStringList({"Копія"}));
        QCOMPARE(onOwnConnection(live, {"PRAGMA journal_mode;"}), QStringList({"wal"}));
        QCOMPARE(QFileInfo(live).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QVERIFY(filesIn(QFileInfo(live).absolutePath()).filter(".part-").isEmpty());

        // The program starts on the restored file.
        std::unique_ptr<TForm1> form = library->openWindow();
        QVERIFY(form);
    }

    // A desk killed left committed changes in the WAL: the kept file takes its WAL along,
    // and the new file never reads it as its own.
    void restoreKeepsTheOldFileWithItsUnfoldedJournal()
    {
        const QString copy = goodCopy();
        Desk writer;
        QVERIFY(writer.start("write", live, "writing"));
        QTest::qWait(100);
        writer.killNow();
        QVERIFY(QFileInfo(live + "-wal").size() > 0);

        const Run run = setup({"restore", copy});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(live + "-wal") || QFileInfo(live + "-wal").size() == 0);
        const QString keptPath =
            QFileInfo(live).absolutePath() + '/' + filesIn(QFileInfo(live).absolutePath()).filter(QRegularExpression("\\.bak$")).value(0);
        QVERIFY(QFileInfo(keptPath + "-wal").size() > 0);
        const QStringList keptRows = onOwnConnection(keptPath, {"PRAGMA integrity_check;", "SELECT COUNT(*) FROM user WHERE name='writer';"});
        QCOMPARE(keptRows.value(0), QString("ok"));
        QVERIFY2(keptRows.value(1).toInt() > 0, "the kept file lost what its WAL held");
        QCOMPARE(surnames(live), QStringList({"Копія"}));
    }

    void restoreRefusesACopyThatMustNotGoIn_data()
    {
        QTest::addColumn<QString>("damage");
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
            QVERIFY(overwriteWithGarbage(copy, qint64(page - 1) * 4096 + 8, 200, 8));
        } else if (damage == "foreign") {
            copy = copyPath("foreign.sqlite");
            QCOMPARE(onOwnConnection(copy, {"CREATE TABLE notes (text TEXT);"}), QStringList());
        } else if (damage == "no_login") {
            QCOMPARE(onOwnConnection(copy, {"DELETE FROM accounts;"}), QStringList());
        } else if (damage == "missing") {
            copy = copyPath("nowhere.sqlite");
        }
        const QString folder = QFileInfo(live).absolutePath();
        const QStringList filesBefore = filesIn(folder);
        const QByteArray before = bytesOf(live);

        const Run run = setup({"restore", copy});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(explained), qPrintable(run.err));
        QVERIFY2(run.err.contains("не відновлено"), qPrintable(run.err));
        QCOMPARE(bytesOf(live), before);
        QCOMPARE(filesIn(folder), filesBefore);
    }

    void restoreRefusesWhileADeskHasTheFileOpen()
    {
        const QString copy = goodCopy();
        const QByteArray before = bytesOf(live);
        Desk desk;
        QVERIFY(desk.start("idle", live, "open"));
        const Run run = setup({"restore", copy});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("відкрито в іншій програмі"), qPrintable(run.err));
        QCOMPARE(bytesOf(live), before);
        QVERIFY(filesIn(QFileInfo(live).absolutePath()).filter(".bak").isEmpty());
        desk.stop();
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
            const Run run = setup({command, copyPath("server.sql")});
            QCOMPARE(run.status, 1);
            QVERIFY2(run.err.contains("mariadb-dump"), qPrintable(run.err));
        }
    }
};

QTEST_MAIN(BackupTest)
#include "tst_backup.moc"
