#include "backup.h"

#include "datasource/datasourceconfig.h"
#include "engine/sqlite.h"
#include "engine/schema.h"
#include "librarysetup.h"
#include "partfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace LibraryBackup {

namespace {

using PartFiles::PartFile;

// A failure once the database already holds the restored contents: it must not be reported
// as a restore that left the database as it was.
struct AfterRestoring : DbError
{
    using DbError::DbError;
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

// One connection of the engine's own API, closed when it goes, waiting out a desk's write.
class Connection : public Sqlite::Database
{
public:
    Connection(const QString &path, int flags, const QString &role) : Sqlite::Database(path, flags, role)
    {
        setBusyTimeout(BusyTimeoutMs);
    }
    QStringList column(const QString &sql) const { return Database::column(sql.toUtf8()); }
    void run(const QString &sql) const { Database::run(sql.toUtf8()); }
    int tryRun(const QString &sql) const { return Database::tryRun(sql.toUtf8()); }
};

// The engine's online copy of one database into another: every page, read within one read
// transaction of the source and written in one transaction of the target, under the
// engine's own locks on both. In WAL mode writers go on meanwhile in the source.
class PageCopy
{
public:
    PageCopy(const Connection &from, const Connection &to)
        : m_copy(sqlite3_backup_init(to.raw(), "main", from.raw(), "main"))
    {
        if (!m_copy)
            throw DbError(to.lastMessage());
    }
    ~PageCopy() { sqlite3_backup_finish(m_copy); }
    PageCopy(const PageCopy &) = delete;
    PageCopy &operator=(const PageCopy &) = delete;

    // Takes the target's write lock, copying nothing yet. The lock is held until the copy
    // is over: from here on nobody else changes the target.
    void lockTarget() { step(0, SQLITE_OK); }
    // Copies every page and commits them to the target.
    void copyAll() { step(-1, SQLITE_DONE); }

private:
    // Waits out other programs' transactions: the busy timeout on each of CopyTries tries.
    void step(int pages, int wanted)
    {
        int rc = SQLITE_BUSY;
        for (int tries = 0; tries < CopyTries && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++tries) {
            if (tries > 0)
                sqlite3_sleep(100);
            rc = sqlite3_backup_step(m_copy, pages);
        }
        if (rc != wanted)
            throw Sqlite::error(rc, QString());
    }

