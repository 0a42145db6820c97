#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

namespace Statements {
struct Command;
}

// A test's own connection to a library database, for arranging rows and checking what
// the window wrote. Every failure throws DbError with the engine's message and the statement.
class LibraryRows
{
public:
    virtual ~LibraryRows() = default;

    // The test's own connection, opened on first use.
    virtual QSqlDatabase db() = 0;

    void exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Every row of a query, each row's values joined by "|" (NULL as "NULL").
    QStringList rows(const QString &sql, const QVariantList &values = {});

    void addReader(const QString &klient, const QString &name, const QString &surname,
                   const QString &phone = QStringLiteral("8 (067) 123-45-67"),
                   const QString &reg = QStringLiteral("2024-01-05"));
    void addBook(const QString &kniga, const QString &title, const QString &author,
                 const QString &year = QStringLiteral("2001"), const QString &publisher = QStringLiteral("Основи"));
    void addLoan(const QString &bookid, const QString &userid, const QString &date = QStringLiteral("2024-02-01"));

private:
    void run(const Statements::Command &command);
};
