#pragma once

#include "datasource/datasourceconfig.h"
#include "datasource/passwordhash.h"
#include "librarycopy.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Moving a library from one database to a new one, on either engine: every row of its
// tables as stored, the identifier generator's state with them, the search index built on
// the new database as a new library gets it, and the rows compared on both sides before
// the new database is kept. The source is only read.
namespace Migration {

struct Passwords
{
    QByteArray source; // the server login of a source on a server
    QByteArray target; // the server login of a target on a server, or the new file's login
};

// Refuses, before any password is asked, a target that cannot be made: an embedded target
// whose file (or a journal of it) exists, or one that is the source's own file.
void refuseBeforeAsking(const DataSourceConfig &source, const DataSourceConfig &target);

// Which passwords migrate needs, in the order it reads them.
bool needsSourcePassword(const DataSourceConfig &source);
bool needsTargetPassword(const DataSourceConfig &source, const DataSourceConfig &target);

struct TableCheck
{
    QString table;
    LibraryCopy::TableSum source;
    LibraryCopy::TableSum target;
    bool matches() const { return source == target; }
};

struct Outcome
{
    QList<TableCheck> checks;
    QString generatorState; // vars.sid as stored
    int loginsLeftBehind = 0; // the embedded source's logins, which a server does not take
    bool newLogin = false;   // the new file got the login of `user`
    bool replacedUnfinished = false; // the target was what a killed run left, and was made anew
    double seconds = 0;     // all of it
    double copySeconds = 0;  // the rows
    double indexSeconds = 0; // what the new database builds from them
    double checkSeconds = 0; // reading them back
};

// Copies the library at source into the new database target, logged in as user on the
// servers. The target is made by the same code as init makes a library; it is kept only
// when every table's rows and checksum on it match the source's, otherwise nothing of it
// is left. Until then it is marked unfinished (UnfinishedLibrary), so that a run killed
// part-way leaves nothing a desk takes for whole; a server target so marked, left by a
// killed run, is replaced. Shows progress on stdout when it is a terminal. Throws DbError.
Outcome migrate(const DataSourceConfig &source, const DataSourceConfig &target, const QString &user,
                const Passwords &passwords, PasswordHash::Cost cost = PasswordHash::Cost::Interactive);

// The lines that report the check, for the output.
QString checkReport(const Outcome &outcome);

// The command that points this desk at target in place of its current data source.
QString connectCommand(const DataSourceConfig &target);

// Writes the desk's data source section for target, replacing the one there. Returns the
// old section's keys, "key=value, ...", or empty text when there was none. Throws DbError.
QString pointDeskAt(const DataSourceConfig &target);

// The whole command: the tidying of what killed runs left in the new file's folder (see
// PartFiles), copy, report, and the offer to point this desk at the new database (asked on
// a terminal, printed as a command otherwise). Returns the exit status.
int command(const DataSourceConfig &source, const DataSourceConfig &target, const QString &user, const Passwords &passwords);

} // namespace Migration
