// A desk killed (SIGKILL) at many points of its work on a real file: after every kill the
// file is whole, every action is either wholly there or wholly absent, and the program
// starts again on the file.

#include "app/unit1.h"
#include "db/idgenerator.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "windowparts.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The time limit is checked only before a kill, so a run already begun goes to its end. With 20
// kills over three kill points, a journal mode gets 7, 7 and 6 kills of each.
constexpr int KillsPerMode = 20;
constexpr int TimeLimitMs = 40000;

// What the tables hold, as the test follows it: identifiers and loans by (book, reader).
struct World
{
    QStringList readers;
    QStringList books;
    // The value counts the rows with the same book and reader, so a loan written twice shows up as
    // 2 instead of passing for one.
    QMap<QPair<QString, QString>, int> loans;

    // The lists compare element by element, so both sides must be in the same order; insertSorted
    // and readWorld both sort as QString does.
    bool operator==(const World &other) const
    {
        return readers == other.readers && books == other.books && loans == other.loans;
    }
    QString describe() const
    {
        QStringList loanText;
        for (auto it = loans.begin(); it != loans.end(); ++it)
            loanText << QStringLiteral("%1>%2x%3").arg(it.key().first, it.key().second).arg(it.value());
        return QStringLiteral("readers [%1] books [%2] loans [%3]")
            .arg(readers.join(','), books.join(','), loanText.join(','));
    }
};

// One action as the desk announced it: "add-reader 123", "issue BOOK READER OFFERED", ...
struct Action
{
    QString kind;
    QStringList ids;

    // An add stores the state that drew its identifier; an issue stores the state of the
    // identifier offered last. Empty for the actions that store no state.
    std::optional<QString> storedStateOf() const
    {
        if (kind.startsWith(QLatin1String("add-")))
            return ids.value(0);
        if (kind == QLatin1String("issue"))
            return ids.value(2);
        return std::nullopt;
    }
};

// Keeps the order that World's comparison relies on, and an identifier already in the list isn't
// added a second time.
void insertSorted(QStringList &list, const QString &id)
{
    if (!list.contains(id)) {
        list << id;
        list.sort();
    }
}

// Side 0 matches the book of the key, any other value the reader.
void dropLoansOf(World &world, int side, const QString &id)
{
    for (auto it = world.loans.begin(); it != world.loans.end();) {
        const QString &who = side == 0 ? it.key().first : it.key().second;
        // erase gives back the iterator after the removed entry, so the walk goes on without
        // touching an invalid one.
        it = who == id ? world.loans.erase(it) : std::next(it);
    }
}

// The world comes in by value, so the caller's copy stays as it was. That lets the test try the
// in-flight action on top of the finished ones and still have the state without it. An unknown
// kind changes nothing.
World applied(World world, const Action &action)
{
    const QString first = action.ids.value(0);
    if (action.kind == QLatin1String("add-reader"))
        insertSorted(world.readers, first);
    else if (action.kind == QLatin1String("add-book"))
        insertSorted(world.books, first);
    else if (action.kind == QLatin1String("issue"))
        ++world.loans[{first, action.ids.value(1)}];
    else if (action.kind == QLatin1String("return"))
        world.loans.remove({first, action.ids.value(1)});
    else if (action.kind == QLatin1String("delete-reader")) {
        world.readers.removeAll(first);
        dropLoansOf(world, 1, first);
    } else if (action.kind == QLatin1String("delete-book")) {
        world.books.removeAll(first);
        dropLoansOf(world, 0, first);
    }
    return world;
}

// The identifier that the stored generator state produced when it was drawn.
QString identifierOfState(qint32 sid)
{
    // The state is taken as an unsigned 32-bit number and scaled to 0..Range-1 by keeping the high
    // half of the product. A stored -2147483648 becomes 2^31 and gives Range / 2 rounded down.
    // Without the quint32 step a negative state would be sign-extended to 64 bits and give a wrong
    // identifier.
    return QString::number((quint64(quint32(sid)) * IdGenerator::Range) >> 32);
}

// What one run of the desk printed before it died.
struct RunLog
{
    QList<Action> completed;
    // Set by a "begin" line and cleared by the next "end", so after the kill it holds the action
    // that was announced but not reported as finished.
    std::optional<Action> inFlight;
    QStringList errors;
    bool ready = false;
    bool paused = false;
};

