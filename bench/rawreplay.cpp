/*
 * Records the SQL statements that run on SQLite connections, with their bound values and row
 * counts, and runs them again directly on an engine handle to time them in nanoseconds.
 * ConnectionWatch hooks the opening of connections and attaches its StatementTrace to those on the
 * watched file; the engine then reports each event to record, which works under a mutex because
 * connections may live on other threads. The replay functions recover the values by comparing a
 * statement's text with its expanded text, then prepare, bind, step and finalize. The watch must
 * exist before the connection opens, and start must run before anything is recorded.
 */
#include "rawreplay.h"

#include <QFile>
#include <QFileInfo>

#include "engine/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

// A steady clock cannot jump when the system time is changed, so only differences between two
// readings mean anything.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using Sqlite::StorageClass;
using Sqlite::Value;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one literal as sqlite3_expanded_sql writes a bound value, at expanded[at].
Value readLiteral(const std::string &expanded, size_t &at)
{
    // The NULL branch returns this untouched, so a default Value has to stand for SQL NULL.
    Value v;
    if (expanded.compare(at, 4, "NULL") == 0) {
        at += 4;
        return v;
    }
    if (expanded[at] == '\'') {
        v.kind = StorageClass::Text;
        ++at;
        for (;;) {
            if (at >= expanded.size())
                throw std::runtime_error("unterminated text in " + expanded);
            // A doubled quote is one quote of the text and a single one ends it: 'it''s' gives
            // it's, with at left just past the closing quote.
            if (expanded[at] == '\'') {
                if (at + 1 < expanded.size() && expanded[at + 1] == '\'') {
                    v.bytes += '\'';
                    at += 2;
                    continue;
                }
                ++at;
                return v;
            }
            v.bytes += expanded[at++];
        }
    }
    // Two hex digits make one byte, so x'4A4B' gives the two bytes 0x4A and 0x4B.
    if ((expanded[at] == 'x' || expanded[at] == 'X') && at + 1 < expanded.size() && expanded[at + 1] == '\'') {
        v.kind = StorageClass::Blob;
        at += 2;
        while (at + 1 < expanded.size() && expanded[at] != '\'') {
            v.bytes += static_cast<char>(hexDigit(expanded[at]) * 16 + hexDigit(expanded[at + 1]));
            at += 2;
        }
        ++at;
        return v;
    }
    // The number runs up to the first character that cannot belong to one, such as a space or a
    // closing bracket. A point or an exponent makes it real: 3.0 stays a real and 3 an integer, so
    // the value is bound with the storage class it had.
    const size_t start = at;
    bool real = false;
    while (at < expanded.size()) {
        const char c = expanded[at];
        if (c == '.' || c == 'e' || c == 'E')
            real = true;
        else if (!((c >= '0' && c <= '9') || c == '-' || c == '+'))
            break;
        ++at;
    }
    if (at == start)
        throw std::runtime_error("no value at offset " + std::to_string(start) + " of " + expanded);
    const std::string number = expanded.substr(start, at - start);
    return real ? Value::ofReal(std::stod(number)) : Value::ofInteger(std::stoll(number));
}

// Digits count too, so that "?12" and ":0" are passed over whole.
bool isNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The statement's parameters ("?") are the places where the expanded text differs from
// the statement's own text; everything else must be the same character for character.
std::vector<Value> boundValues(const std::string &sql, const std::string &expanded)
{
    // i walks the statement and j its expanded text. With "a = ? AND b = ?" and "a = 5 AND b =
    // 'x'", both reach 4, where i steps over "?" and readLiteral moves j past 5; they then go on
    // in step. The values come out in the order of their places in the text, as bindAll numbers
    // them.
    std::vector<Value> values;
    size_t i = 0, j = 0;
    // Walks both texts through the closing quote, so a "?" inside quotes is not taken for a
    // parameter. The test comes after the first step because sql[i - 1] is the opening quote on
    // entry. A doubled quote ends one section and at once opens the next, which matches just as
    // well.
    auto copyQuoted = [&](char quote) {
        do {
            if (j >= expanded.size() || sql[i] != expanded[j])
                throw std::runtime_error("statement differs from its expanded text: " + sql);
            ++i;
            ++j;
        } while (i < sql.size() && sql[i - 1] != quote) ;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '?' || ((c == ':' || c == '@' || c == '$') && i + 1 < sql.size() && isNameChar(sql[i + 1]))) {
            // A parameter: "?", "?NNN", ":name", "@name", "$name" (Qt writes ":0", ":1", ...).
            ++i;
            while (i < sql.size() && isNameChar(sql[i]))
                ++i;
            values.push_back(readLiteral(expanded, j));
        } else if ((c == '\'' || c == '"' || c == '`') && i + 1 < sql.size()) {
            if (j >= expanded.size() || expanded[j] != c)
                throw std::runtime_error("statement differs from its expanded text: " + sql);
            ++i;
            ++j;
            copyQuoted(c);
        } else {
            if (j >= expanded.size() || expanded[j] != c)
                throw std::runtime_error("statement differs from its expanded text: " + sql);
            ++i;
            ++j;
        }
    }
    // Both texts must end together; anything left over means they went out of step somewhere.
    if (j != expanded.size())
        throw std::runtime_error("expanded text longer than the statement: " + expanded);
    return values;
}