    sqlite3_backup *m_copy;
};

void copyPages(const Connection &from, const Connection &to)
{
    PageCopy(from, to).copyAll();
}

void checkOpenLibrary(const Connection &db, const QString &file)
{
    QStringList integrity;
    try {
        integrity = db.column(QStringLiteral("PRAGMA integrity_check;"));
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Файл %1 пошкоджено або не є базою даних бібліотеки: %2.").arg(file, error.message()));
    }
    if (integrity != QStringList{QStringLiteral("ok")})
        throw DbError(QStringLiteral("Файл %1 пошкоджено (перевірка цілісності: %2).")
                             .arg(file, integrity.mid(0, 3).join(QStringLiteral("; "))));
    for (const Schema::Table *table : Schema::embeddedTables()) {
        const QString name = table->name;
        const QString columns =
            db.column(QStringLiteral("SELECT name FROM pragma_table_info('%1');").arg(name)).join(QLatin1Char(','));
        const QString expected = Schema::columnNames(*table).join(QLatin1Char(','));
        if (columns.isEmpty())
            throw DbError(QStringLiteral("Файл %1 не є базою даних бібліотеки: у ньому немає таблиці %2.").arg(file, name));
        if (columns != expected)
            throw DbError(QStringLiteral("Файл %1 не є базою даних бібліотеки: таблиця %2 має стовпці %3 замість %4.")
                                 .arg(file, name, columns, expected));
    }
    if (db.column(QStringLiteral("SELECT COUNT(*) FROM accounts;")).value(0).toInt() == 0)
        throw DbError(QStringLiteral("У файлі %1 немає жодного облікового запису: увійти до програми було б неможливо.").arg(file));
}

// A part file is read by nothing else until it is whole: no rollback journal beside it (a
// copy cut short is thrown away whole anyway), and no waiting for the disk at each commit:
// PartFile puts it on the disk once, when it must be there.
void startPart(const Connection &part)
{
    part.run(QStringLiteral("PRAGMA journal_mode=OFF;"));
    part.run(QStringLiteral("PRAGMA synchronous=OFF;"));
}

// "delete" for a file that stands alone, "wal" for a new database of the desks.
void setJournal(const Connection &db, const QString &journal, const QString &path)
{
    if (db.column(QStringLiteral("PRAGMA journal_mode=%1;").arg(journal)) != QStringList{journal})
        throw DbError(QStringLiteral("Не вдалося встановити журнал %1 для %2.").arg(journal, path));
}

// The engine copies pages one for one into a WAL database only when they are of its size:
// a copy with pages of another size is rebuilt with the database's own.
void matchPageSize(const Connection &copy, int pageSize)
{
    if (pageSize > 0 && copy.column(QStringLiteral("PRAGMA page_size;")).value(0).toInt() != pageSize)
        copy.run(QStringLiteral("PRAGMA page_size=%1; VACUUM;").arg(pageSize));
}

// How a copy must be shaped: its journal mode, its page size (0: the source's) and the
// restore's stamp (0: none).
struct Shape
{
    QString journal;
    int pageSize = 0;
    quint32 stamp = 0;
};

// Writes a checked copy of source into the new part file, shaped as asked. The live
// database is opened as the desks open it, so that it tidies its WAL files when it is the
// last to close; a file to restore from is only ever read.
void writeCheckedCopy(const QString &source, int sourceFlags, const QString &part, const Shape &shape)
{
    Connection from(source, sourceFlags, QStringLiteral("базу даних"));
    Connection to(part, SQLITE_OPEN_READWRITE, QStringLiteral("тимчасовий файл"));
    startPart(to);
    try {
        copyPages(from, to);
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Не вдалося прочитати базу даних %1 (%2).").arg(source, error.message()));
    }
    setJournal(to, shape.journal, part);
    matchPageSize(to, shape.pageSize);
    // The desks compare this header field with what they found on connecting (see
    // DbConnection): a new number tells them that the contents were replaced. A pragma
    // takes no bound value; the number is the program's own.
    if (shape.stamp != 0)
        to.run(QStringLiteral("PRAGMA user_version=%1;").arg(shape.stamp));
    checkOpenLibrary(to, source);
}

// The number the last restore left in the database's header (0 before any), or none when
// the file cannot be read as a database.
std::optional<qint64> restoreStampOf(const QString &database)
{
    try {
        const Connection db(database, SQLITE_OPEN_READONLY, QStringLiteral("базу даних"));
        return db.column(QStringLiteral("PRAGMA user_version;")).value(0).toLongLong();
    } catch (const DbError &) {
        return std::nullopt;
    }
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

// Refuses while another program visibly has the database open: it holds a lock on the file
// or, in WAL mode, on its WAL index. A desk idle on a rollback-journal file holds none and
// is not seen; the restore is sound for it all the same (see restoreInPlace) and tells it
// at its next change. Runs before this process opens the file through the engine: closing
// these descriptors would drop this process's engine locks on the file.
void refuseWhileOpenElsewhere(const QString &target)
{
    const int fd = ::open(local(target).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        throw DbError(QStringLiteral("Не вдалося відкрити %1: %2").arg(target, QString::fromLocal8Bit(strerror(why))));
    }
    pid_t holder = otherHolder(fd, LockBytesStart, LockBytesLength);
    ::close(fd);
    const int index = ::open(local(target + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC);
    if (index >= 0) {
        if (!holder)
            holder = otherHolder(index, WalIndexOpenByte, 1);
        ::close(index);
    }
    if (holder)
        throw DbError(QStringLiteral("Її зараз відкрито в іншій програмі (процес %1): закрийте програму бібліотеки "
                                        "на всіх робочих місцях і повторіть відновлення.")
                             .arg(holder));
}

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
    throw DbError(QStringLiteral("Не знайшлося вільного імені для збереження старого файлу %1.").arg(target));
}

// The old file and the journals that hold part of it: a WAL with committed changes not
// yet folded in, or the journal of a write cut short.
const char *const KeptParts[] = {"", "-journal", "-wal"};

// Keeps the old file and its journals under the kept name: hard links, the same bytes,
// nothing copied.
void linkOldParts(const QString &target, const QString &kept)
{
    for (const char *suffix : KeptParts) {
        const QString from = target + QLatin1String(suffix);
        const QString to = kept + QLatin1String(suffix);
        if (QFileInfo::exists(from) && ::link(local(from).constData(), local(to).constData()) != 0 && !QFile::copy(from, to))
            throw DbError(QStringLiteral("Не вдалося зберегти старий файл %1 як %2.").arg(from, to));
    }
}

// The new file must never meet the old one's journals: the engine would replay them into it.
void dropJournals(const QString &target)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(target + QLatin1String(suffix));
}

void undoKeeping(const QString &kept, const QString &target)
{
    for (const char *suffix : {"-journal", "-wal"}) {
        if (QFileInfo::exists(kept + QLatin1String(suffix)))
            ::link(local(kept + QLatin1String(suffix)).constData(), local(target + QLatin1String(suffix)).constData());
    }
    for (const char *suffix : KeptParts)
        QFile::remove(kept + QLatin1String(suffix));
}

// Copies the contents the restore replaces into the new file kept while this process holds
// the database's write lock, so nothing changes them meanwhile. In WAL mode a writer never
// keeps a reader out. In rollback-journal mode the lock keeps every reader out, this one
// too, so it reads without taking locks ("nolock"): sound only because the lock is this
// process's own and nothing has been written under it yet. Closing it leaves the lock in
// place: the engine closes a file only once no connection of the process holds a lock on it.
void keepContents(const QString &target, bool wal, const QString &kept)
{
    const QString uri = QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded)
        + (wal ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=ro&nolock=1"));
    const Connection old(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, QStringLiteral("базу даних"));
    const Connection to(kept, SQLITE_OPEN_READWRITE, QStringLiteral("файл для попереднього вмісту"));
    startPart(to);
    copyPages(old, to);
    setJournal(to, QStringLiteral("delete"), kept);
}

// The kept file gets its name once the new contents are in; should that fail, it stays
// under its part name, which the next run's tidying gives it.
void nameKeptFile(PartFile &kept, const QString &target)
{
    try {
        kept.finish();
    } catch (const DbError &error) {
        throw AfterRestoring(QStringLiteral("Базу даних %1 відновлено, але її попередній вміст лишився у файлі %2: %3 "
                                            "Наступний запуск biblioteka-setup backup або restore дасть йому ім'я %4.")
                                 .arg(target, kept.path(), error.message(), kept.finalName()));
    }
}

// The database's page size, or 0 when the engine cannot read the file as a database at all.
int pageSizeOfDatabase(const QString &target)
{
    const Connection db(target, SQLITE_OPEN_READWRITE, QStringLiteral("базу даних"));
    const int rc = db.tryRun(QStringLiteral("PRAGMA schema_version;"));
    if (rc == SQLITE_NOTADB)
        return 0;
    if (rc != SQLITE_OK)
        throw db.failure(rc, QStringLiteral("Не вдалося прочитати базу даних %1").arg(target));
    return db.column(QStringLiteral("PRAGMA page_size;")).value(0).toInt();
}

// Puts the checked copy of file into the database file itself, through the engine and under
// its write lock, after copying the contents it replaces into a file beside it. A desk with
// the file open reads the new contents at its next statement: nothing is renamed over the
// file it holds, and no journal of the old contents meets the new ones.
QString restoreInPlace(const QString &file, const QString &target, int pageSize)
{
    const quint32 stamp = PartFiles::newRunNumber();
    PartFile incoming(target, stamp);
    writeCheckedCopy(file, SQLITE_OPEN_READONLY, incoming.path(), {QStringLiteral("delete"), pageSize, stamp});
    PartFile kept(freeBackupName(target), stamp);
    {
        const Connection live(target, SQLITE_OPEN_READWRITE, QStringLiteral("базу даних"));
        live.run(QStringLiteral("PRAGMA synchronous=FULL;"));
        const bool wal = live.column(QStringLiteral("PRAGMA journal_mode;")) == QStringList{QStringLiteral("wal")};
        const Connection from(incoming.path(), SQLITE_OPEN_READONLY, QStringLiteral("тимчасовий файл"));
        PageCopy copy(from, live);
        copy.lockTarget();
        keepContents(target, wal, kept.path());
        kept.sync(); // on the disk before the old contents leave the database
        copy.copyAll();
        // The stamp in its name tells a later run that this file is now the only copy of the
        // old contents.
        kept.keep();
        if (wal) // the WAL the copy went through shrinks back, unless a desk still reads it
            live.tryRun(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    nameKeptFile(kept, target);
    return kept.finalName();
}

// A file the engine cannot read as a database at all is in no desk's use: each of their
// statements fails on it. It is kept byte for byte under the kept name (hard links, with
// the journals that belong to it), and the checked copy takes its name in one step.
QString replaceUnreadable(const QString &file, const QString &target)
{
    PartFile incoming(target, PartFiles::newRunNumber());
    writeCheckedCopy(file, SQLITE_OPEN_READONLY, incoming.path(), {QStringLiteral("wal")});
    const QString kept = freeBackupName(target);
    try {
        linkOldParts(target, kept);
        dropJournals(target);
        incoming.finish(PartFile::Name::MayReplace);
    } catch (const DbError &) {
        undoKeeping(kept, target);
        throw;
    }
    return kept;
}

QString restoreIntoEmptyPlace(const QString &file, const QString &target)
{
    PartFile incoming(target, PartFiles::newRunNumber());
    writeCheckedCopy(file, SQLITE_OPEN_READONLY, incoming.path(), {QStringLiteral("wal")});
    incoming.finish();
    return QString();
}

// A dead run's part file in a folder this command writes. A killed restore's copy of the old
// contents is their only copy once that restore got as far as putting the new contents in,
// which the database tells by carrying that restore's number: then it gets its name. Every
// other part file goes: a copy cut short, or one whose source is still there.
PartFiles::Decision decideOnDeadPart(const QString &database, const QString &finalName, quint32 run)
{
    const bool oldContents = finalName.startsWith(database + QLatin1Char('.')) && finalName.endsWith(QLatin1String(".bak"));
    if (!oldContents)
        return {};
    const std::optional<qint64> stamp = restoreStampOf(database);
    if (!stamp)
        return {PartFiles::Decision::Leave,
                QStringLiteral("не вдалося прочитати базу даних %1, тож не видно, чи він ще потрібен").arg(database)};
    if (*stamp != run)
        return {};
    return {PartFiles::Decision::GiveName, QFileInfo::exists(finalName) ? freeBackupName(database) : finalName};
}

// Tidies what killed runs left in the folders (each once) and says so: what went on the
// output, what stayed on the error output.
void tidyAfterKilledRuns(const QString &database, const QStringList &folders)
{
    PartFiles::Tidied tidied;
    QStringList seen;
    for (const QString &folder : folders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen << canonical;
        tidied.add(PartFiles::tidy(folder, [&database](const QString &finalName, quint32 run) {
            return decideOnDeadPart(database, finalName, run);
        }));
    }
    if (!tidied.doneLine().isEmpty())
        QTextStream(stdout) << tidied.doneLine() << '\n';
    if (!tidied.leftLine().isEmpty())
        QTextStream(stderr) << tidied.leftLine() << '\n';
}

QString embeddedPathOf(const QString &dataSource)
{
    const DataSourceConfig config = DataSourceConfig::resolve(dataSource);
    if (config.driver != DataSourceConfig::Driver::Sqlite)
        throw DbError(QStringLiteral("Джерело даних «%1» вказує на сервер MariaDB: резервну копію робіть засобами сервера "
                                        "(mariadb-dump або mariabackup), а відновлюйте її клієнтом mariadb.")
                             .arg(dataSource));
    return config.path;
}

} // namespace

void backup(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw DbError(QStringLiteral("Файл %1 уже існує; його не змінено. Вкажіть для копії нове ім'я.").arg(target));
    if (!QFileInfo(source).isFile())
        throw DbError(QStringLiteral("Файлу бази даних %1 немає: копіювати нічого.").arg(source));
    if (!QFileInfo(target).absoluteDir().exists())
        throw DbError(QStringLiteral("Теки %1 немає; створіть її або вкажіть іншу.").arg(QFileInfo(target).absolutePath()));
    try {
        PartFile copy(target, PartFiles::newRunNumber());
        writeCheckedCopy(source, SQLITE_OPEN_READWRITE, copy.path(), {QStringLiteral("delete")});
        copy.finish();
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Копію не створено. %1").arg(error.message()));
    }
}

void checkLibraryFile(const QString &file)
{
    if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("Файлу %1 немає.").arg(file));
    Connection db(file, SQLITE_OPEN_READONLY, QStringLiteral("файл"));
    checkOpenLibrary(db, file);
}

QString restore(const QString &file, const QString &target)
{
    try {
        checkLibraryFile(file);
        if (QFileInfo(file).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            throw DbError(QStringLiteral("Файл %1 і є тією базою даних.").arg(file));
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw DbError(QStringLiteral("Не вдалося створити теку %1.").arg(QFileInfo(target).absolutePath()));
        if (!QFileInfo::exists(target))
            return restoreIntoEmptyPlace(file, target);
        refuseWhileOpenElsewhere(target);
        const int pageSize = pageSizeOfDatabase(target);
        return pageSize > 0 ? restoreInPlace(file, target, pageSize) : replaceUnreadable(file, target);
    } catch (const AfterRestoring &) {
        throw;
    } catch (const DbError &error) {
        throw DbError(QStringLiteral("Базу даних %1 не відновлено, її не змінено. %2").arg(target, error.message()));
    }
}

int backupCommand(const QString &dataSource, const QString &file)
{
    const QString source = embeddedPathOf(dataSource);
    tidyAfterKilledRuns(source, {QFileInfo(file).absolutePath(), QFileInfo(source).absolutePath()});
    backup(source, file);
    QTextStream(stdout) << QStringLiteral("Резервну копію бази даних %1 записано у файл %2.\n").arg(source, file);
    return 0;
}

int restoreCommand(const QString &dataSource, const QString &file)
{
    const QString target = embeddedPathOf(dataSource);
    tidyAfterKilledRuns(target, {QFileInfo(target).absolutePath()});
    const QString kept = restore(file, target);
    QTextStream out(stdout);
    out << QStringLiteral("Базу даних %1 відновлено з файлу %2.\n").arg(target, file);
    if (!kept.isEmpty())
        out << QStringLiteral("Попередній файл збережено як %1.\n").arg(kept);
    return 0;
}

} // namespace LibraryBackup
