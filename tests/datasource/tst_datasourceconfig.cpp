// The servers a data source names: one host, a list of a cluster's nodes with one port, or
// each with its own, as a desk reads them from its configuration file.
#include "datasource/datasourceconfig.h"
#include "engine/dberror.h"
#include "testlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

// Writes a small configuration file for each row, resolves LibraryDB from it, and compares either
// the servers found or the text of the DbError thrown. The library made in init must exist before
// writeSection asks for the configuration path, since it sets up the folder the file goes to.
class DataSourceConfigTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> library;

    // The keys follow the fixed lines as they are, so each must end in its own newline. Truncating
    // drops what an earlier call wrote, and the file is closed on return, before resolve reads it.
    void writeSection(const QString &keys)
    {
        const QString path = DataSourceConfig::configFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("[LibraryDB]\ndriver=mariadb\ndatabase=biblioteka\n" + keys).toUtf8());
    }

    // A bar parts host from port because an IPv6 host has colons of its own: ::1 with port 3306
    // becomes ::1|3306.
    static QString shown(const QList<DataSourceConfig::ServerAddress> &servers)
    {
        QStringList out;
        for (const DataSourceConfig::ServerAddress &server : servers)
            out << QStringLiteral("%1|%2").arg(server.host).arg(server.port);
        return out.join(' ');
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>(false); // its own configuration folder
    }

    void serversAreReadInTheirOrder_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("servers");
        QTest::newRow("no host") << "" << "localhost|3306";
        QTest::newRow("one host") << "host=10.0.0.1\nport=3307\n" << "10.0.0.1|3307";
        // The space after the second comma is not part of the host, and the one port key serves
        // all three.
        QTest::newRow("a list with one port") << "host=10.0.0.1,10.0.0.2, 10.0.0.3\nport=3307\n"
                                              << "10.0.0.1|3307 10.0.0.2|3307 10.0.0.3|3307";
        // db3 has no port of its own and there is no port key, so it gets 3306.
        QTest::newRow("each with its port") << "host=127.0.0.1:4001,127.0.0.1:4002,db3\n"
                                            << "127.0.0.1|4001 127.0.0.1|4002 db3|3306";
        QTest::newRow("a quoted list") << "host=\"a.example,b.example:3310\"\n" << "a.example|3306 b.example|3310";
        // A bare ::1 is a host as a whole; a port can follow an IPv6 address only after brackets,
        // which are not kept in the host.
        QTest::newRow("IPv6") << "host=::1,[fe80::1]:3308\n" << "::1|3306 fe80::1|3308";
    }

    void serversAreReadInTheirOrder()
    {
        QFETCH(QString, keys);
        QFETCH(QString, servers);
        writeSection(keys);
        // Catching the error here fails the row with its message, where an escaping exception
        // would not show that text.
        try {
            QCOMPARE(shown(DataSourceConfig::resolve("LibraryDB").servers()), servers);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    // A list the desk cannot use is told when the data source is read, naming what is wrong.
    void aBadListIsRefusedWithWhatIsWrong_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("named");
        QTest::newRow("an empty item") << "host=10.0.0.1,,10.0.0.3\n" << "порожня назва";
        // 70000 is above 65535, the highest TCP port; the message must quote the whole item, not
        // just the number.
        QTest::newRow("a port beyond the range") << "host=10.0.0.1:70000\n" << "«10.0.0.1:70000»";
        QTest::newRow("a port that is not a number") << "host=10.0.0.1:x\n" << "«10.0.0.1:x»";
        QTest::newRow("a port without a host") << "host=:3306\n" << "порожня назва";
    }

    void aBadListIsRefusedWithWhatIsWrong()
    {
        QFETCH(QString, keys);
        QFETCH(QString, named);
        writeSection(keys);
        try {
            DataSourceConfig::resolve("LibraryDB");
            QFAIL("the list was taken");
        } catch (const DbError &error) {
            // The text must name both the fault and the data source.
            QVERIFY2(error.message().contains(named) && error.message().contains("LibraryDB"), qPrintable(error.message()));
        }
    }
};

QTEST_MAIN(DataSourceConfigTest)
#include "tst_datasourceconfig.moc"
