// The search index: the searches that use it show exactly the rows, columns and order of
// the plain LIKE statements; the triggers keep it in step with the pages' writes; the
// setup program adds it to an older database, and one with only the older trigram index
// searches without an index until then, and says so once.

#include "app/unit1.h"
#include "engine/dberror.h"
#include "datasource/dbquery.h"
#include "search/searchindex.h"
#include "search/unicodelike.h"
#include "search/searchschema.h"
#include "engine/schema.h"
#include "search/searchschema.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QUuid>

#include <map>

#ifndef SETUP_PROGRAM
#error "SETUP_PROGRAM must name the built biblioteka-setup"
#endif

namespace {

// The plain statements the window runs without the index, as the pages define them.
const QString PlainReaderSearch = QStringLiteral(
    "SELECT user.name AS 'Імя', user.sename AS 'Прізвище', user.phone AS 'Телефон', user.reg AS 'Дата',"
    "user.klient AS 'Ідентифікатор' FROM user WHERE user.name LIKE ? OR user.sename LIKE ?;");
const QString PlainBookSearch = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор', books.year AS 'Рік', books.vudavnuk AS 'Видавництво', "
    "books.kniga AS 'Ідентифікатор' FROM books WHERE books.name LIKE ? OR books.avtor LIKE ?;");
const QString PlainLoanSearch = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
    "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана' FROM books,user,inuse "
    "WHERE inuse.bookid=books.kniga AND inuse.userid=user.klient "
    "AND (user.name LIKE ? OR user.sename LIKE ? OR books.name LIKE ? OR books.avtor LIKE ?);");

const QStringList FirstNames = {
    "Іван", "ОЛЕНА", "петро", "Ґанна", "Їжак", "Євген", "Ян", "О", "Ярема", "д'Артаньян", "Мар’яна", "Зоряна",
    "AND", "or", "NEAR", "*", "Ганна-Марія", "\"Кіт\"", "Ol'ga", "ÉLODIE", "Straße", "NOT", "x", "Юрій", "Ірина",
};
const QStringList Surnames = {
    "Петренко", "ІВАНЕНКО", "коваленко", "Ґорґан", "Вернигора", "Шевчук", "Об’єднаний", "О'Браєн", "Ко", "100%",
    "50_на_50", "Сало\"Смак\"", "near(дім)", "Бондар*", "ЗАЇЗД", "ЄвроПа", "Kelvin", "Ünal", "Ёлкин", "ДЖЕРЕЛЬНИЙ",
    "Бабенко AND Ко", "OR", "", "Кр", "Тимошенко",
};
const QStringList TitleWords = {
    "Кобзар", "енеїда", "ЗАПОВІТ", "Кам'яний", "хрест", "Ґердан", "100%", "знижка_2", "\"Лис\"", "AND", "OR",
    "NEAR", "*зорі*", "Мова", "слово", "Їжачок", "Полісся", "Ab", "Café", "Ωмега", "Ǆем", "ß", "Ёж", "Об’єднання",
};

QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(random.bounded(list.size()));
}

QStringList labels(DbQuery *query)
{
    QStringList out;
    for (int column = 0; column < query->columnCount(); ++column)
        out << query->columnLabel(column);
    return out;
}

// The older trigram index's tables: no search may go through them any more.
bool usedTrigramIndex(DbQuery *query)
{
    return query->text().contains(QLatin1String("_search MATCH"));
}

bool usedGramIndex(DbQuery *query)
{
    return query->text().contains(QLatin1String("_grams MATCH"));
}

// The search texts: wildcards, quotes and FTS5 words, texts shorter than the index can
// use, case changes, characters the index does not fold like our LIKE, none-matching ones.
const QStringList SearchTexts = {
    "", "а", "Ко", "енко", "ЕНКО", "іва", "Ів%ко", "ко_ко", "%", "_", "__", "%%%", "ко%", "%енко%", "___ко",
    "’єд", "Об’єд", "О'Б", "'", "''", "\"", "\"Лис\"", "\"Кіт", "AND", "and", "OR", "or", "NEAR", "near(",
    "*", "*зорі*", "ND", "AND Ко", "NOT", "100%", "0%_", "50_", "_на_", "ґорґ", "ҐОРҐАН", "заїзд", "ЄВРО",
    "Straße", "STRASSE", "straße", "ÉLO", "élodie", "café", "ωмега", "ǆем", "Ǆ", "ёлк", "ЁЖ", "KELVIN",
    "\u212Aelvin", "ünal", "ÜNAL", "книга", "КНИГ", "ниг%ко", "щюя", "zzz", "дім)", "Бабенко AND", "ан%на", "a_b", "Ярема Шевчук",
};

