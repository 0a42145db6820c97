// Several desks on one database: two windows in one program, and two programs adding
// readers and books and issuing loans at the same moment; on a cluster, the two desks on
// two different nodes. Every identifier is stored
// once; the desk that loses a race says so, offers a fresh identifier and keeps the typing.

#include "app/unit1.h"
#include "galeracluster.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <array>

namespace {

// Makes desks collide on one database and holds what they say against what the tables contain. Two
// tests work in this process: they open windows, press their buttons and let ModalBoxes answer the
// messages. The third starts two desk programs, steers them line by line over standard input and
// output, and parses their final reports to compare with the stored rows. A new library is made
// before each test and each data row, while the second node's socket is found once, at the start,
// and decides where desk 2 connects.
constexpr int Rounds = 40;
// Limits one waitFor call, not the whole run: the deadline starts anew with each line awaited.
constexpr int ReadyMilliseconds = 60000;
// Counted from the last "go". Running free, that is the only "go", so the limit has to cover the
// whole race.
constexpr int RaceMilliseconds = 240000;

// What one desk claims to have done, taken from its printed lines alone; the test sets it against
// the database.
struct DeskReport
{
    QMap<QString, QMap<QString, int>> counts; // "readers" -> {"tried": n, ...}
    // As a set, an identifier that a desk names twice counts once here.
    QSet<QString> readerIds;
    QSet<QString> bookIds;
    QStringList errors;
};

// Sorts the output by the first word of each line. For example, "readers tried=40 added=27
// taken=13" becomes counts["readers"] with those three figures. The words of the dialogue, such as
// "ready", have nothing after them, match no pair and leave no trace, so the whole output can be
// passed in.
DeskReport parse(const QString &output)
{
    DeskReport report;
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\\d+)"));
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        // Everything after the first space, so an error message keeps its own spaces.
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (kind == QLatin1String("error:")) {
            report.errors << rest;
        } else if (kind == QLatin1String("reader_ids") || kind == QLatin1String("book_ids")) {
            // A reference, so that the inserts below land in the report itself and not in a copy.
            QSet<QString> &ids = kind == QLatin1String("reader_ids") ? report.readerIds : report.bookIds;
            for (const QString &id : rest.split(QLatin1Char(','), Qt::SkipEmptyParts))
                ids.insert(id);
        } else {
            for (auto it = pair.globalMatch(rest); it.hasNext();) {
                const auto m = it.next();
                report.counts[kind][m.captured(1)] = m.captured(2).toInt();
            }
        }
    }
    return report;
}

// One desk's output, read line by line as it comes.
class DeskOutput
{
public:
    // The process is not owned and has to outlive this object.
    explicit DeskOutput(QProcess *process) : m_process(process) {}

    // Reads up to the next line equal to wanted; false when the desk ended or took too long.
    bool waitFor(const QString &wanted)
    {
        // Nothing here needs a running event loop: waitForReadyRead below moves the process's data
        // along by itself.
        QDeadlineTimer deadline(ReadyMilliseconds);
        for (;;) {
            // Lines already received are used up before the process is looked at, because one read
            // can bring several. A line still without its newline stays in m_pending until the
            // rest comes.
            for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
                const QString line = QString::fromUtf8(m_pending.left(end));
                // Lines passed over on the way to the wanted one are kept too, so that all() can
                // show them when a check fails.
                m_all += m_pending.left(end + 1);
                m_pending.remove(0, end + 1);
                if (line == wanted)
                    return true;
            }
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return false;
            // Waits at most a second at a time, so a desk that ended is noticed long before the
            // deadline: 60000 ms left gives 1000, 300 gives 300. The lower bound of 1 keeps the
            // argument positive, as a negative one would wait without limit.
            m_process->waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
            m_pending += m_process->readAllStandardOutput();
        }
    }

    QString all()
    {
        // Takes in the unread rest, even a last line without a newline. Calling it again gives the
        // same text plus whatever came since, but a later waitFor no longer finds the lines moved
        // here.
        m_pending += m_process->readAllStandardOutput();
        m_all += m_pending;
        m_pending.clear();
        return QString::fromUtf8(m_all);
    }

