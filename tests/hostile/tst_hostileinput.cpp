// Hostile text through the real widgets: quotes, backslashes, SQL, control characters,
// right-to-left and emoji characters, 10,000 characters, nothing at all. Names and titles
// are stored and shown exactly as entered; searches keep the "%" and "_" of LIKE and never
// run anything typed into them.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

namespace {

// Feeds one table of awkward texts through the program's window and checks the results both in the
// database and in the lists on screen. The first test enters a text, saves it with a button, reads
// the row back by SQL and then searches the list for it. The search test writes a fixture into the
// database and keeps the same rows in memory; the expected ids come from those rows through
// likeMatches, a separate LIKE, and are compared with five lists. Each run gets its own
// TestLibrary, and rows the window should start with are added before it opens.
struct Hostile
{
    const char *tag;
    QString text;
    bool paste; // typing filters control characters out, as it should; a paste brings them in
};

QString tenThousand()
{
    QString out;
    const QString piece = QStringLiteral("Ґанна'\"\\%_ 📚ї");
    // The piece is 14 UTF-16 units long, so 715 copies make 10010 units before the cut.
    while (out.size() < 10000)
        out += piece;
    out.truncate(10000);
    // The emoji takes two units, and a cut between them would leave half a character at the end.
    // Replacing that half keeps the length at 10000.
    if (out.back().isHighSurrogate())
        out.back() = QLatin1Char('x');
    return out;
}

QList<Hostile> hostileTexts()
{
    // QChar(0) puts a real NUL inside a four-character string; passing it on as a C string would
    // cut it down to "a". The tags become parts of test row names and, in the fixture, of surnames
    // and authors.
    return {
        {"apostrophe", QStringLiteral("Д'Артаньян"), false},
        {"double_quotes", QStringLiteral("\"Лис Микита\""), false},
        {"backslashes", QStringLiteral("C:\\шлях\\до\\"), false},
        {"sql_terminator", QStringLiteral("'); DROP TABLE user; --"), false},
        {"sql_always_true", QStringLiteral("' OR '1'='1"), false},
        {"sql_in_double_quotes", QStringLiteral("\"; DELETE FROM books WHERE \"1\"=\"1"), false},
        {"like_wildcards", QStringLiteral("100%_знижка"), false},
        {"tab_and_newlines", QStringLiteral("Рядок\tперший\nдругий\r\n"), true},
        {"nul_and_bell", QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(7), true},
        {"hebrew", QStringLiteral("שלום עולם"), false},
        {"arabic_beside_cyrillic", QStringLiteral("مرحبا Іван 123"), false},
        {"right_to_left_override", QStringLiteral("abc\u202Eтекст\u202C"), true},
        {"emoji_with_joiners", QStringLiteral("📚 Книга 👩‍👩‍👧 ✅"), true},
        {"decomposed_letter", QStringLiteral("и\u0306ого"), true},
        {"ten_thousand_characters", tenThousand(), true},
        {"empty", QString(""), false},
    };
}

// LIKE as the program's case-insensitive one means it: "%" any run, "_" any one character,
// letters folded one by one. Written as a table walk, unlike the engine's.
bool likeMatches(const QString &pattern, const QString &subject)
{
    // Splits into code points, so "_" stands for a whole emoji and not for half of one.
    auto folded = [](const QString &s) {
        QList<uint> out = s.toUcs4();
        for (uint &c : out)
            c = QChar::toCaseFolded(char32_t(c));
        return out;
    };
    const QList<uint> p = folded(pattern);
    const QList<uint> t = folded(subject);
    // can[j]: the pattern read so far matches the first j characters of the subject.
    QVector<bool> can(t.size() + 1, false);
    // An empty pattern matches the empty start of the subject and nothing longer.
    can[0] = true;
    for (const uint pc : p) {
        QVector<bool> next(t.size() + 1, false);
        for (int j = 0; j <= t.size(); ++j) {
            // "%" either takes nothing, can[j], or one character more than it already took, next[j
            // - 1]; the second case needs j to run upwards. For "%а%" against "ка" the table goes
            // from 1,0,0 to 1,1,1, then 0,0,1 after the letter, and stays 0,0,1 after the last
            // "%": a match.
            if (pc == '%')
                next[j] = can[j] || (j > 0 && next[j - 1]);
            else if (j > 0)
                next[j] = can[j - 1] && (pc == '_' || pc == t[j - 1]);
        }
        can = next;
        // Once no start of the subject matches, no further pattern character can bring a match
        // back.
        if (!can.contains(true))
            return false;
    }
    return can[t.size()];
}

bool search(const QString &typed, const QStringList &fields)
{
    // The typed text is not escaped, so its own "%" and "_" work as wildcards. An empty search
    // gives "%%", which matches every field that is not null.
    const QString pattern = QLatin1Char('%') + typed + QLatin1Char('%');
    for (const QString &field : fields) {
        // As in SQL, LIKE on NULL does not hold. A reader without a name can still be found by
        // surname.
        if (!field.isNull() && likeMatches(pattern, field))
            return true;
    }
    return false;
}

// Enters text into a line edit over whatever it held, by typing or by pasting.
void enter(QLineEdit *field, const QString &text, bool paste)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Deleting first matters for an empty text: typing nothing would leave the old contents in the
    // field.
    QTest::keyClick(field, Qt::Key_Delete);
    if (paste) {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else {
        typeText(field, text);
    }
}

// Every row of a list, each as label -> text.
QList<QMap<QString, QString>> shownRows(const ListView *view)
{
    QList<QMap<QString, QString>> out;
    const QAbstractItemModel *model = view->model();
    // A model may load its rows in portions; without this loop only those fetched so far would be
    // counted, and a long list would seem to lack rows.
    while (model->canFetchMore(QModelIndex()))
        const_cast<QAbstractItemModel *>(model)->fetchMore(QModelIndex());
    for (int row = 0; row < model->rowCount(); ++row) {
        QMap<QString, QString> shown;
        for (int column = 0; column < model->columnCount(); ++column)
            shown[model->headerData(column, Qt::Horizontal).toString()] = model->index(row, column).data().toString();
        out << shown;
    }
    return out;
}

} // namespace

class HostileInputTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    // Declared after the library, so it is destroyed before it even without cleanup().
    std::unique_ptr<TForm1> form;

    struct Reader { QString id, name, surname; };
    struct Book { QString id, title, author; };
    // These three lists mirror the rows addFixture writes; the expected results are worked out
    // from them and not from the database.
    QList<Reader> readers;
    QList<Book> books;
    QList<QPair<QString, QString>> loans; // book, reader

    // Counts tables, indexes, views and triggers alike, so a typed DROP or CREATE that ran would
    // change the number.
    int schemaObjects() { return library->scalar("SELECT COUNT(*) FROM sqlite_master;").toInt(); }

    void addFixture()
    {
        readers.clear();
        books.clear();
        loans.clear();
        // Reader ids start at 101 and book ids at 1, so the two kinds cannot be confused in a
        // result.
        int id = 100;
        for (const Hostile &h : hostileTexts())
            readers << Reader{QString::number(++id), h.text, QStringLiteral("Прізвище ") + h.tag};
        readers << Reader{QString::number(++id), QString(), QStringLiteral("Без імені")}; // NULL, as older rows have it
        readers << Reader{QString::number(++id), QStringLiteral("Іван"), QStringLiteral("ПЕТРЕНКО")};
        for (const Reader &r : readers)
            library->addReader(r.id, r.name, r.surname);
        id = 0;
        for (const Hostile &h : hostileTexts())
            books << Book{QString::number(++id), h.text, QStringLiteral("Автор ") + h.tag};
        books << Book{QString::number(++id), QStringLiteral("Кобзар"), QStringLiteral("Шевченко")};
        for (const Book &b : books)
            library->addBook(b.id, b.title, b.author);
        // Lends every third book to the reader at the same index: book 1 to reader 101, book 4 to
        // 104, and so on. Stopping at the shorter list keeps both indexes valid.
        for (int n = 0; n < readers.size() && n < books.size(); n += 3)
            loans << qMakePair(books.at(n).id, readers.at(n).id);
        for (const auto &loan : loans)
            library->addLoan(loan.first, loan.second);
    }

    QStringList expectedReaders(const QString &typed) const
    {
        QStringList out;
        for (const Reader &r : readers)
            if (search(typed, {r.name, r.surname}))
                out << r.id;
        // The ids are sorted as text, "10" before "2". The shown ids are sorted the same way, so
        // the order of rows in the list is not tested.
        out.sort();
        return out;
    }

    QStringList expectedBooks(const QString &typed) const
    {
        QStringList out;
        for (const Book &b : books)
            if (search(typed, {b.title, b.author}))
                out << b.id;
        out.sort();
        return out;
    }

    QStringList expectedLoans(const QString &typed) const
    {
        QStringList out;
        for (const auto &loan : loans) {
            // Used without a check for "not found": loans are built only from books and readers in
            // these lists, so both searches succeed.
            const Book &b = *std::find_if(books.begin(), books.end(), [&](const Book &x) { return x.id == loan.first; });
            const Reader &r = *std::find_if(readers.begin(), readers.end(), [&](const Reader &x) { return x.id == loan.second; });
            // A loan is found through either side, by the reader's name or surname or by the
            // book's title or author.
            if (search(typed, {r.name, r.surname, b.title, b.author}))
                out << loan.first + QLatin1Char('>') + loan.second;
        }
        out.sort();
        return out;
    }

    // A list without a column of this label gives empty strings here, so the comparison fails
    // instead of passing unnoticed.
    static QStringList shownIds(const ListView *view, const QString &label)
    {
        QStringList out;
        for (const auto &row : shownRows(view))
            out << row.value(label);
        out.sort();
        return out;
    }

    static QStringList shownLoans(const ListView *view)
    {
        QStringList out;
        // Written as book, '>', reader, for example "4>104", the same form expectedLoans uses.
        for (const auto &row : shownRows(view))
            out << row.value("Ідентифікатор Книги") + QLatin1Char('>') + row.value("Ідентифікатор читача");
        out.sort();
        return out;
    }