// The engine's failure on db, read after the statement is gone (the handle keeps its text).
[[noreturn]] void fail(sqlite3 *db, int rc, const std::string &what)
{
    throw Sqlite::error(rc, QString::fromUtf8(sqlite3_errmsg(db)), QString::fromStdString(what));
}

// Prepared with nothing more than the engine's own work on the way: the statement's text
// goes into the message only when it failed.
Sqlite::Statement prepared(sqlite3 *db, const std::string &sql)
{
    try {
        return Sqlite::Statement(db, QByteArrayView(sql.data(), qsizetype(sql.size())));
    } catch (const DbError &error) {
        // The error keeps its kind and only its message gains the statement's text.
        throw DbError(QString::fromStdString("prepare " + sql + ": ") + error.message(), error.kind());
    }
}

// Reads every column of the current row, as a caller showing it would.
inline void readRow(sqlite3_stmt *stmt, int columns, volatile size_t &sink)
{
    for (int c = 0; c < columns; ++c) {
        // Asking for the type first lets each value be read in its own storage class, without a
        // conversion that would add to the time. The volatile sink keeps the compiler from
        // dropping the reads.
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            sink += static_cast<size_t>(sqlite3_column_int64(stmt, c));
            break;
        case SQLITE_FLOAT:
            sink += static_cast<size_t>(sqlite3_column_double(stmt, c));
            break;
        case SQLITE_NULL:
            break;
        default: {
            // Text and blobs both come here. The text is fetched before its length, so the length
            // is that of the form just fetched, and a null pointer adds no first byte.
            const unsigned char *text = sqlite3_column_text(stmt, c);
            sink += static_cast<size_t>(sqlite3_column_bytes(stmt, c)) + (text ? text[0] : 0);
        }
        }
    }
}

} // namespace

namespace {

// Statements that FTS5 prepares on the connection for itself while a query on its table
// steps: its change counter check and reads of its shadow tables and its content table.
bool isFullTextInternal(const char *sql)
{
    if (!sql)
        return false;
    const std::string text(sql);
    // rfind with position 0 tests only the start of the text. These are matches on text alone, so
    // whatever fits one of the patterns is left out of the recording.
    if (text.rfind("PRAGMA '", 0) == 0 && text.find("'.data_version") != std::string::npos)
        return true;
    if (text.rfind("SELECT T.", 0) == 0)
        return true;
    for (const char *shadow : {"_data'", "_idx'", "_config'", "_docsize'", "_content'"})
        if (text.find(shadow) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Detached outside the lock: a reader's thread inside a step holds its connection while it
// records. The trace ends while the window is idle, so no connection closes meanwhile.
StatementTrace::~StatementTrace()
{
    std::vector<sqlite3 *> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
        m_recording = false;
    }
    // An empty mask with no callback turns tracing off; otherwise the engine would go on calling
    // into a destroyed object.
    for (sqlite3 *db : connections)
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
}

// The close event is asked for so that record can drop the handle from m_connections; without it
// the destructor would touch a closed connection. A connection has one trace callback, so this
// replaces any set before.
void StatementTrace::attach(sqlite3 *db)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.push_back(db);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE,
                     &StatementTrace::callback, this);
}

// Both lists are cleared together because m_live holds indexes into m_statements. A statement
// already under way is no longer found, so its later rows are not counted.
void StatementTrace::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statements.clear();
    m_live.clear();
    m_recording = true;
}

// What was recorded stays readable. A statement still running at this point stays unfinished,
// since its later events are ignored.
void StatementTrace::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = false;
}

// Gives a copy made under the lock, so the caller can go through it while other threads record.
std::vector<TracedStatement> StatementTrace::statements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statements;
}

qint64 StatementTrace::rows() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    qint64 n = 0;
    for (const TracedStatement &s : m_statements)
        n += s.rows;
    return n;
}

// A statement counts as running until its profile event arrives.
bool StatementTrace::statementRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_statements.begin(), m_statements.end(), [](const TracedStatement &s) { return !s.finished; });
}

