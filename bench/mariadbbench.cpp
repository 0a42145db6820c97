#include "mariadbbench.h"

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/dbquery.h"
#include "engine/servererror.h"
#include "datasource/sqlrun.h"
#include "engine/schema.h"
#include "librarycopy.h"
#include "librarysetup.h"
#include "typingbench.h"
#include "windowparts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <mysql.h>

namespace {

// The tables the window reads, copied with their keys.
QList<const Schema::Table *> copiedTables()
{
    return {&Schema::readers(), &Schema::books(), &Schema::loans()};
}
const char *const LoadedMark = "bench_loaded";

MYSQL *connectClient(const MariaDbBenchOptions &o, const QString &database)
{
    MYSQL *db = mysql_init(nullptr);
    if (!db)
        throw std::runtime_error("mysql_init failed");
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray socket = QFile::encodeName(o.socket), user = o.user.toUtf8(), password = o.password.toUtf8(),
                     name = database.toUtf8();
    if (!mysql_real_connect(db, nullptr, user.constData(), password.isEmpty() ? nullptr : password.constData(),
                            name.isEmpty() ? nullptr : name.constData(), 0, socket.constData(), 0)) {
        const DbError error = ServerError::lastError(db);
        mysql_close(db);
        throw DbError(QStringLiteral("cannot connect to MariaDB: ") + error.message(), error.kind());
    }
    return db;
}

QString databaseName(const WindowBenchOptions &w)
{
    // The generated file's name holds the size, the seed and the generator's version.
    QString name = QStringLiteral("bench_") + QFileInfo(w.library).completeBaseName();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return name.left(64);
}

DataSourceConfig serverTarget(const MariaDbBenchOptions &o, const QString &database)
{
    DataSourceConfig target;
    target.name = QStringLiteral("LibraryDB");
    target.driver = DataSourceConfig::Driver::MariaDb;
    target.socket = o.socket;
    target.database = database;
    return target;
}

// Copies the rows of the embedded library into the server database with the setup
// program's copier (as a move to a server copies them), each table in one transaction.
void copyRows(const QString &sqliteFile, const MariaDbBenchOptions &o, const QString &database)
{
    LibraryCopy::EmbeddedFile source(sqliteFile, LibraryCopy::EmbeddedFile::Mode::ReadOnly);
    LibraryCopy::ServerDatabase target(serverTarget(o, database), o.user, o.password.toUtf8());
    for (const Schema::Table *table : copiedTables()) {
        target.begin();
        try {
            LibraryCopy::copyTable(source, target, *table);
        } catch (...) {
            target.rollback();
            throw;
        }
        target.commit();
    }
    const QVariant state = SqlRun::scalar(source.db(), QStringLiteral("SELECT sid FROM vars;"));
    target.run(QStringLiteral("UPDATE vars SET sid=?;"), {state});
}

// Loads the library into its database on the server unless an earlier run finished that.
void ensureLoaded(const MariaDbBenchOptions &o, const WindowBenchOptions &w, const QString &database)
{
    QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-load"));
    server.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + o.socket);
    server.setUserName(o.user);
    server.setPassword(o.password);
    if (!server.open())
        throw std::runtime_error("cannot connect to MariaDB: " + server.lastError().text().toStdString());
    const QVariant marks = SqlRun::scalar(server, QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=? AND table_name=?;"),
                                          {database, QString::fromLatin1(LoadedMark)});
    if (marks.toInt() == 0) {
        QElapsedTimer clock;
        clock.start();
        QTextStream(stderr) << "  loading " << database << " into MariaDB...\n";
        SqlRun::runUnprepared(server, QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(database));
        // The rows first and the search index after them, as a move to a server does: a
        // million books through the index's triggers one by one would take far longer.
        LibrarySetup::createOnServer(serverTarget(o, database), o.user, o.password.toUtf8(),
                                     LibrarySetup::ServerIndex::Later);
        copyRows(w.library, o, database);
        LibrarySetup::addServerSearchIndex(serverTarget(o, database), o.user, o.password.toUtf8());
        SqlRun::run(server, QStringLiteral("CREATE TABLE `%1`.`%2` (done INT);").arg(database, QLatin1String(LoadedMark)));
        QTextStream(stderr) << "  loaded in " << clock.elapsed() / 1000.0 << " s\n";
    }
    server.close();
    server = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-load"));
}

