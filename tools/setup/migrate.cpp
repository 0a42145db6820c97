/*
 * Moves a whole library from one database into a newly made one, then offers to point this
 * workstation's settings at the copy. Control runs from the command through the migration: the
 * source is checked and held in one snapshot, its rows are copied in key order while they are
 * hashed, the search indexes are made, and the new database is read back and hashed again. Both
 * sums travel in the Outcome, which later feeds the report. A failure or a stop signal during the
 * copy becomes a DbError, on which the new database is abandoned; the settings are touched only
 * after it is finished.
 */
#include "migrate.h"

#include "newdatabase.h"
#include "partfiles.h"
#include "progress.h"

#include "engine/dberror.h"
#include "librarysetup.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <unistd.h>

namespace Migration {

namespace {

using LibraryCopy::Library;
using LibraryCopy::Row;
using LibraryCopy::TableHasher;
using LibraryCopy::TableSum;

// Rows between two looks at the progress and at a stop signal while the rows are read back.
constexpr int CheckedRows = LibraryCopy::RowsPerBatch;

// Ctrl+C or a kill while the new database is made: taken between batches, so that it is
// taken away as on any failure. A second signal ends the program at once.
volatile std::sig_atomic_t stopSignal = 0;
const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler only stores the signal number; the throwing is left to StopOnSignal::check in
// ordinary code, because an exception must not leave a signal handler.
extern "C" void noteStop(int signal)
{
    // On a second signal the default action is put back first, so that the raise ends the program
    // instead of coming here again. The signal being handled is blocked until this function
    // returns, so the raised one takes effect then.
    if (stopSignal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    stopSignal = signal;
}

// Holds the stop handlers for as long as the object lives and then puts back whatever was set
// before. The destructor also runs when an exception unwinds, so a failed run leaves the program's
// signal handling as it found it.
class StopOnSignal
{
public:
    StopOnSignal()
    {
        // Cleared before the handlers go in: a signal noted in an earlier run would otherwise stop
        // this one at its first check, and the first new signal would count as the second.
        stopSignal = 0;
        struct sigaction action{};
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(StopSignals); ++i)
            sigaction(StopSignals[i], &action, &m_previous[i]);
    }
    ~StopOnSignal()
    {
        for (std::size_t i = 0; i < std::size(StopSignals); ++i)
            sigaction(StopSignals[i], &m_previous[i], nullptr);
    }
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

    // Throws on the calling thread, between batches, so the error takes the same way out as a
    // database error. The flag stays set afterwards: a further signal while the unfinished
    // database is being taken away ends the program.
    static void check()
    {
        if (stopSignal != 0)
            throw DbError(QStringLiteral("перенесення зупинено сигналом %1").arg(int(stopSignal)));
    }

private:
    struct sigaction m_previous[std::size(StopSignals)];
};

// Since the clock was started or last asked; restarts it.
double secondsSince(QElapsedTimer &clock)
{
    // restart gives milliseconds and sets the clock to zero in one step, so calls in a row measure
    // adjoining stretches: 1500 ms comes back as 1.5.
    return double(clock.restart()) / 1000.0;
}

using SetupProgress::isTerminal;
using SetupProgress::Progress;

// Copies every row of table in key order, showing progress and stopping between batches on
// a signal, and returns the sum of the rows as read.
TableSum copyShowingProgress(Library &from, Library &to, const Schema::Table &table)
{
    // Counting reads the source once more, so it is done only when progress will be shown;
    // otherwise the total is 0.
    Progress progress(QStringLiteral("%1, перенесення").arg(table.name), Progress::wanted() ? from.countRows(table) : 0);
    return LibraryCopy::copyTable(from, to, table, [&](qint64 rows, bool lastOfTable) {
        // After a table's last batch the signal is not looked at here; one that comes then is
        // noticed in a later batch, in the reading back or just before finish.
        if (!lastOfTable)
            StopOnSignal::check();
        progress.add(rows);
    });
}

// Reads a table of the new database back and hashes it in the same way as the copy did. The
// expected count serves only the progress display; a wrong number of rows shows when the sums are
// compared.
TableSum sumOf(Library &library, const Schema::Table &table, qint64 expected)
{
    Progress progress(QStringLiteral("%1, перевірка").arg(table.name), expected);
    TableHasher sum;
    library.readRows(table, [&](const Row &row) {
        sum.add(row);
        // Whole batches are reported here and the rest after the loop: with a batch of N rows, a
        // table of 2N + 5 gives N, N and then 5. An empty table gives a single 0.
        if (sum.rows() % CheckedRows == 0) {
            StopOnSignal::check();
            progress.add(CheckedRows);
        }
    });
    progress.add(sum.rows() % CheckedRows);
    return sum.sum();
}

// --- the source

constexpr int ListedTexts = 20;

// A server keeps text in UTF-8 only. Bytes that are not cannot go there as they are: they
// are all looked for before anything is made, and the run refuses them in one list.
void refuseTextsTheServerCannotHold(Library &from, const QList<const Schema::Table *> &tables)
{
    QStringList listed;
    qint64 found = 0;
    for (const Schema::Table *table : tables) {
        Progress progress(QStringLiteral("%1, перевірка текстів").arg(table->name), Progress::wanted() ? from.countRows(*table) : 0);
        from.readRows(*table, [&](const Row &row) {
            for (size_t column = 1; column < row.size(); ++column) {
                // The count goes up only for a value that cannot be held, and goes on past the
                // listing limit so that the total is true: 23 such values give 20 described cells
                // and a last line saying 3 more.
                if (!LibraryCopy::serverCanHold(row[column]) && ++found <= ListedTexts)
                    listed << QStringLiteral("  ") + LibraryCopy::describeCell(*table, row, column);
            }
            progress.add(1);
        });
    }
    if (found == 0)
        return;
    if (found > ListedTexts)
        listed << QStringLiteral("  … і ще %1").arg(found - ListedTexts);
    throw DbError(QStringLiteral("Бібліотеку не перенесено, нічого не змінено: сервер зберігає текст лише в UTF-8, а у "
                                 "вбудованій базі значень, байти яких не є текстом UTF-8: %1. Виправте їх (наприклад, "
                                 "у вікні програми) і повторіть перенесення.\n%2")
                      .arg(found)
                      .arg(listed.join(QLatin1Char('\n'))));
}

// An embedded source is opened read-only, so this path cannot write to the library being moved.
// The file is looked for first, which gives a plain message for a wrong path or a folder.
std::unique_ptr<Library> openSource(const DataSourceConfig &source, const QString &user, const Passwords &passwords)
{
    if (source.driver == DataSourceConfig::Driver::MariaDb)
        return std::make_unique<LibraryCopy::ServerDatabase>(source, user, passwords.source);
    if (!QFileInfo(source.path).isFile())
        throw DbError(QStringLiteral("Файлу бази даних %1 немає: переносити нічого.").arg(source.path));
    return std::make_unique<LibraryCopy::EmbeddedFile>(source.path, LibraryCopy::EmbeddedFile::Mode::ReadOnly);
}

// Whether the table is there with the columns the program uses; throws when it is there
// with others.
bool hasTable(Library &library, const Schema::Table &table)
{
    // An empty column list is taken as no such table. The comparison below takes order into
    // account as well: the same names in another order are refused.
    const QStringList columns = library.columnsOf(table.name);
    if (columns.isEmpty())
        return false;
    if (columns != Schema::columnNames(table))
        throw DbError(QStringLiteral("База даних %1 не є базою бібліотеки: таблиця %2 має стовпці %3 замість %4.")
                          .arg(library.place(), table.name, columns.join(QStringLiteral(", ")), Schema::columnList(table)));
    return true;
}

// Here a missing table is an error, while migrate takes a missing accounts table as a source
// without logins and goes on.
void checkSource(Library &source)
{
    for (const Schema::Table *table : Schema::libraryTables()) {
        if (!hasTable(source, *table))
            throw DbError(QStringLiteral("База даних %1 не є базою бібліотеки: у ній немає таблиці %2.").arg(source.place(), table->name));
    }
}

QString placeOf(const DataSourceConfig &config)
{
    return config.driver == DataSourceConfig::Driver::MariaDb ? LibraryCopy::serverPlace(config) : config.path;
}

// Takes the second column of the state row whose key is the integer 1. A key of another storage
// class does not count even if it reads as 1. Without such a row the result is empty, which the
// summary reports as none.
QString generatorStateOf(Library &library)
{
    QString state;
    library.readRows(Schema::state(), [&](const Row &row) {
        if (row.front().kind == Sqlite::StorageClass::Integer && row.front().integer == 1)
            state = QString::fromUtf8(row.at(1).textForm());
    });
    return state;
}

// Copies the tables and compares them; throws when anything differs.
void copyAndCheck(Library &from, NewDatabase &target, const QList<const Schema::Table *> &tables, Outcome &outcome)
{
    // One clock times the three phases, each reading restarting it for the next. The order
    // matters: the rows are read back only after afterRows, so the check sees the tables as that
    // step leaves them.
    QElapsedTimer clock;
    clock.start();
    // Checks are appended in the order of tables, and the loop below pairs the two by index, so
    // outcome.checks must be empty on entry. The target sum stays empty until the reading back.
    for (const Schema::Table *table : tables)
        outcome.checks << TableCheck{table->name, copyShowingProgress(from, target.library(), *table), {}};
    outcome.copySeconds = secondsSince(clock);
    if (Progress::wanted())
        QTextStream(stdout) << QStringLiteral("  пошукові індекси нової бази…") << Qt::flush;
    target.afterRows();
    outcome.indexSeconds = secondsSince(clock);
    if (Progress::wanted())
        QTextStream(stdout) << QStringLiteral(" %1 с\n").arg(outcome.indexSeconds, 0, 'f', 1);
    bool allMatch = true;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        TableCheck &check = outcome.checks[i];
        check.target = sumOf(target.library(), *tables.at(i), check.source.rows);
        // Once one table differs, matches is no longer called here, but sumOf still runs for the
        // remaining tables, so the report in the error has both sums for each.
        allMatch = allMatch && check.matches();
    }
    outcome.checkSeconds = secondsSince(clock);
    if (!allMatch)
        throw DbError(QStringLiteral("рядки в новій базі не збігаються з рядками джерела:\n%1").arg(checkReport(outcome)));
}

// What goes into the accounts table is the hash made at the given cost, not the password. It is
// called after the comparison, so this row, which the source does not have, cannot spoil it.
void addLogin(Library &library, const QString &user, const QByteArray &password, PasswordHash::Cost cost)
{
    library.run(Schema::insertRow(Schema::accounts()), {user, QString::fromLatin1(PasswordHash::make(password, cost))});
}

} // namespace

