// biblioteka-setup import and export on the embedded library, run as the administrator runs
// them: spreadsheet files of every shape the import reads, every refusal storing nothing, the
// generator's state left so that the window's next add offers a free identifier, and an
// export read back into a fresh library. On the server: tests/server/tst_serverimport.cpp.

#include "app/unit1.h"
#include "db/fieldmasks.h"
#include "importchecks.h"
#include "migratechecks.h"
#include "testlibrary.h"
#include "widgets/maskedfield.h"
#include "windowparts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTest>

#include <memory>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// "Іван" and "Петренко" in cp1251.
const QByteArray IvanCp1251 = QByteArray("\xB2\xE2\xE0\xED");
// Neither name is valid UTF-8: 0xB2 cannot begin a character, and 0xCF must be followed by a byte
// from 0x80 to 0xBF, not by 0xE5. The rows that expect a cp1251 reading, or a complaint about byte
// 0xB2, rest on this.
const QByteArray PetrenkoCp1251 = QByteArray("\xCF\xE5\xF2\xF0\xE5\xED\xEA\xEE");

// The text in an encoding Qt's converters know by name, as another program saves it.
QByteArray encoded(const char *encoding, const QString &text)
{
    // The converter is looked up by name at run time, and whether it exists depends on how Qt was
    // built, hence the validity check before use.
    QStringEncoder encoder(encoding);
    // The explicit QByteArray turns the encoder's lazy result into bytes and gives both branches
    // one type. Without a converter the marker text becomes the file's content, so the row fails
    // on it instead of passing an empty file.
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : QByteArray("(no encoder)");
}

QByteArray utf16(QStringConverter::Encoding order, const QString &text, bool withMark = true)
{
    // Naming the byte order fixes the bytes whatever the machine's own order is. The mark goes in
    // only with WriteBom, so a row can build the same text with and without it.
    QStringEncoder encoder(order, withMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

} // namespace

// Each test gets its own TestLibrary from init() and loses it in cleanup(). The program under test
// runs as a separate process, so a test can judge it only by its exit status, its printed text and
// what the library holds afterwards.
class ImportExportTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer because the round-trip tests replace the library half-way: they export from
    // one, drop it, and import into a new one.
    std::unique_ptr<TestLibrary> library;

    // The path lies in the current library's folder, so it changes when the library is replaced. A
    // test that needs an exported file after that reads its bytes first.
    QString file(const QString &name = QStringLiteral("файл.csv")) const { return library->folder() + QLatin1Char('/') + name; }

    // A failed write marks the running test as failed, with the path as the message. The macro
    // returns from this helper, not from the test that called it.
    void writeFile(const QString &path, const QByteArray &bytes) { QVERIFY2(writeBytes(path, bytes), qPrintable(path)); }

    // Writes the bytes over the one default file and runs the import on it. The outcome comes back
    // unchecked, since half of the callers expect a refusal; options follow the file name on the
    // command line.
    Outcome import(const QString &kind, const QByteArray &csv, const QStringList &options = {})
    {
        writeFile(file(), csv);
        return runSetup(QStringList{"import", kind, file()} + options);
    }

    // What the program shows when its output is a terminal, until it ends.
    QString shownOnTerminal(const QStringList &args)
    {
        // Only the program's standard output is put on the pseudo-terminal. Its error output stays
        // on QProcess's own pipe and is not part of the returned text.
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return QStringLiteral("(no pseudo-terminal)");
        QProcess process;
        // Runs in the child between fork and exec, so it keeps to bare system calls. The order
        // matters: setsid() leaves the child without a controlling terminal, which TIOCSCTTY
        // requires before it can make the slave end that terminal; dup2() then puts standard
        // output on it.
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDOUT_FILENO);
        });
        // The parent's copy of the slave end is closed right after the start. While it stayed open
        // the terminal would still have a holder after the program ended, and the read below would
        // not report the end.
        process.start(setupProgram(), args);
        ::close(slave);
        QByteArray screen;
        // One limit of 60 seconds covers the whole run, not each read, so a program that hangs
        // while printing is also cut off.
        for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
            pollfd fd{master, POLLIN, 0};
            // Waiting at most 100 ms at a time brings control back to the loop's limit even when
            // the program prints nothing.
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break; // the program has ended and its terminal is gone
                screen.append(buffer, n);
            } else if (process.state() == QProcess::NotRunning) {
                break;
            }
        }
        // The program is waited for before the master end is closed, because closing it hangs up
        // the terminal and would send a hangup signal to a program still running on it.
        process.waitForFinished(10000);
        ::close(master);
        // Decoded once at the end: a read may stop in the middle of a two-byte Cyrillic letter,
        // and decoding each piece alone would spoil that letter.
        return QString::fromUtf8(screen);
    }

    // Python's csv module reads the file as a spreadsheet does, once with each separator a
    // spreadsheet may be told to split at: every row has the header's number of cells, and
    // the first cell of the row is the text as written (its quotes taken off).
    void verifyCellCounts(const QString &path, const QString &written)
    {
        // The caller has compared the raw bytes before calling this, so a machine without Python
        // loses only the second opinion.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed: the file's bytes were checked, not a second parser's reading");
        // For each separator the script prints its name, the number of rows and then each distinct
        // count of cells, so rows of uneven width would add a third number. The row's first cell
        // goes to the error stream, apart from the counts. The empty newline argument keeps line
        // breaks inside quotes as written, and utf-8-sig drops the byte order mark.
        static const char script[] = R"(
import csv, sys
for name, separator in (('comma', ','), ('semicolon', ';'), ('tab', '\t')):
    with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f, delimiter=separator))
    print(name, len(rows), *sorted({len(row) for row in rows}), sep='\t')
    if separator == ';':
        sys.stderr.write(rows[1][0])
)";
        QProcess process;
        // With -c, Python's argv[0] is "-c" itself, so the path arrives as argv[1], where the
        // script looks for it.
        process.start(python, {"-c", QString::fromLatin1(script), path});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // The header and one row, with one count of cells between them for each separator.
        const QStringList counts = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Split at semicolons, both rows have the five reader columns. Split at commas or tabs,
        // each row must stay one cell. A value such as "Тигролови, роман" passes because it opens
        // the line in quotes, so its comma is not taken as a separator.
        QCOMPARE(counts, QStringList({"comma\t2\t1", "semicolon\t2\t5", "tab\t2\t1"}));
        QString unquoted = written;
        if (unquoted.startsWith(u'"'))
            unquoted = unquoted.mid(1, unquoted.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), unquoted);
    }

    // The lists compared with this stand in the order the rows were added, not sorted by
    // identifier: rows the library already held come first, then the file's rows from top to
    // bottom.
    QStringList rowsOf(const QString &kind) { return library->rows(rowsSql(kind)); }
    // The generator's state is a single stored number. Comparing it before and after a run shows
    // whether an identifier was drawn and kept, which the rows alone would not tell after a
    // refusal.
    QVariant storedState() { return library->scalar(QStringLiteral("SELECT sid FROM vars WHERE id=1;")); }

