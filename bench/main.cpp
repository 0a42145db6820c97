// biblioteka-bench: generates libraries of a small and a very large size, drives the real
// window over each offscreen, and prints one Markdown table of the figures beside the
// engine's own time for the same statements and rows, with the targets.
//
//   biblioteka-bench [--sizes small,large] [--runs N] [--seed S] [--data DIR]
//                    [--markdown FILE] [--keystrokes FILE] [--json FILE] [--baseline FILE]
//                    [--mariadb-socket PATH] [--only-mariadb] [--lists-on-window-thread]
//   biblioteka-bench --from-json A.json,B.json [--markdown FILE] ...   (one table of earlier runs)
//   biblioteka-bench --generate SIZE [--seed S] [--data DIR]   (only the database)
//
// Each search box is typed into as a user types: every word from its first letter, every
// keystroke timed from the key to the list painted with its rows. The table gives each
// box's worst and median keystroke; --keystrokes writes every keystroke's figures.
//
// --mariadb-socket also loads each size's library into a database on that server (kept
// there for later runs) and measures the list openings and search keystrokes on it, beside
// the client library running the same statements.
//
// --lists-on-window-thread measures the window with its lists read on its own thread, as it
// read them before it read them in the background: the same figures, for comparison.
//
// Each size runs in a process of its own, so memory figures start from the same state.

#include "datasource/translations.h"
#include "datagen.h"
#include "mariadbbench.h"
#include "results.h"
#include "typingbench.h"
#include "windowbench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// Fixed, so runs without --seed ask for the same library and can share its cached file.
constexpr quint64 DefaultSeed = 20240611;
constexpr int MinimumRuns = 5;

// Names must match exactly; the callers turn an empty result into an "unknown size" error.
std::optional<BenchData::Size> sizeNamed(const QString &name)
{
    for (const BenchData::Size &s : {BenchData::smallLibrary(), BenchData::largeLibrary()})
        if (s.name == name)
            return s;
    return std::nullopt;
}

// Takes the text after the colon of the first "model name" line. Where the file or such a line is
// absent, the report shows "?" and goes on.
QString cpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        // Read in one go, because files under /proc report a size of zero and a loop on atEnd()
        // would stop at once.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return QStringLiteral("?");
}

// Keeps about three significant digits, with the Ukrainian decimal comma: 1.234 gives "1,23",
// 12.34 gives "12,3" and 123.4 gives "123".
QString fmt(double v)
{
    QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
    if (v >= 100)
        return uk.toString(v, 'f', 0);
    if (v >= 10)
        return uk.toString(v, 'f', 1);
    return uk.toString(v, 'f', 2);
}

// A zero or negative divisor gives a dash instead of a division; 30 against 20 gives "1,50×".
QString ratio(double a, double b)
{
    if (b <= 0)
        return QStringLiteral("—");
    QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
    return uk.toString(a / b, 'f', 2) + QStringLiteral("×");
}

QString yesNo(bool ok)
{
    return ok ? QStringLiteral("так") : QStringLiteral("**ні**");
}

// Both texts list the same targets in the same order, joined by "; ", so the second answer in met
// belongs to the second target. A figure held to nothing has a dash in both.
struct Verdict
{
    QString target;
    QString met;
};

// Medians of an earlier run may be this much lower before a figure counts as slower: the
// spread of a median of a few runs on a machine doing other work too.
constexpr double BaselineSlack = 1.10;

// Such figures are one per keystroke; the main table folds them into two rows per box, and
// --keystrokes lists them one by one.
bool isKeystroke(const QString &key)
{
    return key.startsWith(QLatin1String("keys.")) || key.startsWith(QLatin1String("mariadb.keys."));
}

// Figures a user waits for: the clock runs from the key or the click to the painted list.
bool isListShown(const QString &key)
{
    // Each kind counts with and without the server prefix, so "open." also covers "mariadb.open.".
    for (const char *kind : {"open.", "typing.", "keys."})
        if (key.startsWith(QLatin1String(kind)) || key.startsWith(QLatin1String("mariadb.") + QLatin1String(kind)))
            return true;
    return false;
}

