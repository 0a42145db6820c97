// The library on a three-node Galera cluster: what the cluster needs of its tables, what a
// desk on node 1 writes arriving on every node, a desk that carries on while another node
// is killed, which catches up when it comes back, a desk that moves to the next node when
// its own is killed or down at its start, a desk that passes over a node out of the
// cluster's primary component, lists read in the background that wait for what other
// nodes committed, and a desk whose commit the cluster refused.

#include "app/unit1.h"
#include "engine/schema.h"
#include "galeracluster.h"
#include "modalboxes.h"
#include "serverlibrary.h"
#include "shownrows.h"
#include "typing.h"
#include "windowparts.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTest>

#include <atomic>
#include <utility>

namespace {

// Every row of the library's tables, table by table, in the order of their keys.
QStringList allRows(LibraryRows &rows)
{
    QStringList out;
    for (const Schema::Table *table : Schema::libraryTables()) {
        out << QStringLiteral("[%1]").arg(table->name);
        out << rows.rows(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table->name));
    }
    return out;
}

} // namespace

class ClusterTest : public QObject
{
    Q_OBJECT

private:
    GaleraCluster cluster;
    PrivateServer node1;
    std::unique_ptr<ServerLibrary> library;
    std::unique_ptr<TForm1> form;
    int killed = 0;
    int isolated = 0;

