// A desk of the program in a process of its own, for the tests that need one to die in the
// middle of its work, to hold the database file, to write beside a backup, or to run into a
// file-size limit. It finds the database as the program does (the XDG folders it inherits).
//
//   killdesk desk SEED PAUSE  opens the window and works it through the real widgets: adds,
//                             deletes, issues and returns, printing "begin ACTION ..." before
//                             the button is pressed and "end ACTION ..." once the action is
//                             over; an issue names the identifier offered last on an add
//                             page, whose state it stores. PAUSE > 0: the PAUSE-th row changed by the window prints
//                             "pause TABLE" and waits there, so the test can kill it between
//                             two statements of one action.
//   killdesk hold PATH        takes the write lock (BEGIN EXCLUSIVE), adds a reader "holder",
//                             prints "held", and commits when a line arrives on stdin.
//   killdesk idle PATH        keeps a connection open, prints "open", ends when a line arrives.
//   killdesk write PATH       commits a reader and the matching state, again and again, until
//                             a line arrives on stdin; prints "writing" after the first.
//   killdesk opened PATH FIRST  opens the file with the engine's own interface (which reads
//                             nothing yet) and, when FIRST is "read", lists the readers once:
//                             a rollback-journal desk then holds no lock. Prints "open"; on a
//                             line from stdin lists the readers ("readers A,B"), adds the
//                             reader "Стіл" ("added", or "failed TEXT") and lists them again.
//   killdesk other PATH       another desk's connection, with the desk's own busy timeout;
//                             prints "open", then answers each line on stdin: "commit" adds a
//                             reader "other N" in a transaction of its own ("committed N"),
//                             "fold" folds the WAL back into the file in full ("folded"; a
//                             rollback-journal file has nothing to fold), "quit" ends. A
//                             refusal prints "refused TEXT" and the process goes on.
//   killdesk full LIMIT       under a file-size limit of LIMIT bytes, runs the main block;
//                             once the window shows, adds readers with long names until an
//                             error box comes ("added ID", then "error TEXT"), shows the
//                             reader list ("listed N") and closes. Every box: "box TITLE|TEXT".
//
// Every loop and wait is bounded; the process ends by itself at the latest after MaxSeconds.

#include "app/program.h"
#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "engine/sqlite.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int MaxSeconds = 25;
constexpr int MaxActions = 600;
constexpr int PauseMs = 3000;

void say(const QString &line)
{
    const QByteArray bytes = (QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8();
    fwrite(bytes.constData(), 1, bytes.size(), stdout);
    fflush(stdout);
}

// One line from stdin, at most MaxSeconds; empty at the end of the input or the time.
QByteArray readLine()
{
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    char c = 0;
    while (clock.elapsed() < MaxSeconds * 1000) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        timeval tick{0, 100000};
        if (select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &tick) <= 0)
            continue;
        if (read(STDIN_FILENO, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

// Waits for one line on stdin, at most MaxSeconds.
void waitForLine()
{
    readLine();
}

QSqlDatabase openPlain(const QString &path, int busyTimeoutMs = 5000)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killdesk"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        say(QStringLiteral("failed ") + db.lastError().text());
        ::exit(2);
    }
    return db;
}

void mustRun(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        say(QStringLiteral("failed ") + query.lastError().text() + QStringLiteral(" in ") + sql);
        ::exit(2);
    }
}

int hold(const QString &path)
{
    QSqlDatabase db = openPlain(path);
    QSqlQuery query(db);
    mustRun(query, QStringLiteral("BEGIN EXCLUSIVE;"));
    mustRun(query, QStringLiteral("INSERT INTO user (klient, name, sename) VALUES ('30001', 'holder', 'holder');"));
    say(QStringLiteral("held"));
    waitForLine();
    mustRun(query, QStringLiteral("COMMIT;"));
    say(QStringLiteral("released"));
    return 0;
}

