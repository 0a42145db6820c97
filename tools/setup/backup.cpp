#include "backup.h"

#include "datasource/datasourceconfig.h"
#include "librarysetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LibraryBackup {

namespace {

using LibrarySetup::SetupError;

// The tables the program reads and writes, with their columns in the order its inserts
// give values in.
const char *const LibraryTables[][2] = {
    {"user", "id,klient,name,sename,phone,reg"},
    {"books", "id,kniga,name,avtor,year,vudavnuk"},
    {"inuse", "id,bookid,userid,vudana"},
    {"vars", "id,sid"},
    {"accounts", "login,pwhash"},
};

// How long the copy waits for a desk's write to finish, per try, and how often it tries.
constexpr int BusyTimeoutMs = 2000;
constexpr int CopyTries = 10;

// The byte ranges by which the engine locks a database file: a desk that has the file
// open holds a read lock on one byte of the shared range (in WAL mode for as long as it
// is open, otherwise while it reads), and on one byte of its WAL index file.
constexpr off_t LockBytesStart = 0x40000000;
constexpr off_t LockBytesLength = 512;
constexpr off_t WalIndexOpenByte = 128;

QByteArray local(const QString &path) { return QFile::encodeName(path); }

// One connection of the engine's own API, closed when it goes.
class Connection
{
public:
    Connection(const QString &path, int flags, const QString &role)
    {
        const int rc = sqlite3_open_v2(local(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            throw SetupError(QStringLiteral("Не вдалося відкрити %1 %2: %3").arg(role, path, why));
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *raw() const { return m_db; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // The first column of every row.
    QStringList column(const QString &sql) const
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw SetupError(lastError());
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw SetupError(lastError());
        return out;
    }

    void run(const QString &sql) const
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SetupError(lastError());
    }

private:
    sqlite3 *m_db = nullptr;
};

// Copies every page of from into to within one read transaction of from, so the copy is
// the database as one moment left it. In WAL mode writers go on meanwhile.
void copyPages(const Connection &from, const Connection &to)
{
    sqlite3_backup *copy = sqlite3_backup_init(to.raw(), "main", from.raw(), "main");
    if (!copy)
        throw SetupError(to.lastError());
    int rc = SQLITE_BUSY;
    for (int tries = 0; tries < CopyTries && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK); ++tries) {
        rc = sqlite3_backup_step(copy, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(100);
    }
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        throw SetupError(QString::fromUtf8(sqlite3_errstr(rc)));
}

void checkOpenLibrary(const Connection &db, const QString &file)
{
    QStringList integrity;
    try {
        integrity = db.column(QStringLiteral("PRAGMA integrity_check;"));
    } catch (const SetupError &error) {
        throw SetupError(QStringLiteral("Файл %1 пошкоджено або не є базою даних бібліотеки: %2.").arg(file, error.text));
    }
    if (integrity != QStringList{QStringLiteral("ok")})
        throw SetupError(QStringLiteral("Файл %1 пошкоджено (перевірка цілісності: %2).")
                             .arg(file, integrity.mid(0, 3).join(QStringLiteral("; "))));
    for (const auto &table : LibraryTables) {
        const QString name = QString::fromLatin1(table[0]);
        const QString columns =
            db.column(QStringLiteral("SELECT name FROM pragma_table_info('%1');").arg(name)).join(QLatin1Char(','));
        if (columns.isEmpty())
            throw SetupError(QStringLiteral("Файл %1 не є базою даних бібліотеки: у ньому немає таблиці %2.").arg(file, name));
        if (columns != QLatin1String(table[1]))
            throw SetupError(QStringLiteral("Файл %1 не є базою даних бібліотеки: таблиця %2 має стовпці %3 замість %4.")
                                 .arg(file, name, columns, QLatin1String(table[1])));
    }
    if (db.column(QStringLiteral("SELECT COUNT(*) FROM accounts;")).value(0).toInt() == 0)
        throw SetupError(QStringLiteral("У файлі %1 немає жодного облікового запису: увійти до програми було б неможливо.").arg(file));
}

// A new file beside target, readable by its owner only (it holds the login hashes).
QString claimTemporaryBeside(const QString &target)
{
    const QString temporary =
        target + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const int fd = ::open(local(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int why = errno;
        throw SetupError(QStringLiteral("Не вдалося створити тимчасовий файл %1: %2").arg(temporary, QString::fromLocal8Bit(strerror(why))));
    }
    ::close(fd);
    return temporary;
}

void removeWithJournals(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

void syncFolderOf(const QString &path)
{
    const int fd = ::open(local(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the finished file its name, refusing when something took the name meanwhile.
void renameWithoutReplacing(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, local(from).constData(), AT_FDCWD, local(to).constData(), RENAME_NOREPLACE) == 0)
        return;
    int why = errno;
    if (why == EINVAL || why == ENOSYS) { // a file system without that rename: a link claims the name as surely
        if (::link(local(from).constData(), local(to).constData()) == 0) {
            ::unlink(local(from).constData());
            return;
        }
        why = errno;
    }
    throw SetupError(QStringLiteral("Не вдалося записати копію під ім'ям %1: %2").arg(to, QString::fromLocal8Bit(strerror(why))));
}

// Writes a checked copy of source into the new file temporary, in the journal mode given.
// The live database is opened as the desks open it, so that it tidies its WAL files when
// it is the last to close; a file to restore from is only ever read.
void writeCheckedCopy(const QString &source, int sourceFlags, const QString &temporary, const QString &journal)
{
    Connection from(source, sourceFlags, QStringLiteral("базу даних"));
    Connection to(temporary, SQLITE_OPEN_READWRITE, QStringLiteral("тимчасовий файл"));
    to.run(QStringLiteral("PRAGMA synchronous=FULL;"));
    try {
        copyPages(from, to);
    } catch (const SetupError &error) {
        throw SetupError(QStringLiteral("Не вдалося прочитати базу даних %1 (%2).").arg(source, error.text));
    }
    if (to.column(QStringLiteral("PRAGMA journal_mode=%1;").arg(journal)) != QStringList{journal})
        throw SetupError(QStringLiteral("Не вдалося встановити журнал %1 для %2.").arg(journal, temporary));
    checkOpenLibrary(to, source);
}

// Another program's lock on the database file or on its WAL index: the process holding
// it, or 0 when there is none.
pid_t otherHolder(int fd, off_t start, off_t length)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
        return 0;
    return probe.l_pid;
}

// Holds the engine's exclusive lock on target for as long as it lives, so that no desk
// starts on the old file while it is swapped. Throws when a desk has the file open.
class ExclusiveUse
{
public:
    explicit ExclusiveUse(const QString &target)
    {
        m_fd = ::open(local(target).constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            const int why = errno;
            throw SetupError(QStringLiteral("Не вдалося відкрити %1: %2").arg(target, QString::fromLocal8Bit(strerror(why))));
        }
        pid_t holder = otherHolder(m_fd, LockBytesStart, LockBytesLength);
        const int index = ::open(local(target + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC);
        if (index >= 0) {
            if (!holder)
                holder = otherHolder(index, WalIndexOpenByte, 1);
            ::close(index);
        }
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = LockBytesStart;
        lock.l_len = LockBytesLength;
        if (holder || ::fcntl(m_fd, F_SETLK, &lock) != 0) {
            ::close(m_fd);
            throw SetupError(QStringLiteral("Її зараз відкрито в іншій програмі (процес %1): закрийте програму бібліотеки "
                                            "на всіх робочих місцях і повторіть відновлення.")
                                 .arg(holder ? QString::number(holder) : QStringLiteral("?")));
        }
    }
    ~ExclusiveUse() { ::close(m_fd); }
    ExclusiveUse(const ExclusiveUse &) = delete;
    ExclusiveUse &operator=(const ExclusiveUse &) = delete;

private:
    int m_fd = -1;
};

QString freeBackupName(const QString &target)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < 100; ++n) {
        const QString name = target + QLatin1Char('.') + stamp + (n ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".bak");
        bool taken = false;
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            taken = taken || QFileInfo::exists(name + QLatin1String(suffix));
        if (!taken)
            return name;
    }
    throw SetupError(QStringLiteral("Не знайшлося вільного імені для збереження старого файлу %1.").arg(target));
}

// The old file and the journals that hold part of it: a WAL with committed changes not
// yet folded in, or the journal of a write cut short.
const char *const KeptParts[] = {"", "-journal", "-wal"};

// Keeps the old file and its journals under the backup name: hard links, the same bytes,
// nothing copied.
void keepOld(const QString &target, const QString &kept)
{
    for (const char *suffix : KeptParts) {
        const QString from = target + QLatin1String(suffix);
        const QString to = kept + QLatin1String(suffix);
        if (QFileInfo::exists(from) && ::link(local(from).constData(), local(to).constData()) != 0 && !QFile::copy(from, to))
            throw SetupError(QStringLiteral("Не вдалося зберегти старий файл %1 як %2.").arg(from, to));
    }
}

// The new file must never meet the old one's journals: the engine would replay them into it.
void dropJournals(const QString &target)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(target + QLatin1String(suffix));
}

void bringJournalsBack(const QString &kept, const QString &target)
{
    for (const char *suffix : {"-journal", "-wal"}) {
        if (QFileInfo::exists(kept + QLatin1String(suffix)))
            ::link(local(kept + QLatin1String(suffix)).constData(), local(target + QLatin1String(suffix)).constData());
    }
}

// Swaps the new file in for the old one, which stays whole under the name kept.
void swapIn(const QString &temporary, const QString &target, const QString &kept)
{
    ExclusiveUse exclusive(target);
    keepOld(target, kept);
    dropJournals(target);
    if (::rename(local(temporary).constData(), local(target).constData()) != 0) {
        const int why = errno;
        bringJournalsBack(kept, target);
        throw SetupError(QStringLiteral("Не вдалося поставити новий файл на місце: %1.").arg(QString::fromLocal8Bit(strerror(why))));
    }
}

QString embeddedPathOf(const QString &dataSource)
{
    const DataSourceConfig config = DataSourceConfig::resolve(dataSource);
    if (config.driver != DataSourceConfig::Driver::Sqlite)
        throw SetupError(QStringLiteral("Джерело даних «%1» вказує на сервер MariaDB: резервну копію робіть засобами сервера "
                                        "(mariadb-dump або mariabackup), а відновлюйте її клієнтом mariadb.")
                             .arg(dataSource));
    return config.path;
}

} // namespace

void backup(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw SetupError(QStringLiteral("Файл %1 уже існує; його не змінено. Вкажіть для копії нове ім'я.").arg(target));
    if (!QFileInfo(source).isFile())
        throw SetupError(QStringLiteral("Файлу бази даних %1 немає: копіювати нічого.").arg(source));
    if (!QFileInfo(target).absoluteDir().exists())
        throw SetupError(QStringLiteral("Теки %1 немає; створіть її або вкажіть іншу.").arg(QFileInfo(target).absolutePath()));

    const QString temporary = claimTemporaryBeside(target);
    try {
        writeCheckedCopy(source, SQLITE_OPEN_READWRITE, temporary, QStringLiteral("delete"));
        renameWithoutReplacing(temporary, target);
    } catch (const SetupError &error) {
        removeWithJournals(temporary);
        throw SetupError(QStringLiteral("Копію не створено. %1").arg(error.text));
    }
    syncFolderOf(target);
}

void checkLibraryFile(const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw SetupError(QStringLiteral("Файлу %1 немає.").arg(file));
    Connection db(file, SQLITE_OPEN_READONLY, QStringLiteral("файл"));
    checkOpenLibrary(db, file);
}

QString restore(const QString &file, const QString &target)
{
    QString temporary;
    QString kept;
    try {
        checkLibraryFile(file);
        if (QFileInfo(file).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            throw SetupError(QStringLiteral("Файл %1 і є тією базою даних.").arg(file));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw SetupError(QStringLiteral("Не вдалося створити теку %1.").arg(QFileInfo(target).absolutePath()));
        // The whole new file is written and checked beside the target before anything of
        // the old one is touched.
        temporary = claimTemporaryBeside(target);
        writeCheckedCopy(file, SQLITE_OPEN_READONLY, temporary, QStringLiteral("wal"));
        if (QFileInfo::exists(target)) {
            kept = freeBackupName(target);
            swapIn(temporary, target, kept);
        } else {
            renameWithoutReplacing(temporary, target);
        }
    } catch (const SetupError &error) {
        if (!temporary.isEmpty())
            removeWithJournals(temporary);
        if (!kept.isEmpty()) // a refused swap leaves no half-made backup behind
            removeWithJournals(kept);
        throw SetupError(QStringLiteral("Базу даних %1 не відновлено, її не змінено. %2").arg(target, error.text));
    }
    syncFolderOf(target);
    return kept;
}

int backupCommand(const QString &dataSource, const QString &file)
{
    const QString source = embeddedPathOf(dataSource);
    backup(source, file);
    QTextStream(stdout) << QStringLiteral("Резервну копію бази даних %1 записано у файл %2.\n").arg(source, file);
    return 0;
}

int restoreCommand(const QString &dataSource, const QString &file)
{
    const QString target = embeddedPathOf(dataSource);
    const QString kept = restore(file, target);
    QTextStream out(stdout);
    out << QStringLiteral("Базу даних %1 відновлено з файлу %2.\n").arg(target, file);
    if (!kept.isEmpty())
        out << QStringLiteral("Попередній файл збережено як %1.\n").arg(kept);
    return 0;
}

} // namespace LibraryBackup