// The engine takes a plain function, so the object comes back through the context pointer that
// attach passed.
int StatementTrace::callback(unsigned type, void *context, void *p, void *x)
{
    static_cast<StatementTrace *>(context)->record(type, p, x);
    return 0;
}

// p is the connection for a close event and the statement for the others. Closing is dealt with
// before the m_recording test, so the list of connections stays right while recording is off.
void StatementTrace::record(unsigned type, void *p, void *x)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (type == SQLITE_TRACE_CLOSE) {
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), static_cast<sqlite3 *>(p)),
                            m_connections.end());
        return;
    }
    if (!m_recording)
        return;
    auto *stmt = static_cast<sqlite3_stmt *>(p);
    // Searches from the newest entry because the same pointer turns up again when a statement is
    // rerun. With entries (p, 0) and (p, 3), a row goes to run 3. Indexes are kept instead of
    // pointers since a growing m_statements moves its elements.
    auto find = [&]() -> TracedStatement * {
        for (auto it = m_live.rbegin(); it != m_live.rend(); ++it)
            if (it->first == p)
                return &m_statements[it->second];
        return nullptr;
    };
    if (type == SQLITE_TRACE_STMT) {
        const char *text = static_cast<const char *>(x);
        if (text && text[0] == '-' && text[1] == '-')
            return; // a trigger's own program: runs again as part of its statement
        if (isFullTextInternal(sqlite3_sql(stmt)))
            return; // the full-text index reading itself: runs again as part of its statement
        TracedStatement s;
        s.sql = sqlite3_sql(stmt);
        // The caller owns this string and must free it with sqlite3_free. It can be null, for
        // instance when memory runs out, and the plain SQL then stands in; if that has parameters,
        // boundValues throws on it later.
        char *expanded = sqlite3_expanded_sql(stmt);
        s.expanded = expanded ? expanded : s.sql;
        sqlite3_free(expanded);
        m_statements.push_back(std::move(s));
        m_live.emplace_back(p, m_statements.size() - 1);
    } else if (type == SQLITE_TRACE_ROW) {
        if (TracedStatement *s = find())
            ++s->rows;
    } else if (type == SQLITE_TRACE_PROFILE) {
        // The engine sends this event when a run ends, whether by reaching its last row or by a
        // reset.
        if (TracedStatement *s = find())
            s->finished = true;
    }
}

namespace {

// The values stay the caller's until the statement is finalized.
void bindAll(Sqlite::Statement &statement, const std::vector<Value> &values)
{
    // SQLite numbers parameters from 1.
    int i = 1;
    for (const Value &v : values)
        statement.bind(i++, v, Sqlite::Statement::Lifetime::Static);
}

} // namespace

// Returns the summed time of preparing, binding, stepping, reading and finalizing. The statements
// run in their recorded order, and a recorded write is carried out again on db.
qint64 replay(sqlite3 *db, const std::vector<TracedStatement> &statements)
{
    // Parse outside the timed part: the window did not parse anything either.
    std::vector<std::vector<Value>> values;
    values.reserve(statements.size());
    for (const TracedStatement &s : statements)
        values.push_back(boundValues(s.sql, s.expanded));

    volatile size_t sink = 0;
    qint64 elapsed = 0;
    for (size_t k = 0; k < statements.size(); ++k) {
        const TracedStatement &s = statements[k];
        const qint64 t0 = nowNs();
        Sqlite::Statement statement = prepared(db, s.sql);
        bindAll(statement, values[k]);
        const qint64 t1 = nowNs();
        sqlite3_stmt *stmt = statement.raw();
        // Expanding the bound statement again proves that the values parsed from the text went
        // back in unchanged, so both sides ran the same thing.
        char *check = sqlite3_expanded_sql(stmt); // not timed
        const bool same = check && s.expanded == check;
        sqlite3_free(check);
        if (!same)
            throw std::runtime_error("the engine did not get the same statement: " + s.expanded);
        const qint64 t2 = nowNs();
        const int columns = sqlite3_column_count(stmt);
        qint64 rows = 0;
        // Starting as SQLITE_ROW lets a statement recorded with no rows and no end pass the check
        // below without a single step.
        int rc = SQLITE_ROW;
        // The row count is tested first, so no step is made beyond what the window read. With 3
        // recorded rows there are 3 steps here, and a finished statement gets a fourth below that
        // should return SQLITE_DONE.
        while (rows < s.rows && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            readRow(stmt, columns, sink);
            ++rows;
        }
        if (rows == s.rows && s.finished)
            rc = sqlite3_step(stmt); // the window went on to the end, or reset it there
        // Finalized before the clock is read, so the release counts as part of the statement's
        // cost.
        statement.finalize();
        elapsed += (t1 - t0) + (nowNs() - t2);
        if (rows != s.rows)
            throw std::runtime_error("the engine gave " + std::to_string(rows) + " rows, the window " + std::to_string(s.rows)
                                     + ": " + s.expanded);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(db, rc, s.expanded);
    }
    return elapsed;
}