int idle(const QString &path)
{
    QSqlDatabase db = openPlain(path);
    QSqlQuery query(db);
    mustRun(query, QStringLiteral("SELECT COUNT(*) FROM user;"));
    query.finish();
    say(QStringLiteral("open"));
    waitForLine();
    return 0;
}

// Each transaction adds reader N and sets the state to N: a consistent copy has both or neither.
int write(const QString &path)
{
    QSqlDatabase db = openPlain(path);
    QSqlQuery query(db);
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= 100000 && clock.elapsed() < MaxSeconds * 1000; ++n) {
        mustRun(query, QStringLiteral("BEGIN IMMEDIATE;"));
        mustRun(query, QStringLiteral("INSERT INTO user (klient, name, sename) VALUES (?, 'writer', ?);"),
                {QString::number(n), QString(200, QChar(0x0416))});
        mustRun(query, QStringLiteral("UPDATE vars SET sid=?;"), {n});
        mustRun(query, QStringLiteral("COMMIT;"));
        if (n == 1)
            say(QStringLiteral("writing"));
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        timeval now{0, 0};
        if (select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &now) > 0)
            break;
    }
    return 0;
}

// Runs one statement; on failure says why and returns false.
bool tryRun(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (query.exec())
        return true;
    say(QStringLiteral("refused ") + query.lastError().text());
    return false;
}

// A checkpoint in full: every page of the WAL back in the file and the WAL emptied. It cannot
// finish while another connection still reads an older state of the file.
bool foldWal(QSqlQuery &query)
{
    if (!tryRun(query, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")))
        return false;
    if (query.next() && query.value(0).toInt() != 0) {
        say(QStringLiteral("refused a reader still holds the WAL (%1 of %2 pages folded)")
                .arg(query.value(2).toString(), query.value(1).toString()));
        return false;
    }
    return true;
}

// Adds reader "other N" in a transaction of its own.
bool commitReader(QSqlQuery &query, int n)
{
    const bool committed = tryRun(query, QStringLiteral("BEGIN IMMEDIATE;"))
        && tryRun(query, QStringLiteral("INSERT INTO user (klient, name, sename) VALUES (?, ?, 'other');"),
                  {QStringLiteral("other-%1").arg(n), QStringLiteral("other %1").arg(n)})
        && tryRun(query, QStringLiteral("COMMIT;"));
    if (!committed)
        query.exec(QStringLiteral("ROLLBACK;"));
    return committed;
}

// The busy timeout is the desk's own (DbConnection's), so a refusal here is one a desk would meet.
int other(const QString &path)
{
    QSqlDatabase db = openPlain(path, 2000);
    QSqlQuery query(db);
    say(QStringLiteral("open"));
    int committed = 0;
    for (;;) {
        const QByteArray command = readLine();
        if (command == "commit") {
            if (commitReader(query, committed + 1))
                say(QStringLiteral("committed %1").arg(++committed));
        } else if (command == "fold") {
            if (foldWal(query))
                say(QStringLiteral("folded"));
        } else {
            return 0;
        }
    }
}

// The readers' surnames in order, on one line.
QString surnamesOn(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sename FROM user ORDER BY sename;", -1, &statement, nullptr) != SQLITE_OK)
        return QStringLiteral("failed ") + QString::fromUtf8(sqlite3_errmsg(db));
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? QStringLiteral("readers ") + names.join(QLatin1Char(','))
                             : QStringLiteral("failed ") + QString::fromUtf8(sqlite3_errmsg(db));
}

int opened(const QString &path, bool readFirst)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        say(QStringLiteral("failed ") + QString::fromUtf8(sqlite3_errmsg(db)));
        return 2;
    }
    sqlite3_busy_timeout(db, 5000);
    if (readFirst)
        surnamesOn(db);
    say(QStringLiteral("open"));
    waitForLine();
    say(surnamesOn(db));
    const int rc = sqlite3_exec(db, "INSERT INTO user (klient, name, sename) VALUES ('30002', 'desk', 'Стіл');", nullptr,
                                nullptr, nullptr);
    say(rc == SQLITE_OK ? QStringLiteral("added") : QStringLiteral("failed ") + QString::fromUtf8(sqlite3_errmsg(db)));
    say(surnamesOn(db));
    sqlite3_close(db);
    return 0;
}