private:
    QProcess *m_process;
    QByteArray m_pending;
    QByteArray m_all;
};

} // namespace

class RaceDesksTest : public QObject
{
    Q_OBJECT

private:
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library;

    void makeLibrary()
    {
        try {
            library = std::make_unique<ServerLibrary>(server);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // On a cluster the second desk works on another node, so that every race crosses
    // nodes; on one server both desks share it. Empty on one server.
    QString secondNodeSocket;

    std::unique_ptr<TForm1> openDesk(int desk = 1)
    {
        // Desk 1, and both desks on one server, use the data source as it stands.
        if (desk == 1 || secondNodeSocket.isEmpty())
            return library->openWindow();
        // The data source names the other node only while this window opens; it is written back
        // straight after, so that whatever opens next goes to the first node again.
        library->writeDataSource(ServerLibrary::Route::Socket, {{"socket", secondNodeSocket}});
        auto form = library->openWindow();
        library->writeDataSource(ServerLibrary::Route::Socket);
        return form;
    }

    // The environment of a desk program: the second one's configuration names the other node.
    QProcessEnvironment deskEnvironment(int desk, const QTemporaryDir &configFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (desk == 1 || secondNodeSocket.isEmpty())
            return environment;
        // The variable is changed in this process only for the write, which puts the second desk's
        // configuration into its own folder, and is then put back for the test's own windows.
        const QByteArray ownFolder = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configFolder.path().toLocal8Bit());
        library->writeDataSource(ServerLibrary::Route::Socket, {{"socket", secondNodeSocket}});
        qputenv("XDG_CONFIG_HOME", ownFolder);
        // The program has to be told of the folder through its own environment, since this
        // process's variable has already been restored.
        environment.insert("XDG_CONFIG_HOME", configFolder.path());
        return environment;
    }

    // Locks rows on the library's connection, presses the button in a window with a short lock
    // wait, and then checks the message, the three tables and the typing. It stands apart from the
    // slot so that the slot can turn an exception from any of these steps into a failure.
    void changeHeldUpByAnotherDesk(const QString &page, const QString &button, const QString &held)
    {
        library->addReader("7", "Олена", "Пчілка");
        library->addBook("8", "Кобзар", "Тарас Шевченко");
        library->addLoan("8", "7");
        // A global setting reaches only the sessions that connect after it. The window opened
        // between the two statements therefore waits one second for a lock, and later connections
        // get the server's default of 50 again.
        library->exec("SET GLOBAL innodb_lock_wait_timeout = 1");
        std::unique_ptr<TForm1> desk = openDesk();
        library->exec("SET GLOBAL innodb_lock_wait_timeout = 50");
        Parts::showPage(desk.get(), page.toLatin1().constData());
        if (page == "TabSheet2")
            Parts::edit(desk.get(), "Edit2")->setText("Набране ім'я");
        if (page == "TabSheet4")
            Parts::edit(desk.get(), "Edit6")->setText("Набрана назва");
        // Taken before the lock and the press, in the same order as the comparison below, so that
        // any row added, removed or renamed shows.
        const QStringList before = library->rows("SELECT klient, name FROM user ORDER BY klient")
            + library->rows("SELECT kniga, name FROM books ORDER BY kniga") + library->rows("SELECT bookid, userid FROM inuse");

        QSqlDatabase other = library->db();
        // FOR UPDATE keeps its locks only until the transaction ends, so the held statement has to
        // run inside this one.
        QVERIFY(other.transaction());
        library->exec(held);
        ModalBoxes boxes;
        // Two answers are ready because the number of boxes is not fixed; for the same reason only
        // the last one's text is checked.
        boxes.answer({QMessageBox::Yes, QMessageBox::Ok});
        // The click returns only when its handler has finished. The desk's whole wait thus falls
        // inside this call, with the lock still held, and the commit below cannot let it through.
        QTest::mouseClick(Parts::button(desk.get(), button.toLatin1().constData()), Qt::LeftButton);
        QVERIFY(other.commit());

        QVERIFY(boxes.count() >= 1);
        QVERIFY2(boxes.last().text.startsWith("Сервер бази даних відхилив дію, бо ті самі записи саме тоді змінювало інше "
                                              "робоче місце: дію скасовано повністю, нічого не змінено."),
                 qPrintable(boxes.last().text));
        QCOMPARE(library->rows("SELECT klient, name FROM user ORDER BY klient")
                     + library->rows("SELECT kniga, name FROM books ORDER BY kniga")
                     + library->rows("SELECT bookid, userid FROM inuse"),
                 before);
        // The deletion fills in no field, so only the two adding pages have typing to check.
        if (page == "TabSheet2")
            QCOMPARE(Parts::edit(desk.get(), "Edit2")->text(), QString("Набране ім'я"));
        if (page == "TabSheet4")
            QCOMPARE(Parts::edit(desk.get(), "Edit6")->text(), QString("Набрана назва"));
    }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
        const GaleraCluster cluster = GaleraCluster::fromFixture();
        // Without a cluster the socket stays empty, which sends both desks to the one server.
        if (cluster.isAvailable())
            secondNodeSocket = cluster.socket(2);
        // Checked up front, so that a missing program is told here and not as a desk that failed
        // to start.
        QVERIFY2(QFile::exists(qEnvironmentVariable("BIBLIO_RACEDESK")), "BIBLIO_RACEDESK names no program");
    }