// One code point as a string (QString::fromUcs4 would take a leading U+FEFF for a byte order mark).
QString oneOf(char32_t c)
{
    return QStringView(QChar::fromUcs4(c)).toString();
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

char32_t foldedByOurLike(char32_t c)
{
    return UnicodeLike::folded(oneOf(c).toUtf8()).at(0);
}

// For each of the given characters, every code point that our LIKE takes for it (itself
// among them), from the whole code space; keyed by what our LIKE folds them to.
std::map<char32_t, std::vector<char32_t>> sameForOurLike(const std::vector<char32_t> &chars)
{
    std::map<char32_t, std::vector<char32_t>> same;
    for (char32_t c : chars)
        same[foldedByOurLike(c)];
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (isSurrogate(c))
            continue;
        const auto group = same.find(foldedByOurLike(c));
        if (group != same.end())
            group->second.push_back(c);
    }
    return same;
}

QString codePoint(char32_t c)
{
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Bytes of a literal, NUL bytes inside it included.
template <size_t N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, int(N) - 1);
}

} // namespace

class SearchIndexTest : public QObject
{
    Q_OBJECT

private:
    static constexpr int BookCount = 6000;

    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    // The three search boxes that can use the index, each with its plain statement.
    struct Box
    {
        QWidget *sheet;
        QLineEdit *edit;
        QString plain;
        int patterns;
    };

    std::vector<Box> boxes() const
    {
        return {
            {Parts::page(form, "TabSheet1"), Parts::edit(form, "Edit1"), PlainReaderSearch, 2},
            {Parts::page(form, "TabSheet3"), Parts::edit(form, "Edit5"), PlainBookSearch, 2},
            {Parts::page(form, "TabSheet5"), Parts::edit(form, "Edit10"), PlainLoanSearch, 4},
        };
    }

    // A few thousand rows from a fixed seed: names in mixed case, with apostrophes, "%",
    // "_", quotes and FTS5 syntax words; some loans point at no book or no reader.
    void fillLibrary()
    {
        QRandomGenerator random(20241222);
        QSqlDatabase db = library->db();
        QVERIFY(db.transaction());
        for (int i = 0; i < 1500; ++i)
            library->addReader(QString::number(1000 + i), pick(random, FirstNames), pick(random, Surnames));
        for (int i = 0; i < BookCount; ++i) {
            QString title = pick(random, TitleWords);
            // Common enough for the loan search to take its many-candidates part.
            if (i % 2 == 0)
                title += QStringLiteral(" Книга");
            for (int w = random.bounded(3); w > 0; --w)
                title += QLatin1Char(' ') + pick(random, TitleWords);
            const QString author = pick(random, FirstNames) + QLatin1Char(' ') + pick(random, Surnames);
            library->addBook(QString::number(50000 + i), title, author);
        }
        for (int i = 0; i < 1500; ++i)
            library->addLoan(QString::number(50000 + random.bounded(BookCount + 50)), QString::number(1000 + random.bounded(1530)),
                             QStringLiteral("2024-03-%1").arg(1 + random.bounded(28), 2, 10, QLatin1Char('0')));
        // A few rows with NULL names.
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('9001', NULL, 'Петренко');");
        library->exec("INSERT INTO books (kniga, name, avtor) VALUES ('99001', 'Кобзар', NULL);");
        library->exec("INSERT INTO inuse (bookid, userid, vudana) VALUES ('99001', '9001', '2024-04-01');");
        QVERIFY(db.commit());
    }

    // The window's search for text against the plain statement on the same connection.
    void compareSearch(QLineEdit *edit, const QString &plain, int patterns, const QString &text, int *indexedRows)
    {
        edit->setText(text);
        QCOMPARE(edit->text(), text);
        const bool expectIndex = !SearchIndex::gramMatchFor(text).isEmpty();
        QCOMPARE(usedGramIndex(Parts::query(form, "Query1")), expectIndex);
        const QStringList shown = allRows(Parts::query(form, "Query1"));
        const QStringList shownLabels = labels(Parts::query(form, "Query1"));

        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        QVariantList values;
        for (int i = 0; i < patterns; ++i)
            values << pattern;
        Parts::query(form, "Query2")->open(plain, values);
        const QStringList expected = allRows(Parts::query(form, "Query2"));
        QCOMPARE(shownLabels, labels(Parts::query(form, "Query2")));
        QCOMPARE(shown, expected);
        Parts::query(form, "Query2")->close();
        if (expectIndex)
            *indexedRows += shown.size();
    }

