#pragma once

#include "datasource/listsql.h"

#include <QVariantList>

// Lists for the tests of reading in the background on the server: the readers' names, and
// a condition on one reader (101) that sleeps for ten minutes, so that its statement ends
// early only when the server stops it. A test that waits for it raises the client's read
// time-out above that (ReadTimeout), so that only the server's stop can end the wait.
namespace SleepingList {

inline const char *const Condition = "klient = ? AND SLEEP(?) = 0";
inline const QVariantList Values = {QStringLiteral("101"), 600};
inline constexpr int ReadTimeout = 900;
// How its statement shows in the server's process list (information_schema.PROCESSLIST.INFO).
// On the server a list is read in batches, by the form that gives its key too.
inline const char *const Pattern = "SELECT name AS n, user.id FROM user WHERE klient = % AND SLEEP(%";

inline ListSql readers(const QString &condition)
{
    return ListSql::inTableOrder(QStringLiteral("SELECT name AS n"), QStringLiteral("user"), condition,
                                 QStringLiteral("user.id"));
}

} // namespace SleepingList
