// biblioteka-setup import and export on a library on the private MariaDB server, logged in as
// root: the main shapes of file, every refusal storing nothing (a failure of the server's
// own midway too), the window's next identifier after an import, and an export read back
// into a new library. The embedded library's: tests/tools/tst_importexport.cpp.

#include "../tools/importchecks.h"
#include "../tools/migratechecks.h"
#include "app/unit1.h"
#include "serverlibrary.h"
#include "windowparts.h"

#include <QFile>
#include <QTest>

#include <memory>


// Runs the setup program as a process of its own against a database filled through ServerLibrary,
// then judges it by exit code, error text and the rows and generator state left in the tables.
// Each test row starts from a new library made in init(), and the CSV files are written into that
// library's folder. import() writes the bytes and hands over to runSetup(), which passes the
// password. rowsOf() and storedState() read the database directly, so the program's own report is
// not the only evidence.
class ServerImportTest : public QObject
{
    Q_OBJECT

private:
    PrivateServer server;
    std::unique_ptr<ServerLibrary> library; // the data source names it

    // The path lies in the current library's folder, so library must be set, and a path taken
    // before the library is replaced belongs to the old one.
    QString file(const QString &name = QStringLiteral("файл.csv")) const { return library->folder() + QLatin1Char('/') + name; }

    // The password goes as one UTF-8 line on standard input rather than among the arguments. The
    // :: is needed because this member hides the free function of the same name.
    Outcome runSetup(const QStringList &args, const QString &password)
    {
        return ::runSetup(args + QStringList{"--password-stdin"}, password.toUtf8() + '\n');
    }

    Outcome import(const QString &kind, const QByteArray &csv, const QString &password)
    {
        // If the file can't be written, the program is not started and a default Outcome comes
        // back.
        if (!writeBytes(file(), csv))
            return {};
        return runSetup({"import", kind, file()}, password);
    }
    Outcome import(const QString &kind, const QByteArray &csv) { return import(kind, csv, server.password()); }

    QStringList rowsOf(const QString &kind) { return library->rows(rowsSql(kind)); }
    // The identifier generator's state as stored, comparable with stateAfter().
    QVariant storedState() { return library->scalar(QStringLiteral("SELECT sid FROM vars WHERE id=1;")); }

private slots:
    void initTestCase()
    {
        server = PrivateServer::fromFixture();
        REQUIRE_PRIVATE_SERVER(server);
        // A failure here stops the whole class, instead of every import failing for want of a
        // program.
        QVERIFY2(QFile::exists(setupProgram()), "SETUP_PROGRAM names no program");
    }

