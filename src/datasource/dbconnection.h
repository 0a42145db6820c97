#pragma once

#include "datasource/credentials.h"
#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"
#include "datasource/secret.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ListReader;
class Statement;


// The window's one connection to a named data source. Opening resolves the data source
// from the layer's configuration, asks for the login, connects and checks the login.
class DbConnection : public QObject
{
    Q_OBJECT
public:
    // Asked for a user name and password; an empty answer means the user cancelled.
    using LoginPrompt = std::function<std::optional<Credentials>(const QString &databaseName, const QString &userName)>;

    DbConnection(const QString &objectName, QObject *parent);
    ~DbConnection() override;

    void setAliasName(const QString &alias) { m_alias = alias; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }
    void setUserName(const QString &user) { m_userName = user; }
    QString aliasName() const { return m_alias; }
    QString databaseName() const { return m_databaseName; }

    // Throws DbError: data source not resolvable, login cancelled, refused or unreachable.
    void open(const LoginPrompt &prompt);
    void close();
    bool isOpen() const;

    DataSourceConfig::Driver driver() const { return m_config.driver; }

    // Whether the connection still holds the login's password: only an open connection to
    // a server does, to reconnect after the server was lost; the embedded file's never
    // does after the login was checked. For the tests.
    bool keepsPassword() const { return !m_serverPassword.isEmpty(); }

    // True when the database has its engine's grams index (SearchIndex::BooksGrams,
    // SearchIndex::ServerBooksGrams); noted on connecting.
    bool hasGramIndex() const { return m_gramIndex; }
    // True when the embedded file has only the older trigram index (SearchSchema::
    // TrigramBooksTable), which no search uses: its searches run without an index until
    // "biblioteka-setup index" puts the grams one in its place.
    bool hasOnlyOlderSearchIndex() const { return m_olderSearchIndex && !m_gramIndex; }

    // The handle for running statements. Outside a transaction, once this connection was
    // found lost, this first reconnects with the login given at start, so the next action
    // works once the server is back. Inside one it never does: the action fails instead.
    QSqlDatabase &handle();

    // Runs steps as one transaction: either all of their changes stay or none. When the
    // answer to the commit is lost with the connection, the server may have stored the
    // transaction or not: stored, run on a fresh connection, tells which (it looks for what
    // the steps wrote), and true returns as a commit does. Throws DbError: the steps' own
    // failures; a lost commit that stored nothing; one whose outcome is unknown (no check,
    // or the check could not run).
    void runInTransaction(const std::function<void()> &steps, const std::function<bool()> &stored = {});

    // A statement of the kind that runs on this connection's engine, chosen on connecting.
    // Throws DbError before the first opening.
    std::unique_ptr<Statement> newStatement();

    // A reader of its own for lists read in the background, on the embedded file or the
    // server the connection opened, with its login; null while the connection is closed.
    // Throws DbError when the embedded file cannot be opened (a server reader connects at
    // its first job).
    std::unique_ptr<ListReader> newListReader();

    // Stops the statement running on the server connection numbered serverId, the
    // connection of this login's reader, and returns at once (a round trip on this
    // connection). Never reconnects; a failure is only noted (a lost server).
    void stopServerStatement(unsigned long serverId);

    // Inside runInTransaction: only this connection sees the changes made so far.
    bool isInTransaction() const { return m_inTransaction; }

    // Runs step, a step that changes nothing (preparing a statement, beginning a
    // transaction); when it failed because the server connection was found dropped, and
    // going again is safe (mayRetryOnFreshConnection), it runs once more on a fresh
    // connection.
    void retryOnFreshConnection(const std::function<void()> &step);

    // Turns an error of this connection's own handle into DbError with the engine's
    // message, and notes a lost connection, replaced before the next action.
    DbError errorFrom(const QSqlError &error);
    // The same for a result code of the embedded engine's own interface, with the
    // engine's message of the last failure on this connection.
    // These two note nothing: the statements of the background readers, each on a
    // connection of its own, tell their failures through them too. This connection's own
    // loss is found on its handle (handle()).
    DbError errorFromEmbedded(int resultCode, const QString &text = QString()) const;
    // From the server's client library: its error number and text (UTF-8 decoded).
    DbError errorFromServer(unsigned int code, const QString &text) const;
    // The same for a statement on this connection's own handle, noted as errorFrom notes.
    DbError errorFromOwnServer(unsigned int code, const QString &text);

    // The engine's own text of an error, as the engine wrote it.
    static QString engineMessage(const QSqlError &error);

    // True when a statement that failed this way before it ran may go again on a fresh
    // connection: the server connection was found dropped, and no transaction was open
    // whose earlier steps the drop undid.
    bool mayRetryOnFreshConnection(const DbError &error) const;

signals:
    // Before the engine's handle closes (closing or reconnecting): statements run on it
    // outside the driver must be released now.
    void aboutToCloseHandle();

private:
    void connectEmbedded(const Credentials &login);
    void connectServer(const Credentials &login);
    bool openServerHandle();
    QSqlError unreadyServerError(const DataSourceConfig::ServerAddress &server) const;
    void setUpServerSession();
    void checkEmbeddedLogin(const Credentials &login);
    void useFullSync();
    void noteSearchIndex();
    void noteRestoreStamp();
    void refuseChangesAfterRestore();
    void reconnect();
    bool ownServerConnectionLost() const;
    void commit(const std::function<bool()> &stored);
    bool storedDespiteLostCommit(const DbError &lost, const std::function<bool()> &stored);
    DbError converted(const QSqlError &error) const;

    QString m_alias = QStringLiteral("LibraryDB");
    QString m_databaseName = QStringLiteral("lib");
    QString m_userName = QStringLiteral("root");
    QString m_connectionName;
    DataSourceConfig m_config;
    Secret m_serverPassword; // a server connection's, for reconnecting; cleared on close
    DataSourceConfig::ServerAddress m_server; // the one of the data source's servers connected to
    QSqlError m_openFailure; // why openServerHandle took no server: the last one's refusal
    QSqlDatabase m_db;
    std::function<std::unique_ptr<Statement>()> m_newStatement; // for the engine connected to
    bool m_lost = false; // this connection's own handle found lost; replaced outside a transaction
    bool m_inTransaction = false;
    bool m_olderSearchIndex = false;
    bool m_gramIndex = false;
    qint64 m_restoreStamp = 0; // the embedded file's, as found on connecting
    bool m_restored = false;   // a restore replaced the file's contents since
};