void parseLine(RunLog &log, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    const QString head = words.value(0);
    if (head == QLatin1String("ready"))
        log.ready = true;
    else if (head == QLatin1String("pause"))
        log.paused = true;
    else if (head == QLatin1String("begin"))
        log.inFlight = Action{words.value(1), words.mid(2)};
    else if (head == QLatin1String("end")) {
        // The identifiers come from the "end" line itself: "end issue 5 7 9" gives the kind
        // "issue" and the ids 5, 7, 9.
        log.completed << Action{words.value(1), words.mid(2)};
        log.inFlight.reset();
    } else if (head == QLatin1String("error") || head == QLatin1String("failed"))
        log.errors << line;
}

enum class KillPoint { BetweenStatements, WhileWorking, WhileStarting };

QString pointName(KillPoint point)
{
    switch (point) {
    case KillPoint::BetweenStatements:
        return QStringLiteral("between-statements");
    case KillPoint::WhileWorking:
        return QStringLiteral("while-working");
    case KillPoint::WhileStarting:
        return QStringLiteral("while-starting");
    }
    return QString();
}

} // namespace

class KillSafetyTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Not reset in init(), so the time limit covers the rows of the data table together.
    QElapsedTimer clock;

    World readWorld()
    {
        World world;
        world.readers = library->rows("SELECT klient FROM user ORDER BY klient;");
        // Sorted again because SQL order can differ from QString order: as numbers 9 comes before
        // 10, as strings "10" comes before "9".
        world.readers.sort();
        world.books = library->rows("SELECT kniga FROM books ORDER BY kniga;");
        world.books.sort();
        for (const QString &row : library->rows("SELECT bookid, userid FROM inuse;")) {
            const QStringList parts = row.split(QLatin1Char('|'));
            ++world.loans[{parts.value(0), parts.value(1)}];
        }
        return world;
    }

    // Starts the desk, kills it at the point chosen, and returns what it printed.
    RunLog runAndKill(KillPoint point, quint32 seed, int pauseAt, int delayMs)
    {
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        desk.setProcessEnvironment(env);
        // The desk's error output goes straight to the test's own, so standard output carries only
        // the lines that parseLine reads.
        desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desk.start(QStringLiteral(KILLDESK),
                   {QStringLiteral("desk"), QString::number(seed),
                    QString::number(point == KillPoint::BetweenStatements ? pauseAt : 0)});
        RunLog log;
        if (!desk.waitForStarted(10000)) {
            log.errors << QStringLiteral("the desk did not start");
            return log;
        }
        QElapsedTimer since;
        since.start();
        // Stays invalid until the "ready" line has been read; the delay of WhileWorking counts
        // from then, that of WhileStarting from the start of the process.
        QElapsedTimer sinceReady;
        auto due = [&] {
            if (point == KillPoint::WhileStarting)
                return since.elapsed() >= delayMs;
            if (point == KillPoint::WhileWorking)
                return log.ready && sinceReady.isValid() && sinceReady.elapsed() >= delayMs;
            return log.paused;
        };
        // The loop also ends when the desk exits by itself or after 20 seconds. For
        // BetweenStatements the caller then sees that "pause" never came.
        while (!due() && desk.state() == QProcess::Running && since.elapsed() < 20000) {
            // The timed kills need the short wait, as due() is looked at again only after it; 50
            // ms will do when the desk stands still at its pause.
            desk.waitForReadyRead(point == KillPoint::BetweenStatements ? 50 : 5);
            // Only whole lines are taken here, so a line still being written isn't parsed in two
            // halves.
            while (desk.canReadLine()) {
                parseLine(log, QString::fromUtf8(desk.readLine()).trimmed());
                if (log.ready && !sinceReady.isValid())
                    sinceReady.start();
            }
        }
        desk.kill();
        desk.waitForFinished(10000);
        // Lines printed before the kill may still be unread. An "end" among them moves its action
        // from in flight to completed, so the test then demands that action in full.
        for (const QByteArray &line : desk.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                parseLine(log, QString::fromUtf8(line).trimmed());
        return log;
    }

    // The program opens its window on the file, as a desk starting after the crash does.
    void programStartsAgain()
    {
        ModalBoxes boxes;
        // Declared after the boxes, so the window is destroyed first and a box raised while it
        // closes is still caught.
        std::unique_ptr<TForm1> form = library->openWindow();
        QVERIFY(form->isVisible());
        QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join(" / ")));
        QVERIFY(!Parts::edit(form, "Edit4")->text().isEmpty());
    }