// ---- the desk -------------------------------------------------------------------------

int g_rowChanges = 0;
int g_pauseAt = 0;

void deskPause(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (++g_rowChanges == g_pauseAt) {
        say(QStringLiteral("pause ") + QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0]))));
        QThread::msleep(PauseMs);
    }
    sqlite3_result_null(context);
}

// Temporary triggers live on the window's connection only; the file's schema stays as it is.
void installPauses(TForm1 &form)
{
    QSqlDatabase &db = Parts::database(form)->handle();
    sqlite3 *raw = Sqlite::handleOf(db);
    if (sqlite3_create_function_v2(raw, "desk_pause", 1, SQLITE_UTF8, nullptr, deskPause, nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        say(QStringLiteral("failed desk_pause"));
        ::exit(2);
    }
    QSqlQuery query(db);
    const char *const changes[][2] = {{"INSERT", "user"}, {"INSERT", "books"}, {"INSERT", "inuse"},
                                      {"DELETE", "user"}, {"DELETE", "books"}, {"DELETE", "inuse"},
                                      {"UPDATE", "vars"}};
    for (const auto &change : changes) {
        mustRun(query, QStringLiteral("CREATE TEMP TRIGGER pause_%1_%2 AFTER %1 ON main.%2 BEGIN SELECT desk_pause('%1 %2'); END;")
                           .arg(QLatin1String(change[0]), QLatin1String(change[1])));
    }
}

class Desk
{
public:
    Desk(TForm1 &form, ModalBoxes &boxes, quint32 seed)
        : m_form(form)
        , m_random(seed)
        , m_boxes(boxes)
        , m_reported(boxes.count())
        , m_lastOffered(Parts::edit(form, "Edit4")->text())
    {
        // An issue stores the generator as the last draw left it: the identifier offered
        // last on either add page tells the test which state that is.
        for (QLineEdit *offered : {Parts::edit(form, "Edit4"), Parts::edit(form, "Edit9")}) {
            QObject::connect(offered, &QLineEdit::textChanged, [this](const QString &id) {
                if (!id.isEmpty())
                    m_lastOffered = id;
            });
        }
    }

    void work()
    {
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < MaxActions && clock.elapsed() < MaxSeconds * 1000; ++n) {
            const int roll = m_random.bounded(13);
            if (roll < 3)
                addReader();
            else if (roll < 6)
                addBook();
            else if (roll < 9)
                issue();
            else if (roll < 11)
                giveBack();
            else if (roll < 12)
                deleteReader();
            else
                deleteBook();
            reportBoxes();
        }
        say(QStringLiteral("done"));
    }

private:
    void select(QWidget *page) { Parts::pageControl(m_form)->setCurrentWidget(page); }

    QString someName()
    {
        static const char *const names[] = {"Іван", "Олена", "Д'Артаньян", "Марія", "Ґанна", "Їжак", "Євген", "Tom"};
        return QString::fromUtf8(names[m_random.bounded(8)]) + QString::number(m_random.bounded(1000));
    }

    QString digits(int count)
    {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QChar('0' + m_random.bounded(10));
        return out;
    }

    void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        retype(field, text);
    }

    void typeMasked(MaskedField *field, const QString &digitsOnly)
    {
        field->setFocus();
        typeText(field, digitsOnly);
    }

    void press(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    void addReader()
    {
        select(Parts::page(m_form, "TabSheet2"));
        typeInto(Parts::edit(m_form, "Edit2"), someName());
        typeInto(Parts::edit(m_form, "Edit3"), someName());
        typeMasked(Parts::maskEdit(m_form, "MaskEdit1"), digits(10));
        typeMasked(Parts::maskEdit(m_form, "MaskEdit2"), QStringLiteral("2024") + digits(4));
        const QString id = Parts::edit(m_form, "Edit4")->text();
        say(QStringLiteral("begin add-reader ") + id);
        press(Parts::button(m_form, "Button3"));
        say(QStringLiteral("end add-reader ") + id);
    }

    void addBook()
    {
        select(Parts::page(m_form, "TabSheet4"));
        typeInto(Parts::edit(m_form, "Edit6"), someName());
        typeInto(Parts::edit(m_form, "Edit7"), someName());
        typeInto(Parts::edit(m_form, "Edit8"), someName());
        typeMasked(Parts::maskEdit(m_form, "MaskEdit3"), digits(4));
        const QString id = Parts::edit(m_form, "Edit9")->text();
        say(QStringLiteral("begin add-book ") + id);
        press(Parts::button(m_form, "Button6"));
        say(QStringLiteral("end add-book ") + id);
    }

    // Clicks a random row of the list; false when it is empty.
    bool pickRow(ListView *view, DbQuery *query)
    {
        if (!query->isOpen() || query->isEmpty())
            return false;
        clickRow(view, m_random.bounded(query->fetchedRowCount()));
        return true;
    }

    void issue()
    {
        select(Parts::page(m_form, "TabSheet6"));
        if (!pickRow(Parts::grid(m_form, "DBGrid5"), Parts::query(m_form, "Query1")) || !pickRow(Parts::grid(m_form, "DBGrid6"), Parts::query(m_form, "Query3")))
            return;
        typeMasked(Parts::maskEdit(m_form, "MaskEdit4"), QStringLiteral("2024") + digits(4));
        const QString reader = Parts::query(m_form, "Query1")->fieldText(QStringLiteral("Ідентифікатор"));
        const QString book = Parts::query(m_form, "Query3")->fieldText(QStringLiteral("Ідентифікатор"));
        const QString offered = m_lastOffered;
        say(QStringLiteral("begin issue %1 %2 %3").arg(book, reader, offered));
        press(Parts::button(m_form, "Button9"));
        say(QStringLiteral("end issue %1 %2 %3").arg(book, reader, offered));
    }

    void giveBack()
    {
        select(Parts::page(m_form, "TabSheet5"));
        if (!pickRow(Parts::grid(m_form, "DBGrid4"), Parts::query(m_form, "Query1")))
            return;
        const QString book = Parts::query(m_form, "Query1")->fieldText(QStringLiteral("Ідентифікатор книги"));
        const QString reader = Parts::query(m_form, "Query1")->fieldText(QStringLiteral("Ідентифікатор читача"));
        m_boxes.answer({QMessageBox::Yes});
        say(QStringLiteral("begin return %1 %2").arg(book, reader));
        press(Parts::button(m_form, "Button8"));
        say(QStringLiteral("end return %1 %2").arg(book, reader));
    }

    void deleteReader()
    {
        select(Parts::page(m_form, "TabSheet1"));
        if (!pickRow(Parts::grid(m_form, "DBGrid1"), Parts::query(m_form, "Query1")))
            return;
        const QString id = Parts::query(m_form, "Query1")->fieldText(QStringLiteral("Ідентифікатор"));
        m_boxes.answer({QMessageBox::Yes});
        say(QStringLiteral("begin delete-reader ") + id);
        press(Parts::button(m_form, "Button2"));
        say(QStringLiteral("end delete-reader ") + id);
    }

    void deleteBook()
    {
        select(Parts::page(m_form, "TabSheet3"));
        if (!pickRow(Parts::grid(m_form, "DBGrid3"), Parts::query(m_form, "Query1")))
            return;
        const QString id = Parts::query(m_form, "Query1")->fieldText(QStringLiteral("Ідентифікатор"));
        m_boxes.answer({QMessageBox::Yes});
        say(QStringLiteral("begin delete-book ") + id);
        press(Parts::button(m_form, "Button5"));
        say(QStringLiteral("end delete-book ") + id);
    }

    // Only the confirmations are expected; any other box means an action failed.
    void reportBoxes()
    {
        for (int i = m_reported; i < m_boxes.count(); ++i) {
            if (m_boxes.seen().at(i).objectName != QLatin1String("ConfirmationBox"))
                say(QStringLiteral("error ") + m_boxes.seen().at(i).text);
        }
        m_reported = m_boxes.count();
    }

    TForm1 &m_form;
    QRandomGenerator m_random;
    ModalBoxes &m_boxes; // the one answerer: a second one would answer the boxes too
    int m_reported;
    QString m_lastOffered;
};