// Kept apart from isListShown because verdict holds these figures to a tighter limit, and at both
// sizes.
bool isAnswer(const QString &key)
{
    return key.startsWith(QLatin1String("answer.")) || key.startsWith(QLatin1String("mariadb.answer."));
}

// Returns a pointer into all, valid while that vector is unchanged, or null when there is no such
// figure. With duplicates the first one wins, which matters when several runs' files are joined.
const Figure *findFigure(const QVector<Figure> &all, const QString &key, const QString &size)
{
    for (const Figure &g : all)
        if (g.key == key && g.size == size)
            return &g;
    return nullptr;
}

QString handlerRatioNote(double r)
{
    QLocale uk(QLocale::Ukrainian, QLocale::Ukraine);
    return QStringLiteral(" (") + uk.toString(r, 'f', 2) + QStringLiteral("×)");
}

// The targets each figure is held to. baseline: an earlier run's figures, for "the small
// size no slower than before".
Verdict verdict(const Figure &f, const QVector<Figure> &all, const QVector<Figure> &baseline)
{
    // A figure can gather several targets: the list, answer and baseline checks each add their
    // own, while the chain between them picks at most one. Every branch that appends to targets
    // must append to met as well, or the two columns drift apart.
    const bool large = f.size == QLatin1String("large");
    const bool server = f.key.startsWith(QLatin1String("mariadb."));
    // The key without its server prefix, so one rule serves both engines: "mariadb.open.x" is
    // judged as "open.x".
    const QString engineKey = server ? f.key.mid(int(qstrlen("mariadb."))) : f.key;
    // How many times longer the handler takes than the engine alone: 12 ms against 10 ms is 1.2,
    // within the 1.3 allowed. A raw median of zero gives 0, which counts as met.
    const double handlerRatio = median(f.raw) > 0 ? median(f.handler) / median(f.raw) : 0;
    QStringList targets, met;
    if (isListShown(f.key) && large) {
        targets << QStringLiteral("≤ 50 мс");
        met << yesNo(median(f.window) <= 50);
    }
    if (isAnswer(f.key)) {
        targets << QStringLiteral("≤ 16 мс");
        met << yesNo(median(f.window) <= 16);
    }
    // Without the engine's own time there is nothing to compare the handler with, so the target is
    // left out rather than shown as failed.
    const bool hasFloor = !f.raw.isEmpty();
    if (hasFloor && (engineKey.startsWith(QLatin1String("open.")) || engineKey.startsWith(QLatin1String("action.")))) {
        targets << (server ? QStringLiteral("обробник ≤ 1,3× клієнтської бібліотеки") : QStringLiteral("обробник ≤ 1,3× рушія"));
        met << yesNo(handlerRatio <= 1.3) + handlerRatioNote(handlerRatio);
    } else if (f.key.startsWith(QLatin1String("like."))) {
        // Tests the full key, so this applies to the local engine's figures alone. Here window is
        // compared with raw directly, not through the handler's time.
        targets << QStringLiteral("≤ 1,5× вбудованого");
        met << yesNo(median(f.window) <= 1.5 * median(f.raw));
    } else if ((engineKey == QLatin1String("memory.open")) && large) {
        // Needs the small library's figure from the same set. When just the large size was
        // measured the target is left out. The lookup uses the full key, so a server figure is
        // compared with a server figure.
        if (const Figure *small = findFigure(all, f.key, QStringLiteral("small"))) {
            targets << QStringLiteral("не більше, ніж у малій, + 10 МБ");
            met << yesNo(median(f.window) <= median(small->window) + 10);
        }
    } else if ((engineKey == QLatin1String("memory.scrolled") && server) || (engineKey.startsWith(QLatin1String("memory.fresh")) && large)) {
        // The condition above lets in the server's scrolled figure at either size, but the limit
        // is for the large one. It judges the worst run, not the median, since one run above the
        // limit already breaks it.
        if (large) {
            targets << QStringLiteral("< 300 МБ");
            met << yesNo(worst(f.window) < 300);
        }
    }
    // The baseline binds times at the small size, not memory. With no baseline file, or a figure
    // that file lacks, no target is added. A median of 20 ms before allows up to 22 ms now.
    if (!large && f.unit == QLatin1String("ms")) {
        if (const Figure *before = findFigure(baseline, f.key, f.size)) {
            targets << QStringLiteral("не повільніше, ніж раніше (%1 мс)").arg(fmt(median(before->window)));
            met << yesNo(median(f.window) <= median(before->window) * BaselineSlack);
        }
    }
    if (targets.isEmpty())
        return {QStringLiteral("—"), QStringLiteral("—")};
    return {targets.join(QStringLiteral("; ")), met.join(QStringLiteral("; "))};
}

