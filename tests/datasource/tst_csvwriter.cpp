// What a saved list or an export holds byte for byte: a spreadsheet in a Ukrainian locale
// must open it as the same fields, and our own import must read it back.
#include "csv/csvwriter.h"

#include <QTest>

// Compares the exact bytes that Csv::line and Csv::byteOrderMark give. The data function pairs a
// list of fields with the whole line expected for it, so separators, quotes and the closing CR LF
// are checked together. Only the bytes in memory are compared, and the tests share no state.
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
        // Three fields give two separators, so an empty last field still shows as the semicolon
        // before the line end.
        QTest::newRow("empty fields keep their places") << QStringList{"", "2", ""}
                                                        << QByteArray(";2;\r\n");
        QTest::newRow("a separator in a field") << QStringList{"Київ; Львів", "1"}
                                                << QByteArray("\"Київ; Львів\";1\r\n");
        // The closing quote of the word is doubled and the field's own closing quote follows,
        // hence three in a row before CR LF.
        QTest::newRow("a quote is doubled") << QStringList{"«Кобзар» \"перше\""}
                                            << QByteArray("\"«Кобзар» \"\"перше\"\"\"\r\n");
        QTest::newRow("a line break stays in its field") << QStringList{"рядок\nдругий", "x"}
                                                         << QByteArray("\"рядок\nдругий\";x\r\n");
        QTest::newRow("spaces at the ends survive trimming") << QStringList{" 12 "}
                                                             << QByteArray("\" 12 \"\r\n");
        QTest::newRow("a comma needs no quotes") << QStringList{"Франко, Іван"}
                                                 << QByteArray("Франко, Іван\r\n");
        // The typographic and the ASCII apostrophe both pass unchanged and unquoted.
        QTest::newRow("apostrophes as typed") << QStringList{"сім’я", "сім'я"}
                                              << QByteArray("сім’я;сім'я\r\n");
    }
    void fieldsAreQuotedOnlyWhereTheyMustBe()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, written);
        QCOMPARE(Csv::line(fields), written);
    }

    void theFileStartsWithTheUtf8Mark()
    {
        QCOMPARE(Csv::byteOrderMark(), QByteArray::fromHex("efbbbf"));
    }
};

QTEST_APPLESS_MAIN(CsvWriterTest)
#include "tst_csvwriter.moc"