bool needsSourcePassword(const DataSourceConfig &source)
{
    return source.driver == DataSourceConfig::Driver::MariaDb;
}

// A server target needs its login; a new file needs one when the source has no logins to
// carry (a server's are the server's own).
bool needsTargetPassword(const DataSourceConfig &source, const DataSourceConfig &target)
{
    return target.driver == DataSourceConfig::Driver::MariaDb || source.driver == DataSourceConfig::Driver::MariaDb;
}

// Does the checks that need no password, so a run that cannot succeed may be refused before one is
// typed. migrate calls it again, so callers that skip it are covered too. A server target passes
// straight through.
void refuseBeforeAsking(const DataSourceConfig &source, const DataSourceConfig &target)
{
    if (target.driver != DataSourceConfig::Driver::Sqlite)
        return;
    // Absolute paths are compared, so lib.db given from its own folder matches its full path. This
    // comes before the general refusal of existing files so that the message can name the data
    // source in use.
    if (source.driver == DataSourceConfig::Driver::Sqlite
        && QFileInfo(source.path).absoluteFilePath() == QFileInfo(target.path).absoluteFilePath())
        throw DbError(QStringLiteral("Файл %1 і є базою джерела даних «%2»: вкажіть для нової бази інший файл.")
                          .arg(target.path, source.name));
    LibrarySetup::refuseExisting(target.path);
}

