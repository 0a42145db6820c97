/*
 * Measures two changes to the program's lists against the same work done without them, and returns
 * every result as a Figure. runPrototypes works on an indexed copy of the library: it first proves
 * that the rewritten searches give the same rows in the same order, then times searches and
 * single-row writes and compares file sizes. runCompactRowsPrototype opens the window on its own
 * copy, takes the book list's SQL from it, and times that SQL through DbQuery and QueryModel
 * against bare sqlite3 calls. Both show widgets and so need a running QApplication, both change
 * XDG variables, and both throw when a check fails instead of returning a doubtful figure.
 */
#include "protos.h"

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "datasource/sqlitehandle.h"
#include "gramindex.h"
#include "rawreplay.h"
#include "windowbench.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "widgets/querymodel.h"
#include "windowparts.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>

const char *sqliteVersion()
{
    return sqlite3_libversion();
}

namespace {

// The steady clock does not jump when the system time is set, but its starting point is arbitrary:
// only the difference of two readings means anything.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Opens without SQLITE_OPEN_CREATE, so a wrong path throws instead of leaving a new empty database
// behind. The caller owns the handle and has to close it.
sqlite3 *openRaw(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.toStdString());
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db, 2000);
    return db;
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is memory allocated by SQLite, so it is copied before it is freed and the
        // exception leaves the function.
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + message);
    }
}