// The rows of the main table: each box's keystrokes as its worst and its median keystroke.
QVector<Figure> tableRows(const QVector<Figure> &figures)
{
    // Other figures pass through in their order. A box's two rows take the place of its first
    // keystroke, and its later keystrokes are skipped.
    QVector<Figure> rows;
    QStringList summarized;
    for (const Figure &f : figures) {
        if (!isKeystroke(f.key)) {
            rows << f;
            continue;
        }
        // "keys.Edit5.common.3" -> "keys.Edit5."
        const int box = int(f.key.indexOf(QLatin1String("keys."))) + int(qstrlen("keys."));
        // The search for the dot starts after "keys.", so a server key keeps its box name:
        // "mariadb.keys.Edit5.common.3" gives "mariadb.keys.Edit5.". A search from the start would
        // stop at "mariadb.".
        const QString prefix = f.key.left(f.key.indexOf(QLatin1Char('.'), box) + 1);
        // The size is part of the entry because the same box is summarized once for each library.
        if (summarized.contains(prefix + f.size))
            continue;
        summarized << prefix + f.size;
        // Given the whole list, not the rest of it, so the summary can draw on every keystroke of
        // the box.
        const KeystrokeSummary s = summarizeKeystrokes(figures, prefix, f.size);
        rows << s.worst << s.median;
    }
    return rows;
}

QString sizeTitle(const QString &size)
{
    return size == QLatin1String("large") ? QStringLiteral("дуже велика") : QStringLiteral("мала");
}

// figures are the rows to print; all is the full set in which verdict looks for a figure to
// compare with, such as the small library's memory. The two differ because the rows may be
// summaries or a selection.
QString table(const QVector<Figure> &figures, const QVector<Figure> &all, const QVector<Figure> &baseline)
{
    QString out;
    QTextStream t(&out);
    t << "| Що вимірюємо | Бібліотека | Вікно до екрана: медіана / найгірше | Обробник: медіана | Рушій напряму: медіана / найгірше "
         "| Вікно / рушій | Рядків | Ціль | Виконано |\n";
    t << "|---|---|---|---|---|---|---|---|---|\n";
    for (const Figure &f : figures) {
        const QString unit = f.unit == QLatin1String("MB") ? QStringLiteral(" МБ") : QStringLiteral(" мс");
        const Verdict v = verdict(f, all, baseline);
        const QString handler = f.handler.isEmpty() ? QStringLiteral("—") : fmt(median(f.handler)) + unit;
        const QString raw = f.raw.isEmpty() ? QStringLiteral("—") : fmt(median(f.raw)) + " / " + fmt(worst(f.raw)) + unit;
        // Compares the window's median with the engine's, so it includes everything up to the
        // painted list. The 1.3 target uses the handler's time instead, and the two columns can
        // disagree.
        const QString r = f.raw.isEmpty() ? QStringLiteral("—") : ratio(median(f.window), median(f.raw));
        QString title = f.title;
        // Titles that already begin with the server's name are left alone, so it is not printed
        // twice.
        if (f.key.startsWith(QLatin1String("mariadb.")) && !title.startsWith(QLatin1String("MariaDB")))
            title.prepend(QStringLiteral("MariaDB: "));
        if (!f.note.isEmpty())
            title += QStringLiteral(" (") + f.note + QStringLiteral(")");
        // A bare "|" in a title would end the Markdown cell and shift the columns after it.
        title.replace(QLatin1Char('|'), QStringLiteral("\\|"));
        t << "| " << title << " | " << sizeTitle(f.size) << " | " << fmt(median(f.window)) << " / " << fmt(worst(f.window))
          << unit << " | " << handler << " | " << raw << " | " << r << " | " << (f.rows.isEmpty() ? QStringLiteral("—") : f.rows)
          << " | " << v.target << " | " << v.met << " |\n";
    }
    return out;
}

