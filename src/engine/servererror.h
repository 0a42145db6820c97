#pragma once

#include "engine/dberror.h"

#include <QString>

struct st_mysql;
struct st_mysql_stmt;

// A MariaDB server's or its client library's error number and text, turned into the one
// failure type: what happened (a duplicate key, a lost server, another desk's change in
// the way, a read-only server) and the server's text, worded for the desk where the desk
// must act on it. Numbers are named by the client library's own constants.
namespace ServerError {

// True when a node of a cluster that cannot take the desk's statements now (out of the
// cluster's primary part, still joining) refused them, or a server that has no room for
// another connection turned this one away. The desk then works on another node; it counts
// as one that does not answer.
bool isUnreadyServer(unsigned int code);

// What the number says happened. A number of no known meaning is a failure of the
// statement, or a lost server when it came while connecting (connectionFailed).
DbError::Kind kindOf(unsigned int code, bool connectionFailed = false);

// The one converter: the kind of code, and the text, explained for the desk when the desk
// is to repeat the action.
DbError error(unsigned int code, const QString &text, bool connectionFailed = false);
// The last failure on a connection or a prepared statement of the client library.
DbError lastError(st_mysql *mysql);
DbError lastError(st_mysql_stmt *statement);

} // namespace ServerError
