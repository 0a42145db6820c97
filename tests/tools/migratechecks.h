#pragma once

// What the migrate tests share: running the setup program, arranging rows, reading back a
// database file's rows as stored and its search index, and the check the program prints.
// Used by tests/tools/tst_migrate.cpp and tests/server/tst_servermigrate.cpp.

#include "engine/schema.h"
#include "libraryrows.h"
#include "setuprun.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

#include <stdexcept>

// One statement that arranges a source library, with its bound values.
struct Arrange
{
    QString sql;
    QVariantList values;
};
using Arrangement = QList<Arrange>;

// Many books at once, for a library large enough to be stopped part-way.
inline Arrange manyBooks(int count)
{
    return {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO books (kniga, name, avtor) SELECT 'b' || i, 'Книга ' || i, 'Автор ' || i FROM n;"),
            {count}};
}

inline void arrange(LibraryRows &library, const Arrangement &statements)
{
    for (const Arrange &statement : statements)
        library.exec(statement.sql, statement.values);
}

// A connection of the test's own to a database file, read only.
class FileReader
{
public:
    explicit FileReader(const QString &path) : m_name(QStringLiteral("read-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            throw std::runtime_error(qPrintable(path + QStringLiteral(": ") + db.lastError().text()));
    }
    ~FileReader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    QStringList rows(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            throw std::runtime_error(qPrintable(sql + QStringLiteral(": ") + query.lastError().text()));
        QStringList out;
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
            out << values.join(QLatin1Char('|'));
        }
        return out;
    }

    // Every row as stored: each value's type and bytes, in key order.
    QStringList stored(const Schema::Table &table)
    {
        QStringList columns;
        for (const QString &column : Schema::columnNames(table))
            columns << QStringLiteral("typeof(%1) || ':' || hex(%1)").arg(column);
        return rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
                        .arg(columns.join(QStringLiteral(", ")), table.name, table.columns.first()));
    }

    // What the search index holds: every term of every row, where it stands.
    QStringList indexed(const QString &index)
    {
        rows(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1_terms USING fts5vocab(main, %1, 'instance');").arg(index));
        return rows(QStringLiteral("SELECT doc, col, offset, hex(term) FROM temp.%1_terms ORDER BY doc, col, offset;").arg(index));
    }

private:
    QString m_name;
};


// The check's line for a table: the source's count and sum, the new database's count and sum.
struct CheckLine
{
    qint64 sourceRows = -1, targetRows = -1;
    QString sourceSum, targetSum;
};

inline CheckLine checkLineOf(const QString &output, const QString &table)
{
    const QRegularExpression line(QStringLiteral("^  %1\\s*: джерело (\\d+) рядків, сума ([0-9a-f]{16}); нова база (\\d+) "
                                                 "рядків, сума ([0-9a-f]{16}) — збігаються$")
                                      .arg(table),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLongLong(), match.captured(3).toLongLong(), match.captured(2), match.captured(4)};
}


// The connect command the program prints when it has no terminal to ask on, run by a shell
// as the administrator would paste it, with the built program in place of its name. Fails
// with -1 when there is no such command.
inline Outcome runPrintedConnect(const QString &output)
{
    const QRegularExpressionMatch command =
        QRegularExpression(QStringLiteral("^  biblioteka-setup( connect .*)$"), QRegularExpression::MultilineOption).match(output);
    if (!command.hasMatch())
        return {};
    return runProgram(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exec '%1'").arg(setupProgram()) + command.captured(1)});
}

inline bool printsConnect(const QString &output)
{
    return output.contains(QStringLiteral("\n  biblioteka-setup connect "));
}