// A prepared statement with the texts bound in order; throws with the engine's message.
sqlite3_stmt *prepareWithTexts(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("prepare: " + std::string(sqlite3_errmsg(db)) + ": " + sql);
    // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite take its own copy of each
    // text, so the statement may outlive the caller's vector; the caller finalizes it.
    int i = 1;
    for (const std::string &t : texts)
        sqlite3_bind_text(stmt, i++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return stmt;
}

// Every row of a statement with bound texts, each row's columns joined, in order.
std::vector<std::string> allRows(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts)
{
    sqlite3_stmt *stmt = prepareWithTexts(db, sql, texts);
    std::vector<std::string> rows;
    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < columns; ++c) {
            const unsigned char *v = sqlite3_column_text(stmt, c);
            // The marker keeps a NULL apart from an empty text and from the plain text NULL when
            // rows are compared.
            row += sqlite3_column_type(stmt, c) == SQLITE_NULL ? std::string("\x01NULL") : std::string(reinterpret_cast<const char *>(v));
            // The separator keeps column borders visible: without it the columns "ab", "c" and
            // "a", "bc" would give equal rows.
            row += '\x1F';
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    // The loop stops on an error as well as at the end, and only rc tells them apart. Without this
    // test a search that broke half way would pass for a short result.
    if (rc != SQLITE_DONE)
        throw std::runtime_error("step: " + std::string(sqlite3_errmsg(db)) + ": " + sql);
    return rows;
}

// Runs a statement that returns no rows, as its own transaction. Returns ms; changes gets
// the rows it changed.
double runOnce(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, qint64 *changes)
{
    // The clock covers prepare, bind, step and finalize. With no transaction open the commit
    // happens inside the step, so the wait for the disk is in the figure too. The count given back
    // leaves out rows changed by triggers, so one book counts as 1 even where triggers keep an
    // index.
    const qint64 t0 = nowNs();
    sqlite3_stmt *stmt = prepareWithTexts(db, sql, texts);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    const double elapsed = ms(nowNs() - t0);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("step: " + std::string(sqlite3_errmsg(db)) + ": " + sql);
    *changes = sqlite3_changes(db);
    return elapsed;
}

// First column of the first row, or -1 when the step gives no row, which includes a failed step. A
// count is never negative, so a caller that compares with 0 notices the failure.
qint64 scalar(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts)
{
    sqlite3_stmt *stmt = prepareWithTexts(db, sql, texts);
    const qint64 v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return v;
}

// Fills in what identifies a figure; the samples, the row count and the note are left to the
// caller. The unit starts as ms, and figures that hold sizes or memory replace it.
Figure figure(const QString &key, const QString &title, const QString &size)
{
    Figure f;
    f.key = key;
    f.title = title;
    f.size = size;
    f.unit = QStringLiteral("ms");
    return f;
}

// Prints the medians without their unit, so it is called just for figures in ms.
void report(const Figure &f)
{
    QTextStream(stderr) << "  " << f.size << ' ' << f.key << ": " << median(f.window) << " vs " << median(f.raw) << '\n';
}

// Texts for the proofs that a rewritten search gives exactly the original rows: the
// wildcards alone and inside texts, texts shorter than three characters, letter case,
// apostrophes and quotes, the benchmark's own texts.
QStringList proofTexts()
{
    // AND, * and NEAR(а б) are FTS5 query syntax and show whether a typed text could be taken for
    // an operator. ß, Σ and ς are letters whose upper and lower case do not pair one to one.
    return {QString(), QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("%%"), QStringLiteral("__"),
            QStringLiteral("%_%"), QStringLiteral("а"), QStringLiteral("Ґ"), QStringLiteral("ї"), QStringLiteral("z"),
            QStringLiteral(" "), QStringLiteral("ко"), QStringLiteral("КО"), QStringLiteral("щю"), QStringLiteral("zz"),
            QStringLiteral("і "), QStringLiteral("енко"), QStringLiteral("ЕНКО"), QStringLiteral("Енко"), QStringLiteral("ова"),
            QStringLiteral("Ґорґан"), QStringLiteral("ґорґан"), QStringLiteral("ГОРГАН"), QStringLiteral("Вернигор"),
            QStringLiteral("щюя"), QStringLiteral("zzzz"), QStringLiteral("Лук'ян"), QStringLiteral("'"), QStringLiteral("\""),
            QStringLiteral("\"\""), QStringLiteral("ен%ко"), QStringLiteral("_нко"), QStringLiteral("н_о"), QStringLiteral("%енко"),
            QStringLiteral("енко%"), QStringLiteral("о_а"), QStringLiteral("к_"), QStringLiteral("_к"), QStringLiteral("%к%о%"),
            QStringLiteral("Мар'яна"), QStringLiteral("ЇЖАК"), QStringLiteral("Олена Коломієць"), QStringLiteral("ий "),
            QStringLiteral("ова_"), QStringLiteral("а б"), QStringLiteral("ліс і"), QStringLiteral("Ліс Чорнобиля"),
            QStringLiteral("AND"), QStringLiteral("*"), QStringLiteral("ко*"), QStringLiteral("NEAR(а б)"), QStringLiteral("ß"),
            QStringLiteral("Σ"), QStringLiteral("ς"), QStringLiteral("1975"), QStringLiteral("Дніпро")};
}

// Holds the input and the results of one run. The figures gather in m_out in the order they were
// measured, and run hands them over at the end.
class Prototypes
{
public:
    Prototypes(const WindowBenchOptions &options, const QString &twin, sqlite3 *ours, const CapturedStatements &captured)
        : m_options(options)
        , m_twin(twin)
        , m_ours(ours)
        , m_bookSql(GramIndex::positional(captured.bookSearch))
        , m_readerSql(GramIndex::positional(captured.readerSearch))
        , m_loanSql(GramIndex::positional(captured.loanSearch))
    {
    }

    QVector<Figure> run()
    {
        gramIndex();
        return m_out;
    }

private:
    void gramIndex();
    void proveSame(sqlite3 *db, const QString &what, const std::string &original, const std::string &rewritten,
                   int matchQueries);

    WindowBenchOptions m_options;
    QString m_twin;
    sqlite3 *m_ours;
    // The values are bound to these by number from 1, so the order in which the parameters stand
    // in the text decides which value each one gets.
    std::string m_bookSql, m_readerSql, m_loanSql;
    // One line for each proven search, joined at the end into the note of the build figure.
    QStringList m_proofs;
    QVector<Figure> m_out;
};

// Runs both statements on the same connection for each proof text and throws at the first text
// where they differ. matchQueries is the number of MATCH parameters, which stand before the LIKE
// patterns in the rewritten statement.
void Prototypes::proveSame(sqlite3 *db, const QString &what, const std::string &original, const std::string &rewritten,
                           int matchQueries)
{
    qint64 rows = 0;
    int texts = 0, fallbacks = 0;
    for (const QString &text : proofTexts()) {
        // The text goes in unescaped, so a typed % or _ acts as a wildcard: "н_о" becomes "%н_о%"
        // and finds any one character in the middle.
        const std::string pattern = ("%" + text + "%").toStdString();
        // The loans statement takes four patterns and the other two take two each, all with the
        // same value. The table of searches in gramIndex repeats these numbers, so the two places
        // have to change together.
        const int likes = what == QLatin1String("loans") ? 4 : 2;
        const std::vector<std::string> originalValues(static_cast<size_t>(likes), pattern);
        const std::vector<std::string> a = allRows(db, original, originalValues);
        // Not every text yields a match query. Such a text counts as a fallback, with the
        // original's rows added to the total and nothing to compare.
        const std::optional<std::string> query = GramIndex::matchQuery(text);
        if (!query) {
            ++fallbacks; // the original statement itself runs
            ++texts;
            rows += static_cast<qint64>(a.size());
            continue;
        }
        // Match queries come first, then the patterns: 1 + 2 = 3 values for books and readers, 2 +
        // 4 = 6 for loans.
        std::vector<std::string> values(static_cast<size_t>(matchQueries), *query);
        values.insert(values.end(), originalValues.begin(), originalValues.end());
        const std::vector<std::string> b = allRows(db, rewritten, values);
        // Comparing the vectors covers the number of rows, every column and the order at once.
        if (a != b)
            throw std::runtime_error("the indexed " + what.toStdString() + " search differs for «" + text.toStdString()
                                     + "»: " + std::to_string(a.size()) + " rows against " + std::to_string(b.size()));
        rows += static_cast<qint64>(a.size());
        ++texts;
    }
    QTextStream(stderr) << "  " << m_options.size.name << " proof " << what << ": " << texts << " texts, " << rows
                        << " rows, same rows in the same order\n";
    // The fallbacks are named beside the total, because for those texts no rewritten statement was
    // compared.
    m_proofs << QStringLiteral("%1: %2 текстів, %3 рядків, без розбіжностей (%4 — без індексу)")
                    .arg(what)
                    .arg(texts)
                    .arg(number(rows))
                    .arg(fallbacks);
}

// The proof comes before any timing, so no search is timed unless it gave the original's rows. The
// writes come last, because they change the working copy that the searches read.
void Prototypes::gramIndex()
{
    // Read again for the note at the end, where a value above zero is shown as the build time and
    // zero as a copy taken from the cache.
    double seconds = 0;
    const QString indexed = GramIndex::cachedCopy(m_options.library, &seconds);
    // Bytes divided by 1024 × 1024, so a file of 52428800 bytes counts as 50 MB.
    const double plainMb = static_cast<double>(QFileInfo(m_options.library).size()) / 1048576.0;
    const double indexedMb = static_cast<double>(QFileInfo(indexed).size()) / 1048576.0;

    // A working copy: the write figures change it.
    const QString work = m_options.workDir + QStringLiteral("/grams.sqlite");
    // QFile::copy does not overwrite, so a copy left from an earlier run would make it fail.
    QFile::remove(work);
    if (!QFile::copy(indexed, work))
        throw std::runtime_error("cannot copy the indexed library");
    // The copy takes over the permissions of its source; a read-only source would otherwise make
    // the INSERT and DELETE below fail.
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner);

    // The rewritten statements on the window's own layer: a connection opened as the
    // window opens it (our LIKE), a query and a list view as on the pages.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString config = m_options.workDir + QStringLiteral("/grams-config");
    {
        // The data source has to be on disk, pointing at the working copy, before the connection
        // is opened; sync writes it out.
        QSettings ini(config + QStringLiteral("/biblioteka/datasources.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("LibraryDB"));
        ini.setValue(QStringLiteral("driver"), QStringLiteral("sqlite"));
        ini.setValue(QStringLiteral("path"), work);
        ini.endGroup();
        ini.sync();
    }
    // The variable holds for the whole process, so it points at the prototype's folder just while
    // the connection opens and is then put back.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    DbConnection connection(QStringLiteral("GramsDatabase"), nullptr);
    connection.open([](const QString &, const QString &) {
        return std::optional<Credentials>({BenchData::userName(), BenchData::password()});
    });
    qputenv("XDG_CONFIG_HOME", savedConfig);
    // The handle belongs to the connection: it is not closed here and must not be used after
    // connection.close(). The direct statements and those of the list view therefore share one
    // connection, the one GramIndex::install is applied to.
    sqlite3 *db = sqliteHandle(connection.handle());
    GramIndex::install(db);

    m_proofs.clear();
    const std::string loanOriginal = m_loanSql;
    proveSame(db, QStringLiteral("books"), m_bookSql, GramIndex::bookSearch(m_bookSql), 1);
    proveSame(db, QStringLiteral("readers"), m_readerSql, GramIndex::readerSearch(m_readerSql), 1);
    proveSame(db, QStringLiteral("loans"), loanOriginal, GramIndex::loanSearch(loanOriginal), 2);

    DbQuery query(&connection, QStringLiteral("GramsQuery"), nullptr);
    QueryModel model(&query, QStringLiteral("GramsSource"), nullptr);
    QWidget page;
    page.resize(420, 190);
    // Declared after its parent page, so it is destroyed first and leaves the page's list of
    // children. In the opposite order the page would delete an object that lives on the stack.
    ListView view(QStringLiteral("GramsGrid"), &model, &page);
    view.setGeometry(0, 0, 420, 190);
    page.show();
    // Qt paints nothing before the window is exposed, so a search timed earlier would leave out
    // the drawing.
    if (!QTest::qWaitForWindowExposed(&page))
        throw std::runtime_error("the prototype's list was never exposed");
    settle();

    // likes and matchQueries have to equal the parameter counts of the two statements: original
    // takes likes values, rewritten takes matchQueries values followed by the same likes values.
    struct Search
    {
        QString key, what;
        std::string original, rewritten;
        int likes, matchQueries;
        QStringList texts;
    };
    const Search searches[] = {
        {QStringLiteral("books"), QStringLiteral("книги"), m_bookSql, GramIndex::bookSearch(m_bookSql), 2, 1,
         {bookTexts().many, bookTexts().few, bookTexts().none, QStringLiteral("щю"), QStringLiteral("zzzz")}},
        {QStringLiteral("readers"), QStringLiteral("читачі"), m_readerSql, GramIndex::readerSearch(m_readerSql), 2, 1,
         {readerTexts().many, readerTexts().few, readerTexts().none, QStringLiteral("щю")}},
        {QStringLiteral("loans"), QStringLiteral("видачі"), loanOriginal, GramIndex::loanSearch(loanOriginal), 4, 2,
         {loanTexts().many, QStringLiteral("Бондар"), QStringLiteral("Ліс Чорнобиля"), loanTexts().few, loanTexts().none}},
    };
    for (const Search &s : searches) {
        for (const QString &text : s.texts) {
            const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
            const std::optional<std::string> match = GramIndex::matchQuery(text);
            QVariantList originalValues;
            for (int i = 0; i < s.likes; ++i)
                originalValues << pattern;
            QVariantList rewrittenValues;
            for (int i = 0; i < s.matchQueries; ++i)
                rewrittenValues << QString::fromStdString(match.value_or(std::string()));
            // The same order as in proveSame: match queries first, patterns after them.
            rewrittenValues += originalValues;
            Figure f = figure(QStringLiteral("proto.grams.%1.%2").arg(s.key, text),
                              QStringLiteral("Індекс грам: пошук (%1) «%2», перший екран (проти нинішнього)").arg(s.what, text),
                              m_options.size.name);
            qint64 rows = 0, originalRows = 0;
            // Pass -1 warms the caches and is thrown away: with runs = 5 the loop makes six passes
            // and records five.
            for (int run = -1; run < m_options.runs; ++run) {
                settle();
                QElapsedTimer clock;
                clock.start();
                query.open(QString::fromStdString(s.rewritten), rewrittenValues);
                // Time until open returns. The window figure below also contains what settle waits
                // for, so it is never the smaller of the two.
                const double handler = ms(clock.nsecsElapsed());
                settle();
                const double window = ms(clock.nsecsElapsed());
                // Has to be read before the same query object is opened with the original
                // statement, which replaces the result.
                rows = query.fetchedRowCount();
                settle();
                clock.restart();
                // The original goes through the same query, model and view, so the two times
                // differ by the statement and its values alone.
                query.open(QString::fromStdString(s.original), originalValues);
                settle();
                const double original = ms(clock.nsecsElapsed());
                originalRows = query.fetchedRowCount();
                if (run < 0)
                    continue;
                f.window << window;
                f.handler << handler;
                f.raw << original;
            }
            // A cheap check on the rows fetched in the last pass; that the rows themselves are
            // equal was settled by proveSame.
            if (rows != originalRows)
                throw std::runtime_error("the indexed search showed another number of rows");
            f.rows = number(rows);
            f.note = QStringLiteral("«нинішній» — початковий запит на тому самому шарі вікна");
            report(f);
            m_out << f;
        }
    }
    // The last search may have been read only in part. Closing it leaves no unfinished SELECT of
    // the view on the connection when the writes begin.
    query.close();

    // What the triggers cost each write: the same statements on the plain twin.
    struct Write
    {
        QString key, title;
        const char *sql;
    };
    // Each statement takes one value, the book's id. All inserts run before the first delete, and
    // the deletes use the same ids, so the second entry removes exactly what the first one added.
    const Write writes[] = {
        {QStringLiteral("proto.grams.insert"), QStringLiteral("Індекс грам: додати книгу (INSERT, проти без індексу)"),
         "INSERT INTO books VALUES (NULL, ?, 'Тіні забутих предків у Ґорґанах', 'Михайло Коцюбинський', '1911', 'Знання');"},
        {QStringLiteral("proto.grams.delete"), QStringLiteral("Індекс грам: видалити книгу (DELETE, проти без індексу)"),
         "DELETE FROM books WHERE kniga=?;"},
    };
    sqlite3 *plain = openRaw(m_twin);
    // The setting belongs to the connection and not to the file. With FULL each commit waits for
    // the disk, and that wait is part of the time measured.
    exec(plain, "PRAGMA synchronous=FULL;");
    for (const Write &w : writes) {
        Figure f = figure(w.key, w.title, m_options.size.name);
        for (int run = -1; run < m_options.runs; ++run) {
            // Pass -1 gives bench-0, pass 0 gives bench-1 and so on. Both entries of the table
            // count alike, so the warm-up's book is deleted again as well.
            const std::string id = "bench-" + std::to_string(run + 1);
            qint64 rows = 0;
            const double withIndex = runOnce(db, w.sql, {id}, &rows);
            const double without = runOnce(plain, w.sql, {id}, &rows);
            if (rows != 1)
                throw std::runtime_error("the write changed " + std::to_string(rows) + " rows");
            if (run < 0)
                continue;
            f.window << withIndex;
            f.raw << without;
        }
        f.rows = QStringLiteral("1");
        report(f);
        m_out << f;
    }
    sqlite3_close_v2(plain);
    // Every book added above has an id that starts with bench- and has been deleted, so a hit
    // means that a delete left its entry in the index. A count that fails gives -1 and throws here
    // too.
    if (scalar(db, "SELECT count(*) FROM books_grams WHERE books_grams MATCH ?", {*GramIndex::matchQuery(QStringLiteral("bench-"))}) != 0)
        throw std::runtime_error("the index kept deleted books");

    // Carries file sizes and no times: window is the indexed file and raw the plain one. The build
    // time, if there was a build, stands in the note.
    Figure build = figure(QStringLiteral("proto.grams.build"), QStringLiteral("Індекс грам: побудова для всієї бази"),
                          m_options.size.name);
    build.unit = QStringLiteral("MB");
    build.window << indexedMb;
    build.raw << plainMb;
    build.rows = QStringLiteral("—");
    build.note = (seconds > 0 ? QStringLiteral("побудовано за %1 с; ").arg(seconds, 0, 'f', 1) : QStringLiteral("з кешу; "))
        + QStringLiteral("розмір файлу з індексом проти без нього. Доведено: ") + m_proofs.join(QStringLiteral("; "));
    m_out << build;
    connection.close();
}

} // namespace

// The write figures insert into twinFile and delete from it, so it has to be a writable file that
// already exists.
QVector<Figure> runPrototypes(const WindowBenchOptions &options, const QString &twinFile, sqlite3 *ours,
                              const CapturedStatements &statements)
{
    Prototypes p(options, twinFile, ours, statements);
    return p.run();
}

namespace {

class FixedHeader : public QHeaderView
{
public:
    explicit FixedHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}
    // QHeaderView's own hint asks the model about its rows to find a width. This one uses the
    // minimum width, which setFixedWidth sets, so no row is read just to lay out the header.
    QSize sizeHint() const override { return QSize(minimumWidth(), defaultSectionSize()); }
};

} // namespace