// Errors thrown before the new database is made leave this function as they are; those from the
// try block are reworded to say what became of the new database. On success the source is only
// read and its snapshot closed.
Outcome migrate(const DataSourceConfig &source, const DataSourceConfig &target, const QString &user,
                const Passwords &passwords, PasswordHash::Cost cost)
{
    QElapsedTimer clock;
    clock.start();
    refuseBeforeAsking(source, target);
    std::unique_ptr<Library> from = openSource(source, user, passwords);
    checkSource(*from);
    // Begun before the counts, the text check and the copy, so that they all read one state of the
    // library even if others go on changing it.
    from->beginSnapshot();

    QList<const Schema::Table *> tables = Schema::libraryTables();
    // Logins can come only from an embedded source that has the table. They are copied to another
    // file, but for a server they are just counted for the summary. A source without them leaves a
    // new file needing one fresh login.
    const bool carriesLogins = from->engine() == Schema::Engine::Embedded && hasTable(*from, Schema::accounts());
    Outcome outcome;
    if (carriesLogins && target.driver == DataSourceConfig::Driver::Sqlite)
        tables << &Schema::accounts();
    else if (carriesLogins)
        outcome.loginsLeftBehind = int(from->countRows(Schema::accounts()));

    // Done before the stop handlers are installed and before anything is made: a signal here has
    // its usual effect and there is nothing to take away.
    if (from->engine() == Schema::Engine::Embedded && target.driver == DataSourceConfig::Driver::MariaDb)
        refuseTextsTheServerCannotHold(*from, tables);
    // Declared before the new database so that it is destroyed after it: the handlers are in force
    // from its making until its object is gone.
    const StopOnSignal stop;
    if (target.driver == DataSourceConfig::Driver::Sqlite && !tables.contains(&Schema::accounts()))
        LibrarySetup::checkPassword(passwords.target); // before anything is made: the new file's only login
    std::unique_ptr<NewDatabase> made = NewDatabase::make(target, user, passwords.target);
    try {
        copyAndCheck(*from, *made, tables, outcome);
        if (target.driver == DataSourceConfig::Driver::Sqlite && !tables.contains(&Schema::accounts())) {
            addLogin(made->library(), user, passwords.target, cost);
            outcome.newLogin = true;
        }
        // Read from the new database, not the source, so the summary shows the value that really
        // arrived.
        outcome.generatorState = generatorStateOf(made->library());
        // The last look at the signal in this function. One that comes later no longer turns the
        // run into a failure here.
        StopOnSignal::check();
        made->finish();
        outcome.replacedUnfinished = made->replacedUnfinished();
    } catch (const DbError &error) {
        // An empty answer means that everything made was taken away. Otherwise it holds the
        // reason, and the message sends the user to look at the database by hand, with the first
        // error still in front.
        const QString left = made->abandon();
        if (!left.isEmpty())
            throw DbError(QStringLiteral("Бібліотеку не перенесено: %1. Прибрати вже створене в %2 не вдалося (%3); "
                                         "перевірте базу вручну.")
                              .arg(error.message(), placeOf(target), left));
        throw DbError(QStringLiteral("Бібліотеку не перенесено: %1. У %2 нічого не залишилося, джерело не змінено.")
                          .arg(error.message(), placeOf(target)));
    }
    from->rollback();
    // This clock started before the source was opened, so the total also covers the opening, the
    // checks and the finishing, and is not just the sum of the three phases.
    outcome.seconds = secondsSince(clock);
    return outcome;
}

