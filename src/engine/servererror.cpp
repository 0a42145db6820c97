#include "engine/servererror.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace ServerError {

namespace {

// MySQL's "closed after its idle timeout" (ER_CLIENT_INTERACTION_TIMEOUT), sent ahead of the
// drop by the servers that have it; MariaDB's headers give the number another name.
constexpr unsigned int ClientInteractionTimeout = 4031;

// A server's refusal of a change that another desk's change of the same rows got in the
// way of: a deadlock or a lock waited for too long on one server, or on a cluster a write
// another node committed first. The server undid the whole transaction; so does the desk.
QString serverConflict(const QString &serverText)
{
    return withEngineText(
        QStringLiteral("Сервер бази даних відхилив дію, бо ті самі записи саме тоді змінювало інше робоче місце: "
                       "дію скасовано повністю, нічого не змінено. Повторіть її."),
        serverText);
}

// A node of a cluster that is out of the cluster's working part, or a server with no room
// for another connection: the action did not run there, and the next goes to another node.
QString unreadyServer(const QString &serverText)
{
    return withEngineText(
        QStringLiteral("Сервер бази даних зараз не приймає дій (вузол поза робочою частиною кластера або забагато "
                       "з'єднань): дію не виконано. Повторіть її: програма перейде на інший сервер зі списку."),
        serverText);
}

} // namespace

bool isUnreadyServer(unsigned int code)
{
    switch (code) {
    case ER_CON_COUNT_ERROR:   // too many connections on this server
    case ER_UNKNOWN_COM_ERROR: // what a node out of the cluster's primary part answers every statement
        return true;
    default:
        return false;
    }
}

// A server that answers and cannot work for the desk (a node out of its cluster's primary
// part, a server with no room for another connection) counts as one that does not answer:
// the desk goes to the next server.
DbError::Kind kindOf(unsigned int code, bool connectionFailed)
{
    if (isUnreadyServer(code))
        return DbError::Kind::ConnectionLost;
    switch (code) {
    case ER_DUP_ENTRY:
        return DbError::Kind::UniqueViolation;
    case CR_CONNECTION_ERROR: // no server at the address
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR: // gone away
    case CR_SERVER_LOST:       // lost during a statement
    case CR_SERVER_LOST_EXTENDED:
    case ClientInteractionTimeout:
        return DbError::Kind::ConnectionLost;
    case ER_LOCK_WAIT_TIMEOUT: // waited for a row lock longer than the server's timeout
    case ER_LOCK_DEADLOCK:     // a deadlock, or a cluster's conflict with another desk's write: the loser is refused
        return DbError::Kind::Busy;
    case ER_OPTION_PREVENTS_STATEMENT: // --read-only (the program sets none of the others this number serves)
    case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
    case ER_READ_ONLY_MODE:
        return DbError::Kind::ReadOnly;
    default:
        return connectionFailed ? DbError::Kind::ConnectionLost : DbError::Kind::Failure;
    }
}

DbError error(unsigned int code, const QString &text, bool connectionFailed)
{
    const QString message = text.isEmpty() ? QStringLiteral("Невідома помилка бази даних.") : text;
    const DbError::Kind kind = kindOf(code, connectionFailed);
    if (kind == DbError::Kind::Busy)
        return DbError(serverConflict(message), kind);
    if (isUnreadyServer(code))
        return DbError(unreadyServer(message), kind);
    return DbError(message, kind);
}

DbError lastError(MYSQL *mysql)
{
    return error(mysql_errno(mysql), QString::fromUtf8(mysql_error(mysql)));
}

DbError lastError(MYSQL_STMT *statement)
{
    return error(mysql_stmt_errno(statement), QString::fromUtf8(mysql_stmt_error(statement)));
}

} // namespace ServerError
