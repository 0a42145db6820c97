#pragma once

#include "datasource/dbconnection.h"
#include "libraryrows.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <thread>

class ServerLibrary;
class TForm1;

// The tables held by another desk's thread until its hold ends; waits for that on going.
class HeldTables
{
public:
    explicit HeldTables(std::thread holder) : m_holder(std::move(holder)) {}
    HeldTables(HeldTables &&) = default;
    ~HeldTables() { waitUntilLetGo(); }
    void waitUntilLetGo()
    {
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    std::thread m_holder;
};

// A fresh library database in a temporary folder, with the program's configuration and
// data folders pointed there, and a connection of the test's own for arranging rows and
// checking what the window wrote.
//
// With BIBLIO_TEST_ENGINE=mariadb the same calls go to a fresh database on the private
// MariaDB server instead, so one source of page tests runs against both engines.
class TestLibrary : public LibraryRows
{
public:
    static bool onServer();

    static const QString Password;

    // Creates the database unless told not to (for tests of a missing one).
    explicit TestLibrary(bool create = true);
    ~TestLibrary() override;

    QString databasePath() const;
    QString folder() const { return m_dir.path(); }

    // Faults and older shapes of the database, for the tests of failure paths.
    void dropUniqueIdentifierIndexes();             // as in a database made before them
    enum class OlderIndex { None, Trigram };
    void useOlderSearchIndex(OlderIndex index);    // an embedded file made before the grams index
    void refuseWrites(const QString &table, const QString &operation, const QString &message); // "DELETE", "INSERT", "UPDATE"

    // The window, logged in as root with the right password, shown and exposed.
    std::unique_ptr<TForm1> openWindow();
    // The same, and active, holding the keyboard (for tests of the focus).
    std::unique_ptr<TForm1> openActiveWindow();
    static DbConnection::LoginPrompt loginAs(const QString &user, const QString &password);

    QSqlDatabase db() override;

    // Another desk holding the library's tables so that no other connection reads them,
    // from a thread of its own, for holdMs from the call's return (a slow search). The
    // hold is let go when the time is up. An embedded file must use the rollback
    // journal, in which a writer holding the file keeps readers out: switch it before any
    // window opens it.
    void useRollbackJournal();
    HeldTables holdTables(int holdMs);

private:

    QTemporaryDir m_dir;
    QString m_connection;
    std::unique_ptr<ServerLibrary> m_server;
};