// The client library's floor for one statement as the window ran it: prepare, bind the
// same values as text, execute, read the same number of rows with every column, and let
// go of the rest of the result. Returns the elapsed nanoseconds.
qint64 replayOnClient(MYSQL *db, const QString &sql, const QVariantList &values, int rows)
{
    QElapsedTimer clock;
    clock.start();
    MYSQL_STMT *st = mysql_stmt_init(db);
    const QByteArray text = sql.toUtf8();
    auto fail = [&](const char *what) {
        const DbError error = ServerError::lastError(st);
        mysql_stmt_close(st);
        throw DbError(QLatin1String(what) + QStringLiteral(": ") + error.message(), error.kind());
    };
    if (mysql_stmt_prepare(st, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        fail("prepare");
    // Integers (a batch's LIMIT) as integers, as the window binds them; the rest as text.
    std::vector<QByteArray> texts;
    std::vector<long long> integers;
    for (const QVariant &v : values) {
        texts.push_back(v.toString().toUtf8());
        integers.push_back(v.toLongLong());
    }
    std::vector<MYSQL_BIND> params(texts.size());
    std::vector<unsigned long> lengths(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        params[i] = MYSQL_BIND();
        if (values.at(qsizetype(i)).typeId() == QMetaType::Int || values.at(qsizetype(i)).typeId() == QMetaType::LongLong) {
            params[i].buffer_type = MYSQL_TYPE_LONGLONG;
            params[i].buffer = &integers[i];
            continue;
        }
        lengths[i] = static_cast<unsigned long>(texts[i].size());
        params[i].buffer_type = MYSQL_TYPE_STRING;
        params[i].buffer = texts[i].data();
        params[i].buffer_length = lengths[i];
        params[i].length = &lengths[i];
    }
    if (!params.empty() && mysql_stmt_bind_param(st, params.data()) != 0)
        fail("bind");
    if (mysql_stmt_execute(st) != 0)
        fail("execute");
    const unsigned int columns = mysql_stmt_field_count(st);
    constexpr unsigned long ValueBuffer = 4096;
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(ValueBuffer));
    std::vector<MYSQL_BIND> result(columns);
    std::vector<unsigned long> resultLengths(columns);
    std::vector<my_bool> nulls(columns), errors(columns);
    for (unsigned int c = 0; c < columns; ++c) {
        result[c] = MYSQL_BIND();
        result[c].buffer_type = MYSQL_TYPE_STRING;
        result[c].buffer = buffers[c].data();
        result[c].buffer_length = ValueBuffer;
        result[c].length = &resultLengths[c];
        result[c].is_null = &nulls[c];
        result[c].error = &errors[c];
    }
    if (columns > 0 && mysql_stmt_bind_result(st, result.data()) != 0)
        fail("bind the result");
    int read = 0;
    while (read < rows) {
        const int rc = mysql_stmt_fetch(st);
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc == 1)
            fail("fetch");
        ++read;
    }
    mysql_stmt_free_result(st);
    mysql_stmt_close(st);
    const qint64 ns = clock.nsecsElapsed();
    if (read != rows)
        throw std::runtime_error("the client library read " + std::to_string(read) + " rows where the window showed "
                                 + std::to_string(rows));
    return ns;
}

// The client library's time for the statements the window's lists opened while it was
// watched: each replayed with its values, reading as many rows as the list fetched.
class ServerFloor : public EngineFloor
{
public:
    ServerFloor(TForm1 &w, MYSQL *client)
        : m_queries({Parts::query(w, "Query1"), Parts::query(w, "Query2"), Parts::query(w, "Query3")})
        , m_client(client)
    {
    }
    void begin() override
    {
        m_opened.clear();
        for (DbQuery *q : m_queries)
            m_watches.push_back(QObject::connect(q, &DbQuery::opened, [this, q] {
                if (std::find(m_opened.begin(), m_opened.end(), q) == m_opened.end())
                    m_opened.push_back(q);
            }));
    }
    void end() override
    {
        for (const QMetaObject::Connection &c : m_watches)
            QObject::disconnect(c);
        m_watches.clear();
        if (m_opened.empty())
            throw std::runtime_error("the window opened no list");
    }
    // A list read in batches ran its first batch: the same form, with LIMIT the rows it
    // holds; any other statement ran as written, behind a cursor.
    qint64 replayAsTheWindowRan(const DbQuery *q) const
    {
        const ListSql &list = q->listText();
        if (!list.readInBatches())
            return replayOnClient(m_client, q->text(), q->values(), q->fetchedRowCount());
        QString first = list.firstBatch.trimmed();
        while (first.endsWith(QLatin1Char(';')))
            first = first.chopped(1).trimmed();
        return replayOnClient(m_client, first + QStringLiteral(" LIMIT ?"), q->values() << q->fetchedRowCount(),
                              q->fetchedRowCount());
    }
    double replayMs() override
    {
        qint64 ns = 0;
        for (DbQuery *q : m_opened)
            ns += replayAsTheWindowRan(q);
        return ms(ns);
    }
    qint64 rows() const override
    {
        qint64 n = 0;
        for (DbQuery *q : m_opened)
            n += q->fetchedRowCount();
        return n;
    }