    // Runs before every data row, so rows and generator state never carry over from one case to
    // the next.
    void init()
    {
        try {
            library = std::make_unique<ServerLibrary>(server);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    void cleanup() { library.reset(); }

    void importsEveryRow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("stored");
        // The identifiers the generator is expected to give, in order, for rows whose file names
        // none.
        const QStringList id = draws(2);
        QTest::newRow("comma_table_columns") << "readers"
                                             << QByteArray("klient,name,sename,phone,reg\n"
                                                           "101,Ґалина,О'Коннор,8 (067) 123-45-67,2024-01-05\n")
                                             << QStringList{"101|Ґалина|О'Коннор|8 (067) 123-45-67|2024-01-05"};
        // The bytes are Cyrillic in cp1251, and the author comes before the name, so columns must
        // be matched by header. Columns the file lacks are expected as four spaces and an empty
        // field.
        QTest::newRow("cp1251_semicolons_other_order")
            << "books" << QByteArray("avtor;name\r\n\xD8\xE5\xE2\xF7\xE5\xED\xEA\xEE;\xCA\xEE\xE1\xE7\xE0\xF0\r\n")
            << QStringList{id[0] + "|Кобзар|Шевченко|    |"};
        // A quoted field may hold the separator, doubled quotes and a line break. The empty
        // identifier is expected to become the second draw, id[1], while the 0 written in the file
        // is kept as an identifier.
        QTest::newRow("mark_quotes_and_generator")
            << "readers"
            << QByteArray("\xEF\xBB\xBFІмя;Прізвище;Ідентифікатор\n\"Тарас; \"\"Кобзар\"\"\";\"Шевченко\nз Моринців\";\n"
                          "Олег;Коваль;0\n")
            << QStringList{id[1] + "|Тарас; \"Кобзар\"|Шевченко\nз Моринців|" + NoPhone + "|" + NoDate,
                           "0|Олег|Коваль|" + NoPhone + "|" + NoDate};
    }

    void importsEveryRow()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, stored);
        const Outcome run = import(kind, csv);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(rowsOf(kind), stored);
    }

    void refusesTheWholeFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("csv");
        // Empty stands for the server's real password; only the wrong_password row sets another.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("said");
        const QByteArray header = "name;sename;phone;klient\n";
        // Messages count the header as row 1, so the second reader, with the unfinished phone, is
        // told as row 3.
        QTest::newRow("half_typed_phone") << "readers" << header + "А;Б;;\nВ;Г;8 (067);\n" << QString()
                                          << QStringList{"рядок 3: телефон «8 (067)»"};
        QTest::newRow("identifier_twice_in_the_file") << "readers" << header + "А;Б;;12\nВ;Г;;12\n" << QString()
                                                      << QStringList{"рядок 3: ідентифікатор «12» уже є в рядку 2"};
        QTest::newRow("identifier_in_the_library") << "books" << QByteArray("name;avtor;kniga\nА;Б;\nВ;Г;900\n")
                                                   << QString() << QStringList{"рядок 3: книга з ідентифікатором «900» уже є"};
        // Two good rows precede the one the trigger rejects, so the test shows that rows already
        // sent to the server are taken back as well.
        QTest::newRow("server_refuses_the_third_row") << "readers" << QByteArray("name;sename\nА;Б\nВ;Г\nЗбій;Д\n")
                                                      << QString() << QStringList{"рядок 4", "відмовлено"};
        QTest::newRow("wrong_password") << "readers" << QByteArray("name;sename\nА;Б\n") << "не той пароль"
                                        << QStringList{"Access denied"};
        QTest::newRow("header_only") << "readers" << QByteArray("name;sename\n") << QString()
                                     << QStringList{"лише рядок заголовка"};
    }

    void refusesTheWholeFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, csv);
        QFETCH(QString, password);
        QFETCH(QStringList, said);
        library->addBook("900", "Енеїда", "Котляревський");
        // The trigger stands in every case but fires on one name only, which just one of the files
        // contains.
        library->exec("CREATE TRIGGER refuse_one BEFORE INSERT ON user FOR EACH ROW IF NEW.name = 'Збій' THEN "
                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'відмовлено'; END IF");
        const QStringList before = rowsOf(kind);
        // Taken after the setup above, so that any later difference comes from the import.
        const QVariant state = storedState();

        const Outcome run = import(kind, csv, password.isEmpty() ? server.password() : password);
        QCOMPARE(run.exitCode, 1);
        for (const QString &words : said)
            QVERIFY2(run.err.contains(words), qPrintable(QStringLiteral("no «%1» in:\n%2").arg(words, run.err)));
        QCOMPARE(rowsOf(kind), before);
        // Identifiers drawn for rows that were then refused must not move the stored generator on.
        QCOMPARE(storedState(), state);
    }

    void windowOffersAFreeIdentifierAfterwards()
    {
        const QStringList id = draws(4);
        // Occupies the third draw in advance: the import should use id[0] and id[1], and the next
        // free one is then id[3].
        library->addReader(id[2], "Марія", "Бойко");
        const Outcome run = import("readers", "name;sename\nА;Б\nВ;Г\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(rowsOf("readers").size(), 3);
        QVERIFY(rowsOf("readers").at(2).startsWith(id[1] + "|"));
        QCOMPARE(storedState().toInt(), stateAfter(2));

        const std::unique_ptr<TForm1> form = library->openWindow();
        // The window starts from the state stored after two draws, finds id[2] taken by the reader
        // added above and offers id[3].
        QCOMPARE(Parts::edit(form, "Edit4")->text(), id[3]);
    }

    // What export writes, import reads back into a new library as the same rows.
    void exportReadsBackIntoANewLibrary()
    {
        // The values are chosen to strain the quoting: a leading space, an apostrophe, a
        // semicolon, double quotes, and below them a line break and an empty surname.
        library->addReader("101", "Іван", " О'Коннор; \"Лук’ян\"");
        library->addReader("102", "Рядок\nдругий", "", NoPhone, NoDate);
        library->addBook("201", "Кобзар", "Тарас Шевченко", "1840", "Основи");
        // The formula guard comes off on the server as on the embedded file.
        library->addBook("202", "=HYPERLINK(\"http://x\",\"y\")", "'=1+1", "2001", "-Тигролови, роман");
        library->addLoan("201", "101", "2024-02-01");
        // Remembered from the database before the export, as this library is gone by the time of
        // the comparison.
        const QStringList readers = rowsOf("readers");
        const QStringList books = rowsOf("books");
        for (const QString what : {"readers", "books", "loans"}) {
            const Outcome run = runSetup({"export", what, file(what + ".csv")}, server.password());
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        // Loans are compared byte by byte because they are not imported again below. The file
        // opens with a UTF-8 mark and ends its lines with CRLF; the surname with semicolon and
        // quotes is quoted, while a plain space, as in the author's name, needs no quoting.
        QCOMPARE(contentsOf(file("loans.csv")),
                 "\xEF\xBB\xBF" + QStringLiteral("Назва;Автор;Ідентифікатор Книги;Імя;Прізвище;Ідентифікатор читача;Видана\r\n"
                                                 "Кобзар;Тарас Шевченко;201;Іван;\" О'Коннор; \"\"Лук’ян\"\"\";101;2024-02-01\r\n")
                                      .toUtf8());
        // Read into memory now, since file() will point into the new library's folder after the
        // swap.
        const QByteArray readersCsv = contentsOf(file("readers.csv"));
        const QByteArray booksCsv = contentsOf(file("books.csv"));

        // Destroys the old library before the new one is built; the assignment alone would have
        // both exist at once.
        library.reset();
        library = std::make_unique<ServerLibrary>(server);
        QVERIFY(import("readers", readersCsv).exitCode == 0);
        QVERIFY(import("books", booksCsv).exitCode == 0);
        QCOMPARE(rowsOf("readers"), readers);
        QCOMPARE(rowsOf("books"), books);
    }
};

QTEST_MAIN(ServerImportTest)
#include "tst_serverimport.moc"
