/*
 * Drives the real main window through start-up, page openings, searches, button actions and
 * scrolling, and sets its times beside what the database engine needs for the same statements. Two
 * copies of one library make this possible: the window works on the first, its connections are
 * traced, and the trace is then replayed through the C API on the second, the twin. Bench holds
 * the state the steps share, and its run() fixes their order, since later steps use the open
 * window, the trace and the book list's SQL left by earlier ones. A separate entry point measures
 * resident memory alone, without twin or trace. The small helpers at the top also serve the typing
 * measurements.
 */
#include "windowbench.h"

#include "app/unit1.h"
#include "search/unicodelike.h"
#include "db/statements.h"
#include "rawreplay.h"
#include "typingbench.h"
#include "windowparts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

// Takes the first number after the VmRSS label, which the kernel gives in kB, and divides it by
// 1024: "VmRSS:   204800 kB" becomes 200.0. A file without the label throws instead of yielding a
// zero that would pass for a measurement.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

// The division is done in double, so parts of a millisecond survive: 2500000 ns gives 2.5.
double ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

// Only the surname depends on number. A caller that counts up therefore submits a different reader
// each time, while the other fields stay the same.
void fillAddReaderPage(TForm1 &w, int number)
{
    Parts::edit(w, "Edit2")->setText(QStringLiteral("Богдана"));
    Parts::edit(w, "Edit3")->setText(QStringLiteral("Вернигора-%1").arg(number));
    Parts::maskEdit(w, "MaskEdit1")->setMaskedText(QStringLiteral("8 (067) 123-45-67"));
    Parts::maskEdit(w, "MaskEdit2")->setMaskedText(QStringLiteral("2025-02-14"));
}