private slots:
    // Qt Test calls this before each data row too, so nothing stored for one text can affect the
    // next.
    void init() { library = std::make_unique<TestLibrary>(); }
    void cleanup()
    {
        // The window goes first, while the library it was opened from still exists.
        form.reset();
        library.reset();
    }

    void textsAreStoredAndShownAsEntered_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("paste");
        // Every text is tried on both pages, giving row names such as "reader_apostrophe" and
        // "book_apostrophe".
        for (const char *page : {"reader", "book"})
            for (const Hostile &h : hostileTexts())
                QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(page, h.tag))) << page << h.text << h.paste;
    }

    void textsAreStoredAndShownAsEntered()
    {
        QFETCH(QString, page);
        QFETCH(QString, text);
        QFETCH(bool, paste);
        // Added before the window opens. It is also the row that must survive: the count below
        // expects 2 users after saving a reader and 1 after saving a book.
        library->addReader("1", "Іван", "Петренко");
        const int objects = schemaObjects();
        form = library->openWindow();
        ModalBoxes boxes;

        const bool reader = page == QLatin1String("reader");
        const QList<QLineEdit *> fields = reader ? QList<QLineEdit *>{Parts::edit(form, "Edit2"), Parts::edit(form, "Edit3")}
                                                 : QList<QLineEdit *>{Parts::edit(form, "Edit6"), Parts::edit(form, "Edit7"), Parts::edit(form, "Edit8")};
        if (!reader)
            Parts::showPage(form, "TabSheet4");
        for (QLineEdit *field : fields) {
            enter(field, text, paste);
            // Checked before saving, so that a later difference can be put down to storing or
            // showing and not to entering.
            QCOMPARE(field->text(), text);
        }
        // Read before the click, so that the id belongs to the record being saved whatever the
        // form shows afterwards.
        const QString id = reader ? Parts::edit(form, "Edit4")->text() : Parts::edit(form, "Edit9")->text();
        QTest::mouseClick(reader ? Parts::button(form, "Button3") : Parts::button(form, "Button6"), Qt::LeftButton);
        QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join(" / ")));

        // Stored exactly, as text (an empty field is an empty text, not a missing one).
        const QString table = reader ? "user" : "books";
        const QString key = reader ? "klient" : "kniga";
        const QStringList columns = reader ? QStringList{"name", "sename"} : QStringList{"name", "avtor", "vudavnuk"};
        for (const QString &column : columns) {
            // Table and column names cannot be bound as parameters, so they are put into the SQL
            // from the fixed names above; the id is bound.
            const QString where = QStringLiteral(" FROM %1 WHERE %2=?;").arg(table, key);
            QCOMPARE(library->scalar("SELECT " + column + where, {id}).toString(), text);
            // Comparing the texts is not enough: a NULL read as a null QString equals an empty
            // one. typeof tells the two apart.
            QCOMPARE(library->scalar("SELECT typeof(" + column + ")" + where, {id}).toString(), QString("text"));
        }
        QCOMPARE(schemaObjects(), objects);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user;").toInt(), reader ? 2 : 1);

        // Shown exactly in the list, and found by searching for itself.
        Parts::pageControl(form)->setCurrentWidget(reader ? Parts::page(form, "TabSheet1") : Parts::page(form, "TabSheet3"));
        const ListView *list = reader ? Parts::grid(form, "DBGrid1") : Parts::grid(form, "DBGrid3");
        // Pasted even where the text was typed before, since here only the search itself matters.
        enter(reader ? Parts::edit(form, "Edit1") : Parts::edit(form, "Edit5"), text, true);
        QVERIFY(boxes.count() == 0);
        bool found = false;
        for (const auto &row : shownRows(list)) {
            // Wildcards in the text may bring up other rows as well, so the saved one is picked
            // out by its id.
            if (row.value("Ідентифікатор") != id)
                continue;
            found = true;
            QCOMPARE(row.value(reader ? "Імя" : "Назва"), text);
            // Every field was given the same text, so the second column must show it too.
            QCOMPARE(row.value(reader ? "Прізвище" : "Автор"), text);
        }
        QVERIFY(found);
    }

    // The field takes no more than it can hold; what it shows is what is stored.
    void pasteLongerThanTheFieldHoldsStoresWhatTheFieldShows()
    {
        form = library->openWindow();
        // One UTF-16 unit per letter, so cutting at the field's limit cannot split a character.
        const QString text = QString(40000, QChar(0x0416));
        enter(Parts::edit(form, "Edit2"), text, true);
        // The limit is asked of the field, not written here as a number, so the test holds if the
        // limit changes.
        QCOMPARE(Parts::edit(form, "Edit2")->text(), text.left(Parts::edit(form, "Edit2")->maxLength()));
        const QString id = Parts::edit(form, "Edit4")->text();
        ModalBoxes boxes;
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(library->scalar("SELECT name FROM user WHERE klient=?;", {id}).toString(), text.left(Parts::edit(form, "Edit2")->maxLength()));
    }

    void searchesKeepWildcardsAndNeverRunWhatIsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        // Each text is searched for in a fixture that contains it, so a search can find its own
        // row.
        for (const Hostile &h : hostileTexts())
            QTest::newRow(h.tag) << h.text << h.paste;
        QTest::newRow("percent_alone") << "%" << false;
        QTest::newRow("underscore_alone") << "_" << false;
        // Each "_" takes one character, so "а" must be third or later: "Іван" matches.
        QTest::newRow("two_underscores_and_a_letter") << "__а" << false;
        QTest::newRow("percent_between_letters") << "і%о" << false;
        // No fixture field contains the part after "%", so all lists must come out empty. If the
        // quote ended the SQL string, OR 1=1 would show every row.
        QTest::newRow("sql_after_wildcard") << "%' OR 1=1 --" << false;
        QTest::newRow("upper_case_finds_lower") << "ПЕТРЕНКО" << false;
        // The surname is stored in capitals, so finding it takes folding of Cyrillic letters;
        // SQLite's built-in LIKE folds only ASCII ones.
        QTest::newRow("lower_case_finds_upper") << "петренко" << false;
        QTest::newRow("nothing_matches") << "щщщщ" << false;
    }

    void searchesKeepWildcardsAndNeverRunWhatIsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        addFixture();
        const int objects = schemaObjects();
        // Taken before the window opens and compared after the last search, so a typed DELETE or
        // INSERT that ran would show.
        const QStringList counts = {library->scalar("SELECT COUNT(*) FROM user;").toString(),
                                    library->scalar("SELECT COUNT(*) FROM books;").toString(),
                                    library->scalar("SELECT COUNT(*) FROM inuse;").toString()};
        form = library->openWindow();
        ModalBoxes boxes;

        // Computed once and used twice: the last page has its own reader and book lists, which
        // must follow the same search rules.
        const QStringList wantedReaders = expectedReaders(typed);
        const QStringList wantedBooks = expectedBooks(typed);
        Parts::showPage(form, "TabSheet1");
        enter(Parts::edit(form, "Edit1"), typed, paste);
        QCOMPARE(shownIds(Parts::grid(form, "DBGrid1"), "Ідентифікатор"), wantedReaders);

        Parts::showPage(form, "TabSheet3");
        enter(Parts::edit(form, "Edit5"), typed, paste);
        QCOMPARE(shownIds(Parts::grid(form, "DBGrid3"), "Ідентифікатор"), wantedBooks);

        Parts::showPage(form, "TabSheet5");
        enter(Parts::edit(form, "Edit10"), typed, paste);
        // Typed text is matched here against reader and book fields together, so this list has its
        // own expected result.
        QCOMPARE(shownLoans(Parts::grid(form, "DBGrid4")), expectedLoans(typed));

        Parts::showPage(form, "TabSheet6");
        enter(Parts::edit(form, "Edit11"), typed, paste);
        QCOMPARE(shownIds(Parts::grid(form, "DBGrid5"), "Ідентифікатор"), wantedReaders);
        enter(Parts::edit(form, "Edit12"), typed, paste);
        QCOMPARE(shownIds(Parts::grid(form, "DBGrid6"), "Ідентифікатор"), wantedBooks);

        // An SQL error shown in a message box would count here even if the lists happened to look
        // right.
        QVERIFY2(boxes.count() == 0, qPrintable(boxes.texts().join(" / ")));
        QCOMPARE(schemaObjects(), objects);
        QCOMPARE(QStringList({library->scalar("SELECT COUNT(*) FROM user;").toString(),
                              library->scalar("SELECT COUNT(*) FROM books;").toString(),
                              library->scalar("SELECT COUNT(*) FROM inuse;").toString()}),
                 counts);
    }
};

QTEST_MAIN(HostileInputTest)
#include "tst_hostileinput.moc"
