#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The files the setup program writes before they are whole: a backup, the copy a restore
// puts in, the old contents a restore keeps. Each is written as "NAME.XXXXXXXX.part" beside
// the name NAME it gets once whole (XXXXXXXX: the run's number, eight hex digits), with no
// journal beside it, and is locked for as long as its run lives. A run killed part-way thus
// leaves files that say what they are, and a later run can tell a dead run's file (nobody
// holds its lock) from one that is still being written.
namespace PartFiles {

// A fresh number for a run, never 0; it fits the engine's 31-bit header fields.
quint32 newRunNumber();

class PartFile
{
public:
    // Creates the file, readable by its owner only (a library holds login hashes), and
    // locks it. Throws DbError.
    PartFile(const QString &finalName, quint32 run);
    // Removes the file, with any journal the engine left beside it, unless it was finished
    // or kept.
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    QString path() const { return m_path; }
    QString finalName() const { return m_finalName; }

    // From now on the file is never removed here, whatever happens: it holds the only copy
    // of something.
    void keep() { m_kept = true; }

    // Puts what was written so far on the disk, and the file's name. Throws DbError.
    void sync();

    enum class Name { MustBeFree, MayReplace };
    // Puts the file on the disk for good under its final name. MustBeFree refuses a name
    // that something took meanwhile. Throws DbError.
    void finish(Name how = Name::MustBeFree);

private:
    QString m_finalName;
    QString m_path;
    int m_fd = -1;
    bool m_kept = false;
    bool m_finished = false;
};

// What to do with the whole file of a dead run: throw it away, give it a final name (the
// only copy of something), or leave it and say so (it cannot be told which).
struct Decision
{
    enum Kind { Remove, GiveName, Leave } kind = Remove;
    QString name; // GiveName: the name; Leave: why
};
using Decide = std::function<Decision(const QString &finalName, quint32 run)>;

// What tidy() did and found.
struct Tidied
{
    int removedFiles = 0;
    qint64 removedBytes = 0;
    QStringList named;  // dead runs' files given their final names
    QStringList left;   // files it did not remove, each with why

    void add(const Tidied &other);
    // One line on what was removed and named, for the output; empty when nothing was.
    QString doneLine() const;
    // One line naming what was left and why, for the error output; empty when nothing was.
    QString leftLine() const;
};

// Removes the partial files of dead runs in folder, the current user's only: each is
// decided on by decide; those of runs still alive are left. Names like those an older
// version wrote ("NAME.part-XXXXXXXX") are left and named: that version took no lock, so
// nothing shows whether one is still being written.
Tidied tidy(const QString &folder, const Decide &decide);

// Gives a finished file its name, refusing (MustBeFree) when something took the name.
void renameWithoutReplacing(const QString &from, const QString &to);
void syncFolderOf(const QString &path);

} // namespace PartFiles