    // A statement of another connection to the library's database still running on the
    // server: the window's own, or a list reader's.
    bool statementRunning() override
    {
        const char *sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                          "AND DB = DATABASE() AND COMMAND = 'Query'";
        if (mysql_query(m_client, sql) != 0)
            throw DbError(QStringLiteral("cannot read the server's process list: ") + ServerError::lastError(m_client).message());
        MYSQL_RES *result = mysql_store_result(m_client);
        MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
        const bool running = row && row[0] && std::atoi(row[0]) > 0;
        mysql_free_result(result);
        return running;
    }

private:
    std::vector<DbQuery *> m_queries;
    MYSQL *m_client;
    std::vector<DbQuery *> m_opened;
    std::vector<QMetaObject::Connection> m_watches;
};

class ServerBench
{
public:
    ServerBench(const MariaDbBenchOptions &options, const WindowBenchOptions &window)
        : m_options(options)
        , m_window(window)
        , m_database(databaseName(window))
    {
    }

    QVector<Figure> run()
    {
        ensureLoaded(m_options, m_window, m_database);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_window.workDir + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_window.workDir + QStringLiteral("/data")));
        LibrarySetup::writeServerDataSource(serverTarget(m_options, m_database));
        const QString user = m_options.user, password = m_options.password;
        m_form = std::make_unique<TForm1>([user, password](const QString &, const QString &) {
            return std::optional<Credentials>({user, password});
        });
        if (m_window.listsOnWindowThread)
            readListsOnWindowThread(*m_form);
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            throw std::runtime_error("the window was never exposed");
        settle(m_form.get());
        m_client = connectClient(m_options, m_database);

        QVector<Figure> out;
        listOpenings(out);
        searches(out);
        adds(out);
        memory(out);
        mysql_close(m_client);
        m_client = nullptr;
        m_form.reset();
        return out;
    }