int desk(quint32 seed, int pauseAt)
{
    ModalBoxes boxes;
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(TestLibrary::loginAs(QStringLiteral("root"), TestLibrary::Password));
    } catch (const DbError &error) {
        say(QStringLiteral("failed ") + error.message());
        return 2;
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        say(QStringLiteral("failed the window was not exposed"));
        return 2;
    }
    for (const ModalBoxes::Seen &box : boxes.seen())
        say(QStringLiteral("error ") + box.text);
    if (pauseAt > 0) {
        g_pauseAt = pauseAt;
        installPauses(*form);
    }
    say(QStringLiteral("ready"));
    Desk desk(*form, boxes, seed);
    desk.work();
    return 0;
}

// ---- a full disk ----------------------------------------------------------------------

void addUntilRefused(TForm1 &form, ModalBoxes &boxes)
{
    const QString longName(5000, QChar(0x0416)); // two bytes each in the file
    for (int n = 0; n < 200 && boxes.count() == 0; ++n) {
        Parts::showPage(form, "TabSheet2");
        Parts::edit(form, "Edit2")->setText(longName);
        Parts::edit(form, "Edit3")->setText(longName + QString::number(n));
        const QString id = Parts::edit(form, "Edit4")->text();
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        if (boxes.count() == 0)
            say(QStringLiteral("added ") + id);
    }
    for (const ModalBoxes::Seen &box : boxes.seen())
        say(QStringLiteral("error ") + box.text);
    Parts::showPage(form, "TabSheet1");
    say(QStringLiteral("listed %1").arg(Parts::query(form, "Query1")->fetchedRowCount()));
}