private slots:
    void initTestCase()
    {
        // Checked once before the tests: if this fails, Qt Test runs none of them, so a missing
        // build gives one clear message instead of a failure in each row.
        QVERIFY2(QFileInfo(setupProgram()).isExecutable(), qPrintable(setupProgram() + " is not the built program"));
    }

    void init()
    {
        // The library's constructor may throw. Catching it here turns the reason into this test's
        // failure message and skips the test body, where an escaping exception would end the whole
        // run.
        try {
            library = std::make_unique<TestLibrary>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Qt Test calls this after a failed test too, so a failure does not leave its library to the
    // next row. Resetting a pointer that init() left empty does nothing.
    void cleanup() { library.reset(); }

    // The shapes a spreadsheet saves: each file's rows land as the add page would store
    // them, identifiers drawn from the generator (from a new library's state) where the
    // file gives none.
    void importsEveryRow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("stored");
        // The identifiers a new library's generator gives, in order. Expected rows use id[0] for
        // the first line without an identifier, so they hold only while the library starts from
        // its initial state.
        const QStringList id = draws(3);

        QTest::newRow("comma_table_columns") << "readers"
                                             << QByteArray("klient,name,sename,phone,reg\n"
                                                           "101,Іван,Петренко,8 (067) 123-45-67,2024-01-05\n")
                                             << QStringList{"101|Іван|Петренко|8 (067) 123-45-67|2024-01-05"};
        QTest::newRow("semicolon_list_headers_crlf")
            << "readers"
            << QByteArray("Імя;Прізвище;Телефон;Дата;Ідентифікатор\r\nОксана;О'Коннор;8 (050) 000-00-01;2023-12-31;7\r\n")
            << QStringList{"7|Оксана|О'Коннор|8 (050) 000-00-01|2023-12-31"};
        // Inside quotes, a separator or line break is text and a doubled quote is one quote. In
        // the second record "" is an empty name and """" is a surname of a single quote character.
        // The phone and date columns are absent, so the rows get the untouched masks.
        QTest::newRow("quotes_separators_line_breaks")
            << "readers"
            << QByteArray("name,sename,klient\n\"Тарас, \"\"Кобзар\"\"\",\"Шевченко;\nз Моринців\",5\n\"\",\"\"\"\",6\n")
            << QStringList{"5|Тарас, \"Кобзар\"|Шевченко;\nз Моринців|" + NoPhone + "|" + NoDate,
                           "6||\"|" + NoPhone + "|" + NoDate};
        // The mark has to be taken off before the header is read, or it would stick to the first
        // column's name and that column would not be recognised. The name here also uses the
        // typographic apostrophe.
        QTest::newRow("byte_order_mark") << "readers" << QByteArray("\xEF\xBB\xBFІм’я;Прізвище\nІван;Петренко\n")
                                         << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
        // No encoding is given on the command line: these bytes cannot be UTF-8, and the import is
        // expected to read them as cp1251 by itself.
        QTest::newRow("cp1251") << "readers" << QByteArray("name;sename\n") + IvanCp1251 + ";" + PetrenkoCp1251 + "\r\n"
                                << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
        QTest::newRow("columns_in_another_order")
            << "books" << QByteArray("Видавництво;Рік;kniga;Автор;Назва\nОснови;1840;201;Тарас Шевченко;Кобзар\n")
            << QStringList{"201|Кобзар|Тарас Шевченко|1840|Основи"};
        // Three lines follow the header but two rows are stored: a line of separators alone is
        // passed over. The empty year of the first book becomes the mask's four blanks, while its
        // missing publisher stays an empty text.
        QTest::newRow("with_and_without_identifier")
            << "books" << QByteArray("Назва;Автор;Ідентифікатор;Рік\nЕнеїда;Котляревський;;\nКобзар;Шевченко;12;1840\n;;;\n")
            << QStringList{id[0] + "|Енеїда|Котляревський|    |", "12|Кобзар|Шевченко|1840|"};
        // The generator steps over an identifier that a later row of the file takes.
        QTest::newRow("drawn_skips_one_the_file_gives")
            << "readers" << QByteArray("name;sename;klient\nІван;Петренко;\nОлег;Коваль;" + id[0].toUtf8() + "\n")
            << QStringList{id[1] + "|Іван|Петренко|" + NoPhone + "|" + NoDate,
                           id[0] + "|Олег|Коваль|" + NoPhone + "|" + NoDate};
        // Columns without a name are accepted as long as they hold nothing. The row
        // value_in_a_nameless_column in refusesTheWholeFile_data() shows the other side, where one
        // value in such a column refuses the file.
        QTest::newRow("empty_columns_past_the_table") << "readers" << QByteArray("name;sename;;\nІван;Петренко;;\n")
                                                      << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
        // Masks that already hold the window's untouched text are neither an error nor a value to
        // rewrite; they are stored just as an empty cell would be.
        QTest::newRow("untouched_masks_as_the_window_stores_them")
            << "readers" << ("name;sename;phone;reg;klient\nІван;Петренко;" + NoPhone + ";" + NoDate + ";3\n").toUtf8()
            << QStringList{"3|Іван|Петренко|" + NoPhone + "|" + NoDate};
    }

    void importsEveryRow()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, stored);

        const Outcome run = import(kind, csv);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(rowsOf(kind), stored);
        // The summary's count is looked for between a colon and a semicolon, as in ": 2;", so that
        // 2 does not match inside 12 or 20.
        QVERIFY2(run.out.contains(QStringLiteral(": %1;").arg(stored.size())), qPrintable(run.out));
        // Progress is redrawn with a carriage return. Here the output is a pipe, so one such
        // character means the program took it for a terminal.
        QVERIFY2(!run.out.contains('\r'), "progress shown without a terminal");
    }

    // A file that cannot go in whole stores nothing: the message names each bad line and
    // what is wrong, the exit status is 1, the rows and the generator's state stay.
    void refusesTheWholeFile_data()
    {
        // Each text in "said" must occur somewhere in the error output. They are fragments, so the
        // wording around them may change without breaking a row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("said");

        // Five columns, and each line must have as many values. The good line ends in a semicolon
        // because its identifier is empty and would be drawn from the generator.
        const QByteArray header = "name;sename;phone;reg;klient\n";
        const QByteArray good = "Іван;Петренко;8 (067) 123-45-67;2024-01-05;\n";
        QTest::newRow("half_typed_phone") << "readers" << header + good + "Олег;Коваль;8 (067) 12;2024-01-05;\n" + good
                                          << QStringList{"рядок 3: телефон «8 (067) 12»", "8 (XXX) XXX-XX-XX"};
        QTest::newRow("date_out_of_shape") << "readers" << header + "Олег;Коваль;;5 січня 2024;\n"
                                           << QStringList{"рядок 2: дата реєстрації «5 січня 2024»", "рррр-мм-дд", "дд.мм.рррр"};
        // Seven bad lines have to be named in one run, so checking goes on past the first error.
        // 29.02.2023 is refused because 2023 is not a leap year, while 29.02.2024 is accepted in
        // storesWhatListsWrite_data().
        QTest::newRow("dates_not_in_the_calendar")
            << "readers"
            << header + "А;Б;;2024-02-31;\nВ;Г;;2024-13-45;\nД;Е;;0000-00-00;\nЄ;Ж;;29.02.2023;\nЗ;И;;2024-01-05 25:00;\n"
                        "І;Ї;;9999-99-99;\nЙ;К;;99999999;\n"
            << QStringList{"рядок 2: дата реєстрації «2024-02-31»", "рядок 3: дата реєстрації «2024-13-45»",
                           "рядок 4: дата реєстрації «0000-00-00»", "рядок 5: дата реєстрації «29.02.2023»",
                           "рядок 6: дата реєстрації «2024-01-05 25:00»", "рядок 7: дата реєстрації «9999-99-99»",
                           "рядок 8: дата реєстрації «99999999»", "не 2024-02-31"};
        // 071234567 has nine digits and keeps its leading zero, so a digit is missing. It differs
        // from 671234567, nine digits without the zero, which storesWhatListsWrite_data() expects
        // to be accepted and completed.
        QTest::newRow("phones_not_ukrainian_or_short")
            << "readers" << header + "А;Б;+44 20 7946 0958;;\nВ;Г;067 123 45 6;;\nД;Е;0671234567x;;\nЄ;Ж;071234567;;\n"
            << QStringList{"рядок 2: телефон «+44 20 7946 0958»", "рядок 3: телефон «067 123 45 6»",
                           "рядок 4: телефон «0671234567x»", "рядок 5: телефон «071234567»", "+380 XX XXX XX XX"};
        QTest::newRow("year_out_of_shape") << "books" << QByteArray("name;avtor;year\nКобзар;Шевченко;18.4\n")
                                           << QStringList{"рядок 2: рік «18.4»"};
        QTest::newRow("line_numbers_count_breaks_in_quotes")
            << "readers" << header + "\"Іван\nІванович\";Петренко;;;\nОлег;Коваль;;;x1\n" << QStringList{"рядок 4:", "«x1»"};
        // Identifiers are held to their exact written form: 012 is not shortened to 12, and the
        // space before 5 is not trimmed. Changing them silently could make two different texts the
        // same identifier.
        QTest::newRow("identifiers_not_as_the_program_writes_them")
            << "readers" << header + "А;Б;;;012\nВ;Г;;;-1\nД;Е;;;32767\nЄ;Ж;;; 5\n"
            << QStringList{"рядок 2: ідентифікатор «012»", "рядок 3: ідентифікатор «-1»", "рядок 4: ідентифікатор «32767»",
                           "рядок 5: ідентифікатор « 5»"};
        QTest::newRow("identifier_twice_in_the_file") << "readers" << header + "А;Б;;;12\nВ;Г;;;\nД;Е;;;12\n"
                                                      << QStringList{"рядок 4: ідентифікатор «12» уже є в рядку 2"};
        // The test body puts reader 700 and book 900 into the library before each run, which gives
        // this row and the next something to collide with.
        QTest::newRow("identifier_in_the_library") << "readers" << header + "А;Б;;;700\n"
                                                   << QStringList{"рядок 2: читач з ідентифікатором «700» уже є"};
        QTest::newRow("book_identifier_in_the_library") << "books" << QByteArray("name;avtor;kniga\nА;Б;900\n")
                                                        << QStringList{"рядок 2: книга з ідентифікатором «900» уже є"};
        QTest::newRow("empty_file") << "readers" << QByteArray() << QStringList{"порожній"};
        QTest::newRow("only_blank_lines") << "readers" << QByteArray("\r\n\r\n") << QStringList{"порожній"};
        QTest::newRow("header_only") << "books" << QByteArray("\xEF\xBB\xBFНазва;Автор\r\n") << QStringList{"лише рядок заголовка"};
        QTest::newRow("unknown_column") << "readers" << QByteArray("name;sename;email;Вік\nА;Б;a@b;3\n")
                                        << QStringList{"рядок 1: невідомі стовпці «email», «Вік»", "Прізвище (sename, обов'язковий)"};
        QTest::newRow("required_column_missing") << "readers" << QByteArray("name;phone\nА;\n")
                                                 << QStringList{"бракує обов'язкових стовпців «Прізвище»"};
        // The table's own column name and its Ukrainian heading mean the same column, so "name"
        // together with "Назва" counts as a repetition although the texts differ.
        QTest::newRow("column_named_twice") << "books" << QByteArray("name;avtor;Назва\nА;Б;В\n")
                                            << QStringList{"стовпець name названо двічі: «name» і «Назва»"};
        QTest::newRow("value_in_a_nameless_column") << "readers" << QByteArray("name;;sename\nА;;Б\nВ;x;Г\n")
                                                    << QStringList{"рядок 3: значення «x» у стовпці 2"};
        // The length is given because the bytes contain zeros; without it the array would end
        // before the first zero, after five bytes, and the zero byte this row is about would be
        // lost.
        QTest::newRow("workbook_not_text") << "books" << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8)
                                           << QStringList{"рядок 1: у файлі є нульовий байт"};
        // The line has three separators and so four values, against five columns. It is refused,
        // not padded with an empty identifier.
        QTest::newRow("values_short_of_the_header") << "readers" << header + "А;Б;;\n"
                                                    << QStringList{"рядок 2: значень 4, а стовпців у заголовку 5"};
        QTest::newRow("quote_left_open") << "readers" << header + good + "\"Олег;Коваль;;;\n" << QStringList{"рядок 3: лапки"};
        QTest::newRow("text_after_closing_quote") << "readers" << header + "\"Олег\"x;Коваль;;;\n"
                                                  << QStringList{"рядок 2: після лапок"};
        // The mark declares the file to be UTF-8, so bytes that break this are an error. Without
        // the mark, similar bytes are read as cp1251, as the row "cp1251" in
        // importsEveryRow_data() shows.
        QTest::newRow("mark_but_not_utf8") << "readers" << QByteArray("\xEF\xBB\xBFname;sename\n\xB2\xE2;\xCF\n")
                                           << QStringList{"рядок 2, знак 1: файл починається міткою UTF-8", "байт 0xB2"};
    }

    void refusesTheWholeFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, said);
        library->addReader("700", "Марія", "Бойко");
        library->addBook("900", "Енеїда", "Котляревський");
        // Rows and state are taken after the two additions above and before the import, so the
        // comparisons at the end see only what the import did.
        const QStringList before = rowsOf(kind);
        const QVariant state = storedState();

        const Outcome run = import(kind, csv);
        QCOMPARE(run.exitCode, 1);
        for (const QString &words : said)
            QVERIFY2(run.err.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.err)));
        QCOMPARE(rowsOf(kind), before);
        QCOMPARE(storedState(), state);
    }

    // Dates and phones as spreadsheets and hand-kept lists write them: each is stored in the
    // add page's form, and the summary tells every value so rewritten.
    void storesWhatListsWrite_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("stored");
        // Builds a row for the date column. The tag names the case, and both texts are converted
        // from UTF-8 in one place.
        const auto date = [](const char *tag, const char *written, const char *stored) {
            QTest::newRow(tag) << "reg" << QString::fromUtf8(written) << QString::fromUtf8(stored);
        };
        date("date_as_stored", "2024-01-05", "2024-01-05");
        date("date_without_zeros", "2024-1-5", "2024-01-05");
        date("date_with_time", "2024-01-05 10:00", "2024-01-05");
        date("date_with_seconds", "2024-01-05T10:00:30", "2024-01-05");
        date("date_dotted", "05.01.2024", "2024-01-05");
        date("date_dotted_without_zeros", "5.1.2024", "2024-01-05");
        date("date_dotted_with_time", "05.01.2024 10:00", "2024-01-05");
        date("two_digit_year_24", "05.01.24", "2024-01-05");
        // The two-digit years divide between 29 and 30: 29 becomes 2029 and 30 becomes 1930. These
        // two rows hold the border from both sides.
        date("two_digit_year_29_last_of_2000s", "05.01.29", "2029-01-05");
        date("two_digit_year_30_first_of_1900s", "05.01.30", "1930-01-05");
        date("two_digit_year_99", "31.12.99", "1999-12-31");
        date("leap_day", "29.02.2024", "2024-02-29");
        // A spreadsheet may save a date as its count of days: 45296 is 2024-01-05. The leap day
        // below checks the count further on: 55 days later is 45351, which is 2024-02-29.
        date("spreadsheet_day_number", "45296", "2024-01-05");
        // The part after the point is the time of day, here ten hours of twenty-four, and is
        // dropped like the time in the written dates.
        date("spreadsheet_day_number_with_time", "45296.4166666667", "2024-01-05");
        date("spreadsheet_day_number_leap_day", "45351", "2024-02-29");
        date("untouched_date", "    -  -  ", "    -  -  ");
        // Each row made with this must end in the same stored phone, so the spellings differ and
        // the result does not.
        const auto phone = [](const char *tag, const char *written) {
            QTest::newRow(tag) << "phone" << QString::fromUtf8(written) << QStringLiteral("8 (067) 123-45-67");
        };
        phone("phone_as_stored", "8 (067) 123-45-67");
        // A spreadsheet that takes a phone for a number drops its leading zero. 671234567 gets the
        // zero back and becomes 8 (067) 123-45-67.
        phone("phone_lost_its_zero", "671234567");
        phone("phone_international_spaced", "+380 67 123 45 67");
        // The 0 of +380 is also the first digit of the national number: without +38 there remains
        // 0671234567, which is stored as 8 (067) 123-45-67.
        phone("phone_international", "+380671234567");
        phone("phone_international_without_plus", "380671234567");
        phone("phone_international_bracketed", "+38 (067) 123-45-67");
        phone("phone_national_spaced", "067 123 45 67");
        phone("phone_national_bracketed", "(067) 123-45-67");
        phone("phone_with_8_squeezed", "8(067)123-45-67");
        phone("phone_ten_digits", "0671234567");
        // A text that already fits the add page's form is kept as it is, with its code 123
        // unchanged.
        QTest::newRow("phone_in_the_desk_form_kept") << "phone" << "8 (123) 456-78-90" << "8 (123) 456-78-90";
    }

    void storesWhatListsWrite()
    {
        QFETCH(QString, column);
        QFETCH(QString, written);
        QFETCH(QString, stored);
        // The file carries only the column under test. The other is missing from its header and
        // must be stored as its untouched mask.
        const QString phone = column == "phone" ? stored : NoPhone;
        const QString date = column == "reg" ? stored : NoDate;

        const Outcome run = import("readers", ("name;sename;" + column + ";klient\nІван;Петренко;" + written + ";5\n").toUtf8());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(rowsOf("readers"), QStringList{"5|Іван|Петренко|" + phone + "|" + date});
        const QString told = QStringLiteral("рядок 2: «%1» → «%2»").arg(written, stored);
        // A value already in the stored form is not reported, so the heading of the rewritten
        // values must be absent. Otherwise the summary counts exactly one and shows the text
        // before and after with its line number.
        if (written == stored)
            QVERIFY2(!run.out.contains(QStringLiteral("Записано у вигляді")), qPrintable(run.out));
        else
            QVERIFY2(run.out.contains(QStringLiteral("значень: 1.")) && run.out.contains(told), qPrintable(run.out));
    }

    // Many values rewritten: counted by kind, the first few of each shown.
    void summaryCountsTheRewrittenByKind()
    {
        const Outcome run = import("readers", "name;sename;phone;reg\nА;Б;671234567;05.01.24\nВ;Г;671234568;\n"
                                              "Д;Е;671234569;\nЄ;Ж;671234560;\nЗ;И;8 (067) 123-45-61;45296\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        for (const QString &words : {QStringLiteral("значень: 6."), QStringLiteral("телефон — 4, наприклад:"),
                                     QStringLiteral("дата реєстрації — 2, наприклад:"), QStringLiteral("рядок 4: «671234569»"),
                                     QStringLiteral("… і ще 1"), QStringLiteral("рядок 6: «45296» → «2024-01-05»")})
            QVERIFY2(run.out.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.out)));
        // Three examples are shown for a kind, so the fourth phone may appear only in the "і ще 1"
        // remainder and its digits must not be printed.
        QVERIFY2(!run.out.contains(QStringLiteral("671234560")), qPrintable(run.out));
    }

    // Another program holds a write transaction on the file: the import waits its time, then
    // says so in Ukrainian with what to do, and stores nothing.
    void busyFileIsToldWithWhatToDo()
    {
        if (TestLibrary::onServer())
            QSKIP("the embedded file's lock");
        const QString name = QStringLiteral("another_program");
        {
            // The connection and its query live in this inner block so that both are gone before
            // removeDatabase() is called; Qt warns when a connection is removed while still in
            // use.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(library->databasePath());
            QVERIFY2(other.open(), qPrintable(other.lastError().text()));
            QSqlQuery hold(other);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, with nothing written yet. A plain
            // BEGIN would leave the file free until the first write.
            QVERIFY2(hold.exec(QStringLiteral("BEGIN IMMEDIATE;")), qPrintable(hold.lastError().text()));

            const Outcome run = import("readers", "name;sename\nІван;Петренко\n");
            QCOMPARE(run.exitCode, 1);
            for (const QString &words : {QStringLiteral("Нічого не додано"), QStringLiteral("зайнятий"),
                                         QStringLiteral("Зачекайте"), QStringLiteral("повторіть імпорт")})
                QVERIFY2(run.err.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.err)));
            // SQLite's own English message must not be the first thing the administrator reads;
            // the explanation in Ukrainian comes before it.
            QVERIFY2(!run.err.startsWith(QStringLiteral("database is locked")), qPrintable(run.err));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK;")));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(rowsOf("readers"), QStringList());
        // The same import succeeds once the lock is released, which shows that the lock alone had
        // stopped it and that the failed attempt left nothing in the way.
        QCOMPARE(import("readers", "name;sename\nІван;Петренко\n").exitCode, 0);
    }

    // Files as spreadsheets and other programs save them: each is read in its encoding and
    // shape, or refused where the bytes do not say what the text is, naming the line, the
    // character and what to do, with nothing stored.
    void readsTheFileInItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("stored");
        // This column decides which way a row is judged: with no texts the import must succeed,
        // with texts it must fail and say them.
        QTest::addColumn<QStringList>("said"); // empty: the file goes in
        const QString id0 = draws(1).at(0);
        const QString empty = "|" + NoPhone + "|" + NoDate;
        const QString names = QStringLiteral("name;sename\n");
        const QByteArray koi8 = encoded("KOI8-U", names + "Іван;Петренко\nОлег;Коваль\n");

        // The position counts characters, not bytes: "Олег;Ков" is eight characters, so the stray
        // byte is the ninth, though fifteen bytes stand before it. The rest of the file is good
        // UTF-8, so it is not reread as cp1251, which would garble the other names.
        QTest::newRow("utf8_with_one_stray_byte")
            << QByteArray("name;sename\nІван;Петренко\nОлег;Ков\xE0ль\n") << QStringList() << QStringList()
            << QStringList{"рядок 3, знак 9: байт 0xE0 не є частиною тексту UTF-8", "--encoding"};
        QTest::newRow("ascii_with_one_stray_byte") << QByteArray("name;sename\nIvan;Petrenko\xE9\n") << QStringList()
                                                   << QStringList() << QStringList{"рядок 2, знак 14: байт 0xE9"};
        // In cp1251 these two names are the bytes CB B3 and D1 B3, which also form valid two-byte
        // UTF-8 characters. Validity alone would store the wrong letters, so the import has to
        // prefer the Ukrainian reading.
        QTest::newRow("short_cp1251_that_is_valid_utf8")
            << encoded("windows-1251", names + "Лі;Сі\n") << QStringList() << QStringList{id0 + "|Лі|Сі" + empty}
            << QStringList();
        QTest::newRow("cp1251_chosen") << encoded("windows-1251", names + "Лі;Сі\n") << QStringList{"--encoding", "cp1251"}
                                       << QStringList{id0 + "|Лі|Сі" + empty} << QStringList();
        // With Latin headers nothing but the names could reveal KOI8-U. The import refuses and
        // names the option to use, and the next row shows the same bytes accepted with it.
        QTest::newRow("koi8u_latin_headers_not_guessed")
            << koi8 << QStringList() << QStringList() << QStringList{"рядок 2, знак 1:", "--encoding koi8-u"};
        QTest::newRow("koi8u_chosen") << koi8 << QStringList{"--encoding", "KOI8-U"}
                                      << QStringList{id0 + "|Іван|Петренко" + empty, draws(2).at(1) + "|Олег|Коваль" + empty}
                                      << QStringList();
        // A program that cannot write the typographic apostrophe in its encoding may leave a
        // question mark. One between two letters is taken for such a loss and refused, since the
        // original character cannot be recovered from the file.
        QTest::newRow("apostrophe_lost_in_cp1251")
            << encoded("windows-1251", names + "Олег;Коваль\nП?ятниця;Мар?яна\n") << QStringList() << QStringList()
            << QStringList{"рядок 3, знак 2: знак «?» між літерами («П?ятниця»)", "у кодуванні UTF-8"};
        QTest::newRow("apostrophe_lost_in_cp1251_chosen")
            << encoded("windows-1251", names + "Лук?ян;Коваль\n") << QStringList{"--encoding", "cp1251"} << QStringList()
            << QStringList{"рядок 2, знак 4: знак «?» між літерами («Лук?ян»)"};
        // Here the question mark follows a letter but a separator comes next, so it is accepted as
        // ordinary punctuation.
        QTest::newRow("question_mark_not_between_letters_in_cp1251")
            << encoded("windows-1251", names + "Хто?;Коваль\n") << QStringList() << QStringList{id0 + "|Хто?|Коваль" + empty}
            << QStringList();
        // Naming the encoding switches off the fallback: these names would be read as cp1251
        // without the option, but with utf-8 requested the first bad byte is an error.
        QTest::newRow("utf8_chosen_but_not_utf8")
            << QByteArray("name;sename\n") + IvanCp1251 + ";" + PetrenkoCp1251 + "\n" << QStringList{"--encoding", "utf-8"}
            << QStringList() << QStringList{"рядок 2, знак 1: байт 0xB2", "вказано --encoding utf-8"};
        QTest::newRow("mark_inside_two_exports_joined")
            << QByteArray("\xEF\xBB\xBFname;sename\r\nІван;Петренко\r\n\xEF\xBB\xBFname;sename\r\nОлег;Коваль\r\n")
            << QStringList() << QStringList() << QStringList{"рядок 3, знак 1: мітка порядку байтів посеред файлу"};
        // The repeated header is recognised by the columns it names, not by its text: the first is
        // written in Latin names and the second in Ukrainian ones.
        QTest::newRow("header_repeated") << QByteArray("name;sename\nІван;Петренко\nІмя;Прізвище\nОлег;Коваль\n")
                                         << QStringList() << QStringList() << QStringList{"рядок 3: рядок заголовка повторено"};
        // With tabs as the separator the semicolon inside the surname is plain text and must not
        // split the cell.
        QTest::newRow("tab_separated") << QByteArray("name\tsename\tphone\nІван\tПетренко; Коваль\t8 (067) 123-45-67\n")
                                       << QStringList()
                                       << QStringList{id0 + "|Іван|Петренко; Коваль|8 (067) 123-45-67|" + NoDate}
                                       << QStringList();
        QTest::newRow("utf16le_unicode_text")
            << utf16(QStringConverter::Utf16LE, "Імя\tПрізвище\r\nІван\tО'Коннор\r\n") << QStringList()
            << QStringList{id0 + "|Іван|О'Коннор" + empty} << QStringList();
        QTest::newRow("utf16be_with_mark") << utf16(QStringConverter::Utf16BE, "name;sename\nМар’яна;Ґудзь\n")
                                           << QStringList() << QStringList{id0 + "|Мар’яна|Ґудзь" + empty} << QStringList();
        // Without a mark, UTF-16 shows itself only through the zero bytes beside the Latin
        // letters. The import refuses and suggests the option instead of guessing, and the next
        // row gives the same bytes with that option.
        QTest::newRow("utf16_without_mark_not_guessed")
            << utf16(QStringConverter::Utf16LE, "name\tsename\nІван\tПетренко\n", false) << QStringList() << QStringList()
            << QStringList{"рядок 1: у файлі є нульовий байт", "--encoding utf-16"};
        QTest::newRow("utf16_without_mark_chosen")
            << utf16(QStringConverter::Utf16LE, "name\tsename\nІван\tПетренко\n", false) << QStringList{"--encoding", "utf-16"}
            << QStringList{id0 + "|Іван|Петренко" + empty} << QStringList();
        QTest::newRow("utf16_mark_inside")
            << utf16(QStringConverter::Utf16LE, "name;sename\nІван;Петренко\n") + utf16(QStringConverter::Utf16LE, "Олег;Коваль\n")
            << QStringList() << QStringList() << QStringList{"рядок 3, знак 1: мітка порядку байтів посеред файлу"};
    }

    void readsTheFileInItsEncoding()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, options);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, said);

        const Outcome run = import("readers", csv, options);
        // Compared before the outcome is looked at, since it holds both ways: a refused row has an
        // empty expected list and so proves that nothing was stored.
        QCOMPARE(rowsOf("readers"), stored);
        if (said.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("Нічого не додано")), qPrintable(run.err));
        for (const QString &words : said)
            QVERIFY2(run.err.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.err)));
    }

    // The engine refuses the third row: the two before it and the generator's state are
    // taken back with it.
    void aRowTheEngineRefusesTakesTheOthersBack()
    {
        // RAISE(ABORT) in SQLite undoes only the statement that failed and leaves the transaction
        // open. The two earlier rows disappear only if the program itself rolls back, and that is
        // what this test checks.
        library->exec("CREATE TRIGGER refuse_one BEFORE INSERT ON user WHEN NEW.name = 'Збій' "
                      "BEGIN SELECT RAISE(ABORT, 'відмовлено'); END");
        const Outcome run = import("readers", "name;sename\nІван;Петренко\nОлег;Коваль\nЗбій;Третій\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("рядок 4")) && run.err.contains(QStringLiteral("відмовлено")), qPrintable(run.err));
        QCOMPARE(rowsOf("readers"), QStringList());
        // Two identifiers had been drawn for the first two lines by then. Zero is the state of a
        // new library, so those draws were taken back as well.
        QCOMPARE(storedState().toInt(), 0);
    }

    // After an import the add page offers the generator's next free identifier: past the
    // ones the file took and past one the library held already, never one taken.
    void windowOffersAFreeIdentifierAfterwards_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("readers") << "readers" << "TabSheet2" << "Edit4";
        QTest::newRow("books") << "books" << "TabSheet4" << "Edit9";
    }

    void windowOffersAFreeIdentifierAfterwards()
    {
        QFETCH(QString, kind);
        QFETCH(QString, page);
        QFETCH(QString, field);
        // Five identifiers in drawing order, each with a part: id[0] and id[1] go to the two lines
        // without one, id[2] is given by the file, id[3] is already in the library, and id[4]
        // should be what the window offers.
        const QStringList id = draws(5);
        if (kind == "readers")
            library->addReader(id[3], "Марія", "Бойко");
        else
            library->addBook(id[3], "Енеїда", "Котляревський");
        const QByteArray csv = kind == "readers" ? "name;sename;klient\nА;Б;\nВ;Г;\nД;Е;" + id[2].toUtf8() + "\n"
                                                 : "name;avtor;kniga\nА;Б;\nВ;Г;\nД;Е;" + id[2].toUtf8() + "\n";

        const Outcome run = import(kind, csv);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("ідентифікатори з генератора отримали 2, з файлу взято 1")), qPrintable(run.out));
        QStringList stored;
        for (const QString &row : rowsOf(kind))
            stored << row.section('|', 0, 0);
        QCOMPARE(stored, (QStringList{id[3], id[0], id[1], id[2]}));
        // The state that drew the last identifier given, as after two adds on the page.
        QCOMPARE(storedState().toInt(), stateAfter(2));

        // The window is opened only after the import, so it continues from the state the import
        // stored. Its next draws, id[2] and id[3], are both taken, and it must step over them to
        // id[4].
        const std::unique_ptr<TForm1> form = library->openWindow();
        Parts::showPage(form, qPrintable(page));
        QCOMPARE(Parts::edit(form, qPrintable(field))->text(), id[4]);
    }

    // What export writes, import reads back into a new library as the same rows; loans
    // come out with their book and reader for the spreadsheet.
    void exportReadsBackIntoANewLibrary()
    {
        library->addReader("101", "Іван", "Петренко");
        // A reader made to be hard to write: a space at the front, an apostrophe, the separator,
        // quotes, and a line break inside the surname. Each has to survive the trip out and back.
        library->addReader("102", " О'Коннор; \"Лук’ян\"", "Рядок\r\nдругий", NoPhone, NoDate);
        library->addReader("103", "", "Коваль", "8 (050) 000-00-01", "2023-12-31");
        library->addBook("201", "Кобзар", "Тарас Шевченко", "1840", "Основи");
        library->addBook("202", "Енеїда, частина 1", "Котляревський", "    ", "");
        library->addLoan("201", "101", "2024-02-01");
        library->addLoan("999", "103", "2024-03-02"); // its book is gone
        const QStringList readers = rowsOf("readers");
        const QStringList books = rowsOf("books");
        const QVariant state = storedState();

        const QString readersFile = file("readers.csv"), booksFile = file("books.csv"), loansFile = file("loans.csv");
        // The target exists already, so the full comparison below also proves that export replaces
        // a file's content and does not add to it.
        writeFile(loansFile, "старий вміст, який замінить експорт");
        const QList<std::pair<QString, QString>> exports = {{"readers", readersFile}, {"books", booksFile}, {"loans", loansFile}};
        for (const auto &[what, path] : exports) {
            const Outcome run = runSetup({"export", what, path});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        // Compared byte for byte: the mark, semicolons and CRLF line ends are part of the format.
        // The loan whose book is gone keeps its identifier 999 with empty title and author, and
        // reader 103 has an empty first name.
        QCOMPARE(contentsOf(loansFile),
                 "\xEF\xBB\xBF" + QStringLiteral("Назва;Автор;Ідентифікатор Книги;Імя;Прізвище;Ідентифікатор читача;Видана\r\n"
                                "Кобзар;Тарас Шевченко;201;Іван;Петренко;101;2024-02-01\r\n"
                                ";;999;;Коваль;103;2024-03-02\r\n").toUtf8());

        // The bytes are read into memory while the first library still exists, because the files
        // lie in its folder and file() will name a new place afterwards.
        const QByteArray readersCsv = contentsOf(readersFile);
        const QByteArray booksCsv = contentsOf(booksFile);
        // Dropped before the new one is made; a bare assignment would construct the second library
        // while the first was still alive.
        library.reset();
        library = std::make_unique<TestLibrary>();
        QVERIFY(import("readers", readersCsv).exitCode == 0);
        QVERIFY(import("books", booksCsv).exitCode == 0);
        QCOMPARE(rowsOf("readers"), readers);
        QCOMPARE(rowsOf("books"), books);
        // The exported files carry an identifier in each row, so the import draws none and the new
        // library's generator stays where the first one's was.
        QCOMPARE(storedState(), state);
    }

    // A reader's first name (the file's first column) as export writes it: quoted where a
    // spreadsheet would split or trim it at any of its separators, with an apostrophe in
    // front where it would take it for a formula; read back, the same name.
    void exportedValuesStayTextInAnySpreadsheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("comma") << "Тигролови, роман" << QByteArray("\"Тигролови, роман\"");
        // Two rules apply in turn. The leading equals sign gets an apostrophe, and then the comma
        // and quotes inside make the whole value quoted, with its own quotes doubled.
        QTest::newRow("hyperlink") << "=HYPERLINK(\"http://x\",\"y\")" << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
        QTest::newRow("sum") << "=1+1" << QByteArray("'=1+1");
        QTest::newRow("plus") << "+380671234567" << QByteArray("'+380671234567");
        QTest::newRow("minus") << "-5" << QByteArray("'-5");
        QTest::newRow("at") << "@a" << QByteArray("'@a");
        QTest::newRow("apostrophe") << "'quoted" << QByteArray("'quoted");
        // An apostrophe already standing before a formula sign gets a second one. Written
        // unchanged, it would look like the mark export adds, and reading back would give =1. In
        // the row above no formula sign follows, so nothing is added.
        QTest::newRow("apostrophe_before_a_formula") << "'=1" << QByteArray("''=1");
        QTest::newRow("spaces_at_the_ends") << "  Іван " << QByteArray("\"  Іван \"");
        QTest::newRow("line_break") << "Іван\nПетро" << QByteArray("\"Іван\nПетро\"");
        QTest::newRow("tab_inside") << "Іван\tПетро" << QByteArray("\"Іван\tПетро\"");
        QTest::newRow("tab_first") << "\t=1" << QByteArray("\"'\t=1\"");
    }
    void exportedValuesStayTextInAnySpreadsheet()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        library->addReader("101", name, "Петренко");
        const QStringList readers = rowsOf("readers");
        const QString path = file("readers.csv");
        const Outcome run = runSetup({"export", "readers", path});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QByteArray csv = contentsOf(path);
        // The line break at the front ties the value to the start of the last line, so nothing may
        // stand before it. The other cells are plain and must come out without quotes.
        QVERIFY2(csv.endsWith("\r\n" + written + ";Петренко;8 (067) 123-45-67;2024-01-05;101\r\n"), csv.constData());
        // Called while the first library and its folder are still there, because Python opens the
        // file by its path.
        verifyCellCounts(path, QString::fromUtf8(written));

        library.reset();
        library = std::make_unique<TestLibrary>();
        const Outcome back = import("readers", csv);
        QVERIFY2(back.exitCode == 0, qPrintable(back.err));
        QCOMPARE(rowsOf("readers"), readers);
    }

    // On a terminal a line counts the rows as they go in and out, rewritten in place.
    void showsProgressOnATerminal()
    {
        QByteArray csv = "name;sename\n";
        for (int i = 0; i < 3000; ++i)
            csv += "Читач " + QByteArray::number(i) + ";Прізвище\n";
        writeFile(file(), csv);
        const QString imported = shownOnTerminal({"import", "readers", file()});
        // The program redraws the line after a carriage return. The one before the final line feed
        // comes from the terminal, which by default turns a line feed into both characters. Only
        // the finished count is checked, as the steps before it depend on timing.
        QVERIFY2(imported.contains(QStringLiteral("\r  user, додавання: 3000 з 3000 рядків (100%)\r\n")), qPrintable(imported));
        QCOMPARE(rowsOf("readers").size(), 3000);
        const QString exported = shownOnTerminal({"export", "readers", file("out.csv")});
        QVERIFY2(exported.contains(QStringLiteral("\r  user, вивантаження: 3000 з 3000 рядків (100%)\r\n")), qPrintable(exported));
    }

    // The import's masks are the add pages' own, and it lets through exactly what their
    // fields store: a text the field reads back as it is, every digit filled or none.
    void masksAreTheAddPagesOwn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("text");
        const QString phone = FieldMasks::Phone, date = FieldMasks::Date, year = FieldMasks::Year;
        // Besides a full and an untouched phone, these are texts that come close to the mask: half
        // filled, a letter in the last place, one digit too many, another first digit, and digits
        // of another script. The last text is empty, not the untouched mask.
        const QStringList phones = {"8 (067) 123-45-67", NoPhone, "8 (067) 12 -  -  ", "8 (067) 123-45-6x", "0671234567",
                                    "+38 (067) 123-45-67", "8 (067) 123-45-678", "7 (067) 123-45-67", "8 (٠٦٧) 123-45-67", ""};
        for (const QString &text : phones)
            QTest::addRow("phone «%s»", qPrintable(text)) << "MaskEdit1" << phone << text;
        for (const QString &text : {QString("2024-01-05"), NoDate, QString("2024-1-5"), QString("2024-01-  "),
                                    QString("2024/01/05"), QString("20240105"), QString("9999-99-99")})
            QTest::addRow("date «%s»", qPrintable(text)) << "MaskEdit2" << date << text;
        for (const QString &text : {QString("1840"), QString("    "), QString("18 0"), QString("184"), QString("18400")})
            QTest::addRow("year «%s»", qPrintable(text)) << "MaskEdit3" << year << text;
    }

    void masksAreTheAddPagesOwn()
    {
        QFETCH(QString, field);
        QFETCH(QString, mask);
        QFETCH(QString, text);
        const std::unique_ptr<TForm1> form = library->openWindow();
        MaskedField *masked = Parts::maskEdit(form, qPrintable(field));
        QCOMPARE(masked->editMask(), mask);
        // Setting an empty text makes the field show its blank mask. This reads the untouched form
        // from the real field, so the import's own version is checked against it and not against a
        // constant.
        masked->setMaskedText(QString());
        const QString untouched = masked->maskedText();
        QCOMPARE(FieldMasks::untouched(qPrintable(mask)), untouched);

        masked->setMaskedText(text);
        // The field stores a text when it gives it back unchanged and has its places filled, or
        // when it is the untouched mask. A half-filled phone fails the second condition even if it
        // comes back as it was.
        const bool stored = masked->maskedText() == text && (masked->isComplete() || text == untouched);
        // Compared for equality, so the import may be neither stricter nor looser than the window:
        // it must refuse what the field would alter as well as accept what the field keeps.
        QCOMPARE(FieldMasks::accepts(qPrintable(mask), text), stored);
    }

    // The command line: what import and export take, and what they refuse before anything.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // The heading is looked for in the help text as one line; commandLine() folds line breaks
        // and runs of spaces first, so the help may wrap anywhere.
        QTest::newRow("help_names_the_columns") << QStringList{"--help"} << 0 << "Імя або Ім'я (name, обов'язковий)";
        QTest::newRow("no_table") << QStringList{"import"} << 2 << "бракує аргументів ТАБЛИЦЯ і ФАЙЛ";
        QTest::newRow("no_file") << QStringList{"export", "loans"} << 2 << "бракує аргументу ФАЙЛ";
        QTest::newRow("loans_are_not_imported") << QStringList{"import", "loans", "x.csv"} << 2
                                                << "Невідома таблиця «loans» для команди import: можна readers, books";
        QTest::newRow("one_file_only") << QStringList{"export", "books", "a.csv", "b.csv"} << 2 << "«b.csv»";
        // This refusal ends with status 1, unlike the wrong encoding option below, which ends with
        // 2.
        QTest::newRow("no_driver") << QStringList{"import", "readers", "x.csv", "--driver", "mariadb"} << 1
                                   << "--driver не стосується команд import і export";
        QTest::newRow("unknown_encoding") << QStringList{"import", "readers", "x.csv", "--encoding", "latin1"} << 2
                                          << "Невідоме кодування «latin1» для --encoding: можна utf-8, cp1251, koi8-u, utf-16";
        QTest::newRow("encoding_only_for_import") << QStringList{"export", "readers", "x.csv", "--encoding", "cp1251"} << 2
                                                  << "Опція --encoding стосується лише команди import";
        QTest::newRow("missing_file") << QStringList{"import", "books", "/nonexistent/x.csv"} << 1
                                      << "Не вдалося відкрити файл /nonexistent/x.csv";
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const Outcome run = runSetup(args);
        QCOMPARE(run.exitCode, exitCode);
        // Both streams are searched together, since the help and the refusals need not go to the
        // same one.
        QVERIFY2((run.out + run.err).simplified().contains(said), qPrintable(run.out + run.err));
    }
};

// The generated main() also creates the application object, which the tests that open the window
// need. The moc file is included below because the class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_MAIN(ImportExportTest)
#include "tst_importexport.moc"
