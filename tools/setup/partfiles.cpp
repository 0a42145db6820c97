#include "partfiles.h"

#include "librarysetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PartFiles {

namespace {


const char *const EngineJournals[] = {"-journal", "-wal", "-shm"};

QByteArray local(const QString &path) { return QFile::encodeName(path); }
QString reason(int error) { return QString::fromLocal8Bit(strerror(error)); }

// NAME.XXXXXXXX.part, and the engine's journals of one.
const QRegularExpression &partName()
{
    static const QRegularExpression name(QStringLiteral("^(.+)\\.([0-9a-f]{8})\\.part(-journal|-wal|-shm)?$"));
    return name;
}

// NAME.part-XXXXXXXX and its journals, as an older version named its partial files.
const QRegularExpression &olderPartName()
{
    static const QRegularExpression name(QStringLiteral("^.+\\.part-[0-9a-f]{8}(-journal|-wal|-shm)?$"));
    return name;
}

// The lock that marks a part file as being written: an open file description's lock on its
// first byte, which the engine never locks. Unlike the engine's own locks, which belong to
// the process, it belongs to this descriptor alone: the engine opening and closing the same
// file leaves it in place, and it goes when the descriptor is closed or the process dies.
bool lockAsBeingWritten(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool ownedByThisUser(const QString &path)
{
    struct stat info = {};
    return ::lstat(local(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

QStringList withJournals(const QString &path)
{
    QStringList paths = {path};
    for (const char *suffix : EngineJournals)
        paths << path + QLatin1String(suffix);
    return paths;
}

// Removes the file and its journals, counting what went; false when one would not go.
bool removeCounted(const QString &path, Tidied &done)
{
    for (const QString &file : withJournals(path)) {
        const qint64 size = QFileInfo(file).size();
        if (::unlink(local(file).constData()) == 0) {
            ++done.removedFiles;
            done.removedBytes += size;
        } else if (errno != ENOENT) {
            done.left << QStringLiteral("%1 (не вдалося видалити: %2)").arg(file, reason(errno));
            return false;
        }
    }
    return true;
}

void apply(const Decision &decision, const QString &path, Tidied &done)
{
    switch (decision.kind) {
    case Decision::Remove:
        removeCounted(path, done);
        return;
    case Decision::GiveName:
        try {
            renameWithoutReplacing(path, decision.name);
            syncFolderOf(decision.name);
            done.named << decision.name;
        } catch (const DbError &error) {
            done.left << QStringLiteral("%1 (%2)").arg(path, error.message());
        }
        return;
    case Decision::Leave:
        done.left << QStringLiteral("%1 (%2)").arg(path, decision.name);
        return;
    }
}

// A part file whose run is dead is decided on while this process holds its lock, so no
// other run's tidying acts on it at the same time.
void tidyPart(const QString &path, const QString &finalName, quint32 run, const Decide &decide, Tidied &done)
{
    if (!ownedByThisUser(path))
        return;
    const int fd = ::open(local(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno != ENOENT)
            done.left << QStringLiteral("%1 (не вдалося відкрити: %2)").arg(path, reason(errno));
        return;
    }
    if (lockAsBeingWritten(fd))
        apply(decide(finalName, run), path, done);
    else
        done.left << QStringLiteral("%1 (його зараз записує інша запущена biblioteka-setup)").arg(path);
    ::close(fd);
}

// A journal whose part file is gone serves nothing: the engine never opens it alone.
void tidyOrphanJournal(const QString &path, const QString &partPath, Tidied &done)
{
    if (QFileInfo::exists(partPath) || !ownedByThisUser(path))
        return;
    const qint64 size = QFileInfo(path).size();
    if (::unlink(local(path).constData()) == 0) {
        ++done.removedFiles;
        done.removedBytes += size;
    }
}

// "1 файл", "2 файли", "5 файлів".
QString filesCount(int n)
{
    const int lastTwo = n % 100;
    const int last = n % 10;
    const char *word = (last == 1 && lastTwo != 11)                          ? "файл"
                     : (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) ? "файли"
                                                                              : "файлів";
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
}

QString megabytes(qint64 bytes)
{
    return QLocale(QLocale::Ukrainian, QLocale::Ukraine).toString(double(bytes) / (1024 * 1024), 'f', 1)
        + QStringLiteral(" МБ");
}

} // namespace

quint32 newRunNumber()
{
    return QRandomGenerator::system()->bounded(1u, 0x80000000u);
}

PartFile::PartFile(const QString &finalName, quint32 run)
    : m_finalName(finalName)
    , m_path(finalName + QStringLiteral(".%1.part").arg(run, 8, 16, QLatin1Char('0')))
{
    m_fd = ::open(local(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw DbError(QStringLiteral("Не вдалося створити тимчасовий файл %1: %2").arg(m_path, reason(errno)));
    // Between the creating and the locking another run's tidying could take the file for a
    // dead run's: then this run fails here, or when the engine finds the file gone, and
    // nothing else is touched.
    if (!lockAsBeingWritten(m_fd)) {
        const int why = errno;
        ::close(m_fd);
        throw DbError(QStringLiteral("Не вдалося заблокувати тимчасовий файл %1: %2").arg(m_path, reason(why)));
    }
}

PartFile::~PartFile()
{
    if (!m_finished && !m_kept) {
        for (const QString &file : withJournals(m_path))
            ::unlink(local(file).constData());
    }
    ::close(m_fd); // after the removal: the lock keeps tidying runs off until it is done
}

void PartFile::sync()
{
    if (::fdatasync(m_fd) != 0)
        throw DbError(QStringLiteral("Не вдалося записати на диск файл %1: %2").arg(m_path, reason(errno)));
    syncFolderOf(m_path); // the new file's name too
}

void PartFile::finish(Name how)
{
    sync();
    if (how == Name::MustBeFree) {
        renameWithoutReplacing(m_path, m_finalName);
    } else if (::rename(local(m_path).constData(), local(m_finalName).constData()) != 0) {
        throw DbError(QStringLiteral("Не вдалося поставити файл %1 на місце %2: %3").arg(m_path, m_finalName, reason(errno)));
    }
    m_finished = true;
    syncFolderOf(m_finalName);
}

void Tidied::add(const Tidied &other)
{
    removedFiles += other.removedFiles;
    removedBytes += other.removedBytes;
    named += other.named;
    left += other.left;
}

QString Tidied::doneLine() const
{
    QStringList parts;
    if (removedFiles > 0)
        parts << QStringLiteral("Прибрано залишки перерваних копіювань: %1, %2.").arg(filesCount(removedFiles), megabytes(removedBytes));
    if (!named.isEmpty())
        parts << QStringLiteral("Попередній вміст бази, збережений перерваним відновленням, тепер у файлі %1.")
                     .arg(named.join(QStringLiteral(", ")));
    return parts.join(QLatin1Char(' '));
}

QString Tidied::leftLine() const
{
    return left.isEmpty() ? QString() : QStringLiteral("Не прибрано: %1.").arg(left.join(QStringLiteral("; ")));
}

Tidied tidy(const QString &folder, const Decide &decide)
{
    Tidied done;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QRegularExpressionMatch part = partName().match(name);
        if (part.hasMatch() && part.captured(3).isEmpty())
            tidyPart(path, folder + QLatin1Char('/') + part.captured(1), part.captured(2).toUInt(nullptr, 16), decide, done);
        else if (part.hasMatch())
            tidyOrphanJournal(path, path.chopped(part.captured(3).size()), done);
        else if (olderPartName().match(name).hasMatch() && ownedByThisUser(path))
            done.left << QStringLiteral("%1 (залишок старішої версії програми; якщо жодна копія зараз не створюється, "
                                        "видаліть його)")
                             .arg(path);
    }
    return done;
}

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
    throw DbError(QStringLiteral("Не вдалося записати файл під ім'ям %1: %2").arg(to, reason(why)));
}

void syncFolderOf(const QString &path)
{
    const int fd = ::open(local(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace PartFiles