// Reads what writeFigures wrote: a child's result, an earlier run for --baseline or the files of
// --from-json. An unreadable file throws, while content that is not a JSON array gives an empty
// list.
QVector<Figure> readFigures(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QVector<Figure> figures;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
        figures << Figure::fromJson(v.toObject());
    return figures;
}

// Stores complete figures rather than printed rows, so a later report can recompute medians and
// verdicts. An existing file is replaced.
void writeFigures(const QString &path, const QVector<Figure> &figures)
{
    QJsonArray array;
    for (const Figure &f : figures)
        array.append(f.toJson());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(QJsonDocument(array).toJson());
}

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(text.toUtf8());
}

// The password travels to the measuring process in its environment, not its command line.
const char *const PasswordVariable = "BIBLIO_BENCH_MARIADB_PASSWORD";

// Used by the parent and the measuring process alike. The parent may get the password as an
// option; the child is started without that option and falls back to the environment.
MariaDbBenchOptions mariaDbOptions(const QCommandLineParser &args)
{
    MariaDbBenchOptions m;
    m.socket = args.value(QStringLiteral("mariadb-socket"));
    m.user = args.isSet(QStringLiteral("mariadb-user")) ? args.value(QStringLiteral("mariadb-user")) : QStringLiteral("root");
    m.password = args.isSet(QStringLiteral("mariadb-password")) ? args.value(QStringLiteral("mariadb-password"))
                                                               : QString::fromUtf8(qgetenv(PasswordVariable));
    return m;
}

// Runs in the measuring process. It measures one size in one of three ways and leaves the figures
// in the --result file, which the parent reads after the exit. A failure throws, and main turns
// that into exit code 1.
int runChild(const QCommandLineParser &args)
{
    const std::optional<BenchData::Size> size = sizeNamed(args.value(QStringLiteral("child")));
    if (!size)
        throw std::runtime_error("unknown size");
    WindowBenchOptions options;
    options.size = *size;
    options.library = args.value(QStringLiteral("library"));
    options.workDir = args.value(QStringLiteral("work"));
    options.runs = args.value(QStringLiteral("runs")).toInt();
    options.listsOnWindowThread = args.isSet(QStringLiteral("lists-on-window-thread"));
    QVector<Figure> figures;
    // The server comes first, so a child given both options would measure the server. The parent
    // passes at most one of them.
    if (args.isSet(QStringLiteral("mariadb-socket")))
        figures = runMariaDbBench(mariaDbOptions(args), options);
    else if (args.isSet(QStringLiteral("fresh-scroll")))
        figures = runFreshScrollBench(options);
    else
        figures = runWindowBench(options);
    writeFigures(args.value(QStringLiteral("result")), figures);
    return 0;
}

// Starts this same program again and blocks until it ends. The figures come back through
// resultFile, since the child's output goes straight to the terminal; that file has to lie in a
// folder that outlives the call.
QVector<Figure> spawnChild(QStringList childArgs, const QString &resultFile, const QCommandLineParser &args)
{
    // Added here so that every kind of child measures with the same setting.
    if (args.isSet(QStringLiteral("lists-on-window-thread")))
        childArgs << QStringLiteral("--lists-on-window-thread");
    QProcess child;
    // A copy of the parent's environment, which is how the server password reaches the child; it
    // must be set before this call.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), childArgs);
    if (!child.waitForStarted())
        throw std::runtime_error("cannot start the measuring process");
    // Without a time limit: the default of 30 seconds would give up on a long measurement.
    child.waitForFinished(-1);
    // Both are checked, because a crashed process has no meaningful exit code.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("the measuring process failed (" + childArgs.join(' ').toStdString() + ")");
    if (!QFileInfo::exists(resultFile))
        throw std::runtime_error("the measuring process left no result");
    return readFigures(resultFile);
}