private slots:
    void init() { library = std::make_unique<TestLibrary>(); }
    void cleanup() { library.reset(); }

    void everyKillLeavesWholeActions_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<quint32>("seed");
        // Fixed seeds repeat the same pauses, delays and desk seeds in each run; the exact moment
        // of a timed kill still varies.
        QTest::newRow("wal_as_setup_makes_it") << "wal" << 20240917u;
        QTest::newRow("rollback_journal_of_an_older_file") << "delete" << 19710225u;
    }

    void everyKillLeavesWholeActions()
    {
        QFETCH(QString, journal);
        QFETCH(quint32, seed);
        if (!clock.isValid())
            clock.start();
        QCOMPARE(library->scalar("PRAGMA journal_mode=" + journal + ";").toString(), journal);
        QRandomGenerator random(seed);

        World world = readWorld();
        qint32 sid = library->scalar("SELECT sid FROM vars WHERE id=1;").toInt();
        int amidAction = 0;
        for (int kill = 0; kill < KillsPerMode && clock.elapsed() < TimeLimitMs; ++kill) {
            const auto point = KillPoint(kill % 3);
            // Gives 1 to 40; 0 is what runAndKill passes for the kill points without a pause.
            const int pauseAt = 1 + random.bounded(40);
            const int delayMs = point == KillPoint::WhileStarting ? random.bounded(80) : random.bounded(500);
            const RunLog log = runAndKill(point, random.generate(), pauseAt, delayMs);
            QVERIFY2(log.errors.isEmpty(), qPrintable(log.errors.join(" / ")));
            if (point == KillPoint::BetweenStatements)
                QVERIFY2(log.paused, "the desk never reached the chosen row change");

            programStartsAgain();
            // A failed QVERIFY in programStartsAgain() leaves only that function, so the failure
            // has to be picked up here.
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(library->scalar("PRAGMA integrity_check;").toString(), QString("ok"));
            QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse WHERE userid NOT IN (SELECT klient FROM user) "
                                     "OR bookid NOT IN (SELECT kniga FROM books);")
                         .toInt(),
                     0);

            // The finished actions are all there; the one cut short is there wholly or not at all,
            // and the stored state is the one the last state-storing action that is there wrote.
            std::optional<QString> lastStored;
            // Starts from what was found after the previous kill, as all kills of a row work on
            // the same file.
            World done = world;
            for (const Action &action : log.completed) {
                done = applied(done, action);
                if (action.storedStateOf())
                    lastStored = action.storedStateOf();
            }
            const World found = readWorld();
            const qint32 foundSid = library->scalar("SELECT sid FROM vars WHERE id=1;").toInt();
            // With no state-storing action to go by, the state must be exactly the one found after
            // the previous kill.
            const auto stateFits = [&](const std::optional<QString> &add) {
                return add ? identifierOfState(foundSid) == *add : foundSid == sid;
            };
            QString outcome;
            // Rows and generator state must agree on the same answer. With "add-reader 123" done
            // and "issue 5 7 9" in flight, either the loan is absent and the state gives 123, or
            // the loan of book 5 to reader 7 is there and the state gives 9. A mix of the two
            // fails.
            if (found == done && stateFits(lastStored)) {
                outcome = log.inFlight ? QStringLiteral("in-flight action absent") : QStringLiteral("no action in flight");
            } else if (log.inFlight && found == applied(done, *log.inFlight)
                       && stateFits(log.inFlight->storedStateOf() ? log.inFlight->storedStateOf() : lastStored)) {
                outcome = QStringLiteral("in-flight action wholly there");
            } else {
                QFAIL(qPrintable(QStringLiteral("kill %1 (%2): expected %3 (state for %4), in flight %5 %6; found %7, state %8")
                                     .arg(kill)
                                     .arg(pointName(point), done.describe(), lastStored.value_or("-"),
                                          log.inFlight ? log.inFlight->kind : QStringLiteral("-"),
                                          log.inFlight ? log.inFlight->ids.join(' ') : QString(), found.describe())
                                     .arg(foundSid)));
            }
            if (log.inFlight)
                ++amidAction;
            qInfo("kill %d %s (%s): %lld actions done, in flight: %s %s -> %s", kill, qPrintable(pointName(point)),
                  qPrintable(journal), qlonglong(log.completed.size()),
                  qPrintable(log.inFlight ? log.inFlight->kind : QStringLiteral("none")),
                  qPrintable(log.inFlight ? log.inFlight->ids.join(' ') : QString()), qPrintable(outcome));
            // The file as found becomes the next baseline, so an in-flight action that got through
            // counts from here on.
            world = found;
            sid = foundSid;
        }
        // Without this the test could pass with every kill falling between actions, proving
        // nothing about half-done ones.
        QVERIFY2(amidAction > 0, "no kill landed in the middle of an action");
        QCOMPARE(library->scalar("PRAGMA journal_mode;").toString(), journal);
    }
};

QTEST_MAIN(KillSafetyTest)
#include "tst_killsafety.moc"
