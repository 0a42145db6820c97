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
const QByteArray PetrenkoCp1251 = QByteArray("\xCF\xE5\xF2\xF0\xE5\xED\xEA\xEE");

// The text in an encoding Qt's converters know by name, as another program saves it.
QByteArray encoded(const char *encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : QByteArray("(no encoder)");
}

QByteArray utf16(QStringConverter::Encoding order, const QString &text, bool withMark = true)
{
    QStringEncoder encoder(order, withMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

} // namespace

class ImportExportTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;

    QString file(const QString &name = QStringLiteral("файл.csv")) const { return library->folder() + QLatin1Char('/') + name; }

    void writeFile(const QString &path, const QByteArray &bytes) { QVERIFY2(writeBytes(path, bytes), qPrintable(path)); }

    Outcome import(const QString &kind, const QByteArray &csv, const QStringList &options = {})
    {
        writeFile(file(), csv);
        return runSetup(QStringList{"import", kind, file()} + options);
    }

    // What the program shows when its output is a terminal, until it ends.
    QString shownOnTerminal(const QStringList &args)
    {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return QStringLiteral("(no pseudo-terminal)");
        QProcess process;
        process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, STDOUT_FILENO);
        });
        process.start(setupProgram(), args);
        ::close(slave);
        QByteArray screen;
        for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
            pollfd fd{master, POLLIN, 0};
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
        process.waitForFinished(10000);
        ::close(master);
        return QString::fromUtf8(screen);
    }

    QStringList rowsOf(const QString &kind) { return library->rows(rowsSql(kind)); }
    QVariant storedState() { return library->scalar(QStringLiteral("SELECT sid FROM vars WHERE id=1;")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(setupProgram()).isExecutable(), qPrintable(setupProgram() + " is not the built program"));
    }

    void init()
    {
        try {
            library = std::make_unique<TestLibrary>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup() { library.reset(); }

    // The shapes a spreadsheet saves: each file's rows land as the add page would store
    // them, identifiers drawn from the generator (from a new library's state) where the
    // file gives none.
    void importsEveryRow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("stored");
        const QStringList id = draws(3);

        QTest::newRow("comma_table_columns") << "readers"
                                             << QByteArray("klient,name,sename,phone,reg\n"
                                                           "101,Іван,Петренко,8 (067) 123-45-67,2024-01-05\n")
                                             << QStringList{"101|Іван|Петренко|8 (067) 123-45-67|2024-01-05"};
        QTest::newRow("semicolon_list_headers_crlf")
            << "readers"
            << QByteArray("Імя;Прізвище;Телефон;Дата;Ідентифікатор\r\nОксана;О'Коннор;8 (050) 000-00-01;2023-12-31;7\r\n")
            << QStringList{"7|Оксана|О'Коннор|8 (050) 000-00-01|2023-12-31"};
        QTest::newRow("quotes_separators_line_breaks")
            << "readers"
            << QByteArray("name,sename,klient\n\"Тарас, \"\"Кобзар\"\"\",\"Шевченко;\nз Моринців\",5\n\"\",\"\"\"\",6\n")
            << QStringList{"5|Тарас, \"Кобзар\"|Шевченко;\nз Моринців|" + NoPhone + "|" + NoDate,
                           "6||\"|" + NoPhone + "|" + NoDate};
        QTest::newRow("byte_order_mark") << "readers" << QByteArray("\xEF\xBB\xBFІм’я;Прізвище\nІван;Петренко\n")
                                         << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
        QTest::newRow("cp1251") << "readers" << QByteArray("name;sename\n") + IvanCp1251 + ";" + PetrenkoCp1251 + "\r\n"
                                << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
        QTest::newRow("columns_in_another_order")
            << "books" << QByteArray("Видавництво;Рік;kniga;Автор;Назва\nОснови;1840;201;Тарас Шевченко;Кобзар\n")
            << QStringList{"201|Кобзар|Тарас Шевченко|1840|Основи"};
        QTest::newRow("with_and_without_identifier")
            << "books" << QByteArray("Назва;Автор;Ідентифікатор;Рік\nЕнеїда;Котляревський;;\nКобзар;Шевченко;12;1840\n;;;\n")
            << QStringList{id[0] + "|Енеїда|Котляревський|    |", "12|Кобзар|Шевченко|1840|"};
        // The generator steps over an identifier that a later row of the file takes.
        QTest::newRow("drawn_skips_one_the_file_gives")
            << "readers" << QByteArray("name;sename;klient\nІван;Петренко;\nОлег;Коваль;" + id[0].toUtf8() + "\n")
            << QStringList{id[1] + "|Іван|Петренко|" + NoPhone + "|" + NoDate,
                           id[0] + "|Олег|Коваль|" + NoPhone + "|" + NoDate};
        QTest::newRow("empty_columns_past_the_table") << "readers" << QByteArray("name;sename;;\nІван;Петренко;;\n")
                                                      << QStringList{id[0] + "|Іван|Петренко|" + NoPhone + "|" + NoDate};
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
        QVERIFY2(run.out.contains(QStringLiteral(": %1;").arg(stored.size())), qPrintable(run.out));
        QVERIFY2(!run.out.contains('\r'), "progress shown without a terminal");
    }

    // A file that cannot go in whole stores nothing: the message names each bad line and
    // what is wrong, the exit status is 1, the rows and the generator's state stay.
    void refusesTheWholeFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("said");

        const QByteArray header = "name;sename;phone;reg;klient\n";
        const QByteArray good = "Іван;Петренко;8 (067) 123-45-67;2024-01-05;\n";
        QTest::newRow("half_typed_phone") << "readers" << header + good + "Олег;Коваль;8 (067) 12;2024-01-05;\n" + good
                                          << QStringList{"рядок 3: телефон «8 (067) 12»", "8 (XXX) XXX-XX-XX"};
        QTest::newRow("date_out_of_shape") << "readers" << header + "Олег;Коваль;;2024-1-5;\n"
                                           << QStringList{"рядок 2: дата реєстрації «2024-1-5»", "рррр-мм-дд"};
        QTest::newRow("year_out_of_shape") << "books" << QByteArray("name;avtor;year\nКобзар;Шевченко;18.4\n")
                                           << QStringList{"рядок 2: рік «18.4»"};
        QTest::newRow("line_numbers_count_breaks_in_quotes")
            << "readers" << header + "\"Іван\nІванович\";Петренко;;;\nОлег;Коваль;;;x1\n" << QStringList{"рядок 4:", "«x1»"};
        QTest::newRow("identifiers_not_as_the_program_writes_them")
            << "readers" << header + "А;Б;;;012\nВ;Г;;;-1\nД;Е;;;32767\nЄ;Ж;;; 5\n"
            << QStringList{"рядок 2: ідентифікатор «012»", "рядок 3: ідентифікатор «-1»", "рядок 4: ідентифікатор «32767»",
                           "рядок 5: ідентифікатор « 5»"};
        QTest::newRow("identifier_twice_in_the_file") << "readers" << header + "А;Б;;;12\nВ;Г;;;\nД;Е;;;12\n"
                                                      << QStringList{"рядок 4: ідентифікатор «12» уже є в рядку 2"};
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
        QTest::newRow("column_named_twice") << "books" << QByteArray("name;avtor;Назва\nА;Б;В\n")
                                            << QStringList{"стовпець name названо двічі: «name» і «Назва»"};
        QTest::newRow("value_in_a_nameless_column") << "readers" << QByteArray("name;;sename\nА;;Б\nВ;x;Г\n")
                                                    << QStringList{"рядок 3: значення «x» у стовпці 2"};
        QTest::newRow("workbook_not_text") << "books" << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8)
                                           << QStringList{"рядок 1: у файлі є нульовий байт"};
        QTest::newRow("values_short_of_the_header") << "readers" << header + "А;Б;;\n"
                                                    << QStringList{"рядок 2: значень 4, а стовпців у заголовку 5"};
        QTest::newRow("quote_left_open") << "readers" << header + good + "\"Олег;Коваль;;;\n" << QStringList{"рядок 3: лапки"};
        QTest::newRow("text_after_closing_quote") << "readers" << header + "\"Олег\"x;Коваль;;;\n"
                                                  << QStringList{"рядок 2: після лапок"};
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
        const QStringList before = rowsOf(kind);
        const QVariant state = storedState();

        const Outcome run = import(kind, csv);
        QCOMPARE(run.exitCode, 1);
        for (const QString &words : said)
            QVERIFY2(run.err.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.err)));
        QCOMPARE(rowsOf(kind), before);
        QCOMPARE(storedState(), state);
    }

    // Files as spreadsheets and other programs save them: each is read in its encoding and
    // shape, or refused where the bytes do not say what the text is, naming the line, the
    // character and what to do, with nothing stored.
    void readsTheFileInItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("said"); // empty: the file goes in
        const QString id0 = draws(1).at(0);
        const QString empty = "|" + NoPhone + "|" + NoDate;
        const QString names = QStringLiteral("name;sename\n");
        const QByteArray koi8 = encoded("KOI8-U", names + "Іван;Петренко\nОлег;Коваль\n");

        QTest::newRow("utf8_with_one_stray_byte")
            << QByteArray("name;sename\nІван;Петренко\nОлег;Ков\xE0ль\n") << QStringList() << QStringList()
            << QStringList{"рядок 3, знак 9: байт 0xE0 не є частиною тексту UTF-8", "--encoding"};
        QTest::newRow("ascii_with_one_stray_byte") << QByteArray("name;sename\nIvan;Petrenko\xE9\n") << QStringList()
                                                   << QStringList() << QStringList{"рядок 2, знак 14: байт 0xE9"};
        QTest::newRow("short_cp1251_that_is_valid_utf8")
            << encoded("windows-1251", names + "Лі;Сі\n") << QStringList() << QStringList{id0 + "|Лі|Сі" + empty}
            << QStringList();
        QTest::newRow("cp1251_chosen") << encoded("windows-1251", names + "Лі;Сі\n") << QStringList{"--encoding", "cp1251"}
                                       << QStringList{id0 + "|Лі|Сі" + empty} << QStringList();
        QTest::newRow("koi8u_latin_headers_not_guessed")
            << koi8 << QStringList() << QStringList() << QStringList{"рядок 2, знак 1:", "--encoding koi8-u"};
        QTest::newRow("koi8u_chosen") << koi8 << QStringList{"--encoding", "KOI8-U"}
                                      << QStringList{id0 + "|Іван|Петренко" + empty, draws(2).at(1) + "|Олег|Коваль" + empty}
                                      << QStringList();
        QTest::newRow("apostrophe_lost_in_cp1251")
            << encoded("windows-1251", names + "Олег;Коваль\nП?ятниця;Мар?яна\n") << QStringList() << QStringList()
            << QStringList{"рядок 3, знак 2: знак «?» між літерами («П?ятниця»)", "у кодуванні UTF-8"};
        QTest::newRow("apostrophe_lost_in_cp1251_chosen")
            << encoded("windows-1251", names + "Лук?ян;Коваль\n") << QStringList{"--encoding", "cp1251"} << QStringList()
            << QStringList{"рядок 2, знак 4: знак «?» між літерами («Лук?ян»)"};
        QTest::newRow("question_mark_not_between_letters_in_cp1251")
            << encoded("windows-1251", names + "Хто?;Коваль\n") << QStringList() << QStringList{id0 + "|Хто?|Коваль" + empty}
            << QStringList();
        QTest::newRow("utf8_chosen_but_not_utf8")
            << QByteArray("name;sename\n") + IvanCp1251 + ";" + PetrenkoCp1251 + "\n" << QStringList{"--encoding", "utf-8"}
            << QStringList() << QStringList{"рядок 2, знак 1: байт 0xB2", "вказано --encoding utf-8"};
        QTest::newRow("mark_inside_two_exports_joined")
            << QByteArray("\xEF\xBB\xBFname;sename\r\nІван;Петренко\r\n\xEF\xBB\xBFname;sename\r\nОлег;Коваль\r\n")
            << QStringList() << QStringList() << QStringList{"рядок 3, знак 1: мітка порядку байтів посеред файлу"};
        QTest::newRow("header_repeated") << QByteArray("name;sename\nІван;Петренко\nІмя;Прізвище\nОлег;Коваль\n")
                                         << QStringList() << QStringList() << QStringList{"рядок 3: рядок заголовка повторено"};
        QTest::newRow("tab_separated") << QByteArray("name\tsename\tphone\nІван\tПетренко; Коваль\t8 (067) 123-45-67\n")
                                       << QStringList()
                                       << QStringList{id0 + "|Іван|Петренко; Коваль|8 (067) 123-45-67|" + NoDate}
                                       << QStringList();
        QTest::newRow("utf16le_unicode_text")
            << utf16(QStringConverter::Utf16LE, "Імя\tПрізвище\r\nІван\tО'Коннор\r\n") << QStringList()
            << QStringList{id0 + "|Іван|О'Коннор" + empty} << QStringList();
        QTest::newRow("utf16be_with_mark") << utf16(QStringConverter::Utf16BE, "name;sename\nМар’яна;Ґудзь\n")
                                           << QStringList() << QStringList{id0 + "|Мар’яна|Ґудзь" + empty} << QStringList();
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
        library->exec("CREATE TRIGGER refuse_one BEFORE INSERT ON user WHEN NEW.name = 'Збій' "
                      "BEGIN SELECT RAISE(ABORT, 'відмовлено'); END");
        const Outcome run = import("readers", "name;sename\nІван;Петренко\nОлег;Коваль\nЗбій;Третій\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("рядок 4")) && run.err.contains(QStringLiteral("відмовлено")), qPrintable(run.err));
        QCOMPARE(rowsOf("readers"), QStringList());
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

        const std::unique_ptr<TForm1> form = library->openWindow();
        Parts::showPage(form, qPrintable(page));
        QCOMPARE(Parts::edit(form, qPrintable(field))->text(), id[4]);
    }

    // What export writes, import reads back into a new library as the same rows; loans
    // come out with their book and reader for the spreadsheet.
    void exportReadsBackIntoANewLibrary()
    {
        library->addReader("101", "Іван", "Петренко");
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
        writeFile(loansFile, "старий вміст, який замінить експорт");
        const QList<std::pair<QString, QString>> exports = {{"readers", readersFile}, {"books", booksFile}, {"loans", loansFile}};
        for (const auto &[what, path] : exports) {
            const Outcome run = runSetup({"export", what, path});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QCOMPARE(contentsOf(loansFile),
                 "\xEF\xBB\xBF" + QStringLiteral("Назва;Автор;Ідентифікатор Книги;Імя;Прізвище;Ідентифікатор читача;Видана\r\n"
                                "Кобзар;Тарас Шевченко;201;Іван;Петренко;101;2024-02-01\r\n"
                                ";;999;;Коваль;103;2024-03-02\r\n").toUtf8());

        const QByteArray readersCsv = contentsOf(readersFile);
        const QByteArray booksCsv = contentsOf(booksFile);
        library.reset();
        library = std::make_unique<TestLibrary>();
        QVERIFY(import("readers", readersCsv).exitCode == 0);
        QVERIFY(import("books", booksCsv).exitCode == 0);
        QCOMPARE(rowsOf("readers"), readers);
        QCOMPARE(rowsOf("books"), books);
        QCOMPARE(storedState(), state);
    }

    // On a terminal a line counts the rows as they go in and out, rewritten in place.
    void showsProgressOnATerminal()
    {
        QByteArray csv = "name;sename\n";
        for (int i = 0; i < 3000; ++i)
            csv += "Читач " + QByteArray::number(i) + ";Прізвище\n";
        writeFile(file(), csv);
        const QString imported = shownOnTerminal({"import", "readers", file()});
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
        masked->setMaskedText(QString());
        const QString untouched = masked->maskedText();
        QCOMPARE(FieldMasks::untouched(qPrintable(mask)), untouched);

        masked->setMaskedText(text);
        const bool stored = masked->maskedText() == text && (masked->isComplete() || text == untouched);
        QCOMPARE(FieldMasks::accepts(qPrintable(mask), text), stored);
    }

    // The command line: what import and export take, and what they refuse before anything.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("help_names_the_columns") << QStringList{"--help"} << 0 << "Імя або Ім'я (name, обов'язковий)";
        QTest::newRow("no_table") << QStringList{"import"} << 2 << "бракує аргументів ТАБЛИЦЯ і ФАЙЛ";
        QTest::newRow("no_file") << QStringList{"export", "loans"} << 2 << "бракує аргументу ФАЙЛ";
        QTest::newRow("loans_are_not_imported") << QStringList{"import", "loans", "x.csv"} << 2
                                                << "Невідома таблиця «loans» для команди import: можна readers, books";
        QTest::newRow("one_file_only") << QStringList{"export", "books", "a.csv", "b.csv"} << 2 << "«b.csv»";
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
        QVERIFY2((run.out + run.err).simplified().contains(said), qPrintable(run.out + run.err));
    }
};

QTEST_MAIN(ImportExportTest)
#include "tst_importexport.moc"
