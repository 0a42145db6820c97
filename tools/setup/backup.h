#pragma once

#include <QString>

// Copies of the embedded library database: a consistent copy taken while desks work, and
// putting a checked copy back in place. Every failure throws LibrarySetup::SetupError and
// leaves the files it found as they were.
namespace LibraryBackup {

// Writes a copy of the database at source to target, one self-contained file, as it stood
// at one moment: desks may go on writing meanwhile. Refuses a target that exists; the copy
// appears under its name only once it is complete and checked.
void backup(const QString &source, const QString &target);

// Throws unless the file is a whole library database: the engine's integrity check passes,
// the four tables and the accounts table are there with the columns the program uses,
// and at least one login is stored.
void checkLibraryFile(const QString &file);

// Puts a checked copy of file in place of target in one step. The old target, with its
// journal if it had one, is kept beside it as TARGET.<date-time>.bak, whose path is
// returned (empty when there was no old file). Refuses while another program has target
// open.
QString restore(const QString &file, const QString &target);

// The setup program's commands for the data source name: print what was done, return the
// exit status. A server data source is refused with a pointer to the server's own tools.
int backupCommand(const QString &dataSource, const QString &file);
int restoreCommand(const QString &dataSource, const QString &file);

} // namespace LibraryBackup