// The program's memory after scrolling, each run in a process of its own; the runs' values
// are gathered into one figure per measurement.
QVector<Figure> freshScrolls(const QString &size, const QString &library, int runs, const QString &dataDir,
                             const QCommandLineParser &args)
{
    // The first run's figures become the frame, and later runs append their window values to them.
    // The median and the worst are then taken over separate processes.
    QVector<Figure> merged;
    for (int run = 0; run < runs; ++run) {
        // A new folder for each run, deleted with its contents at the end of the iteration.
        // spawnChild has read the result into memory by then.
        QTemporaryDir work(dataDir + QStringLiteral("/run-XXXXXX"));
        if (!work.isValid())
            throw std::runtime_error("cannot make a work folder under " + dataDir.toStdString());
        const QString result = work.path() + QStringLiteral("/result.json");
        const QVector<Figure> figures = spawnChild(
            {QStringLiteral("--child"), size, QStringLiteral("--fresh-scroll"), QStringLiteral("--library"), library,
             QStringLiteral("--work"), work.path(), QStringLiteral("--runs"), QString::number(runs),
             QStringLiteral("--result"), result},
            result, args);
        if (merged.isEmpty()) {
            merged = figures;
            continue;
        }
        // Paired by position, not by key, so each run has to return its figures in the same order.
        // If one returns fewer, the rest of the frame gets no value from it.
        for (int i = 0; i < merged.size() && i < figures.size(); ++i)
            merged[i].window += figures[i].window;
    }
    for (const Figure &f : merged)
        QTextStream(stderr) << "  " << size << ' ' << f.key << ": " << median(f.window) << " MB (worst " << worst(f.window)
                            << ")\n";
    return merged;
}

// Prints the table, and writes the files asked for: the machine, the header, the rows.
void writeReport(const QCommandLineParser &args, const QVector<Figure> &figures, const QString &header)
{
    QString report;
    QTextStream r(&report);
    // The machine and the library versions head the report, since the times mean little without
    // them.
    r << "Машина: " << cpuModel() << ", ядер: " << QThread::idealThreadCount() << ", " << QSysInfo::prettyProductName()
      << ", SQLite " << sqlite3_libversion() << ", Qt " << qVersion() << ".\n";
    r << header;
    // The earlier run's figures with its own table rows: a box's worst keystroke is held to
    // the worst keystroke it had then.
    QVector<Figure> baseline;
    if (args.isSet(QStringLiteral("baseline"))) {
        baseline = readFigures(args.value(QStringLiteral("baseline")));
        // The summary rows are worked out from the list before it grows. The single keystrokes
        // stay in as well, because the --keystrokes table below compares each with its own earlier
        // figure.
        baseline += tableRows(baseline);
    }
    // Rows are summarized, but verdict still gets the full figures to search.
    r << '\n' << table(tableRows(figures), figures, baseline);
    // The text must be complete in report before it is printed and saved.
    r.flush();
    QTextStream(stdout) << report;
    if (args.isSet(QStringLiteral("markdown")))
        writeText(args.value(QStringLiteral("markdown")), report);
    if (args.isSet(QStringLiteral("keystrokes"))) {
        QVector<Figure> keystrokes;
        for (const Figure &f : figures)
            if (isKeystroke(f.key))
                keystrokes << f;
        writeText(args.value(QStringLiteral("keystrokes")), table(keystrokes, figures, baseline));
    }
    // The unsummarized figures are saved, so the file can serve as a later --baseline or
    // --from-json input.
    if (args.isSet(QStringLiteral("json")))
        writeFigures(args.value(QStringLiteral("json")), figures);
}

