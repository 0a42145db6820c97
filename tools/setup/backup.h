#pragma once

#include <QString>

// Copies of the embedded library database: a consistent copy taken while desks work, and
// putting a checked copy back in place. Every failure throws DbError and
// leaves the database as it was, unless its text says that the database was restored.
namespace LibraryBackup {

// Writes a copy of the database at source to target, one self-contained file, as it stood
// at one moment: desks may go on writing meanwhile. Refuses a target that exists; the copy
// is written as a part file beside it (see PartFiles) and takes its name only once it is
// complete, checked and on the disk.
void backup(const QString &source, const QString &target);

// Throws unless the file is a whole library database: the engine's integrity check passes,
// the four tables and the accounts table are there with the columns the program uses,
// and at least one login is stored.
void checkLibraryFile(const QString &file);

// Puts a checked copy of file into target through the engine, under its write lock: a desk
// that has target open reads the restored contents at its next statement, and one that
// changes anything is told that the database was replaced (the copy carries a new number
// in the header field user_version, which DbConnection compares). The contents replaced
// are kept beside it as TARGET.<date-time>.bak, one self-contained file, whose path is
// returned (empty when there was no old file). Refuses while another program visibly has
// target open. A target the engine cannot read as a database at all is set aside under
// that name, byte for byte, and the copy takes its place.
QString restore(const QString &file, const QString &target);

// The setup program's commands for the data source name: print what was done, return the
// exit status. Each first removes what killed runs left in the folders it writes (the
// database's, and the backup's), saying so in a line. A server data source is refused with
// a pointer to the server's own tools.
int backupCommand(const QString &dataSource, const QString &file);
int restoreCommand(const QString &dataSource, const QString &file);

} // namespace LibraryBackup