// Reads every row of a prepared statement as the window would, finalizes it, and gives
// the time since t0 in ns. Returns the rows read.
static qint64 stepToEnd(sqlite3 *db, Sqlite::Statement &statement, qint64 t0, qint64 *ns, const std::string &what)
{
    volatile size_t sink = 0;
    sqlite3_stmt *stmt = statement.raw();
    const int columns = sqlite3_column_count(stmt);
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        readRow(stmt, columns, sink);
        ++rows;
    }
    statement.finalize();
    *ns = nowNs() - t0;
    if (rc != SQLITE_DONE)
        fail(db, rc, what);
    return rows;
}

// Binds the texts to parameters 1, 2 and so on without copying them; they stay in place until
// stepToEnd has finalized the statement. The time in ns covers everything from preparing to
// finalizing.
qint64 runToEnd(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, qint64 *ns)
{
    const qint64 t0 = nowNs();
    Sqlite::Statement statement = prepared(db, sql);
    int i = 1;
    for (const std::string &t : texts)
        statement.bindText(i++, QByteArrayView(t.data(), qsizetype(t.size())), Sqlite::Statement::Lifetime::Static);
    return stepToEnd(db, statement, t0, ns, sql);
}

// Unlike replay, this ignores the recorded row count and reads to the last row, even where the
// window stopped early. The values are parsed before the clock starts.
qint64 replayToEnd(sqlite3 *db, const TracedStatement &statement, qint64 *ns)
{
    const std::vector<Value> values = boundValues(statement.sql, statement.expanded);
    const qint64 t0 = nowNs();
    Sqlite::Statement replayed = prepared(db, statement.sql);
    bindAll(replayed, values);
    return stepToEnd(db, replayed, t0, ns, statement.expanded);
}

namespace {

// The engine's open hook gets no context pointer, so opened finds the watch through this global.
ConnectionWatch *g_watch = nullptr;

// Resolves links and relative parts so that two spellings of one file compare equal; a file that
// does not exist gives an empty path.
std::string canonicalPath(const QString &file)
{
    return QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
}

} // namespace

ConnectionWatch::ConnectionWatch(const QString &file, Trace trace)
    : m_file(canonicalPath(file))
    , m_traceWanted(trace)
{
    // Both checks come before g_watch is set, because a constructor that throws runs no destructor
    // to clear it.
    if (g_watch)
        throw std::logic_error("one connection watch at a time");
    if (m_file.empty())
        throw std::runtime_error("no file " + file.toStdString() + " to watch");
    g_watch = this;
    if (m_traceWanted == Trace::FromFirstStatement)
        m_trace.start();
    // Registered last, since a connection may open on another thread at once and opened needs the
    // global and the started trace. Connections opened earlier are not seen.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ConnectionWatch::opened));
}

ConnectionWatch::~ConnectionWatch()
{
    // The hook goes first, so that later openings no longer call opened for this watch.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ConnectionWatch::opened));
    g_watch = nullptr;
}

// Called by the engine on the thread that opens the connection.
int ConnectionWatch::opened(sqlite3 *db, char **, const struct sqlite3_api_routines *)
{
    const char *file = sqlite3_db_filename(db, "main");
    if (!g_watch || !file || canonicalPath(QFile::decodeName(file)) != g_watch->m_file)
        return SQLITE_OK; // another file, or an in-memory database
    {
        // Connections can open on several threads; only the first on the file is kept.
        std::lock_guard<std::mutex> lock(g_watch->m_mutex);
        if (!g_watch->m_first)
            g_watch->m_first = db;
    }
    // Attached while the connection is still being opened, so even the opener's first statement is
    // recorded.
    if (g_watch->m_traceWanted == Trace::FromFirstStatement)
        g_watch->m_trace.attach(db);
    // An error code from here would make the opening itself fail.
    return SQLITE_OK;
}

// The handle still belongs to whoever opened it and is usable only while that connection is open.
sqlite3 *ConnectionWatch::connection() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_first)
        throw std::runtime_error("no connection was opened on " + m_file);
    return m_first;
}

// The reference is good for as long as the watch lives.
StatementTrace &ConnectionWatch::trace()
{
    if (m_traceWanted != Trace::FromFirstStatement)
        throw std::logic_error("the watch was not traced");
    return m_trace;
}