// Takes one size after another: finds or generates its library, measures it in child processes and
// gathers the figures for one report at the end. An exception on the way ends the run without a
// report.
int runParent(const QCommandLineParser &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString dataDir = args.isSet(QStringLiteral("data"))
        ? args.value(QStringLiteral("data"))
        : QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data")); // beside bench/ in the build folder
    const quint64 seed = args.isSet(QStringLiteral("seed")) ? args.value(QStringLiteral("seed")).toULongLong() : DefaultSeed;

    // Handled before the run count is checked, so generating a database needs no valid --runs.
    if (args.isSet(QStringLiteral("generate"))) {
        const std::optional<BenchData::Size> size = sizeNamed(args.value(QStringLiteral("generate")));
        if (!size)
            throw std::runtime_error("unknown size: " + args.value(QStringLiteral("generate")).toStdString());
        double seconds = 0;
        const QString path = BenchData::cachedLibrary(dataDir, *size, seed, &seconds);
        out << path << '\n';
        // Zero seconds stands for a library found in the cache.
        err << (seconds > 0 ? QStringLiteral("generated in %1 s\n").arg(seconds, 0, 'f', 1) : QStringLiteral("cached\n"));
        return 0;
    }

    // Text that is not a number becomes 0 and is refused by the same check as a count that is too
    // low.
    const int runs = args.isSet(QStringLiteral("runs")) ? args.value(QStringLiteral("runs")).toInt() : 7;
    if (runs < MinimumRuns)
        throw std::runtime_error("at least 5 runs");
    // Empty parts are dropped, so "small,,large" or a trailing comma does no harm. The names are
    // checked one at a time in the loop, so an unknown second size is noticed after the first has
    // been measured.
    const QStringList sizes = args.value(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QVector<Figure> figures;
    QStringList generation;
    for (const QString &name : sizes) {
        const std::optional<BenchData::Size> size = sizeNamed(name);
        if (!size)
            throw std::runtime_error("unknown size: " + name.toStdString());
        err << "== " << name << ": " << size->readers << " readers, " << size->books << " books, " << size->loans
            << " loans\n";
        // Flushed now so that the heading appears before the output of the children, which write
        // to the same terminal.
        err.flush();
        double seconds = 0;
        const QString library = BenchData::cachedLibrary(dataDir, *size, seed, &seconds);
        generation << (seconds > 0 ? QStringLiteral("%1 — згенеровано за %2 с").arg(sizeTitle(name)).arg(seconds, 0, 'f', 1)
                                   : QStringLiteral("%1 — з кешу").arg(sizeTitle(name)));
        // Placed under the data folder, beside the libraries, and removed when this size is done.
        QTemporaryDir work(dataDir + QStringLiteral("/run-XXXXXX"));
        if (!work.isValid())
            throw std::runtime_error("cannot make a work folder under " + dataDir.toStdString());
        const QString result = work.path() + QStringLiteral("/result.json");
        const QStringList childArgs = {QStringLiteral("--child"), name, QStringLiteral("--library"), library,
                                       QStringLiteral("--work"), work.path(), QStringLiteral("--runs"), QString::number(runs),
                                       QStringLiteral("--result"), result};
        // With --only-mariadb both local measurements are skipped, but the library is still
        // needed: the server's database is loaded from it.
        if (!args.isSet(QStringLiteral("only-mariadb"))) {
            figures += spawnChild(childArgs, result, args);
            figures += freshScrolls(name, library, runs, dataDir, args);
        }
        if (args.isSet(QStringLiteral("mariadb-socket"))) {
            QTemporaryDir serverWork(dataDir + QStringLiteral("/run-XXXXXX"));
            const QString serverResult = serverWork.path() + QStringLiteral("/result.json");
            const MariaDbBenchOptions m = mariaDbOptions(args);
            // Set in this process so that spawnChild copies it into the child's environment. The
            // argument list below names the user but not the password.
            qputenv(PasswordVariable, m.password.toUtf8());
            figures += spawnChild({QStringLiteral("--child"), name, QStringLiteral("--mariadb-socket"), m.socket,
                                   QStringLiteral("--mariadb-user"), m.user, QStringLiteral("--library"), library,
                                   QStringLiteral("--work"), serverWork.path(), QStringLiteral("--runs"), QString::number(runs),
                                   QStringLiteral("--result"), serverResult},
                                  serverResult, args);
        }
    }

    // Stands in the report when no server was given, so a missing measurement is stated and not
    // just absent.
    QString mariadb = QStringLiteral("MariaDB: не виміряно — сервер не вказано (--mariadb-socket ШЛЯХ).");
    if (args.isSet(QStringLiteral("mariadb-socket")))
        mariadb = describeMariaDb(mariaDbOptions(args));
    QString header;
    QTextStream(&header) << "Запусків на кожне число: " << runs << " (і один розігрівний, не врахований). Бази: "
                         << generation.join(QStringLiteral("; ")) << ".\n"
                         << mariadb << '\n';
    if (args.isSet(QStringLiteral("lists-on-window-thread")))
        header += QStringLiteral("Для порівняння: списки вікно читає у власному потоці, як до читання у фоні.\n");
    writeReport(args, figures, header);
    return 0;
}

// The figures of earlier runs (their --json files) in one table, as if from one run.
int reportFromFiles(const QCommandLineParser &args)
{
    // Figures are joined in the order of the files. A small and a large library measured
    // separately can so be compared with each other, as the memory target requires; where two
    // files hold the same figure, the first is the one found.
    QVector<Figure> figures;
    const QStringList files = args.value(QStringLiteral("from-json")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &file : files)
        figures += readFigures(file);
    writeReport(args, figures, QStringLiteral("Числа %1 окремих запусків, зведені в одну таблицю.\n").arg(files.size()));
    return 0;
}

} // namespace