// Serves both the success summary and the error on a mismatch, so it needs the target sums filled
// in for every table. Names are padded to 8 characters to line the rows up; longer ones are kept
// whole.
QString checkReport(const Outcome &outcome)
{
    QString out;
    for (const TableCheck &check : outcome.checks) {
        out += QStringLiteral("  %1: джерело %2 рядків, сума %3; нова база %4 рядків, сума %5 — %6\n")
                   .arg(check.table.leftJustified(8))
                   .arg(check.source.rows)
                   .arg(check.source.digest)
                   .arg(check.target.rows)
                   .arg(check.target.digest, check.matches() ? QStringLiteral("збігаються") : QStringLiteral("НЕ ЗБІГАЮТЬСЯ"));
    }
    return out;
}

namespace {

// A word as a shell takes it: quoted when it holds anything but the plainest characters.
QString shellWord(const QString &word)
{
    // At least one character is required, so an empty word does not match and becomes '' instead
    // of vanishing from the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // A quote cannot stand inside single quotes, so each one closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

using Section = QList<std::pair<QString, QVariant>>;

// Takes the keys directly in the section, not those of nested groups. A section that does not
// exist gives an empty list.
Section sectionOf(QSettings &settings, const QString &name)
{
    Section keys;
    settings.beginGroup(name);
    for (const QString &key : settings.childKeys())
        keys.append({key, settings.value(key)});
    settings.endGroup();
    return keys;
}

// Replaces the section as a whole: keys missing from the list are gone afterwards, and an empty
// list just removes it.
void writeSection(QSettings &settings, const QString &name, const Section &keys)
{
    settings.remove(name);
    settings.beginGroup(name);
    for (const auto &[key, value] : keys)
        settings.setValue(key, value);
    settings.endGroup();
    // QSettings may hold changes back in memory, so the status tells about the file only after a
    // sync.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DbError(QStringLiteral("Не вдалося записати файл %1.").arg(settings.fileName()));
}

} // namespace

// Gives the command for doing later what pointDeskAt does at once. The file path is made absolute
// so that the command works from any folder, and a socket, when set, takes the place of host and
// port. No password goes into it.
QString connectCommand(const DataSourceConfig &target)
{
    QStringList words = {QStringLiteral("biblioteka-setup"), QStringLiteral("connect"), QStringLiteral("--replace"),
                         QStringLiteral("--driver"), DataSourceConfig::driverName(target.driver)};
    if (target.driver == DataSourceConfig::Driver::Sqlite)
        words << QStringLiteral("--path") << QFileInfo(target.path).absoluteFilePath();
    else if (target.socket.isEmpty())
        words << QStringLiteral("--host") << target.host << QStringLiteral("--port") << QString::number(target.port);
    else
        words << QStringLiteral("--socket") << target.socket;
    if (target.driver == DataSourceConfig::Driver::MariaDb)
        words << QStringLiteral("--database") << target.database;
    for (QString &word : words)
        word = shellWord(word);
    return words.join(QLatin1Char(' '));
}

// The server's section is written by the code init and connect use; should that fail, the
// old section is put back.
QString pointDeskAt(const DataSourceConfig &target)
{
    QSettings settings(DataSourceConfig::configFilePath(), QSettings::IniFormat);
    const Section old = sectionOf(settings, target.name);
    if (target.driver == DataSourceConfig::Driver::Sqlite) {
        writeSection(settings, target.name,
                     {{QStringLiteral("driver"), DataSourceConfig::driverName(target.driver)},
                      {QStringLiteral("path"), QFileInfo(target.path).absoluteFilePath()}});
    } else {
        // The old section is removed and synced first, so that no key of it, such as the path of a
        // former file, is left among the server's.
        writeSection(settings, target.name, {});
        try {
            LibrarySetup::writeServerDataSource(target);
        } catch (const DbError &) {
            // If putting the old section back fails too, that error goes out in place of the first
            // one.
            writeSection(settings, target.name, old);
            throw;
        }
    }
    // The old keys are returned as text for the user to see, since the file no longer has them.
    // The text is empty when there was no such section.
    QStringList keys;
    for (const auto &[key, value] : old)
        keys << key + QLatin1Char('=') + value.toString();
    return keys.join(QStringLiteral(", "));
}

namespace {

// A yes or no on the terminal, "так" only when typed.
bool askOnTerminal(const QString &question)
{
    // Asks the controlling terminal directly, not the standard streams. With no terminal to open,
    // the answer is no.
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return false;
    std::fputs(question.toLocal8Bit().constData(), tty);
    // Shows the question before the wait, and C also demands a flush between writing and reading
    // on one stream.
    std::fflush(tty);
    char line[64] = {};
    // End of input gives null and counts as no. At most 63 bytes are taken, and a longer line
    // cannot equal any of the accepted words.
    const bool answered = std::fgets(line, sizeof line, tty) != nullptr;
    std::fclose(tty);
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answered
        && (answer == QStringLiteral("т") || answer == QStringLiteral("так") || answer == QLatin1String("y")
            || answer == QLatin1String("yes"));
}

QString seconds(double value)
{
    return QString::number(value, 'f', 1);
}

// The later lines appear only when they apply: logins left behind, a login newly made, or an
// unfinished database replaced.
QString summary(const DataSourceConfig &source, const DataSourceConfig &target, const Outcome &outcome)
{
    QString out = QStringLiteral("Бібліотеку перенесено з %1 до %2 за %3 с (рядки %4 с, пошукові індекси %5 с, "
                                 "перевірка %6 с).\n")
                      .arg(placeOf(source), placeOf(target), seconds(outcome.seconds), seconds(outcome.copySeconds),
                           seconds(outcome.indexSeconds), seconds(outcome.checkSeconds));
    out += QStringLiteral("Перевірка: кількість рядків і контрольна сума (SHA-256 значень у порядку ключа) кожної таблиці, "
                          "прочитані з обох баз:\n")
        + checkReport(outcome);
    out += QStringLiteral("Стан генератора ідентифікаторів (vars.sid): %1.\n")
               .arg(outcome.generatorState.isEmpty() ? QStringLiteral("немає") : outcome.generatorState);
    if (outcome.loginsLeftBehind > 0)
        out += QStringLiteral("Облікові записи вбудованої бази (%1) на сервер не переносяться: там входять з іменами й "
                              "паролями користувачів сервера MariaDB.\n")
                   .arg(outcome.loginsLeftBehind);
    if (outcome.newLogin)
        out += QStringLiteral("У новому файлі створено обліковий запис root з новим паролем.\n");
    if (outcome.replacedUnfinished)
        out += QStringLiteral("Незавершену базу, яку залишило перерване перенесення, замінено повною копією.\n");
    return out;
}

// A dead run's part file beside the new file. A copy cut short goes, whichever command
// wrote it; a restore's copy of a database's old contents (NAME.<date-time>.bak) may be
// their only copy, which only backup and restore can tell, so it is left to them.
PartFiles::Decision decideOnDeadPart(const QString &finalName, quint32)
{
    // Matches names ending in a dot, eight digits, a hyphen, six digits and .bak, with an optional
    // hyphen and number before the .bak. The test is on the final name the part was meant to get.
    static const QRegularExpression oldContents(QStringLiteral("\\.\\d{8}-\\d{6}(-\\d+)?\\.bak$"));
    if (!oldContents.match(finalName).hasMatch())
        return {};
    return {PartFiles::Decision::Leave,
            QStringLiteral("попередній вміст бази, збережений перерваним відновленням; його розбере наступний запуск "
                           "biblioteka-setup backup або restore")};
}

// What killed runs left in the new file's folder, tidied as backup and restore tidy
// theirs, and said: what went on the output, what stayed on the error output.
void tidyAfterKilledRuns(const DataSourceConfig &target)
{
    if (target.driver != DataSourceConfig::Driver::Sqlite)
        return;
    // The whole folder is searched, not just for parts of this target, which is why the decision
    // above must recognise copies that belong to other commands.
    const PartFiles::Tidied tidied = PartFiles::tidy(QFileInfo(target.path).absolutePath(), decideOnDeadPart);
    if (!tidied.doneLine().isEmpty())
        QTextStream(stdout) << tidied.doneLine() << '\n';
    if (!tidied.leftLine().isEmpty())
        QTextStream(stderr) << tidied.leftLine() << '\n';
}

} // namespace

// Returns 0 whether or not the workstation is switched over, since the library has been moved by
// then; a failure leaves as an exception. An error while writing the settings does not undo the
// finished copy.
int command(const DataSourceConfig &source, const DataSourceConfig &target, const QString &user, const Passwords &passwords)
{
    tidyAfterKilledRuns(target);
    QTextStream(stdout) << QStringLiteral("Переношу бібліотеку з %1 до %2. Зміни, які робочі місця внесуть після цієї "
                                          "миті, у нову базу не потраплять.\n")
                               .arg(placeOf(source), placeOf(target))
                        << Qt::flush;
    const Outcome outcome = migrate(source, target, user, passwords);
    QTextStream out(stdout);
    out << summary(source, target, outcome);
    const QString question = QStringLiteral("Записати у файл %1 новий розділ [%2], щоб це робоче місце працювало з новою "
                                            "базою? (так/ні): ")
                                 .arg(DataSourceConfig::configFilePath(), target.name);
    // The question is written through a separate stream to the terminal, so the summary has to be
    // out first or it would appear after it.
    out.flush();
    // Both input and output must be terminals: a run from a script or with redirected output is
    // not held up by a question and gets the printed command instead.
    if (isTerminal(STDIN_FILENO) && isTerminal(STDOUT_FILENO) && askOnTerminal(question)) {
        const QString old = pointDeskAt(target);
        out << QStringLiteral("Робоче місце тепер працює з новою базою (%1).\n").arg(DataSourceConfig::configFilePath());
        if (!old.isEmpty())
            out << QStringLiteral("Попередній розділ [%1] був: %2\n").arg(target.name, old);
        return 0;
    }
    out << QStringLiteral("Робоче місце досі працює зі старою базою. Щоб перевести його на нову, виконайте:\n  %1\n")
               .arg(connectCommand(target));
    return 0;
}

} // namespace Migration
