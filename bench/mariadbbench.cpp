#include "mariadbbench.h"

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/dbquery.h"
#include "datasource/sqlrun.h"
#include "db/schema.h"
#include "librarysetup.h"
#include "windowparts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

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
constexpr int RowsPerInsert = 1000;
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
        const std::string error = mysql_error(db);
        mysql_close(db);
        throw std::runtime_error("cannot connect to MariaDB: " + error);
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

// Copies the rows of the embedded library into the server database, a thousand rows per
// statement with bound values, each table in one transaction.
void copyRows(const QString &sqliteFile, QSqlDatabase &server, const QString &database)
{
    QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-source"));
    source.setDatabaseName(sqliteFile);
    source.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!source.open())
        throw std::runtime_error("cannot open " + sqliteFile.toStdString());
    {
        for (const Schema::Table *table : copiedTables()) {
            const QString columns = Schema::columnList(*table);
            const int count = int(table->columns.size());
            // Forward only: the driver then keeps no copy of the rows already read.
            QSqlQuery read(source);
            read.setForwardOnly(true);
            if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY id;").arg(columns, table->name)))
                throw std::runtime_error("cannot read the library: " + read.lastError().text().toStdString());
            const QString one = QLatin1Char('(') + QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
            QVariantList pending;
            auto flush = [&] {
                if (pending.isEmpty())
                    return;
                SqlRun::run(server, QStringLiteral("INSERT INTO `%1`.`%2` (%3) VALUES ").arg(database, table->name, columns)
                                        + QStringList(int(pending.size()) / count, one).join(QLatin1Char(',')),
                            pending);
                pending.clear();
            };
            SqlRun::inTransaction(server, [&] {
                while (read.next()) {
                    for (int c = 0; c < count; ++c)
                        pending << read.value(c);
                    if (pending.size() == RowsPerInsert * count)
                        flush();
                }
                flush();
            });
        }
        const QVariant state = SqlRun::scalar(source, QStringLiteral("SELECT sid FROM vars;"));
        SqlRun::run(server, QStringLiteral("UPDATE `%1`.vars SET sid=?;").arg(database), {state});
    }
    source.close();
    source = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-source"));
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
        LibrarySetup::createOnServer(serverTarget(o, database), o.user, o.password.toUtf8());
        copyRows(w.library, server, database);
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
        const std::string error = mysql_stmt_error(st);
        mysql_stmt_close(st);
        throw std::runtime_error(std::string(what) + ": " + error);
    };
    if (mysql_stmt_prepare(st, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        fail("prepare");
    std::vector<QByteArray> texts;
    for (const QVariant &v : values)
        texts.push_back(v.toString().toUtf8());
    std::vector<MYSQL_BIND> params(texts.size());
    std::vector<unsigned long> lengths(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        params[i] = MYSQL_BIND();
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
        m_form->show();
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            throw std::runtime_error("the window was never exposed");
        settle();
        m_client = connectClient(m_options, m_database);

        QVector<Figure> out;
        listOpenings(out);
        searches(out);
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

    // One action timed in the window, then the statements of the lists it opened replayed
    // through the client library.
    Figure repeat(const QString &key, const QString &title, const std::function<void()> &before,
                  const std::function<void()> &action)
    {
        Figure f;
        f.key = QStringLiteral("mariadb.") + key;
        f.title = title;
        f.size = m_window.size.name;
        f.unit = QStringLiteral("ms");
        for (int run = -1; run < m_window.runs; ++run) {
            before();
            settle();
            std::vector<DbQuery *> opened;
            std::vector<QMetaObject::Connection> watches;
            for (DbQuery *q : {Parts::query(m_form, "Query1"), Parts::query(m_form, "Query2"), Parts::query(m_form, "Query3")})
                watches.push_back(QObject::connect(q, &DbQuery::opened, [q, &opened] {
                    if (std::find(opened.begin(), opened.end(), q) == opened.end())
                        opened.push_back(q);
                }));
            QElapsedTimer clock;
            clock.start();
            action();
            const double handler = ms(clock.nsecsElapsed());
            settle();
            const double window = ms(clock.nsecsElapsed());
            for (const QMetaObject::Connection &c : watches)
                QObject::disconnect(c);
            if (opened.empty())
                throw std::runtime_error(key.toStdString() + " opened no list");
            qint64 raw = 0;
            int rows = 0;
            for (DbQuery *q : opened) {
                raw += replayOnClient(m_client, q->text(), q->values(), q->fetchedRowCount());
                rows += q->fetchedRowCount();
            }
            if (run < 0)
                continue; // warms the caches up, not counted
            f.window << window;
            f.handler << handler;
            f.raw << ms(raw);
            f.rows = number(rows);
        }
        QTextStream(stderr) << "  " << f.size << ' ' << f.key << ": " << median(f.handler) << " ms (client library "
                            << median(f.raw) << " ms)\n";
        return f;
    }

    void showPage(QWidget *page)
    {
        Parts::pageControl(m_form)->setCurrentWidget(page);
        settle();
    }

    void listOpenings(QVector<Figure> &out)
    {
        TForm1 &w = *m_form;
        struct Page
        {
            int number;
            QString title;
            TabSheet *sheet;
        };
        const Page pages[] = {
            {1, QStringLiteral("«Читачі»"), Parts::page(w, "TabSheet1")},
            {3, QStringLiteral("«Книги»"), Parts::page(w, "TabSheet3")},
            {5, QStringLiteral("«В користуванні»"), Parts::page(w, "TabSheet5")},
            {6, QStringLiteral("«Видати книгу» (два списки)"), Parts::page(w, "TabSheet6")},
        };
        // Opened from the add-book page, whose show action only draws an identifier.
        for (const Page &p : pages)
            out << repeat(QStringLiteral("open.page%1").arg(p.number),
                          QStringLiteral("MariaDB: відкрити сторінку %1 %2").arg(p.number).arg(p.title),
                          [&] { showPage(Parts::page(w, "TabSheet4")); }, [&] { Parts::pageControl(w)->setCurrentWidget(p.sheet); });
    }

    void searches(QVector<Figure> &out)
    {
        TForm1 &w = *m_form;
        struct Box
        {
            QString name;
            QLineEdit *edit;
            TabSheet *sheet;
            SearchTexts texts;
        };
        const Box boxes[] = {
            {QStringLiteral("Edit1"), Parts::edit(w, "Edit1"), Parts::page(w, "TabSheet1"), readerTexts()},
            {QStringLiteral("Edit5"), Parts::edit(w, "Edit5"), Parts::page(w, "TabSheet3"), bookTexts()},
            {QStringLiteral("Edit10"), Parts::edit(w, "Edit10"), Parts::page(w, "TabSheet5"), loanTexts()},
            {QStringLiteral("Edit11"), Parts::edit(w, "Edit11"), Parts::page(w, "TabSheet6"), readerTexts()},
            {QStringLiteral("Edit12"), Parts::edit(w, "Edit12"), Parts::page(w, "TabSheet6"), bookTexts()},
        };
        for (const Box &b : boxes) {
            showPage(b.sheet);
            for (const auto &[kind, typed] : searchKinds(b.texts)) {
                const QString text = typed; // a name the lambdas below can capture
                const QString prefix = text.left(text.size() - 1);
                out << repeat(QStringLiteral("search.%1.%2").arg(b.name, kind),
                              QStringLiteral("MariaDB: клавіша в %1, «%2»").arg(b.name, text),
                              [&] { b.edit->setText(prefix); },
                              [&] { typeLastCharacter(b.edit, text); });
                if (b.edit->text() != text)
                    throw std::runtime_error("the keystroke did not reach " + b.name.toStdString());
            }
            b.edit->setText(QString());
            settle();
        }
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
            settle();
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