    void init() { makeLibrary(); }
    void cleanup() { library.reset(); }

    // Two windows, each with its own connection and generator state, offer the same
    // identifier; the second to press "Додати" loses.
    void deskThatLosesTheRaceSaysSoAndKeepsTheTyping_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::newRow("reader") << true;
        QTest::newRow("book") << false;
    }

    void deskThatLosesTheRaceSaysSoAndKeepsTheTyping()
    {
        QFETCH(bool, reader);
        // Both windows open before anything is stored, so neither can know of the other's reader
        // or book.
        std::unique_ptr<TForm1> first = openDesk();
        std::unique_ptr<TForm1> second = openDesk(2);
        std::array<TForm1 *, 2> desks = {first.get(), second.get()};
        for (TForm1 *desk : desks)
            Parts::pageControl(desk)->setCurrentWidget(reader ? static_cast<QWidget *>(Parts::page(desk, "TabSheet2")) : Parts::page(desk, "TabSheet4"));
        // The widget is looked up anew at each call, and one body serves both the reader and the
        // book row.
        auto identifier = [reader](TForm1 *desk) { return reader ? Parts::edit(desk, "Edit4") : Parts::edit(desk, "Edit9"); };
        auto typed = [reader](TForm1 *desk) { return reader ? Parts::edit(desk, "Edit2") : Parts::edit(desk, "Edit6"); };
        auto add = [reader](TForm1 *desk) { return reader ? Parts::button(desk, "Button3") : Parts::button(desk, "Button6"); };
        const QString offered = identifier(first.get())->text();
        // The race depends on this: with different offers both presses would succeed and nothing
        // would be tested.
        QCOMPARE(identifier(second.get())->text(), offered);
        typed(first.get())->setText("Перша стійка");
        typed(second.get())->setText("Друга стійка");

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(add(first.get()), Qt::LeftButton);
        // No box means that the first desk's press went through.
        QCOMPARE(boxes.count(), 0);
        QTest::mouseClick(add(second.get()), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        // Read after the message was closed, to make sure that the identifier it promised is the
        // one now in the field.
        const QString fresh = identifier(second.get())->text();
        QVERIFY(boxes.last().text.startsWith(QString("Ідентифікатор %1 щойно зайняв").arg(offered)));
        QVERIFY(boxes.last().text.contains(QString("новий ідентифікатор %1:").arg(fresh)));
        QCOMPARE(typed(second.get())->text(), QString("Друга стійка"));

        // Pressed again without retyping: the count staying at 1 shows that the fresh identifier
        // was accepted.
        QTest::mouseClick(add(second.get()), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        const QString table = reader ? "user" : "books";
        const QString column = reader ? "klient" : "kniga";
        // On a cluster the second desk's node may apply the row on this one a moment later.
        QTRY_COMPARE(library->rows(QString("SELECT %1, name FROM %2 ORDER BY id").arg(column, table)),
                     (QStringList{offered + "|Перша стійка", fresh + "|Друга стійка"}));
    }

    // Another desk's transaction holds the rows a change needs for longer than the server
    // waits: the change is undone whole, said so in Ukrainian, and what was typed stays.
    void aChangeHeldUpByAnotherDeskIsUndoneAndTold_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        // The statement with which the other connection locks rows: the adds are held up at vars,
        // the deletion at inuse.
        QTest::addColumn<QString>("held");
        QTest::newRow("add a reader") << "TabSheet2" << "Button3" << "SELECT * FROM vars FOR UPDATE";
        QTest::newRow("add a book") << "TabSheet4" << "Button6" << "SELECT * FROM vars FOR UPDATE";
        QTest::newRow("delete a reader") << "TabSheet1" << "Button2" << "SELECT * FROM inuse FOR UPDATE";
    }

    void aChangeHeldUpByAnotherDeskIsUndoneAndTold()
    {
        QFETCH(QString, page);
        QFETCH(QString, button);
        QFETCH(QString, held);
        try {
            changeHeldUpByAnotherDesk(page, button, held);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Two programs at once. Running free, they race as two busy desks do; in lockstep
    // both show each page before either presses, so every press is a race one desk loses.
    // The figures are printed for the record.
    void twoDesksAtOnceStoreEveryIdentifierOnce_data()
    {
        QTest::addColumn<bool>("lockstep");
        QTest::newRow("running_free") << false;
        QTest::newRow("lockstep") << true;
    }

    void twoDesksAtOnceStoreEveryIdentifierOnce()
    {
        QFETCH(bool, lockstep);
        // Every desk finds a reader and a book to begin with. Both carry the identifier 1, which
        // the counts below leave out.
        library->addReader("1", "Перший", "Читач");
        library->addBook("1", "Перша", "Книга");

        // Declared before the outputs that point to them, so that they are destroyed after them.
        std::array<QProcess, 2> desks;
        std::array<DeskOutput, 2> output = {DeskOutput(&desks[0]), DeskOutput(&desks[1])};
        // kill() does not wait for the end, so each process is given up to five seconds to go
        // before the test returns.
        auto stopDesks = [&desks] {
            for (QProcess &desk : desks) {
                desk.kill();
                desk.waitForFinished(5000);
            }
        };
        const QTemporaryDir secondConfig;
        for (int i = 0; i < 2; ++i) {
            desks[i].setProcessEnvironment(deskEnvironment(i + 1, secondConfig));
            desks[i].start(qEnvironmentVariable("BIBLIO_RACEDESK"),
                           {QString::number(Rounds), QString("desk%1").arg(i + 1), lockstep ? "lockstep" : "free"});
            QVERIFY(desks[i].waitForStarted(10000));
            // The first line on standard input is the password; "show" and "go" follow on the same
            // channel.
            desks[i].write(library->password().toUtf8() + "\n");
        }
        // Both desks hold the window open before either starts.
        const QList<QPair<QString, QByteArray>> steps = lockstep ? QList<QPair<QString, QByteArray>>{{"idle", "show\n"}, {"ready", "go\n"}}
                                                                : QList<QPair<QString, QByteArray>>{{"ready", "go\n"}};
        // In lockstep each round has three presses, for a reader, a book and a loan: 40 * 3 = 120.
        // Running free, a single "go" sets off all the rounds.
        const int presses = lockstep ? Rounds * 3 : 1;
        for (int press = 0; press < presses; ++press) {
            for (const auto &[said, answer] : steps) {
                // Both desks have to say the word before either is answered; answering inside this
                // loop would give desk 1 a head start.
                for (int i = 0; i < 2; ++i) {
                    if (!output[i].waitFor(said)) {
                        stopDesks();
                        QFAIL(qPrintable(QString("desk%1 did not say %2: %3").arg(i + 1).arg(said, output[i].all())));
                    }
                }
                for (QProcess &desk : desks)
                    desk.write(answer);
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (!desks[i].waitForFinished(RaceMilliseconds)) {
                stopDesks();
                QFAIL("a desk did not finish in time");
            }
            // Comes before the exit code, which means something only after a normal exit.
            QCOMPARE(desks[i].exitStatus(), QProcess::NormalExit);
            QVERIFY2(desks[i].exitCode() == 0, qPrintable(output[i].all()));
        }

        const std::array<DeskReport, 2> reports = {parse(output[0].all()), parse(output[1].all())};
        int tried = 0, added = 0, lost = 0, loans = 0;
        for (const DeskReport &report : reports) {
            QVERIFY2(report.errors.isEmpty(), qPrintable(report.errors.join("\n")));
            for (const QString kind : {"readers", "books"}) {
                // A kind missing from the report gives an empty map, so its tried reads 0 and the
                // next check fails.
                const QMap<QString, int> c = report.counts.value(kind);
                QCOMPARE(c.value("tried"), Rounds);
                // Each try ends in exactly one of two ways, for example 27 added and 13 taken out
                // of 40.
                QCOMPARE(c.value("added") + c.value("taken"), c.value("tried"));
                tried += c.value("tried");
                added += c.value("added");
                lost += c.value("taken");
            }
            QCOMPARE(report.counts.value("loans").value("added"), Rounds);
            loans += report.counts.value("loans").value("added");
        }

        const int storedReaders = library->scalar("SELECT COUNT(*) FROM user WHERE klient <> '1'").toInt();
        const int storedBooks = library->scalar("SELECT COUNT(*) FROM books WHERE kniga <> '1'").toInt();
        // Rows less distinct identifiers: 81 rows with 80 different ones give 1.
        const int duplicates = library->scalar("SELECT (SELECT COUNT(*) - COUNT(DISTINCT klient) FROM user) + "
                                               "(SELECT COUNT(*) - COUNT(DISTINCT kniga) FROM books)")
                                   .toInt();
        // Printed before the checks below, so the figures are there even when one of them fails.
        // With 40 rounds, tried is 2 desks * 2 kinds * 40 = 160.
        qInfo("race %s: %d adds tried (readers and books, two desks), %d identifiers stored, %d duplicates, "
              "%d races lost and answered with a fresh identifier, %d loans stored",
              lockstep ? "in lockstep" : "running free", tried, storedReaders + storedBooks, duplicates, lost, loans);

        QCOMPARE(duplicates, 0);
        // In lockstep 160 tries make 80 pairs with one loser each, hence 80. Running free, the
        // number depends on timing and is not checked.
        if (lockstep)
            QCOMPARE(lost, 2 * Rounds); // every reader and every book press was a race
        QCOMPARE(storedReaders + storedBooks, added);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), loans);

        // What each desk believes it stored is what the database holds, and no identifier
        // is claimed by both.
        QSet<QString> databaseReaders, databaseBooks;
        for (const QString &id : library->rows("SELECT klient FROM user WHERE klient <> '1'"))
            databaseReaders.insert(id);
        for (const QString &id : library->rows("SELECT kniga FROM books WHERE kniga <> '1'"))
            databaseBooks.insert(id);
        QCOMPARE(reports[0].readerIds + reports[1].readerIds, databaseReaders);
        QCOMPARE(reports[0].bookIds + reports[1].bookIds, databaseBooks);
        // The union above would hide an identifier that both desks claim, so the overlap is
        // checked separately.
        QVERIFY(!reports[0].readerIds.intersects(reports[1].readerIds));
        QVERIFY(!reports[0].bookIds.intersects(reports[1].bookIds));
    }
};

QTEST_MAIN(RaceDesksTest)
#include "tst_racedesks.moc"