int full(qint64 limit)
{
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
        say(QStringLiteral("failed setrlimit"));
        return 2;
    }
    ModalBoxes boxes;
    QTimer::singleShot(0, [&boxes] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TForm1 *>(w); form && form->isVisible()) {
                addUntilRefused(*form, boxes);
                form->close();
            }
        }
    });
    // However it goes, the process ends.
    QTimer::singleShot(MaxSeconds * 1000, [] { QApplication::exit(3); });
    const int status = runProgram(TestLibrary::loginAs(QStringLiteral("root"), TestLibrary::Password));
    for (const ModalBoxes::Seen &box : boxes.seen())
        say(QStringLiteral("box %1|%2").arg(box.title, box.text));
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("biblioteka"));
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("desk") && args.size() == 3)
        return desk(args.at(1).toUInt(), args.at(2).toInt());
    if (mode == QLatin1String("hold") && args.size() == 2)
        return hold(args.at(1));
    if (mode == QLatin1String("idle") && args.size() == 2)
        return idle(args.at(1));
    if (mode == QLatin1String("write") && args.size() == 2)
        return write(args.at(1));
    if (mode == QLatin1String("opened") && args.size() == 3)
        return opened(args.at(1), args.at(2) == QLatin1String("read"));
    if (mode == QLatin1String("other") && args.size() == 2)
        return other(args.at(1));
    if (mode == QLatin1String("full") && args.size() == 2)
        return full(args.at(1).toLongLong());
    fprintf(stderr, "usage: killdesk desk SEED PAUSE | hold PATH | idle PATH | write PATH | opened PATH read|fresh | other PATH | full LIMIT\n");
    return 64;
}