// Background reads are finished first, because their results can post further events. Four rounds
// then let an event that posts another be followed up. The count is fixed because a loop waiting
// for silence would not end while a zero-interval timer runs, as the one in Bench::actions does.
void settle(QWidget *window)
{
    Parts::settleLists(window);
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Reaches the queries that are children of the window, at any depth, when it is called. It must
// therefore run after the window has built them; one created later keeps its own setting.
void readListsOnWindowThread(QWidget &window)
{
    for (DbQuery *query : window.findChildren<DbQuery *>())
        query->setReadsInBackground(false);
}

// Groups the digits the Ukrainian way, so 351204 reads as 351 204 in the table.
QString number(qint64 n)
{
    QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
    return uk.toString(n);
}

namespace {

// One benchmark over one library size. run() and runFreshScroll() each set up their own window,
// and an object is used for one of the two. The private steps append their figures to out and
// expect m_form to be open, except startUp(), which builds windows of its own.
class Bench
{
public:
    explicit Bench(const WindowBenchOptions &options)
        : m_options(options)
        , m_size(options.size.name)
    {
    }

    QVector<Figure> run();
    QVector<Figure> runFreshScroll();

private:
    // The result of one measured action. The first three are milliseconds: until the lists were
    // painted, until the handler returned, and for the replay on the twin. rows counts what the
    // window's statements stepped through.
    struct Timed
    {
        double window = 0;
        double handler = 0;
        double raw = 0;
        qint64 rows = 0;
    };

    // One window action, timed, then the same statements on the engine's twin file.
    // before runs untimed; action runs timed, and returns when its handler returned.
    // Lists: those the action changes; the clock runs until each has shown its new rows.
    Timed measure(const std::function<void()> &before, const std::function<void()> &action,
                  const std::vector<QAbstractItemView *> &lists, bool traceFromStart = true);
    Figure repeat(const QString &key, const QString &title, const std::function<void()> &before,
                  const std::function<void()> &action, const std::vector<QAbstractItemView *> &lists);

    void copyForWindow();
    void openWindowCopy();
    void openWindow(bool traced);
    void scrollBooksToEnd();
    void startUp(QVector<Figure> &out);
    void listOpenings(QVector<Figure> &out);
    void searches(QVector<Figure> &out);
    void actions(QVector<Figure> &out);
    void likeCost(QVector<Figure> &out);
    void scrollToEnd(QVector<Figure> &out);
    void showPage(QWidget *page);

    WindowBenchOptions m_options;
    QString m_size;
    QString m_windowFile, m_twinFile;
    QString m_rawConnection = QStringLiteral("bench-raw");
    // Borrowed from the Qt connection named m_rawConnection, which owns and closes it. It must not
    // be used once that connection is closed.
    sqlite3 *m_raw = nullptr; // the twin file, opened as the window opens its own, our LIKE on it
    std::unique_ptr<TForm1> m_form;
    // The window's connections, its own and its lists' readers, traced while it lives.
    std::unique_ptr<ConnectionWatch> m_watch;
    // Points into m_watch and is valid only as long as that lives. It stays null when the window
    // is opened untraced.
    StatementTrace *m_trace = nullptr;
    // True from just before the return button is pressed until the confirmation box is answered.
    // If it is still true after the action, no box appeared.
    bool m_yesPending = false;
    // The clock local to measure(), lent out so that the timer answering the box can restart it.
    // Null outside the timed part.
    QElapsedTimer *m_yesClock = nullptr;

    // The book list's statement as the window ran it, for the whole-scan comparison.
    std::string m_bookListSql;
};

// Answers the window's login request at once with the generated library's credentials, so no
// dialog holds up the constructor and no typing time enters the start-up figure.
DbConnection::LoginPrompt login()
{
    return [](const QString &, const QString &) {
        return std::optional<Credentials>({BenchData::userName(), BenchData::password()});
    };
}

// QFile::copy refuses to overwrite, hence the removal first. It also carries the source's
// permissions over, so a read-only library would give a copy that cannot be written; the owner's
// rights are set afterwards for that reason.
void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// Has to run before a window is constructed, because it points the configuration and data
// directories into the work directory and puts the library there. The twin is only given its name
// here; openWindowCopy() makes the file.
void Bench::copyForWindow()
{
    const QString config = m_options.workDir + QStringLiteral("/config");
    const QString data = m_options.workDir + QStringLiteral("/data");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    QDir().mkpath(data + QStringLiteral("/biblioteka"));
    m_windowFile = data + QStringLiteral("/biblioteka/lib.sqlite");
    m_twinFile = m_options.workDir + QStringLiteral("/twin.sqlite");
    copyFile(m_options.library, m_windowFile);
}

void Bench::openWindowCopy()
{
    copyForWindow();
    copyFile(m_options.library, m_twinFile);

    // The twin is opened the way the window opens its file, with the same LIKE, and gets
    // exactly the window's statements: the two files stay the same row for row.
    const ConnectionWatch twin(m_twinFile, ConnectionWatch::Trace::No);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_rawConnection);
    db.setDatabaseName(m_twinFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        throw std::runtime_error("cannot open the twin: " + db.lastError().text().toStdString());
    if (!UnicodeLike::install(db))
        throw std::runtime_error("cannot install the LIKE on the twin");
    m_raw = twin.connection();
    // FULL makes the engine sync to disk at commits, so the replayed writes carry that cost as
    // well.
    sqlite3_exec(m_raw, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
}

// The order matters: prepare, settle, arm, start the trace and the clock, act, wait, stop, replay.
// Replaying also applies the window's writes to the twin, in warm-up runs too, so the next action
// again meets equal files on both sides.
Bench::Timed Bench::measure(const std::function<void()> &before, const std::function<void()> &action,
                            const std::vector<QAbstractItemView *> &lists, bool traceFromStart)
{
    if (before)
        before();
    // Paints and reads left over from before are worked off here. Otherwise they would be counted
    // in the action's time or taken for its result.
    settle(m_form.get());
    ListsShown shown(lists);
    shown.arm();
    Timed t;
    QElapsedTimer clock;
    m_yesClock = &clock;
    // When false, the trace is started from inside the action, at the moment the user's answer is
    // given, and the clock is restarted there too.
    if (traceFromStart)
        m_trace->start();
    clock.start();
    action();
    t.handler = ms(clock.nsecsElapsed());
    // With no list to wait for, shown.wait() returns at once, so the repaints the action caused
    // are let through here to be part of the window's time.
    if (lists.empty())
        settle(m_form.get());
    shown.wait();
    t.window = ms(clock.nsecsElapsed());
    // Recording ends before the record is read, so statements the window runs later cannot slip
    // into the replay or the row count.
    m_trace->stop();
    m_yesClock = nullptr;
    t.raw = ms(replay(m_raw, m_trace->statements()));
    t.rows = m_trace->rows();
    return t;
}

// Measures the action runs + 1 times and keeps all but the first: with 5 runs, six are made and
// five counted. The row count shown is that of the last run. The note compares neighbouring
// counted runs and keeps the latest difference, so counts of 10, 12 and 11 leave a note of 12 and
// 11.
Figure Bench::repeat(const QString &key, const QString &title, const std::function<void()> &before,
                     const std::function<void()> &action, const std::vector<QAbstractItemView *> &lists)
{
    Figure f;
    f.key = key;
    f.title = title;
    f.size = m_size;
    f.unit = QStringLiteral("ms");
    qint64 rows = -1;
    for (int run = -1; run < m_options.runs; ++run) { // run -1 warms the caches up, not counted
        const Timed t = measure(before, action, lists);
        if (run < 0)
            continue;
        f.window << t.window;
        f.handler << t.handler;
        f.raw << t.raw;
        if (rows >= 0 && rows != t.rows)
            f.note = QStringLiteral("рядків від запуску до запуску: %1 і %2").arg(rows).arg(t.rows);
        rows = t.rows;
    }
    f.rows = number(rows);
    QTextStream(stderr) << "  " << m_size << ' ' << key << ": " << median(f.window) << " ms (engine " << median(f.raw)
                        << " ms)\n";
    return f;
}

// For moving about outside the timed part; a page change that is itself measured sets the widget
// directly and waits for its lists.
void Bench::showPage(QWidget *page)
{
    Parts::pageControl(m_form)->setCurrentWidget(page);
    settle(m_form.get());
}

// Builds and destroys a whole window per run. The handler figure is the constructor alone, the
// window figure runs on until the shown window has settled, and the rows column holds the number
// of statements instead of rows.
void Bench::startUp(QVector<Figure> &out)
{
    Figure f;
    f.key = QStringLiteral("startup");
    f.title = QStringLiteral("Запуск до готового вікна");
    f.size = m_size;
    f.unit = QStringLiteral("ms");
    for (int run = -1; run < m_options.runs; ++run) {
        // The window opens its connection inside its constructor: traced from its first statement.
        ConnectionWatch watch(m_windowFile, ConnectionWatch::Trace::FromFirstStatement);
        QElapsedTimer clock;
        clock.start();
        auto form = std::make_unique<TForm1>(login());
        const double constructed = ms(clock.nsecsElapsed());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            throw std::runtime_error("the window was never exposed");
        settle(form.get());
        const double shown = ms(clock.nsecsElapsed());
        // Stopped before the window is destroyed, so that whatever it runs while closing is not
        // part of the start-up.
        watch.trace().stop();
        const std::vector<TracedStatement> statements = watch.trace().statements();
        form.reset();

        // The floor: opening the file and the same statements.
        QElapsedTimer rawClock;
        // The clock covers opening, replaying and closing. A fresh connection is used instead of
        // m_raw, whose page cache is already filled, because the window also started with a new
        // one.
        rawClock.start();
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(m_twinFile).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the twin");
        replay(db, statements);
        sqlite3_close_v2(db);
        const double raw = ms(rawClock.nsecsElapsed());
        if (run < 0)
            continue;
        f.window << shown;
        f.handler << constructed;
        f.raw << raw;
        f.rows = number(static_cast<qint64>(statements.size())) + QStringLiteral(" запитів");
    }
    f.note = QStringLiteral("обробник = конструктор вікна (з'єднання, вхід, показ сторінки 2)");
    QTextStream(stderr) << "  " << m_size << " startup: " << median(f.window) << " ms\n";
    out << f;
}

// Each opening starts from another page, since setting the page that is already current would
// change nothing and open no list. Besides the times, this step leaves the book list's SQL in
// m_bookListSql, which scrollToEnd() needs.
void Bench::listOpenings(QVector<Figure> &out)
{
    TForm1 &w = *m_form;
    // Open from the add-book page: its show action only draws an identifier.
    auto fromPage4 = [&] { showPage(Parts::page(w, "TabSheet4")); };
    struct Page
    {
        QString key, title;
        TabSheet *sheet;
        std::vector<QAbstractItemView *> lists;
    };
    const Page pages[] = {
        {QStringLiteral("open.page1"), QStringLiteral("Відкрити сторінку 1 «Читачі»"), Parts::page(w, "TabSheet1"), {Parts::grid(w, "DBGrid1")}},
        {QStringLiteral("open.page3"), QStringLiteral("Відкрити сторінку 3 «Книги»"), Parts::page(w, "TabSheet3"), {Parts::grid(w, "DBGrid3")}},
        {QStringLiteral("open.page5"), QStringLiteral("Відкрити сторінку 5 «В користуванні»"), Parts::page(w, "TabSheet5"), {Parts::grid(w, "DBGrid4")}},
        {QStringLiteral("open.page6"), QStringLiteral("Відкрити сторінку 6 «Видати книгу» (два списки)"), Parts::page(w, "TabSheet6"),
         {Parts::grid(w, "DBGrid5"), Parts::grid(w, "DBGrid6")}},
    };
    Figure memory;
    memory.key = QStringLiteral("memory.open");
    memory.title = QStringLiteral("Пам'ять після відкриття найбільшого списку (книги)");
    memory.size = m_size;
    memory.unit = QStringLiteral("MB");
    for (const Page &p : pages) {
        Figure f = repeat(p.key, p.title, fromPage4, [&] { Parts::pageControl(w)->setCurrentWidget(p.sheet); }, p.lists);
        // Done while the book page is still current, because the next opening first leaves for
        // another page and Query1 is not the book list's alone.
        if (p.sheet == Parts::page(w, "TabSheet3")) {
            // Resident memory with the book list open, once per opening.
            for (int run = 0; run < m_options.runs; ++run) {
                fromPage4();
                showPage(Parts::page(w, "TabSheet3"));
                memory.window << residentMb();
            }
            memory.rows = number(Parts::query(w, "Query1")->fetchedRowCount());
            // The text is kept as the plain list statement and later run without bound values, so
            // a search condition in it would make the whole-scan comparison meaningless.
            if (Parts::query(w, "Query1")->text().toStdString().find("WHERE") != std::string::npos)
                throw std::runtime_error("the book page shows a search, not the list");
            m_bookListSql = Parts::query(w, "Query1")->text().toStdString();
        }
        out << f;
    }
    out << memory;
}

// The engine's time for what the window's connections ran during a keystroke (the search
// itself on its list's reader): their trace, replayed on the twin file.
class EmbeddedFloor : public EngineFloor
{
public:
    // Borrows both the trace and the twin's handle, so it must not outlive the window's watch or
    // the raw connection.
    EmbeddedFloor(StatementTrace &trace, sqlite3 *twin)
        : m_trace(trace)
        , m_twin(twin)
    {
    }
    void begin() override { m_trace.start(); }
    void end() override { m_trace.stop(); }
    // Meant to be called after end(), once the record is complete. The keystroke measurement does
    // so for each key; the two-key measurement uses only begin(), end() and statementRunning(), so
    // nothing is replayed for it.
    double replayMs() override { return ms(replay(m_twin, m_trace.statements())); }
    qint64 rows() const override { return m_trace.rows(); }
    bool statementRunning() override { return m_trace.statementRunning(); }

private:
    StatementTrace &m_trace;
    sqlite3 *m_twin;
};

// Needs the traced window from openWindow(true). The empty prefix gives keys such as
// keys.Edit5.common.1.
void Bench::searches(QVector<Figure> &out)
{
    EmbeddedFloor floor(*m_trace, m_raw);
    out += typeEveryKeystroke(*m_form, QString(), m_size, m_options.runs, floor);
    out += answerWhileSearching(*m_form, QString(), m_size, m_options.runs, floor);
}

// The return runs in a transaction of its own: BEGIN and its checks come before the DELETE.
bool ranDelete(const std::vector<TracedStatement> &statements)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test: "DELETE
    // FROM" gives 0, "BEGIN" gives npos. It is case-sensitive.
    return std::any_of(statements.begin(), statements.end(),
                       [](const TracedStatement &s) { return s.sql.rfind("DELETE", 0) == 0; });
}

// These actions write to the library, so each pass meets a slightly different file; the replay in
// measure() makes the same change on the twin. The return comes last and takes away one loan per
// pass, six with 5 runs.
void Bench::actions(QVector<Figure> &out)
{
    TForm1 &w = *m_form;

    // Add a reader: the page's fields filled, then "Додати".
    showPage(Parts::page(w, "TabSheet2"));
    // Counted up in the untimed preparation, warm-up included, so with 5 runs the surnames end in
    // 1 to 6.
    int n = 0;
    out << repeat(
        QStringLiteral("action.Button3"), QStringLiteral("Додати читача (Button3)"),
        [&] { fillAddReaderPage(w, ++n); },
        [&] { Parts::button(w, "Button3")->click(); }, {});

    // Issue a book: the first reader and the first book, a date, then "Видати".
    showPage(Parts::page(w, "TabSheet6"));
    out << repeat(
        QStringLiteral("action.Button9"), QStringLiteral("Видати книгу (Button9)"),
        [&] { Parts::maskEdit(w, "MaskEdit4")->setMaskedText(QStringLiteral("2025-03-14")); }, [&] { Parts::button(w, "Button9")->click(); }, {Parts::grid(w, "DBGrid6")});

    // Return a book: the first loan, "Видалити", answered Yes. Timed from the answer on.
    showPage(Parts::page(w, "TabSheet5"));
    // Pressing the return button does not come back until its modal box is closed, so the answer
    // has to come from within the box's own event loop. A timer of interval 0 fires there on each
    // turn.
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !m_yesPending)
            return;
        // Cleared before the click, because events handled during it may fire this timer again,
        // and a second pass would restart the trace and the clock.
        m_yesPending = false;
        QAbstractButton *yes = box->button(QMessageBox::Yes);
        if (!yes) {
            // Closes a box that has no Yes, so that the blocked press can return.
            box->reject();
            return;
        }
        // The trace and the clock both begin here, so the time the box took to appear and be
        // answered is in neither the window's figure nor the engine's.
        m_trace->start();
        if (m_yesClock)
            m_yesClock->restart();
        yes->click();
    });
    answer.start();
    Figure f;
    f.key = QStringLiteral("action.Button8");
    f.title = QStringLiteral("Повернути книгу (Button8, після «Так»)");
    f.size = m_size;
    f.unit = QStringLiteral("ms");
    qint64 rows = 0;
    for (int run = -1; run < m_options.runs; ++run) {
        m_yesPending = true;
        // No preparation, and false because the timer above starts the trace. The clock that
        // measure() starts is restarted there as well, so the times returned count from the
        // answer.
        const Timed t = measure(nullptr, [&] { Parts::button(w, "Button8")->click(); }, {Parts::grid(w, "DBGrid4")}, false);
        if (m_yesPending)
            throw std::runtime_error("the confirmation box never came");
        // Without this check, a return that was refused or did nothing would be reported as a fast
        // one.
        if (!ranDelete(m_trace->statements()))
            throw std::runtime_error("returning a book ran no delete");
        rows = t.rows;
        if (run < 0)
            continue;
        f.window << t.window;
        f.handler << t.handler;
        f.raw << t.raw;
    }
    answer.stop();
    f.rows = number(rows);
    QTextStream(stderr) << "  " << m_size << " action.Button8: " << median(f.window) << " ms\n";
    out << f;
}

