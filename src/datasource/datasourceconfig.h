#pragma once

#include <QList>
#include <QString>

// Where a named data source lives: read from the layer's own configuration file,
// datasources.ini in the program's configuration folder.
struct DataSourceConfig
{
    enum class Driver { Sqlite, MariaDb };

    QString name;            // "LibraryDB"
    Driver driver = Driver::Sqlite;
    QString path;            // embedded: the database file
    // Server: where to connect. host may name several servers of one cluster, separated by
    // commas, each with its own port as host:port or else with port ("10.0.0.1,10.0.0.2");
    // a desk connects to the first that answers. Or a local socket instead of hosts.
    QString host;
    int port = 3306;
    QString socket;
    QString database;        // server: the database name on the server
    // Server: seconds to wait for the connection, and for each answer to a statement,
    // before the action fails; a server that stopped answering never freezes the window.
    int connectTimeout = 10;
    int readTimeout = 30;
    // Server: the account the login prompt offers (user=); the desk's default when empty.
    QString user;
    // Server: the line to it (ssl=). Off: plain. Required: encrypted, or no connection;
    // with sslCa the server's certificate must chain to that authority. Verify: besides,
    // the certificate must name the host connected to. TLS applies to TCP only.
    enum class Tls { Off, Required, Verify };
    Tls tls = Tls::Off;
    QString sslCa;           // the authority's certificate (PEM); verify needs it
    QString sslCert;         // this desk's own certificate and key, for a server that asks
    QString sslKey;

    struct ServerAddress
    {
        QString host;
        int port = 3306;
        bool operator==(const ServerAddress &other) const { return host == other.host && port == other.port; }
    };
    // The servers host names, in its order. Throws DbError for an empty name or a bad port.
    QList<ServerAddress> servers() const;

    // Throws DbError when the section names an unknown driver or lacks what its driver needs.
    static DataSourceConfig resolve(const QString &name);

    // How long a reader may keep a book: loan_days= in the data source's section of this
    // desk's configuration file, in days; 30 when the key (or the file or section) is not
    // there. A value that is not a whole number from 1 to MaxLoanDays gives no period and
    // the reason, in the user's words: the lists work on without marking overdue loans.
    struct LoanPeriod
    {
        int days = 0;    // 0: none could be read
        QString problem; // why not; empty when days is a period
    };
    static constexpr int DefaultLoanDays = 30;
    static constexpr int MaxLoanDays = 3650;
    static LoanPeriod loanPeriod(const QString &name);

    static QString configFilePath();
    static QString defaultEmbeddedPath();
    static QString driverName(Driver driver);
    static QString tlsName(Tls tls); // as ssl= writes it: off, required, verify
    static bool tlsNamed(const QString &word, Tls *tls);
    // What is wrong with the encryption keys taken together, naming the keys; empty if nothing.
    QString tlsMistake() const;
};
