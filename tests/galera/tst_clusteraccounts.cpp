// A librarian's account on the three-node cluster: made through node 1, as the setup
// program makes it, it reaches every node (CREATE USER and GRANT replicate as definitions),
// works there with the library's rows and nothing else, and goes from every node again.

#include "accounts.h"
#include "galeracluster.h"
#include "serverlibrary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

class ClusterAccountsTest : public QObject
{
    Q_OBJECT

private:
    GaleraCluster cluster;
    PrivateServer node1;
    std::unique_ptr<ServerLibrary> library;
    QString account;

    DataSourceConfig onNode1() const { return node1.dataSource(library->databaseName()); }

    // Logged in as the account through the node's socket; the server's refusal when not.
    QString connectThrough(int node, const QString &name, const QString &password)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
        db.setConnectOptions("UNIX_SOCKET=" + cluster.socket(node));
        db.setDatabaseName(library->databaseName());
        return db.open(account, password) ? QString() : db.lastError().text();
    }

    // Node N applies a definition in the cluster's order, a moment after node 1: the
    // answer to logging in through it, asked again until it is `wanted` (at most 10 s).
    QString answerOnceSettled(int node, const QString &password, bool wantRefusal)
    {
        const QString name = QStringLiteral("node%1-login").arg(node);
        QString refused;
        for (int waited = 0; waited <= 10000; waited += 200) {
            refused = connectThrough(node, name, password);
            if (refused.isEmpty() != wantRefusal)
                break;
            drop(name);
            QTest::qWait(200);
        }
        return refused;
    }

    static void drop(const QString &name)
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

private slots:
    void initTestCase()
    {
        cluster = GaleraCluster::fromFixture();
        node1 = PrivateServer::fromFixture();
        if (!cluster.isAvailable())
            QSKIP(qPrintable(QStringLiteral("private MariaDB server is not available: ") + cluster.unavailableReason()));
        REQUIRE_PRIVATE_SERVER(node1);
    }

    void init()
    {
        library = std::make_unique<ServerLibrary>(node1);
        account = "bibl-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    }

    void cleanup()
    {
        library->exec(QString("DROP USER IF EXISTS '%1'@'%'").arg(account));
        library.reset();
    }

    void accountMadeThroughNode1WorksThroughNode3()
    {
        const QByteArray password = "Кластер-1";
        Accounts::add(onNode1(), "root", node1.password().toUtf8(), {account, Accounts::AnyHost}, password);

        const QString refused = answerOnceSettled(3, QString::fromUtf8(password), false);
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        {
            QSqlQuery query(QSqlDatabase::database("node3-login", false));
            QVERIFY2(query.exec("INSERT INTO user (klient, name, sename) VALUES ('301', 'Ірина', 'Третя')"),
                     qPrintable(query.lastError().text()));
            QVERIFY(!query.exec("DROP TABLE books"));
            QCOMPARE(query.lastError().nativeErrorCode().toInt(), 1142);
            QVERIFY(!query.exec("CREATE USER 'intruder'@'%'"));
            QCOMPARE(query.lastError().nativeErrorCode().toInt(), 1227);
        }
        drop("node3-login");
        // Written through node 3 by the account, read on node 1 by root.
        QTRY_COMPARE(library->rows("SELECT name, sename FROM user WHERE klient = '301'"), QStringList{"Ірина|Третя"});

        Accounts::remove(onNode1(), "root", node1.password().toUtf8(), {account, Accounts::AnyHost});
        for (int node : {3, 2}) {
            const QString answer = answerOnceSettled(node, QString::fromUtf8(password), true);
            QVERIFY2(answer.contains("Access denied"), qPrintable(QStringLiteral("node %1: %2").arg(node).arg(answer)));
            drop(QStringLiteral("node%1-login").arg(node));
        }
    }
};

QTEST_MAIN(ClusterAccountsTest)
#include "tst_clusteraccounts.moc"