// Chooses between measuring one size as a child, tabulating earlier files and running the whole
// benchmark.
int main(int argc, char *argv[])
{
    // Always offscreen: the same figures with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("biblioteka"));
    installUkrainianTranslations();

    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({
        {QStringLiteral("sizes"), QStringLiteral("Sizes to measure, comma-separated."), QStringLiteral("list"),
         QStringLiteral("small,large")},
        {QStringLiteral("runs"), QStringLiteral("Runs per figure (at least 5)."), QStringLiteral("n")},
        {QStringLiteral("seed"), QStringLiteral("Generator seed."), QStringLiteral("n")},
        {QStringLiteral("data"), QStringLiteral("Folder for generated databases."), QStringLiteral("dir")},
        {QStringLiteral("generate"), QStringLiteral("Only generate (or find cached) the database of a size."),
         QStringLiteral("size")},
        {QStringLiteral("markdown"), QStringLiteral("Also write the table to a file."), QStringLiteral("file")},
        {QStringLiteral("keystrokes"), QStringLiteral("Also write every keystroke's figures to a file (Markdown)."),
         QStringLiteral("file")},
        {QStringLiteral("json"), QStringLiteral("Also write every figure with every run's value (JSON, for --baseline)."),
         QStringLiteral("file")},
        {QStringLiteral("from-json"), QStringLiteral("Measure nothing: one table from earlier runs' --json files."),
         QStringLiteral("files")},
        {QStringLiteral("baseline"), QStringLiteral("An earlier run's --json file: the small size is held to be no slower."),
         QStringLiteral("file")},
        {QStringLiteral("mariadb-socket"), QStringLiteral("Also measure on the MariaDB server at this socket."),
         QStringLiteral("path")},
        {QStringLiteral("mariadb-user"), QStringLiteral("MariaDB user (default root)."), QStringLiteral("name"),
         QStringLiteral("root")},
        {QStringLiteral("mariadb-password"), QStringLiteral("MariaDB password."), QStringLiteral("text")},
        {QStringLiteral("child"), QStringLiteral("(internal) measure one size."), QStringLiteral("size")},
        {QStringLiteral("only-mariadb"), QStringLiteral("Measure only on the MariaDB server.")},
        {QStringLiteral("lists-on-window-thread"),
         QStringLiteral("For comparison: the window reads its lists on its own thread, as before it read them in the background.")},
        {QStringLiteral("fresh-scroll"), QStringLiteral("(internal) the program's memory after scrolling, alone.")},
        {QStringLiteral("library"), QStringLiteral("(internal)"), QStringLiteral("file")},
        {QStringLiteral("work"), QStringLiteral("(internal)"), QStringLiteral("dir")},
        {QStringLiteral("result"), QStringLiteral("(internal)"), QStringLiteral("file")},
    });
    // Ends the program itself on --help or an unknown option, so the code below sees parsed
    // arguments.
    args.process(app);
    try {
        // Tested first, because a child must measure and return without starting children of its
        // own.
        if (args.isSet(QStringLiteral("child")))
            return runChild(args);
        return args.isSet(QStringLiteral("from-json")) ? reportFromFiles(args) : runParent(args);
    } catch (const std::exception &error) {
        // Errors from all three modes end here as one line and exit code 1. In a child that code
        // makes spawnChild throw in the parent, so the parent fails too.
        QTextStream(stderr) << "biblioteka-bench: " << QString::fromLocal8Bit(error.what()) << '\n';
        return 1;
    }
}
