#pragma once

#include "datasource/dbconnection.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

class ServerLibrary;
class TForm1;

// A fresh library database in a temporary folder, with the program's configuration and
// data folders pointed there, and a connection of the test's own for arranging rows and
// checking what the window wrote.
//
// With BIBLIO_TEST_ENGINE=mariadb the same calls go to a fresh database on the private
// MariaDB server instead, so one source of page tests runs against both engines.
class TestLibrary
{
public:
    static bool onServer();

    static const QString Password;

    // Creates the database unless told not to (for tests of a missing one).
    explicit TestLibrary(bool create = true);
    ~TestLibrary();

    QString databasePath() const;
    QString folder() const { return m_dir.path(); }

    // Runs a statement on the test's connection; fails the test (throws) on error.
    void exec(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    // Every row of a query, each row's values joined by "|".
    QStringList rows(const QString &sql, const QVariantList &values = {});

    void addReader(const QString &klient, const QString &name, const QString &surname,
                   const QString &phone = QStringLiteral("8 (067) 123-45-67"),
                   const QString &reg = QStringLiteral("2024-01-05"));
    void addBook(const QString &kniga, const QString &title, const QString &author,
                 const QString &year = QStringLiteral("2001"), const QString &publisher = QStringLiteral("Основи"));
    void addLoan(const QString &bookid, const QString &userid, const QString &date = QStringLiteral("2024-02-01"));

    // Faults and older shapes of the database, for the tests of failure paths.
    void dropUniqueIdentifierIndexes();             // as in a database made before them
    void refuseWrites(const QString &table, const QString &operation, const QString &message); // "DELETE", "INSERT", "UPDATE"

    // The window, logged in as root with the right password, shown and exposed.
    std::unique_ptr<TForm1> openWindow();
    static DbConnection::LoginPrompt loginAs(const QString &user, const QString &password);

private:
    QSqlDatabase db();

    QTemporaryDir m_dir;
    QString m_connection;
    std::unique_ptr<ServerLibrary> m_server;
};