private:
    struct Opened
    {
        QString sql;
        QVariantList values;
        int rows;
    };

    // Whether an action's lists are replayed through the client library: an add's writes are
    // the server's own work, with nothing to replay.
    enum class Floor { Replayed, None };

    // One action timed in the window until its handler returned and its lists (if any) have
    // shown their new rows, then the statements of the lists it opened replayed through the
    // client library.
    Figure repeat(const QString &key, const QString &title, const std::function<void()> &before,
                  const std::function<void()> &action, const std::vector<QAbstractItemView *> &lists,
                  Floor replayed = Floor::Replayed)
    {
        Figure f;
        f.key = QStringLiteral("mariadb.") + key;
        f.title = title;
        f.size = m_window.size.name;
        f.unit = QStringLiteral("ms");
        const bool floored = replayed == Floor::Replayed;
        ServerFloor floor(*m_form, m_client);
        for (int run = -1; run < m_window.runs; ++run) {
            before();
            settle(m_form.get());
            ListsShown shown(lists);
            shown.arm();
            if (floored)
                floor.begin();
            QElapsedTimer clock;
            clock.start();
            action();
            const double handler = ms(clock.nsecsElapsed());
            if (lists.empty())
                settle(m_form.get());
            else
                shown.wait();
            const double window = ms(clock.nsecsElapsed());
            if (floored)
                floor.end();
            const double raw = floored ? floor.replayMs() : 0;
            if (run < 0)
                continue; // warms the caches up, not counted
            f.window << window;
            f.handler << handler;
            if (floored) {
                f.raw << raw;
                f.rows = number(floor.rows());
            }
        }
        QTextStream(stderr) << "  " << f.size << ' ' << f.key << ": " << median(f.window) << " ms (client library "
                            << (floored ? median(f.raw) : 0) << " ms)\n";
        return f;
    }

    void showPage(QWidget *page)
    {
        Parts::pageControl(m_form)->setCurrentWidget(page);
        settle(m_form.get());
    }

    void listOpenings(QVector<Figure> &out)
    {
        TForm1 &w = *m_form;
        struct Page
        {
            int number;
            QString title;
            TabSheet *sheet;
            std::vector<QAbstractItemView *> lists;
        };
        const Page pages[] = {
            {1, QStringLiteral("«Читачі»"), Parts::page(w, "TabSheet1"), {Parts::grid(w, "DBGrid1")}},
            {3, QStringLiteral("«Книги»"), Parts::page(w, "TabSheet3"), {Parts::grid(w, "DBGrid3")}},
            {5, QStringLiteral("«В користуванні»"), Parts::page(w, "TabSheet5"), {Parts::grid(w, "DBGrid4")}},
            {6, QStringLiteral("«Видати книгу» (два списки)"), Parts::page(w, "TabSheet6"), {Parts::grid(w, "DBGrid5"), Parts::grid(w, "DBGrid6")}},
        };
        // Opened from the add-book page, whose show action only draws an identifier.
        for (const Page &p : pages)
            out << repeat(QStringLiteral("open.page%1").arg(p.number),
                          QStringLiteral("MariaDB: відкрити сторінку %1 %2").arg(p.number).arg(p.title),
                          [&] { showPage(Parts::page(w, "TabSheet4")); }, [&] { Parts::pageControl(w)->setCurrentWidget(p.sheet); },
                          p.lists);
    }

    // Adding a reader and issuing a book, as at the desk: every add takes the generator
    // state, writes the row and the state in one transaction, and on a cluster waits for
    // the other nodes to certify it.
    void adds(QVector<Figure> &out)
    {
        TForm1 &w = *m_form;
        showPage(Parts::page(w, "TabSheet2"));
        int n = 0;
        out << repeat(
            QStringLiteral("action.Button3"), QStringLiteral("MariaDB: додати читача (Button3)"),
            [&] { fillAddReaderPage(w, ++n); }, [&] { Parts::button(w, "Button3")->click(); }, {}, Floor::None);
        showPage(Parts::page(w, "TabSheet6"));
        out << repeat(
            QStringLiteral("action.Button9"), QStringLiteral("MariaDB: видати книгу (Button9)"),
            [&] { Parts::maskEdit(w, "MaskEdit4")->setMaskedText(QStringLiteral("2025-03-14")); },
            [&] { Parts::button(w, "Button9")->click(); }, {Parts::grid(w, "DBGrid6")}, Floor::None);
    }

    void searches(QVector<Figure> &out)
    {
        ServerFloor floor(*m_form, m_client);
        const QString prefix = QStringLiteral("mariadb.");
        out += typeEveryKeystroke(*m_form, prefix, m_window.size.name, m_window.runs, floor);
        out += answerWhileSearching(*m_form, prefix, m_window.size.name, m_window.runs, floor);
    }

    // Resident memory with the book list open, and after scrolling it to its end.
    void memory(QVector<Figure> &out)
    {
        TForm1 &w = *m_form;
        Figure opened;
        opened.key = QStringLiteral("mariadb.memory.open");
        opened.title = QStringLiteral("MariaDB: пам'ять після відкриття списку книг");
        opened.size = m_window.size.name;
        opened.unit = QStringLiteral("MB");
        Figure scrolled = opened;
        scrolled.key = QStringLiteral("mariadb.memory.scrolled");
        scrolled.title = QStringLiteral("MariaDB: пам'ять після прокрутки списку книг до кінця");
        // Openings first: a list scrolled to its end leaves the views' per-row arrays behind
        // for the next time (see the embedded figures), which is not what an opening costs.
        for (int run = 0; run < m_window.runs; ++run) {
            showPage(Parts::page(w, "TabSheet4"));
            showPage(Parts::page(w, "TabSheet3"));
            opened.window << residentMb();
        }
        for (int run = 0; run < m_window.runs; ++run) {
            showPage(Parts::page(w, "TabSheet4"));
            showPage(Parts::page(w, "TabSheet3"));
            while (Parts::dataSource(w, "DataSource1")->canFetchMore(QModelIndex()))
                Parts::dataSource(w, "DataSource1")->fetchMore(QModelIndex());
            Parts::grid(w, "DBGrid3")->scrollToBottom();
            settle(m_form.get());
            scrolled.window << residentMb();
        }
        opened.rows = number(DbQuery::FetchBatch);
        scrolled.rows = number(Parts::query(w, "Query1")->fetchedRowCount());
        QTextStream(stderr) << "  " << opened.size << " mariadb memory: " << median(opened.window) << " MB open, "
                            << median(scrolled.window) << " MB scrolled\n";
        out << opened << scrolled;
    }

    MariaDbBenchOptions m_options;
    WindowBenchOptions m_window;
    QString m_database;
    std::unique_ptr<TForm1> m_form;
    MYSQL *m_client = nullptr;
};

} // namespace

QString describeMariaDb(const MariaDbBenchOptions &options)
{
    MYSQL *db = connectClient(options, QString());
    const QString line = QStringLiteral("MariaDB: сервер %1 через локальний сокет, клієнтська бібліотека %2.")
                             .arg(QString::fromUtf8(mysql_get_server_info(db)), QString::fromUtf8(mysql_get_client_info()));
    mysql_close(db);
    return line;
}

QVector<Figure> runMariaDbBench(const MariaDbBenchOptions &options, const WindowBenchOptions &window)
{
    ServerBench bench(options, window);
    return bench.run();
}