QVector<Figure> runCompactRowsPrototype(const WindowBenchOptions &options)
{
    const QString size = options.size.name;
    // Both variables are set before the window is constructed and stay set when the function
    // returns, which is why it wants a process of its own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(options.workDir + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(options.workDir + QStringLiteral("/data")));
    QDir().mkpath(options.workDir + QStringLiteral("/data/biblioteka"));
    const QString file = options.workDir + QStringLiteral("/data/biblioteka/lib.sqlite");
    // Fails if the file is already there, so workDir must not hold the library of an earlier run.
    if (!QFile::copy(options.library, file))
        throw std::runtime_error("cannot copy the library");
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);

    // The same window as in the main run, so both start from the same memory.
    TForm1 form([](const QString &, const QString &) {
        return std::optional<Credentials>({BenchData::userName(), BenchData::password()});
    });
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        throw std::runtime_error("the window was never exposed");
    settle();
    // Showing this page makes the window open its book list, and the statement is then read from
    // the query. Moving to another page and closing the query keeps the window's own result out of
    // the times and the memory measured below.
    Parts::pageControl(form)->setCurrentWidget(Parts::page(form, "TabSheet3"));
    settle();
    const std::string listSql = Parts::query(form, "Query1")->text().toStdString();
    Parts::pageControl(form)->setCurrentWidget(Parts::page(form, "TabSheet4"));
    settle();
    Parts::query(form, "Query1")->close();
    settle();
    // The window's own handle: the bare engine and the DbQuery below run on one connection and
    // share its page cache.
    sqlite3 *db = sqliteHandle(Parts::database(form)->handle());

    // The program's own query and model on the window's connection, in a bare view whose
    // header measures no rows: the row store alone, without the rest of the window.
    DbQuery query(Parts::database(form), QStringLiteral("QueryCompact"), nullptr);
    QueryModel rows(&query, QStringLiteral("ModelCompact"), nullptr);
    const QString listText = QString::fromStdString(listSql);
    QWidget page;
    page.resize(420, 190);
    QTableView view(&page);
    view.setGeometry(0, 0, 420, 190);
    view.setModel(&rows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setWordWrap(false);
    auto *header = new FixedHeader(&view);
    // Fixed sections with one default height spare the view from measuring rows, however many are
    // loaded.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultSectionSize(view.fontMetrics().height() + 6);
    // Wide enough for the marker of the current row plus 8 pixels. It also sets the minimum width
    // that FixedHeader::sizeHint returns.
    header->setFixedWidth(view.fontMetrics().horizontalAdvance(QString::fromUtf16(QueryModel::CurrentRowMarker)) + 8);
    view.setVerticalHeader(header);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        throw std::runtime_error("the prototype's list was never exposed");
    settle();

    QVector<Figure> out;
    Figure open = figure(QStringLiteral("proto.compact.open"),
                         QStringLiteral("Компактні рядки: відкрити список книг, перший екран (проти рушія напряму)"), size);
    for (int run = -1; run < options.runs; ++run) {
        // Drops the result of the previous pass, so the engine is not timed while the query still
        // has it open.
        query.close();
        settle();
        // Being volatile, it keeps the compiler from dropping column reads whose values nobody
        // uses.
        volatile size_t sink = 0;
        const qint64 t0 = nowNs();
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, listSql.c_str(), -1, &stmt, nullptr);
        int n = 0;
        // The engine reads no more than one batch, as much as the query does for its first screen.
        // The count is tested first, so no step is taken beyond the batch; a shorter list ends the
        // loop earlier.
        while (n < DbQuery::FetchBatch && sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sink += static_cast<size_t>(sqlite3_column_bytes(stmt, c)) + (sqlite3_column_text(stmt, c) ? 1 : 0);
            ++n;
        }
        sqlite3_finalize(stmt);
        const double engine = ms(nowNs() - t0);
        settle();
        QElapsedTimer clock;
        clock.start();
        query.open(listText);
        const double handler = ms(clock.nsecsElapsed());
        settle();
        const double window = ms(clock.nsecsElapsed());
        // The times can be compared only if both sides read the same rows: one batch, or the whole
        // list if it is shorter.
        if (rows.rowCount() != n)
            throw std::runtime_error("the query read another number of rows");
        if (run < 0)
            continue;
        open.window << window;
        open.handler << handler;
        open.raw << engine;
        open.rows = number(n);
    }
    open.note = QStringLiteral("подання з заголовком рядків, що не міряє рядки");
    out << open;

    Figure scrolled = figure(QStringLiteral("proto.compact.scrolled"),
                             QStringLiteral("Компактні рядки: пам'ять після прокрутки списку книг до кінця (проти нинішньої)"), size);
    scrolled.unit = QStringLiteral("MB");
    Figure time = figure(QStringLiteral("proto.compact.scroll"),
                         QStringLiteral("Компактні рядки: прокрутити список книг до кінця (проти рушія напряму)"), size);
    // Every pass is recorded here, without a warm-up. The clock starts after the list is open and
    // covers fetching the rest and scrolling, while runToEnd counts from the prepare.
    for (int run = 0; run < options.runs; ++run) {
        query.close();
        settle();
        query.open(listText);
        settle();
        QElapsedTimer clock;
        clock.start();
        // Fetches batch after batch directly, because the view by itself asks for more only as it
        // is scrolled.
        while (rows.canFetchMore(QModelIndex()))
            rows.fetchMore(QModelIndex());
        view.scrollToBottom();
        settle();
        time.window << ms(clock.nsecsElapsed());
        // Read while the model still holds every row and before the engine's own pass over the
        // list.
        scrolled.window << residentMb();
        qint64 ns = 0;
        const qint64 all = runToEnd(db, listSql, {}, &ns);
        time.raw << ms(ns);
        // Equal counts show that the model really reached the end of the list before time and
        // memory were taken.
        if (all != rows.rowCount())
            throw std::runtime_error("the query ended early");
        time.rows = number(all);
        scrolled.rows = time.rows;
    }
    QTextStream(stderr) << "  " << size << " proto.compact: open " << median(open.window) << " ms, scrolled "
                        << median(scrolled.window) << " MB\n";
    out << time << scrolled;
    return out;
}
