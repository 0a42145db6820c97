// What a saved list or an export holds byte for byte: a spreadsheet in a Ukrainian locale
// must open it as the same fields, and our own import must read it back.
#include "csv/csvwriter.h"

#include <QTest>

// Compares the exact bytes Csv::line gives for rows of literal fields, then checks that
// Csv::guarded and Csv::unguarded undo each other. Qt Test calls each test slot once for every row
// its _data slot adds, and no state passes from one row to the next. Two layers are pinned here:
// an apostrophe put before a value that looks like a formula, and quotes around a field that needs
// them.
class CsvWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldsAreQuotedOnlyWhereTheyMustBe_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("plain Cyrillic") << QStringList{"Шевченко", "Тарас"}
                                        << QByteArray("Шевченко;Тарас\r\n");
        // Three fields give two separators, so an empty first or last field still counts as a
        // column.
        QTest::newRow("empty fields keep their places") << QStringList{"", "2", ""}
                                                        << QByteArray(";2;\r\n");
        QTest::newRow("a separator in a field") << QStringList{"Київ; Львів", "1"}
                                                << QByteArray("\"Київ; Львів\";1\r\n");
        QTest::newRow("a quote is doubled") << QStringList{"«Кобзар» \"перше\""}
                                            << QByteArray("\"«Кобзар» \"\"перше\"\"\"\r\n");
        // The line feed inside the quotes stays a bare \n; only the end of the row is \r\n.
        QTest::newRow("a line break stays in its field") << QStringList{"рядок\nдругий", "x"}
                                                         << QByteArray("\"рядок\nдругий\";x\r\n");
        QTest::newRow("spaces at the ends survive trimming") << QStringList{" 12 "}
                                                             << QByteArray("\" 12 \"\r\n");
        QTest::newRow("a comma is quoted too") << QStringList{"Тигролови, роман"}
                                               << QByteArray("\"Тигролови, роман\"\r\n");
        QTest::newRow("a tab is quoted") << QStringList{"Київ\tЛьвів"} << QByteArray("\"Київ\tЛьвів\"\r\n");
        // The apostrophe alone is no reason to quote, so this field is written bare.
        QTest::newRow("a formula gets the apostrophe") << QStringList{"=1+1"} << QByteArray("'=1+1\r\n");
        // The guard goes on before the quotes: the apostrophe stands inside them, next to the = it
        // covers.
        QTest::newRow("a formula with quotes, guarded and quoted")
            << QStringList{"=HYPERLINK(\"http://x\",\"y\")"} << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n");
        QTest::newRow("a plus sign") << QStringList{"+380671234567"} << QByteArray("'+380671234567\r\n");
        QTest::newRow("a minus sign") << QStringList{"-5"} << QByteArray("'-5\r\n");
        QTest::newRow("an at sign") << QStringList{"@a"} << QByteArray("'@a\r\n");
        QTest::newRow("a tab first") << QStringList{"\t=1"} << QByteArray("\"'\t=1\"\r\n");
        QTest::newRow("a carriage return first") << QStringList{"\r=1"} << QByteArray("\"'\r=1\"\r\n");
        // Written unchanged, this value would come back from import as =1+1, having lost an
        // apostrophe that was its own.
        QTest::newRow("an apostrophe before a formula gets one more") << QStringList{"'=1+1"} << QByteArray("''=1+1\r\n");
        QTest::newRow("an apostrophe before text stays alone") << QStringList{"'цитата"} << QByteArray("'цитата\r\n");
        QTest::newRow("signs inside are no formula") << QStringList{"Ла-Манш", "a=b"} << QByteArray("Ла-Манш;a=b\r\n");
        QTest::newRow("apostrophes as typed") << QStringList{"сім’я", "сім'я"}
                                              << QByteArray("сім’я;сім'я\r\n");
    }
    void fieldsAreQuotedOnlyWhereTheyMustBe()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, written);
        QCOMPARE(Csv::line(fields), written);
    }

    // Import takes off exactly the apostrophe the writer put on; a value of any other
    // shape comes back as it was read.
    void theGuardComesOffAsItWentOn_data()
    {
        QTest::addColumn<QString>("value");
        // The short values are the edge cases: nothing follows the apostrophes in '' and ', - is a
        // sign alone, and the empty string has no first character.
        for (const char *value : {"=1+1", "'=1+1", "''-5", "+380", "@a", "\t=1", "\r=1", "'цитата", "''", "'", "-", "", "Кобзар"})
            QTest::newRow(value) << QString::fromUtf8(value);
    }
    void theGuardComesOffAsItWentOn()
    {
        QFETCH(QString, value);
        QCOMPARE(Csv::unguarded(Csv::guarded(value)), value);
        const QString written = Csv::guarded(value);
        // The empty check comes first because front() needs at least one character.
        QVERIFY(written.isEmpty() || !QStringLiteral("=+-@\t\r").contains(written.front()));
    }

    void theFileStartsWithTheUtf8Mark()
    {
        // Spreadsheets take these three bytes as the sign of UTF-8; without them Cyrillic may be
        // read in a local code page.
        QCOMPARE(Csv::byteOrderMark(), QByteArray::fromHex("efbbbf"));
    }
};

QTEST_APPLESS_MAIN(CsvWriterTest)
#include "tst_csvwriter.moc"