    // Every text in each search box against its plain statement; the index must have found
    // at least leastIndexedRows rows in each box, so that the comparison saw it at work.
    void compareEveryBox(const QStringList &texts, int leastIndexedRows)
    {
        for (const Box &box : boxes()) {
            Parts::pageControl(form)->setCurrentWidget(box.sheet);
            int indexedRows = 0;
            for (const QString &text : texts) {
                compareSearch(box.edit, box.plain, box.patterns, text, &indexedRows);
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(box.edit->objectName() + ": «" + text + "»"));
            }
            QVERIFY2(indexedRows >= leastIndexedRows, qPrintable(box.edit->objectName() + ": " + QString::number(indexedRows)));
        }
    }

    // A library whose file has the trigram index in place of the grams one, as files made
    // before the grams index have.
    static std::unique_ptr<TestLibrary> trigramLibrary()
    {
        auto made = std::make_unique<TestLibrary>();
        made->useOlderSearchIndex(TestLibrary::OlderIndex::Trigram);
        return made;
    }

    QStringList gramRowids(const char *table, const QString &text)
    {
        return library->rows(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid;").arg(QLatin1String(table)),
                             {SearchIndex::gramMatchFor(text)});
    }

    // FTS5's own check of each grams table.
    void checkGramIndexInStep()
    {
        for (const char *table : {"books_grams", "user_grams", "loan_grams"})
            library->exec(QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('integrity-check', 1);").arg(QLatin1String(table)));
    }

    // The file before and after "biblioteka-setup index" (setupAddsTheGramIndexToAnOlderDatabase).
    void upgradeAndSearch(bool trigram)
    {
        library = trigramLibrary();
        if (!trigram) {
            for (const QString &statement : SearchSchema::dropTrigramIndex())
                library->exec(statement);
        }
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addBook("201", "Кобзар", "Тарас Шевченко");
        library->addLoan("201", "102");

        // Searched without an index, with the rows the index gives afterwards. A file with
        // only the older index says once in the session, at its first search, what makes its
        // searches fast; one without any index says nothing.
        form = library->openWindow();
        QCOMPARE(Parts::database(form)->hasOnlyOlderSearchIndex(), trigram);
        QVERIFY(!Parts::database(form)->hasGramIndex());
        {
            ModalBoxes boxes;
            Parts::showPage(form, "TabSheet1");
            Parts::edit(form, "Edit1")->setText("енко");
            QVERIFY(!usedTrigramIndex(Parts::query(form, "Query1")));
            QVERIFY(!usedGramIndex(Parts::query(form, "Query1")));
            QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 2);
            QCOMPARE(boxes.count(), trigram ? 1 : 0);
            if (trigram)
                QCOMPARE(boxes.texts(), QStringList{"Пошук у цій базі повільний: виконайте «biblioteka-setup index», щоб "
                                                    "його прискорити."});
            Parts::edit(form, "Edit1")->setText("іван");
            QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 2);
            Parts::showPage(form, "TabSheet3");
            Parts::edit(form, "Edit5")->setText("шевч");
            QVERIFY(!usedTrigramIndex(Parts::query(form, "Query1")));
            QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 1);
            Parts::showPage(form, "TabSheet5");
            Parts::edit(form, "Edit10")->setText("енко");
            QVERIFY(!usedTrigramIndex(Parts::query(form, "Query1")));
            QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 1);
            QCOMPARE(boxes.count(), trigram ? 1 : 0);
        }
        form.reset();

        const auto runSetup = [](QString *output) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(QStringLiteral(SETUP_PROGRAM), {QStringLiteral("index")});
            if (!process.waitForFinished(60000))
                return -1;
            *output = QString::fromUtf8(process.readAll());
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        QString output;
        QCOMPARE(runSetup(&output), 0);
        QVERIFY2(output.contains("пошуковий індекс"), qPrintable(output));
        QCOMPARE(library->scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE '%search%';").toInt(), 0);
        QCOMPARE(gramRowids("user_grams", "енко").size(), 2);
        QCOMPARE(gramRowids("books_grams", "шевч").size(), 1);
        QCOMPARE(gramRowids("loan_grams", "о").size(), 1);
        checkGramIndexInStep();

        // Asked again: refused, and the index is as it was.
        QCOMPARE(runSetup(&output), 1);
        QVERIFY2(output.contains("вже є"), qPrintable(output));
        QCOMPARE(gramRowids("user_grams", "енко").size(), 2);

        // A book written by another connection, with nothing registered on it, as the sqlite3
        // shell would: found by one letter and by two.
        library->exec("INSERT INTO books (kniga, name, avtor) VALUES ('202', 'Ґердан', 'Ольга Кобилянська');");
        form = library->openWindow();
        QVERIFY(Parts::database(form)->hasGramIndex());
        QVERIFY(!Parts::database(form)->hasOnlyOlderSearchIndex());
        ModalBoxes boxes;
        Parts::showPage(form, "TabSheet1");
        Parts::edit(form, "Edit1")->setText("енко");
        QVERIFY(usedGramIndex(Parts::query(form, "Query1")));
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 2);
        Parts::showPage(form, "TabSheet3");
        for (const char *text : {"ґ", "ҐЕ", "ан"}) {
            Parts::edit(form, "Edit5")->setText(QString::fromUtf8(text));
            QVERIFY2(usedGramIndex(Parts::query(form, "Query1")), text);
            const QStringList rows = allRows(Parts::query(form, "Query1"));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().section(QLatin1Char('|'), 4, 4), QStringLiteral("202"));
        }
        Parts::showPage(form, "TabSheet5");
        Parts::edit(form, "Edit10")->setText("енко");
        QVERIFY(usedGramIndex(Parts::query(form, "Query1")));
        QCOMPARE(allRows(Parts::query(form, "Query1")), QStringList{"Кобзар|Тарас Шевченко|201|Олена|Іваненко|102|2024-02-01"});
        QCOMPARE(boxes.count(), 0);
    }

