// The search index: the searches that use it show exactly the rows, columns and order of
// the plain LIKE statements; the triggers keep it in step with the pages' writes; the
// setup program adds it to an older database.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "datasource/searchindex.h"
#include "datasource/unicodelike.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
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
// An inner join, so a loan whose book or reader does not exist yields no row. The brackets keep
// the four LIKE tests together, since AND binds tighter than OR. Without ORDER BY the row order
// follows the query plan, which the comparing test checks first.
const QString PlainLoanSearch = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
    "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана' FROM books,user,inuse "
    "WHERE inuse.bookid=books.kniga AND inuse.userid=user.klient "
    "AND (user.name LIKE ? OR user.sename LIKE ? OR books.name LIKE ? OR books.avtor LIKE ?);");

// The lists mix letter case, apostrophes of two kinds, quotes, LIKE wildcards and FTS5 operators,
// so that the generated rows can go wrong wherever a search text is quoted or folded badly.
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

// bounded(n) gives 0 .. n - 1, so the list must not be empty. Each call advances the shared
// generator, so adding or reordering calls changes all rows generated after it.
QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(random.bounded(list.size()));
}

// The query fetches its rows in portions, so it is read to the end first; otherwise two long
// results could look equal after comparing only their beginnings. NULL gets its own text to keep
// it apart from an empty string.
QStringList allRows(DbQuery *query)
{
    while (query->canFetchMore())
        query->fetchMore();
    QStringList out;
    for (int row = 0; row < query->fetchedRowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < query->columnCount(); ++column) {
            const QVariant v = query->value(row, column);
            values << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        }
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QStringList labels(DbQuery *query)
{
    QStringList out;
    for (int column = 0; column < query->columnCount(); ++column)
        out << query->columnLabel(column);
    return out;
}

// Judges by the statement's text, so it depends on the index tables' names ending in "_search" and
// on MATCH following the name directly.
bool usedIndex(DbQuery *query)
{
    return query->text().contains(QLatin1String("_search MATCH"));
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

} // namespace

// The tests drive the real window over a test database. Query1 holds what a page shows, Query2
// runs the plain statement for comparison, and the library's own statements look directly into the
// tables and the index.
class SearchIndexTest : public QObject
{
    Q_OBJECT

private:
    // Every second book gets the common word in its title, at least BookCount / 2 = ManyCandidates
    // + 1000 of them. That stays above the threshold when the constant changes.
    static constexpr int BookCount = 2 * SearchIndex::ManyCandidates + 2000;

    std::unique_ptr<TestLibrary> library;
    // Declared after the library, so the window is destroyed before the database it uses, as
    // cleanup() does explicitly.
    std::unique_ptr<TForm1> form;

    // A few thousand rows from a fixed seed: names in mixed case, with apostrophes, "%",
    // "_", quotes and FTS5 syntax words; some loans point at no book or no reader.
    void fillLibrary()
    {
        // The fixed seed makes every run build the same rows, so a failing search text can be
        // repeated.
        QRandomGenerator random(20241222);
        QSqlDatabase db = library->db();
        // One transaction for all rows; otherwise SQLite would commit each of the thousands of
        // inserts separately.
        QVERIFY(db.transaction());
        for (int i = 0; i < 1500; ++i)
            library->addReader(QString::number(1000 + i), pick(random, FirstNames), pick(random, Surnames));
        for (int i = 0; i < BookCount; ++i) {
            QString title = pick(random, TitleWords);
            // Common enough for the loan search to take its many-candidates part.
            if (i % 2 == 0)
                title += QStringLiteral(" Книга");
            // Adds none, one or two further words.
            for (int w = random.bounded(3); w > 0; --w)
                title += QLatin1Char(' ') + pick(random, TitleWords);
            const QString author = pick(random, FirstNames) + QLatin1Char(' ') + pick(random, Surnames);
            library->addBook(QString::number(50000 + i), title, author);
        }
        // Books have the numbers 50000 .. 50000 + BookCount - 1, and the draw reaches 50 further.
        // Readers end at 2499, while the draw goes up to 2529. The loans beyond these limits have
        // no partner, and both searches have to leave them out.
        for (int i = 0; i < 1500; ++i)
            library->addLoan(QString::number(50000 + random.bounded(BookCount + 50)), QString::number(1000 + random.bounded(1530)),
                             QStringLiteral("2024-03-%1").arg(1 + random.bounded(28), 2, 10, QLatin1Char('0')));
        // A few rows with NULL names.
        library->exec("INSERT INTO user (klient, name, sename) VALUES ('9001', NULL, 'Петренко');");
        library->exec("INSERT INTO books (kniga, name, avtor) VALUES ('99001', 'Кобзар', NULL);");
        // This loan joins the two rows with NULL names. NULL LIKE a pattern is NULL and not true,
        // but the row is still found through its other columns, such as the surname or the title.
        library->exec("INSERT INTO inuse (bookid, userid, vudana) VALUES ('99001', '9001', '2024-04-01');");
        QVERIFY(db.commit());
    }

    // The window's search for text against the plain statement on the same connection.
    void compareSearch(QLineEdit *edit, const QString &plain, int patterns, const QString &text, int *indexedRows)
    {
        // The results are read straight after this call, so the page has to run its search while
        // the text is being set.
        edit->setText(text);
        // The box must not shorten or change the text, or the two statements would search for
        // different things.
        QCOMPARE(edit->text(), text);
        // An empty expression means that the text has no run long enough for the index, and then
        // the page has to fall back to the plain statement. Checking both outcomes catches an
        // index used too often as well as too rarely.
        const bool expectIndex = !SearchIndex::matchFor(text).isEmpty();
        QCOMPARE(usedIndex(form->Query1), expectIndex);
        const QStringList shown = allRows(form->Query1);
        const QStringList shownLabels = labels(form->Query1);

        // The text goes in unescaped, so its own "%" and "_" act as wildcards: "Ів%ко" becomes
        // "%Ів%ко%". The empty text becomes "%%", which matches every value except NULL.
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        QVariantList values;
        for (int i = 0; i < patterns; ++i)
            values << pattern;
        // Query2 shares the window's connection and therefore the same LIKE, so a difference can
        // only come from the index.
        form->Query2->open(plain, values);
        const QStringList expected = allRows(form->Query2);
        QCOMPARE(shownLabels, labels(form->Query2));
        QCOMPARE(shown, expected);
        form->Query2->close();
        // Counts only rows found through the index, so the caller can tell a real comparison from
        // one of empty lists.
        if (expectIndex)
            *indexedRows += shown.size();
    }

    QStringList matchRowids(const char *table, const QString &text)
    {
        // arg() replaces both places of %1. MATCH against the table's own name searches all its
        // indexed columns. The text needs a run of at least three usable characters, otherwise the
        // expression is empty and the result says nothing about the index.
        return library->rows(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid;").arg(QLatin1String(table)),
                             {SearchIndex::matchFor(text)});
    }

    // The index against its content table: FTS5's own check, and every row findable.
    void checkIndexInStep()
    {
        // FTS5 takes this insert as a command and stores no row. The rank value 1 makes it compare
        // the index with the content table too, and not only check the index's own structure; a
        // difference is reported as an SQL error.
        library->exec("INSERT INTO books_search (books_search, rank) VALUES ('integrity-check', 1);");
        library->exec("INSERT INTO user_search (user_search, rank) VALUES ('integrity-check', 1);");
    }

private slots:
    void cleanup()
    {
        // The window goes first, while the database it is connected to still exists.
        form.reset();
        library.reset();
    }

    // Every character that lets the index narrow a search folds in the index at least as
    // loosely as in our LIKE: each row our LIKE finds for a run of it, the index finds too.
    void indexFoldsAtLeastAsLooselyAsLike()
    {
        const QString connection = QStringLiteral("fold-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // The inner scope ends the life of the connection object and its queries before
            // removeDatabase() below, which Qt requires. The in-memory database belongs to this
            // one connection, so all the queries have to use it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QVERIFY(UnicodeLike::install(db));
            QSqlQuery q(db);
            // The trigram tokenizer indexes every three consecutive characters, so a shorter text
            // cannot be looked up. With case_sensitive 0 it folds case by its own tables, which
            // need not agree with the folding of our LIKE.
            QVERIFY2(q.exec("CREATE VIRTUAL TABLE t USING fts5(x, tokenize='trigram case_sensitive 0');"),
                     qPrintable(q.lastError().text()));

            // Every character of the whole code space, grouped by our LIKE's folding.
            std::map<char32_t, std::vector<char32_t>> byFold;
            for (char32_t c = 1; c <= 0x10FFFF; ++c) {
                // Surrogates are halves of UTF-16 pairs and not characters of their own.
                if (c >= 0xD800 && c <= 0xDFFF)
                    continue;
                byFold[QChar::toCaseFolded(c)].push_back(c);
            }
            std::vector<char32_t> allowed;
            for (char32_t c = 1; c <= 0xFFFF; ++c)
                if (SearchIndex::foldsLikeOurLike(c))
                    allowed.push_back(c);
            // If the function allowed almost nothing, the loops below would pass without testing
            // anything.
            QVERIFY(allowed.size() > 400);

            // One row per character that our LIKE takes for an allowed one, three times over.
            QVERIFY(db.transaction());
            QSqlQuery insert(db);
            QVERIFY(insert.prepare("INSERT INTO t (x) VALUES (?);"));
            QSet<char32_t> inserted;
            for (char32_t c : allowed) {
                for (char32_t d : byFold[QChar::toCaseFolded(c)]) {
                    // Allowed characters of one fold group, such as both cases of a letter, lead
                    // to the same group again, so its members are added once.
                    if (inserted.contains(d))
                        continue;
                    inserted.insert(d);
                    // Three copies make exactly one trigram, the smallest text the index can find.
                    const QString s = QString::fromUcs4(&d, 1);
                    insert.addBindValue(s + s + s);
                    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
                }
            }
            QVERIFY(db.commit());
            // Every allowed character is in its own group, so a larger number shows that some
            // groups also contain characters that are not allowed themselves. Searching for an
            // allowed one has to find those as well.
            QVERIFY(inserted.size() > int(allowed.size()));

            QSqlQuery like(db), match(db);
            QVERIFY(like.prepare("SELECT rowid FROM t WHERE x LIKE ?;"));
            QVERIFY(match.prepare("SELECT rowid FROM t WHERE t MATCH ?;"));
            QStringList loose;
            for (char32_t c : allowed) {
                // LIKE would treat these as wildcards, so a run of them is no search for the
                // character.
                if (c == '%' || c == '_')
                    continue;
                const QString s = QString::fromUcs4(&c, 1);
                const QString run = s + s + s;
                const QString query = SearchIndex::matchFor(run);
                QVERIFY2(!query.isEmpty(), qPrintable(run));
                like.addBindValue(QLatin1Char('%') + run + QLatin1Char('%'));
                QVERIFY(like.exec());
                QSet<qint64> byLike;
                while (like.next())
                    byLike.insert(like.value(0).toLongLong());
                match.addBindValue(query);
                QVERIFY2(match.exec(), qPrintable(match.lastError().text() + " " + query));
                QSet<qint64> byIndex;
                while (match.next())
                    byIndex.insert(match.value(0).toLongLong());
                // The row of the character itself is always found.
                QVERIFY2(!byLike.isEmpty(), qPrintable(run));
                // Tests that the index result contains the whole LIKE result. Extra rows from the
                // index are accepted, because looser folding loses nothing; a missing row would
                // vanish from the search.
                if (!byIndex.contains(byLike))
                    loose << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            }
            QVERIFY2(loose.isEmpty(), qPrintable("the index misses what LIKE finds for " + loose.join(", ")));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void matchForQuotesRunsAndSkipsShortOnes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("match");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("short") << "Ко" << "";
        QTest::newRow("one run") << "енко" << "\"енко\"";
        // The wildcards cut the text into "Ів", "ко", "вал" and "енко". The first two have only
        // two characters and are dropped, and AND joins the rest. The expression is thus looser
        // than the LIKE pattern: it keeps neither the order nor the dropped pieces.
        QTest::newRow("wildcards split") << "Ів%ко_вал%енко" << "\"вал\" AND \"енко\"";
        // FTS5 writes a quote inside a string as two quotes, and the string itself stands in
        // quotes, which makes three at each end.
        QTest::newRow("quotes doubled") << "\"Лис\"" << "\"\"\"Лис\"\"\"";
        QTest::newRow("syntax words stay strings") << "AND*" << "\"AND*\"";
        QTest::newRow("only wildcards") << "%_%" << "";
        // The Kelvin sign looks like a K but is a different character, and it ends a run just as a
        // wildcard does.
        QTest::newRow("foreign letter splits") << "\u212Aelvin" << "\"elvin\"";
        // The emoji needs two UTF-16 units and splits the text; "ab" is then too short and only
        // "cde" is left.
        QTest::newRow("beyond the first plane splits") << "ab😀cde" << "\"cde\"";
        QTest::newRow("spaces kept") << "Тарас Ш" << "\"Тарас Ш\"";
    }

    void matchForQuotesRunsAndSkipsShortOnes()
    {
        QFETCH(QString, text);
        QFETCH(QString, match);
        QCOMPARE(SearchIndex::matchFor(text), match);
    }

    // Every search text on the three search boxes: the same rows, columns and order as the
    // plain statement.
    void indexedSearchesShowThePlainStatementsRows()
    {
        library = std::make_unique<TestLibrary>();
        fillLibrary();
        // Checks the rows that the triggers wrote during filling, so that later differences point
        // to the search statements.
        checkIndexInStep();
        // The plain loan search reads the loans in rowid order, as the indexed one does.
        const QStringList plan = library->rows("EXPLAIN QUERY PLAN " + PlainLoanSearch, {"%a%", "%a%", "%a%", "%a%"});
        // The plan has one line for each of the three joined tables. The first line is the
        // outermost loop, so a scan of inuse there gives the rows in the order of the loans, and
        // comparing the lists in order makes sense.
        QCOMPARE(plan.size(), 3);
        QVERIFY2(plan.at(0).endsWith("|SCAN inuse"), qPrintable(plan.join("; ")));
        // "книга" takes the loan search's many-candidates part, the others its few part.
        QVERIFY(matchRowids("books_search", "книга").size() >= SearchIndex::ManyCandidates);
        QVERIFY(matchRowids("books_search", "енко").size() < SearchIndex::ManyCandidates / 2);

        form = library->openWindow();
        QVERIFY(form->Database1->hasSearchIndex());
        struct Box
        {
            QWidget *sheet;
            QLineEdit *edit;
            QString plain;
            int patterns;
        };
        // The last number tells how many placeholders the plain statement has; each of them gets
        // the same pattern.
        const Box boxes[] = {
            {form->TabSheet1, form->Edit1, PlainReaderSearch, 2},
            {form->TabSheet3, form->Edit5, PlainBookSearch, 2},
            {form->TabSheet5, form->Edit10, PlainLoanSearch, 4},
        };
        for (const Box &box : boxes) {
            // The pages show their results through the shared Query1, so the sheet of the box has
            // to be current before its text changes.
            form->PageControl1->setCurrentWidget(box.sheet);
            int indexedRows = 0;
            for (const QString &text : SearchTexts) {
                compareSearch(box.edit, box.plain, box.patterns, text, &indexedRows);
                // A failed QCOMPARE returns only from compareSearch, not from this test. The check
                // stops the loop and names the box and the text that failed.
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(box.edit->objectName() + ": «" + text + "»"));
            }
            // The comparison saw the index find rows, not only empty lists.
            QVERIFY2(indexedRows > 100, qPrintable(box.edit->objectName()));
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

        form->PageControl1->setCurrentWidget(form->TabSheet2);
        form->Edit2->setText("Зорянка");
        form->Edit3->setText("Квітчастенко");
        form->MaskEdit1->setText("8 (067) 123-45-67");
        form->MaskEdit2->setText("2025-02-14");
        {
            ModalBoxes boxes;
            QTest::mouseClick(form->Button3, Qt::LeftButton);
            // No message box means that the page accepted the input and the insert went through.
            QCOMPARE(boxes.count(), 0);
        }
        // The stored surname begins with a capital letter, so this also shows that the index
        // ignores case for Cyrillic.
        QCOMPARE(matchRowids("user_search", "квітчаст").size(), 1);

        form->PageControl1->setCurrentWidget(form->TabSheet4);
        form->Edit6->setText("Тіні забутих предків");
        form->Edit7->setText("Михайло Коцюбинський");
        form->Edit8->setText("Дніпро");
        {
            ModalBoxes boxes;
            QTest::mouseClick(form->Button6, Qt::LeftButton);
            QCOMPARE(boxes.count(), 0);
        }
        QCOMPARE(matchRowids("books_search", "забутих").size(), 1);
        QCOMPARE(matchRowids("books_search", "КОЦЮБ").size(), 1);
        checkIndexInStep();

        // The new rows are found by the pages' searches.
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->Edit1->setText("квітчаст");
        QVERIFY(usedIndex(form->Query1));
        QCOMPARE(allRows(form->Query1).size(), 1);
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        form->Edit5->setText("коцюб");
        QVERIFY(usedIndex(form->Query1));
        QCOMPARE(allRows(form->Query1).size(), 1);

        // Deleting the book through its page.
        clickRow(form->DBGrid3, 0);
        {
            ModalBoxes boxes;
            // The answer has to be set before the click, because the click does not return until
            // the confirmation box is closed.
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(form->Button5, Qt::LeftButton);
        }
        // The pattern has the same case as the stored author, so the check does not depend on how
        // this connection's LIKE folds Cyrillic.
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM books WHERE avtor LIKE '%Коцюб%'").toInt(), 0);
        QCOMPARE(matchRowids("books_search", "коцюб"), QStringList());
        // The other book is still found, so the trigger removed one entry and not more.
        QCOMPARE(matchRowids("books_search", "Кобзар").size(), 1);

        // Deleting the reader through its page.
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->Edit1->setText("квітчаст");
        clickRow(form->DBGrid1, 0);
        {
            ModalBoxes boxes;
            boxes.answer({QMessageBox::Yes});
            QTest::mouseClick(form->Button2, Qt::LeftButton);
        }
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user").toInt(), 1);
        QCOMPARE(matchRowids("user_search", "квітчаст"), QStringList());
        checkIndexInStep();

        // An update from another connection, which has nothing registered on it.
        library->exec("UPDATE user SET sename = 'Сидоренко' WHERE klient = '101';");
        library->exec("UPDATE books SET name = 'Гайдамаки' WHERE kniga = '201';");
        // An update has to take the old words out of the index as well as add the new ones. If
        // only the second happened, "Петренко" would still lead to this row.
        QCOMPARE(matchRowids("user_search", "Петренко"), QStringList());
        QCOMPARE(matchRowids("user_search", "сидор").size(), 1);
        QCOMPARE(matchRowids("books_search", "Кобзар"), QStringList());
        QCOMPARE(matchRowids("books_search", "гайдам").size(), 1);
        checkIndexInStep();
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->Edit1->setText("сидор");
        QCOMPARE(allRows(form->Query1).size(), 1);
        form->Edit1->setText("петрен");
        // The surname no longer exists in the table, so the window must not show the reader under
        // the old one.
        QCOMPARE(allRows(form->Query1).size(), 0);
    }

    // An older database without the index: the window searches it the plain way, and
    // "biblioteka-setup index" adds the index once, filled from the rows already there.
    void setupAddsTheIndexToAnOlderDatabase()
    {
        library = std::make_unique<TestLibrary>();
        // The triggers have to go together with the tables: one left behind would make the inserts
        // below fail on a table that no longer exists.
        for (const char *statement : {"DROP TRIGGER books_search_insert;", "DROP TRIGGER books_search_delete;",
                                      "DROP TRIGGER books_search_update;", "DROP TRIGGER user_search_insert;",
                                      "DROP TRIGGER user_search_delete;", "DROP TRIGGER user_search_update;",
                                      "DROP TABLE books_search;", "DROP TABLE user_search;"})
            library->exec(statement);
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addBook("201", "Кобзар", "Тарас Шевченко");
        library->addLoan("201", "102");

        form = library->openWindow();
        QVERIFY(!form->Database1->hasSearchIndex());
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->Edit1->setText("енко");
        QVERIFY(!usedIndex(form->Query1));
        // Both surnames, "Петренко" and "Іваненко", contain the text, and the plain statement
        // finds them without the index.
        QCOMPARE(allRows(form->Query1).size(), 2);
        // The window is closed while the setup program changes the database. A new one is opened
        // later, and only that one is expected to see the index.
        form.reset();

        // Returns the program's exit code, or -1 if it did not finish within a minute or crashed,
        // so neither can be taken for the expected 0 or 1. The merged channels put error messages
        // into the output too.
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
        // The readers were added when no trigger existed, so these hits show that the setup filled
        // the index from the table.
        QCOMPARE(matchRowids("user_search", "енко").size(), 2);
        QCOMPARE(matchRowids("books_search", "шевч").size(), 1);
        checkIndexInStep();

        // Asked again: refused, and the index is as it was.
        QCOMPARE(runSetup(&output), 1);
        QVERIFY2(output.contains("вже є"), qPrintable(output));
        QCOMPARE(matchRowids("user_search", "енко").size(), 2);

        form = library->openWindow();
        QVERIFY(form->Database1->hasSearchIndex());
        form->PageControl1->setCurrentWidget(form->TabSheet5);
        form->Edit10->setText("енко");
        QVERIFY(usedIndex(form->Query1));
        // Both the author "Шевченко" and the surname "Іваненко" contain the text, yet the loan
        // appears once. "Петренко" matches too but has no loan, so the join gives no row for that
        // reader.
        QCOMPARE(allRows(form->Query1), QStringList{"Кобзар|Тарас Шевченко|201|Олена|Іваненко|102|2024-02-01"});
    }
};

// Creates the application object that the window's widgets need and runs the private slots as
// tests. The .moc file has to be included after the class, because Q_OBJECT is used in a source
// file.
QTEST_MAIN(SearchIndexTest)
#include "tst_searchindex.moc"