    void openWindow()
    {
        form = library->openWindow();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Adds a reader on page 2 as a librarian does; returns the identifier the page offered.
    QString addReader(const QString &name, const QString &surname)
    {
        const QString identifier = Parts::edit(form, "Edit4")->text();
        Parts::edit(form, "Edit2")->setFocus();
        retype(Parts::edit(form, "Edit2"), name);
        Parts::edit(form, "Edit3")->setFocus();
        retype(Parts::edit(form, "Edit3"), surname);
        Parts::maskEdit(form, "MaskEdit1")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit1"), QStringLiteral("0671234567"));
        Parts::maskEdit(form, "MaskEdit2")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit2"), QStringLiteral("20240105"));
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        return identifier;
    }

    // Adds a book on page 4 (through page 3's "Додати"); returns its identifier.
    QString addBook(const QString &title, const QString &author)
    {
        Parts::showPage(form, "TabSheet3");
        QTest::mouseClick(Parts::button(form, "Button4"), Qt::LeftButton);
        const QString identifier = Parts::edit(form, "Edit9")->text();
        Parts::edit(form, "Edit6")->setFocus();
        retype(Parts::edit(form, "Edit6"), title);
        Parts::edit(form, "Edit7")->setFocus();
        retype(Parts::edit(form, "Edit7"), author);
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        return identifier;
    }

    // The data source naming the given nodes, in that order, each by address and port.
    void nameNodes(std::initializer_list<int> nodes)
    {
        QStringList hosts;
        for (int node : nodes)
            hosts << QStringLiteral("127.0.0.1:%1").arg(cluster.port(node));
        library->writeDataSource(ServerLibrary::Route::HostAndPort, {{"host", hosts.join(QLatin1Char(','))}});
    }

    // How many connections the node has open to the library's database.
    int connectionsOn(int node)
    {
        NodeRows rows(cluster, node, library->databaseName(), library->password());
        return rows.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE db = ? "
                                          "AND id <> CONNECTION_ID()"),
                           {library->databaseName()})
            .toInt();
    }

    void killNode(int node)
    {
        cluster.kill(node);
        killed = node;
    }

    void isolateNode(int node)
    {
        cluster.isolate(node);
        isolated = node;
    }

    // The surnames the reader list on page 1 shows, sorted.
    QStringList listedSurnames()
    {
        QStringList surnames = shownValues(Parts::query(form, "Query1"), "Прізвище");
        surnames.sort();
        return surnames;
    }

    QString readerOn(int node, const QString &identifier)
    {
        NodeRows rows(cluster, node, library->databaseName(), library->password());
        const QStringList found = rows.rows(QStringLiteral("SELECT name, sename FROM user WHERE klient = ?"), {identifier});
        return found.join(QLatin1Char(';'));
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

    void init() { library = std::make_unique<ServerLibrary>(node1); }

    void cleanup()
    {
        form.reset();
        // The test's own connection is on node 1: the database goes once it is back.
        if (isolated != 0)
            cluster.rejoin(std::exchange(isolated, 0));
        library.reset();
        // The next test, and the check after all of them, want every node back.
        if (killed != 0)
            cluster.restart(std::exchange(killed, 0));
    }

    // Galera replicates InnoDB tables only, and finds a changed row on the other nodes by
    // its primary key: a table without one is copied whole or drifts apart.
    void everyTableIsInnoDBWithAPrimaryKey()
    {
        const QVariantList database{library->databaseName()};
        const QStringList lacking = library->rows(
            QStringLiteral("SELECT t.table_name, t.engine FROM information_schema.tables t "
                           "WHERE t.table_schema = ? AND t.table_type = 'BASE TABLE' AND (t.engine <> 'InnoDB' "
                           "OR NOT EXISTS (SELECT 1 FROM information_schema.table_constraints c "
                           "WHERE c.table_schema = t.table_schema AND c.table_name = t.table_name "
                           "AND c.constraint_type = 'PRIMARY KEY')) ORDER BY t.table_name"),
            database);
        QCOMPARE(lacking, QStringList{});
        const int tables = library->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                          "WHERE table_schema = ? AND table_type = 'BASE TABLE'"),
                                           database).toInt();
        QVERIFY2(tables >= Schema::libraryTables().size(), qPrintable(QString::number(tables)));
    }

    void aDesksAdditionsAreOnEveryNode()
    {
        openWindow();
        ModalBoxes boxes;
        const QString reader = addReader(QStringLiteral("Ґанна"), QStringLiteral("Їжак"));
        const QString book = addBook(QStringLiteral("Кобзар"), QStringLiteral("Шевченко"));
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(!library->rows(QStringLiteral("SELECT id FROM user WHERE klient = ?"), {reader}).isEmpty());
        QVERIFY(!library->rows(QStringLiteral("SELECT id FROM books WHERE kniga = ?"), {book}).isEmpty());

        const QStringList onNode1 = allRows(*library);
        for (int node = 2; node <= cluster.nodeCount(); ++node) {
            NodeRows rows(cluster, node, library->databaseName(), library->password());
            QCOMPARE(allRows(rows), onNode1);
        }
    }

    // The surviving nodes hold a write until the cluster has given up on the killed node
    // (evs.suspect_timeout, 5 s): the desk's action waits, well inside its read time-out,
    // and completes. The node comes back with the rows it missed.
    void aDeskCarriesOnWhileAnotherNodeIsKilled()
    {
        openWindow();
        ModalBoxes boxes;
        const int lost = cluster.nodeCount();
        cluster.kill(lost);
        killed = lost;

        QElapsedTimer timer;
        timer.start();
        const QString reader = addReader(QStringLiteral("Євген"), QStringLiteral("Гребінка"));
        qInfo("the first addition after node %d was killed took %lld ms", lost, timer.elapsed());
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(readerOn(1, reader), QStringLiteral("Євген|Гребінка"));

        cluster.restart(lost);
        killed = 0;
        QCOMPARE(readerOn(lost, reader), QStringLiteral("Євген|Гребінка"));
    }
    // The desk's own node is killed: its next action reconnects to the next node the data
    // source names, with the login it keeps, and completes there; the node catches up.
    void aDeskMovesToTheNextNodeWhenItsNodeIsKilled()
    {
        nameNodes({2, 3});
        openWindow();
        ModalBoxes boxes;
        const QString first = addReader(QStringLiteral("Марко"), QStringLiteral("Вовчок"));
        QVERIFY(connectionsOn(2) >= 1);
        QCOMPARE(connectionsOn(3), 0);

        killNode(2);
        const QString second = addReader(QStringLiteral("Леся"), QStringLiteral("Українка"));
        QCOMPARE(boxes.texts(), QStringList{});
        QVERIFY(connectionsOn(3) >= 1);
        QCOMPARE(readerOn(1, second), QStringLiteral("Леся|Українка"));

        cluster.restart(2);
        killed = 0;
        QCOMPARE(readerOn(2, first), QStringLiteral("Марко|Вовчок"));
        QCOMPARE(readerOn(2, second), QStringLiteral("Леся|Українка"));
    }

    // A desk started while the first node it names is down starts on the next.
    void aDeskStartsWhileItsFirstNodeIsDown()
    {
        killNode(2);
        nameNodes({2, 3});
        openWindow();
        ModalBoxes boxes;
        const QString reader = addReader(QStringLiteral("Іван"), QStringLiteral("Франко"));
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(readerOn(3, reader), QStringLiteral("Іван|Франко"));
    }

    // Node 1 runs and lets the desk in, out of the cluster's primary component, where it
    // would refuse every statement: the desk starts on node 2, the next one it names, and
    // its pages work there, the lists read in the background among them.
    void aDeskStartsOnTheNextNodeWhileItsFirstIsOutOfTheCluster()
    {
        isolateNode(1);
        nameNodes({1, 2, 3});
        ModalBoxes boxes; // armed first: a desk that starts on node 1 tells its failures at once
        openWindow();
        const QString reader = addReader(QStringLiteral("Іван"), QStringLiteral("Франко"));
        Parts::showPage(form, "TabSheet1");
        QCOMPARE(listedSurnames(), QStringList{QStringLiteral("Франко")});
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(readerOn(2, reader), QStringLiteral("Іван|Франко"));
        QVERIFY(connectionsOn(2) >= 1);
        QCOMPARE(connectionsOn(3), 0);
    }

    // The desk's node leaves the cluster's primary component while the desk works on it:
    // its next action, an addition through the window's connection or a search read in the
    // background on the reader's, meets the node's refusal as it would meet a lost
    // connection, goes on to node 2 and succeeds; what the desk shows is what the cluster
    // holds without node 1, a reader another desk added there meanwhile among it.
    void aDeskWhoseNodeLeavesTheClusterMovesOnAtItsNextAction_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("an addition") << false << false;
        QTest::newRow("an addition after the add page's read") << false << true;
        QTest::newRow("a search in the reader list") << true << false;
    }

    void aDeskWhoseNodeLeavesTheClusterMovesOnAtItsNextAction()
    {
        QFETCH(bool, search);
        QFETCH(bool, readFirst);
        nameNodes({1, 2, 3});
        ModalBoxes boxes;
        openWindow();
        const QString first = addReader(QStringLiteral("Марко"), QStringLiteral("Вовчок"));
        if (search)
            Parts::showPage(form, "TabSheet1");
        QCOMPARE(boxes.texts(), QStringList{});

        isolateNode(1);
        NodeRows(cluster, 2, library->databaseName(), library->password())
            .exec(QStringLiteral("INSERT INTO user (klient, name, sename) VALUES ('900', 'Ольга', 'Кобилянська')"));
        if (search) {
            Parts::edit(form, "Edit1")->setFocus();
            typeText(Parts::edit(form, "Edit1"), QStringLiteral("о"));
            QCOMPARE(listedSurnames(), QStringList({QStringLiteral("Вовчок"), QStringLiteral("Кобилянська")}));
        } else {
            // The add page reads the identifiers' state on the window's own connection first.
            if (readFirst) {
                Parts::showPage(form, "TabSheet1");
                Parts::showPage(form, "TabSheet2");
                QCOMPARE(boxes.texts(), QStringList{});
            }
            const QString second = addReader(QStringLiteral("Леся"), QStringLiteral("Українка"));
            QCOMPARE(boxes.texts(), QStringList{});
            QCOMPARE(readerOn(2, second), QStringLiteral("Леся|Українка"));
            Parts::showPage(form, "TabSheet1");
            QCOMPARE(listedSurnames(), QStringList({QStringLiteral("Вовчок"), QStringLiteral("Кобилянська"),
                                                    QStringLiteral("Українка")}));
        }
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(readerOn(2, first), QStringLiteral("Марко|Вовчок"));
    }

    // Node 2 lags: a session of its own holds the read lock of every table, and the node
    // applies nothing of what node 1 commits meanwhile. The reader list on a desk of node
    // 2, read in the background, waits until the lock is let go and the node has caught
    // up, and shows the reader node 1 committed before it was asked for.
    void aListReadInTheBackgroundWaitsForWhatOtherNodesCommitted()
    {
        constexpr int HoldMs = 3000;
        nameNodes({2});
        ModalBoxes boxes;
        openWindow();
        Parts::showPage(form, "TabSheet3");
        DbQuery *list = Parts::query(form, "Query1");

        std::atomic<bool> locked{false};
        std::atomic<bool> releasing{false};
        QString holderError;
        std::unique_ptr<QThread> holder(QThread::create([&] {
            try {
                NodeRows onNode2(cluster, 2, library->databaseName(), library->password());
                onNode2.exec(QStringLiteral("FLUSH TABLES WITH READ LOCK"));
                locked = true;
                QThread::msleep(HoldMs);
                releasing = true;
                onNode2.exec(QStringLiteral("UNLOCK TABLES"));
            } catch (const std::exception &error) {
                holderError = QString::fromUtf8(error.what());
                locked = true;
            }
        }));
        holder->start();
        const auto joined = qScopeGuard([&] { holder->wait(); });
        QVERIFY(QTest::qWaitFor([&] { return locked.load(); }, 20000));
        QCOMPARE(holderError, QString());
        NodeRows(cluster, 1, library->databaseName(), library->password())
            .exec(QStringLiteral("INSERT INTO user (klient, name, sename) VALUES ('900', 'Тарас', 'Шевченко')"));
        QVERIFY(!releasing); // else node 2 may have applied it before the list was asked for

        // The page's show handler asks for the list and returns; the rows come later.
        Parts::pageControl(form)->setCurrentWidget(Parts::page(form, "TabSheet1"));
        QVERIFY(list->isReading());
        QVERIFY(QTest::qWaitFor([&] { return !list->isReading(); }, 20000));
        const bool waitedForTheLock = releasing;
        QVERIFY(holder->wait(20000));
        QCOMPARE(holderError, QString());
        QCOMPARE(listedSurnames(), QStringList{QStringLiteral("Шевченко")});
        QVERIFY(waitedForTheLock);
        QCOMPARE(boxes.texts(), QStringList{});
    }

    // A desk on node 2 has stored its reader and not yet committed when a desk on node 1
    // commits a reader with the same identifier: the cluster refuses the later commit. The
    // desk says the identifier was taken and offers a fresh one with the typing kept, as
    // on one server.
    void aDeskTheClusterRefusedIsOfferedAFreshIdentifier()
    {
        // Holds node 2's additions open for a moment after their row is written (the
        // trigger runs on the node the statement came to, not on those applying its rows).
        library->exec(QStringLiteral("CREATE TRIGGER hold_node2 AFTER INSERT ON user FOR EACH ROW "
                                     "BEGIN IF @@wsrep_node_name = 'node2' THEN DO SLEEP(3); END IF; END"));
        nameNodes({2});
        openWindow();
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        const QString offered = Parts::edit(form, "Edit4")->text();

        // The other desk: a connection of its own to node 1, on a thread of its own, which
        // commits while the window's addition waits in the trigger.
        QString otherDeskError;
        std::unique_ptr<QThread> otherDesk(QThread::create([&] {
            try {
                NodeRows onNode1(cluster, 1, library->databaseName(), library->password());
                QThread::msleep(1000);
                onNode1.exec(QStringLiteral("INSERT INTO user (klient, name, sename) VALUES (?, 'Інша', 'Стійка')"), {offered});
            } catch (const std::exception &error) {
                otherDeskError = QString::fromUtf8(error.what());
            }
        }));
        otherDesk->start();
        const QString fresh = addReader(QStringLiteral("Ольга"), QStringLiteral("Кобилянська")) == offered
            ? Parts::edit(form, "Edit4")->text()
            : QString();
        QVERIFY(otherDesk->wait(20000));
        QCOMPARE(otherDeskError, QString());

        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.startsWith(QStringLiteral("Ідентифікатор %1 щойно зайняв").arg(offered)),
                 qPrintable(boxes.last().text));
        QVERIFY(fresh != offered && !fresh.isEmpty());
        QVERIFY(boxes.last().text.contains(QStringLiteral("новий ідентифікатор %1:").arg(fresh)));
        QCOMPARE(Parts::edit(form, "Edit2")->text(), QStringLiteral("Ольга"));
        QCOMPARE(readerOn(2, offered), QStringLiteral("Інша|Стійка"));
        QCOMPARE(readerOn(2, fresh), QString());
    }
};

QTEST_MAIN(ClusterTest)
#include "tst_cluster.moc"