private slots:
    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // The same for the grams index, on a file as "biblioteka-setup init" makes it: a book for
    // each code point our LIKE takes for a character the index serves, its title that code
    // point twice, written through the triggers. Each served character, alone and twice,
    // must find every one of those books our LIKE finds.
    void gramIndexFindsWhatOurLikeFindsForEveryServedCharacter()
    {
        std::vector<char32_t> served;
        for (char32_t c = 1; c < 0x10000; ++c)
            if (!isSurrogate(c) && !SearchIndex::gramMatchFor(oneOf(c)).isEmpty())
                served.push_back(c);
        QVERIFY2(served.size() > 400, qPrintable(QString::number(served.size())));
        library = std::make_unique<TestLibrary>();
        QSqlDatabase db = library->db();
        QVERIFY(db.transaction());
        QHash<char32_t, QStringList> booksOf; // by our LIKE's folding
        int id = 0;
        for (const auto &group : sameForOurLike(served)) {
            for (char32_t d : group.second) {
                const QString book = QString::number(++id);
                library->addBook(book, oneOf(d).repeated(2), QStringLiteral("Ш"));
                booksOf[group.first] << library->scalar("SELECT id FROM books WHERE kniga = ?;", {book}).toString();
            }
        }
        QVERIFY(db.commit());
        QStringList missed;
        for (char32_t c : served) {
            for (const QString &text : {oneOf(c), oneOf(c).repeated(2)}) {
                const QStringList found = gramRowids("books_grams", text);
                for (const QString &book : booksOf.value(UnicodeLike::folded(c)))
                    if (!found.contains(book))
                        missed << QStringLiteral("U+%1 %2").arg(uint(c), 4, 16, QLatin1Char('0')).arg(text);
            }
        }
        QVERIFY2(missed.isEmpty(), qPrintable(missed.mid(0, 20).join(", ")));
    }

    // Every search text on the three search boxes: the same rows, columns and order as the
    // plain statement.
    void indexedSearchesShowThePlainStatementsRows()
    {
        library = std::make_unique<TestLibrary>();
        fillLibrary();
        checkGramIndexInStep();
        // The plain loan search reads the loans in rowid order, as the indexed one does.
        const QStringList plan = library->rows("EXPLAIN QUERY PLAN " + PlainLoanSearch, {"%a%", "%a%", "%a%", "%a%"});
        QCOMPARE(plan.size(), 3);
        QVERIFY2(plan.at(0).endsWith("|SCAN inuse"), qPrintable(plan.join("; ")));

        form = library->openWindow();
        QVERIFY(Parts::database(form)->hasGramIndex());
        compareEveryBox(SearchTexts, 101);
    }

    // Text that is not well-formed UTF-8, written into the tables by another program (a
    // connection with nothing registered, as the triggers see it): the searches through
    // the index show the plain statements' rows for it too. Beside it a name kept as a
    // BLOB, one kept as a number, and ordinary ones.
    void storedTextThatIsNotUtf8SearchesLikeThePlainStatements()
    {
        library = std::make_unique<TestLibrary>();
        const QByteArray names[] = {
            bytes("Ol\xC1\xA5g"),                 // "e" in two bytes
            bytes("Іван\0Шевченко"),              // a NUL byte
            bytes("Шевч\x80" "енко"),             // a continuation byte alone
            bytes("Ко\xED\xA0\x80" "бзар"),       // a surrogate
            bytes("Кобз\xD0" "ар"),               // a start byte alone
            bytes("Ко\xD0\xB1\xB1" "зар"),        // one continuation byte too many
            bytes("Гай\xF4\x90\x80\x80" "дамаки"), // beyond Unicode
            bytes("Тара\xC1" "с"),                // a start byte that never starts anything
        };
        int id = 0;
        for (const QByteArray &name : names) {
            const QString reader = QString::number(100 + id), book = QString::number(500 + id);
            library->exec("INSERT INTO user (klient, name, sename) VALUES (?, CAST(? AS TEXT), ?);", {reader, name, "Ш"});
            library->exec("INSERT INTO books (kniga, name, avtor) VALUES (?, ?, CAST(? AS TEXT));", {book, "Кн", name});
            library->addLoan(book, reader);
            ++id;
        }
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('90', ?, 12345);", {QByteArray("Тарас Шевченко")});
        library->exec("INSERT INTO books (kniga, name, avtor) VALUES ('91', 12345, ?);", {QByteArray("Олег Кобзар")});
        library->addLoan("91", "90");
        library->addReader("92", "Олег", "Шевченко");
        library->addBook("93", "Кобзар", "Тарас Шевченко");
        library->addLoan("93", "92");
        checkGramIndexInStep();

        form = library->openWindow();
        compareEveryBox({"oleg", "OLE", "leg", "Ol%g", "шевченко", "Шевч", "енко", "іван", "ван", "кобзар", "обз",
                         "бзар", "зар", "гайдам", "дамаки", "234", "тарас", "ара"},
                        11);
    }

    // A name stored by another program with bytes that are not well-formed UTF-8: the list
    // shows each group of them as one «�», where the engine reads one character, and the
    // search (through the index and without it) finds the name by what the list shows.
    void malformedNamesAreFoundAsTheListShowsThem_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("finding");
        QTest::addColumn<QStringList>("notFinding");
        QTest::newRow("stray continuation byte after a letter")
            << bytes("Іва\x80н") << "Ів�н" << QStringList{"ів", "ів�н", "в�", "�н", "н"} << QStringList{"іва", "ван", "а"};
        QTest::newRow("lone lead byte") << bytes("Ів\xD0" "ан") << "Ів�ан" << QStringList{"ів�ан", "ан", "�"}
                                        << QStringList{"іван", "вд"};
        QTest::newRow("truncated at the end") << bytes("Іван\xD0") << "Іван�" << QStringList{"іван", "н�", "%�"}
                                              << QStringList{"івана", "івану"};
        QTest::newRow("overlong form") << bytes("Ol\xC1\xA5g") << "Ol�g" << QStringList{"ol�g", "OL", "l_g"}
                                       << QStringList{"oleg", "olеg"};
    }

    void malformedNamesAreFoundAsTheListShowsThem()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QStringList, finding);
        QFETCH(QStringList, notFinding);
        library = std::make_unique<TestLibrary>();
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('101', CAST(? AS TEXT), 'Ш');", {stored});
        library->addReader("102", "Юрко", "Сидорук");
        checkGramIndexInStep();
        form = library->openWindow();
        Parts::showPage(form, "TabSheet1");
        QCOMPARE(allRows(Parts::query(form, "Query1")).first().section(QLatin1Char('|'), 0, 0), shown);
        for (const QString &text : finding) {
            Parts::edit(form, "Edit1")->setText(text);
            const QStringList rows = allRows(Parts::query(form, "Query1"));
            QVERIFY2(rows.size() == 1 && rows.first().startsWith(shown + QLatin1Char('|')), qPrintable(text));
        }
        for (const QString &text : notFinding) {
            Parts::edit(form, "Edit1")->setText(text);
            QVERIFY2(allRows(Parts::query(form, "Query1")).isEmpty(), qPrintable(text));
        }
    }

    // Adding and deleting through the pages, and an update by another connection, keep
    // the index in step with the tables.
    void pagesWritesKeepTheIndexInStep()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addBook("201", "Кобзар", "Тарас Шевченко");
        form = library->openWindow();

        Parts::showPage(form, "TabSheet2");
        Parts::edit(form, "Edit2")->setText("Зорянка");
        Parts::edit(form, "Edit3")->setText("Квітчастенко");
        Parts::maskEdit(form, "MaskEdit1")->setMaskedText("8 (067) 123-45-67");
        Parts::maskEdit(form, "MaskEdit2")->setMaskedText("2025-02-14");
        {
            ModalBoxes boxes;
            QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
            QCOMPARE(boxes.count(), 0);
        }
        QCOMPARE(gramRowids("user_grams", "квітчаст").size(), 1);

        Parts::showPage(form, "TabSheet4");
        Parts::edit(form, "Edit6")->setText("Тіні забутих предків");
        Parts::edit(form, "Edit7")->setText("Михайло Коцюбинський");
        Parts::edit(form, "Edit8")->setText("Дніпро");
        {
            ModalBoxes boxes;
            QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
            QCOMPARE(boxes.count(), 0);
        }
        QCOMPARE(gramRowids("books_grams", "забутих").size(), 1);
        QCOMPARE(gramRowids("books_grams", "КОЦЮБ").size(), 1);
        checkGramIndexInStep();

        // The new rows are found by the pages' searches.
        Parts::showPage(form, "TabSheet1");
        Parts::edit(form, "Edit1")->setText("квітчаст");
        QVERIFY(usedGramIndex(Parts::query(form, "Query1")));
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 1);
        Parts::showPage(form, "TabSheet3");
        Parts::edit(form, "Edit5")->setText("коцюб");
        QVERIFY(usedGramIndex(Parts::query(form, "Query1")));
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 1);

        // Deleting the book through its page.
        clickRow(Parts::grid(form, "DBGrid3"), 0);
        {
            ModalBoxes boxes;
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button5"), Qt::LeftButton);
        }
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM books WHERE avtor LIKE '%Коцюб%'").toInt(), 0);
        QCOMPARE(gramRowids("books_grams", "коцюб"), QStringList());
        QCOMPARE(gramRowids("books_grams", "Кобзар").size(), 1);

        // Deleting the reader through its page.
        Parts::showPage(form, "TabSheet1");
        Parts::edit(form, "Edit1")->setText("квітчаст");
        clickRow(Parts::grid(form, "DBGrid1"), 0);
        {
            ModalBoxes boxes;
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(Parts::button(form, "Button2"), Qt::LeftButton);
        }
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 1);
        QCOMPARE(gramRowids("user_grams", "квітчаст"), QStringList());
        checkGramIndexInStep();

        // An update from another connection, which has nothing registered on it.
        library->exec("UPDATE user SET sename = 'Сидоренко' WHERE klient = '101';");
        library->exec("UPDATE books SET name = 'Гайдамаки' WHERE kniga = '201';");
        QCOMPARE(gramRowids("user_grams", "Петренко"), QStringList());
        QCOMPARE(gramRowids("user_grams", "сидор").size(), 1);
        QCOMPARE(gramRowids("books_grams", "Кобзар"), QStringList());
        QCOMPARE(gramRowids("books_grams", "гайдам").size(), 1);
        checkGramIndexInStep();
        Parts::showPage(form, "TabSheet1");
        Parts::edit(form, "Edit1")->setText("сидор");
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 1);
        Parts::edit(form, "Edit1")->setText("петрен");
        QCOMPARE(allRows(Parts::query(form, "Query1")).size(), 0);
    }

    // An older database, without an index or with the trigram one: the window searches it
    // as it is, and "biblioteka-setup index" puts the grams index in its place once, filled
    // from the rows already there, which the window then searches through for every text.
    void setupAddsTheGramIndexToAnOlderDatabase_data()
    {
        QTest::addColumn<bool>("trigram");
        QTest::newRow("no index") << false;
        QTest::newRow("trigram index") << true;
    }

    // A statement the engine refuses fails the case with its message.
    void setupAddsTheGramIndexToAnOlderDatabase()
    {
        QFETCH(bool, trigram);
        try {
            upgradeAndSearch(trigram);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }
};

QTEST_MAIN(SearchIndexTest)
#include "tst_searchindex.moc"