// The engine's own LIKE against ours, over the same rows: each search statement in its
// plain form (no search index narrowing it) run to its end, on a connection of its own
// with or without our function.
void Bench::likeCost(QVector<Figure> &out)
{
    const Statements::Target plain; // the embedded file without a search index
    sqlite3 *builtin = nullptr;
    // UnicodeLike is not installed on this connection, so LIKE here is the engine's built-in one,
    // while m_raw uses ours.
    if (sqlite3_open_v2(QFile::encodeName(m_twinFile).constData(), &builtin, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the twin");
    struct Case
    {
        QString key, title;
        Statements::List search;
        QString text;
    };
    auto books = [&](const QString &text) { return Statements::bookSearch(plain, text); };
    auto readers = [&](const QString &text) { return Statements::readerSearch(plain, text); };
    // The %1 in each title is filled in with the searched text further down.
    const QVector<Case> cases = {
        {QStringLiteral("like.books.none"), QStringLiteral("LIKE: пошук книг «%1» до кінця"), books(QStringLiteral("щюя")), QStringLiteral("щюя")},
        {QStringLiteral("like.books.zzzz"), QStringLiteral("LIKE: пошук книг «%1» до кінця"), books(QStringLiteral("zzzz")), QStringLiteral("zzzz")},
        {QStringLiteral("like.books.many"), QStringLiteral("LIKE: пошук книг «%1» до кінця"), books(QStringLiteral("ова")), QStringLiteral("ова")},
        {QStringLiteral("like.readers.none"), QStringLiteral("LIKE: пошук читачів «%1» до кінця"), readers(QStringLiteral("щюя")), QStringLiteral("щюя")},
    };
    for (const Case &c : cases) {
        const std::string sql = c.search.sql.sql.toStdString();
        std::vector<std::string> values;
        for (const QVariant &v : c.search.values)
            values.push_back(v.toString().toStdString());
        Figure f;
        f.key = c.key;
        f.title = c.title.arg(c.text);
        f.size = m_size;
        f.unit = QStringLiteral("ms");
        qint64 oursRows = 0, builtinRows = 0;
        // Both connections take turns within a run, so a change in the machine's load touches both
        // sides alike. The window figure holds our LIKE and the raw figure the built-in one; there
        // is no handler time.
        for (int run = -1; run < m_options.runs; ++run) {
            qint64 oursNs = 0, builtinNs = 0;
            oursRows = runToEnd(m_raw, sql, values, &oursNs);
            builtinRows = runToEnd(builtin, sql, values, &builtinNs);
            if (run < 0)
                continue;
            f.window << ms(oursNs);
            f.raw << ms(builtinNs);
        }
        // Both counts are shown because they may differ: SQLite's own LIKE ignores case for ASCII
        // letters only, so it can miss Cyrillic text written in the other case.
        f.rows = QStringLiteral("наш %1, вбудований %2").arg(number(oursRows), number(builtinRows));
        QTextStream(stderr) << "  " << m_size << ' ' << c.key << ": ours " << median(f.window) << " ms, built-in "
                            << median(f.raw) << " ms\n";
        out << f;
    }
    sqlite3_close_v2(builtin);
}

// Depends on listOpenings() for m_bookListSql and runs after the actions, when window and twin
// have been through the same writes. No warm-up run is made here; all runs count.
void Bench::scrollToEnd(QVector<Figure> &out)
{
    TForm1 &w = *m_form;
    Parts::edit(w, "Edit5")->setText(QString()); // the page then shows the list statement itself
    Figure time;
    time.key = QStringLiteral("scroll.books");
    time.title = QStringLiteral("Прокрутити список книг до кінця");
    time.size = m_size;
    time.unit = QStringLiteral("ms");
    Figure memory;
    memory.key = QStringLiteral("memory.scrolled");
    memory.title = QStringLiteral("Пам'ять процесу вимірювань після прокрутки списку книг до кінця (з усім, що він робив до того)");
    memory.size = m_size;
    memory.unit = QStringLiteral("MB");
    const int runs = m_options.runs;
    for (int run = 0; run < runs; ++run) {
        // Leaving the page and coming back opens the list anew, so each run scrolls from the first
        // batch instead of finding the rows already fetched.
        showPage(Parts::page(w, "TabSheet4"));
        showPage(Parts::page(w, "TabSheet3"));
        QElapsedTimer clock;
        clock.start();
        scrollBooksToEnd();
        time.window << ms(clock.nsecsElapsed());
        memory.window << residentMb();
        qint64 ns = 0;
        const qint64 rows = runToEnd(m_raw, m_bookListSql, {}, &ns);
        time.raw << ms(ns);
        // The two times are comparable only if both sides read the whole list, so the window's
        // fetched rows must equal the rows of the full scan.
        if (rows != Parts::query(w, "Query1")->fetchedRowCount())
            throw std::runtime_error("the list ended at " + std::to_string(Parts::query(w, "Query1")->fetchedRowCount()) + " rows of "
                                     + std::to_string(rows));
        time.rows = number(rows);
        memory.rows = time.rows;
    }
    QTextStream(stderr) << "  " << m_size << " scroll: " << median(time.window) << " ms, " << median(memory.window)
                        << " MB\n";
    out << time << memory;
}

// With traced, the window's connections get a trace (its own, and each list reader's as
// the reader opens it), recording only while measure() asks.
void Bench::openWindow(bool traced)
{
    // The watch has to exist before the window, whose constructor already opens a connection.
    // Recording begins with that first statement and is stopped right after construction;
    // measure() starts it afresh.
    if (traced) {
        m_watch = std::make_unique<ConnectionWatch>(m_windowFile, ConnectionWatch::Trace::FromFirstStatement);
        m_trace = &m_watch->trace();
    }
    m_form = std::make_unique<TForm1>(login());
    if (m_trace)
        m_trace->stop();
    // Set before the window is shown, so that lists read from then on already use the window's
    // thread.
    if (m_options.listsOnWindowThread)
        readListsOnWindowThread(*m_form);
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        throw std::runtime_error("the window was never exposed");
    settle(m_form.get());
}

// As the view asks while it is scrolled down: a batch at a time, until the end.
void Bench::scrollBooksToEnd()
{
    TForm1 &w = *m_form;
    while (Parts::dataSource(w, "DataSource1")->canFetchMore(QModelIndex()))
        Parts::dataSource(w, "DataSource1")->fetchMore(QModelIndex());
    Parts::grid(w, "DBGrid3")->scrollToBottom();
    settle(m_form.get());
}

// The program's own memory, in a process that did nothing else: the window started, the
// book list opened and scrolled to its end; then, as a desk would through a day, the list
// opened and scrolled to its end again, three more times.
QVector<Figure> Bench::runFreshScroll()
{
    // No twin is made and no trace attached, because their memory would be counted as the
    // program's.
    copyForWindow();
    openWindow(false);
    TForm1 &w = *m_form;
    Figure first;
    first.key = QStringLiteral("memory.fresh");
    first.title = QStringLiteral("Пам'ять програми після запуску й прокрутки списку книг до кінця (окремий процес)");
    Figure again = first;
    again.key = QStringLiteral("memory.fresh.again");
    again.title = QStringLiteral("Пам'ять програми після ще трьох відкриттів і прокруток того самого списку");
    for (Figure *f : {&first, &again}) {
        f->size = m_size;
        f->unit = QStringLiteral("MB");
    }
    // Round 0 goes to the first figure, rounds 1 to 3 to the second. Growth from one to the other
    // shows what reopening the same list leaves behind.
    for (int round = 0; round < 4; ++round) {
        showPage(Parts::page(w, "TabSheet4"));
        showPage(Parts::page(w, "TabSheet3"));
        scrollBooksToEnd();
        (round == 0 ? first : again).window << residentMb();
    }
    first.rows = again.rows = number(Parts::query(w, "Query1")->fetchedRowCount());
    m_form.reset();
    return {first, again};
}

// startUp() comes before the lasting window because only one ConnectionWatch may exist at a time.
// The openings follow it so that the later steps find the book list's SQL.
QVector<Figure> Bench::run()
{
    QVector<Figure> out;
    openWindowCopy();
    startUp(out);

    openWindow(true);
    listOpenings(out);
    searches(out);
    actions(out);
    likeCost(out);
    scrollToEnd(out);

    // The pointer goes first, since it leads into the watch about to be destroyed. The watch then
    // ends while the window's connections are still open, and detaches from them.
    m_trace = nullptr;
    m_watch.reset();
    m_form.reset();
    m_raw = nullptr;
    // The false keeps Qt from opening the connection just to hand it back. The temporary handle is
    // gone by the end of the statement, as removeDatabase() wants no handle still in use.
    QSqlDatabase::database(m_rawConnection, false).close();
    QSqlDatabase::removeDatabase(m_rawConnection);
    return out;
}

} // namespace

QVector<Figure> runWindowBench(const WindowBenchOptions &options)
{
    Bench bench(options);
    return bench.run();
}

// Resident memory belongs to the whole process, so the figures describe the program alone only
// when the caller has done nothing else in this process before.
QVector<Figure> runFreshScrollBench(const WindowBenchOptions &options)
{
    Bench bench(options);
    return bench.runFreshScroll();
}
