// Correcting a reader or a book: the dialog that double-click, Enter or «Змінити…» opens on
// the list's current row, what «Зберегти» stores and what it leaves alone, and what the
// list shows afterwards.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "dialogsteps.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/recorddialog.h"
#include "windowparts.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Compared whole with the text of the message box, so the two spaces after the first full stop
// count.
const QString InvalidInput = QStringLiteral("Invalid input value.  Use escape key to abandon changes.");

// One of the two lists whose records the dialog corrects.
struct ListUnderTest
{
    // These five are object names: the first three are looked up through Parts on the window, the
    // action is found as a child of the grid, and the dialog's name is compared with the
    // objectName of the one that opened.
    const char *page;
    const char *grid;
    const char *search;
    const char *action;
    const char *dialog;
    // Table and column names are put into the statements with arg(), since SQL placeholders can
    // stand for values only.
    QString table;
    QString columns; // as the checks read them, the identifier first
    // The column holding the number a person sees, such as 102 or 202. It is separate from the id
    // column that stored() orders by.
    QString identifier;
    QString firstShown; // the label of the list's first column: the reader's first name, the book's title
};

// The order of the columns decides how the expected rows are written: a reader reads
// "102|Олена|Коваль|8 (067) 222-22-22|2023-03-04". Both lists are read through a query named
// Query1, so no query name is kept here.
const ListUnderTest Readers{"TabSheet1", "DBGrid1", "Edit1", "EditReaderAction", "ReaderDialog",
                            QStringLiteral("user"), QStringLiteral("klient, name, sename, phone, reg"),
                            QStringLiteral("klient"), QStringLiteral("Імя")};
// Here year comes before vudavnuk, while the dialog's Tab order has the publisher before the year.
// Expected rows follow this order, and the labels, masks and shown values of the opening test
// follow the dialog's.
const ListUnderTest Books{"TabSheet3", "DBGrid3", "Edit5", "EditBookAction", "BookDialog",
                          QStringLiteral("books"), QStringLiteral("kniga, name, avtor, year, vudavnuk"),
                          QStringLiteral("kniga"), QStringLiteral("Назва")};

// Any name other than "readers" gives Books, so a data row has to spell "readers" exactly.
const ListUnderTest &listNamed(const QString &name)
{
    return name == QLatin1String("readers") ? Readers : Books;
}

} // namespace

// Each test fills a fresh library, shows one list in the program's window, picks a row and opens
// the dialog on it. What happens inside the dialog is handed to onDialog() before openDialog() is
// called; the callback types, clicks and notes what it sees, and the checks after openDialog()
// compare those notes, the message boxes, the stored rows and the list. Statements run through the
// library play the other desk. The list is described by a ListUnderTest, so that one test body
// serves readers and books.
class EditRecordTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so that even without cleanup() the members would be destroyed in
    // the right order: the window first, then the library it was opened from.
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    // Gives one string per record with the values joined by '|'. Ordering by id keeps the records
    // in the order they were added, so position 1 is 102 or 202 however the record was corrected,
    // and tests can use at(1) or first().
    QStringList stored(const ListUnderTest &list)
    {
        return library->rows(QStringLiteral("SELECT %1 FROM %2 ORDER BY id;").arg(list.columns, list.table));
    }

    // The records must be in the library before this call, since the window is opened here and its
    // list is awaited. With a search, the text is typed as a user would and the wait comes after
    // it, so the caller finds the filtered rows.
    void showList(const ListUnderTest &list, const QString &search = QString())
    {
        form = library->openActiveWindow();
        Parts::showPage(form, list.page);
        if (!search.isEmpty())
            typeText(Parts::edit(form, list.search), search);
        waitForLists(form.get());
    }


    // A missing field ends the whole test program through qFatal, so callers use the result
    // without a null check.
    static QLineEdit *field(QWidget *dialog, const QString &name)
    {
        auto *found = dialog->findChild<QLineEdit *>(name);
        if (!found)
            qFatal("the dialog has no field %s", qPrintable(name));
        return found;
    }

    // Types each "Field=value" of the list over what the field holds.
    static void typeInto(QWidget *dialog, const QStringList &typing)
    {
        // The name is what stands before the first '=', the value everything after it, so a value
        // may itself contain '='. "PhoneEdit=0501234567" types 0501234567 into PhoneEdit.
        for (const QString &pair : typing)
            typeOver(field(dialog, pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
    }

    // Opens the dialog on the list's current row the way named: "double_click", "enter"
    // or "action".
    void openDialog(const ListUnderTest &list, const QString &how)
    {
        // The row is not chosen here: a test that wants a row other than the initial one calls
        // clickRow() first.
        ListView *grid = Parts::grid(form, list.grid);
        if (how == QLatin1String("double_click")) {
            const QModelIndex cell = grid->model()->index(Parts::query(form, "Query1")->currentRow(), 1);
            // As the window system sends one: a click, then the second press as a double-click.
            const QPoint centre = grid->visualRect(cell).center();
            // visualRect() answers in the viewport's coordinates, so the clicks go to the viewport
            // and not to the grid itself.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        } else if (how == QLatin1String("enter")) {
            grid->setFocus(Qt::TabFocusReason);
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            grid->findChild<QAction *>(list.action)->trigger();
        }
    }

    // In the unsearched list these are rows 0, 1 and 2. Only 102 and 103 have "Ков" in the
    // surname, so in a search for it 103 becomes row 1.
    void addReaders()
    {
        library->addReader("101", "Іван", "Петренко", "8 (067) 111-11-11", "2023-01-02");
        library->addReader("102", "Олена", "Коваль", "8 (067) 222-22-22", "2023-03-04");
        library->addReader("103", "Петро", "Коваленко", "8 (067) 333-33-33", "2023-05-06");
    }

    // The title of 203 is written with a straight apostrophe; the saving test retypes it with a
    // typographic one and expects that very character stored.
    void addBooks()
    {
        library->addBook("201", "Кобзар", "Шевченко", "1840", "Друкарня");
        library->addBook("202", "Лісова пісня", "Українка", "1911", "Літературно-науковий вісник");
        library->addBook("203", "Кайдашева сім'я", "Нечуй-Левицький", "1879", "Правда");
    }

    // The one loan joins book 201 and reader 103, leaving 102 and 202, the records that most tests
    // open, without loans. It names no date; the test of the held books expects 2024-02-01 for it.
    void addBoth()
    {
        addReaders();
        addBooks();
        library->addLoan("201", "103");
    }

private slots:
    // Qt Test calls this before each data row as well as each test, so no record, trigger or
    // correction passes from one row to the next.
    void init() { library = std::make_unique<TestLibrary>(); }

    // Runs after a failed test too. The window goes first because it was opened on the library
    // that is removed next.
    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // Each way opens the dialog on the current row, with the add page's prompts, masks and
    // names for screen readers, the identifier shown and not editable; «Скасувати» after
    // typing stores nothing, and the list keeps its row.
    void eachWayOpensTheCurrentRecord_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("masks");
        QTest::addColumn<QStringList>("shown");
        // Labels, masks and shown values are all listed in the order Tab visits the fields, with
        // the identifier last; the checks rely on that when they take last().
        const QStringList readerLabels{"Ім'я:", "Призвіще:", "Телефон:", "Дата реєстрації(рррр-мм-дд):", "Унікальний ідентифікатор:"};
        const QStringList readerMasks{"", "", "8 (000) 000-00-00;1;X", "0000-00-00;1;X", ""};
        const QStringList reader{"Олена", "Коваль", "8 (067) 222-22-22", "2023-03-04", "102"};
        const QStringList bookLabels{"Назва:", "Автор:", "Видавництво:", "Рік (рррр):", "Ідентифікатор:"};
        const QStringList bookMasks{"", "", "", "0000;1;X", ""};
        const QStringList book{"Лісова пісня", "Українка", "Літературно-науковий вісник", "1911", "202"};
        // Three ways for two lists make six rows, named for example reader_enter and book_action.
        for (const char *how : {"double_click", "enter", "action"}) {
            QTest::addRow("reader_%s", how) << "readers" << how << readerLabels << readerMasks << reader;
            QTest::addRow("book_%s", how) << "books" << how << bookLabels << bookMasks << book;
        }
    }

    void eachWayOpensTheCurrentRecord()
    {
        QFETCH(QString, list);
        QFETCH(QString, how);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, masks);
        QFETCH(QStringList, shown);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        const QStringList before = stored(tested);
        showList(tested);
        // The second record, not the first: a dialog that ignored the current row and opened the
        // first record would show 101 or 201 and fail.
        clickRow(Parts::grid(form, tested.grid), 1);

        QAction *action = Parts::grid(form, tested.grid)->findChild<QAction *>(tested.action);
        QVERIFY(action);
        QCOMPARE(action->text(), QString("Змінити…"));
        QVERIFY(action->shortcut().isEmpty());
        // Being a child of the grid is not enough for an action to be offered by it; it must also
        // have been added to the widget, which actions() shows.
        QVERIFY(Parts::grid(form, tested.grid)->actions().contains(action));

        // Filled in by the callback and compared once the dialog has closed. A failing QCOMPARE
        // inside a lambda leaves only the lambda, so checks on which the test's outcome depends
        // stand outside it.
        QStringList seenLabels, seenMasks, seenTexts, heard;
        QString dialogName;
        bool identifierReadOnly = false;
        onDialog([&](RecordDialog *dialog) {
            dialogName = dialog->objectName();
            QList<QLineEdit *> fields;
            QWidget *w = QApplication::focusWidget(); // the first field, then Tab by Tab
            // Five fields are expected. Each one is noted before Tab leaves it, so after the fifth
            // Tab w is whatever follows the identifier. The loop also stops if the focus is lost.
            for (int i = 0; i < 5 && w; ++i) {
                fields << qobject_cast<QLineEdit *>(w);
                QTest::keyClick(w, Qt::Key_Tab);
                w = QApplication::focusWidget();
            }
            for (QLineEdit *f : fields) {
                // Something other than a line edit took the focus among the first five stops.
                // Returning leaves the lists short, and the comparisons after openDialog() then
                // fail.
                if (!f)
                    return;
                // A masked field is read through maskedText(), which is compared with the whole
                // value, such as "8 (067) 222-22-22"; a plain field has no mask and notes an empty
                // string in its place.
                const auto *masked = qobject_cast<MaskedField *>(f);
                seenMasks << (masked ? masked->editMask() : QString());
                seenTexts << (masked ? masked->maskedText() : f->text());
                heard << f->accessibleName();
                // The label is found by its buddy link, not by its position. A field without such
                // a label adds nothing, and the list of labels comes out too short.
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    if (label->buddy() == f)
                        seenLabels << label->text();
            }
            identifierReadOnly = fields.last()->isReadOnly();
            QCOMPARE(w, static_cast<QWidget *>(dialog->saveButton())); // Tab reaches «Зберегти» after the fields
            // Something has to be typed before the cancel, or unchanged rows afterwards would
            // prove nothing.
            typeInto(dialog, {fields.first()->objectName() + "=Змінене"});
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        });
        openDialog(tested, how);

        QCOMPARE(dialogName, QString(tested.dialog));
        QCOMPARE(seenLabels, labels);
        QCOMPARE(seenMasks, masks);
        QCOMPARE(seenTexts, shown);
        QVERIFY(identifierReadOnly);
        QStringList expectedHeard;
        // The label is taken by value because remove() changes it in place. Only the final colon
        // goes: "Дата реєстрації(рррр-мм-дд):" is expected to be heard as "Дата
        // реєстрації(рррр-мм-дд)".
        for (QString label : labels)
            expectedHeard << label.remove(QRegularExpression(":$"));
        QCOMPARE(heard, expectedHeard);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(stored(tested), before);
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 1);
        // The row number alone could stay 1 while another record moved there, so the identifier is
        // checked as well.
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), shown.last());
    }

    // «Зберегти» stores what was typed in that one row (the book's year and publisher each
    // in its own column); the list, searched as before, shows it with the record current.
    void savingStoresTheRowAndTheListKeepsIt_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("typing");
        QTest::addColumn<QStringList>("expected");
        // Row 1 of this search is reader 103, the third one stored. Only digits are typed and the
        // masks supply the rest: 0501234567 is stored as 8 (050) 123-45-67 and 20241231 as
        // 2024-12-31.
        QTest::newRow("reader_in_a_search")
            << "readers" << "Ков" << 1 << QStringList{"NameEdit=Павло", "PhoneEdit=0501234567", "RegisteredEdit=20241231"}
            << QStringList{"101|Іван|Петренко|8 (067) 111-11-11|2023-01-02", "102|Олена|Коваль|8 (067) 222-22-22|2023-03-04",
                           "103|Павло|Коваленко|8 (050) 123-45-67|2024-12-31"};
        QTest::newRow("book_in_the_whole_list")
            << "books" << "" << 2 << QStringList{"TitleEdit=Кайдашева сім’я", "PublisherEdit=Дніпро", "YearEdit=1995"}
            << QStringList{"201|Кобзар|Шевченко|1840|Друкарня", "202|Лісова пісня|Українка|1911|Літературно-науковий вісник",
                           "203|Кайдашева сім’я|Нечуй-Левицький|1995|Дніпро"};
    }

    void savingStoresTheRowAndTheListKeepsIt()
    {
        QFETCH(QString, list);
        QFETCH(QString, search);
        QFETCH(int, row);
        QFETCH(QStringList, typing);
        QFETCH(QStringList, expected);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        // Reader 103 and book 201 are on loan, and correcting a record must leave the loans as
        // they are.
        const QStringList loans = library->rows("SELECT bookid, userid, vudana FROM inuse ORDER BY id;");
        showList(tested, search);
        // Taken after the search and before the save. The corrected values still match the search,
        // so the same identifiers have to be shown in the same order afterwards.
        const QStringList shownBefore = shownValues(Parts::query(form, "Query1"), "Ідентифікатор");
        clickRow(Parts::grid(form, tested.grid), row);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {}); // the dialog is driven below
        onDialog([&](RecordDialog *dialog) {
            typeInto(dialog, typing);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        openDialog(tested, "action");

        // No message box is expected on a good save. The record dialog itself is not counted here.
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(stored(tested), expected);
        QCOMPARE(library->rows("SELECT bookid, userid, vudana FROM inuse ORDER BY id;"), loans);
        QCOMPARE(Parts::edit(form, tested.search)->text(), search);
        DbQuery *query = Parts::query(form, "Query1");
        QCOMPARE(shownValues(query, "Ідентифікатор"), shownBefore);
        QCOMPARE(query->currentRow(), row);
        // Both data rows correct the third stored record, 103 or 203, so its expected line is
        // at(2): the first part is the identifier, the second the name or title. A data row
        // correcting another record would need another position here.
        const QStringList corrected = expected.at(2).split('|');
        QCOMPARE(query->fieldText("Ідентифікатор"), corrected.first());
        QCOMPARE(shownValue(query, row, tested.firstShown).toString(), corrected.at(1));
    }

    // Saving what the dialog showed, unchanged, is a save like any other: the server counts
    // no changed row for it, and that is not a row deleted. A value the mask could not show
    // and a NULL stay as they were.
    void savingUnchangedValuesChangesNothing_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("arrange");
        QTest::newRow("reader") << "readers" << "";
        QTest::newRow("book") << "books" << "";
        // "+380501112233" does not fit the phone field's mask, and the name is NULL, which a line
        // edit can only show as empty text. Neither may be rewritten by a save in which nobody
        // typed.
        QTest::newRow("reader_phone_written_another_way")
            << "readers" << "UPDATE user SET phone='+380501112233', name=NULL WHERE klient='102';";
        // An unknown year and an empty publisher meet in one record: one column is NULL, the other
        // an empty string.
        QTest::newRow("book_year_unknown") << "books" << "UPDATE books SET year=NULL, vudavnuk='' WHERE kniga='202';";
    }

    void savingUnchangedValuesChangesNothing()
    {
        QFETCH(QString, list);
        QFETCH(QString, arrange);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        if (!arrange.isEmpty())
            library->exec(arrange);
        const QStringList before = stored(tested);
        showList(tested);
        clickRow(Parts::grid(form, tested.grid), 1);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {});
        // Stays -1 unless the dialog finishes. The connection is made before the click because a
        // successful save finishes the dialog while the click is being handled.
        int result = -1;
        onDialog([&](RecordDialog *dialog) {
            connect(dialog, &QDialog::finished, [&](int r) { result = r; });
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        openDialog(tested, "enter");

        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(result, int(RecordDialog::Saved));
        QCOMPARE(stored(tested), before);
        // Counts the NULL names themselves, so a NULL replaced by an empty string is caught. Only
        // the arrangement with name=NULL expects one; the others expect none, the book with the
        // unknown year included.
        QCOMPARE(library->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name IS NULL;").arg(tested.table)).toInt(),
                 arrange.contains("name=NULL") ? 1 : 0);
    }

    // A masked field left half filled is refused as on the add page, by Tab and by a click
    // on «Зберегти»; Enter in it does not save either. Nothing is stored.
    void halfFilledMaskIsRefused_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("digits");
        // Each row types fewer digits than the mask has places: three of ten for the phone, four
        // of eight for the date, two of four for the year.
        QTest::newRow("reader_phone") << "readers" << "PhoneEdit" << "050";
        QTest::newRow("reader_date") << "readers" << "RegisteredEdit" << "2024";
        QTest::newRow("book_year") << "books" << "YearEdit" << "19";
    }

    void halfFilledMaskIsRefused()
    {
        QFETCH(QString, list);
        QFETCH(QString, field);
        QFETCH(QString, digits);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        const QStringList before = stored(tested);
        showList(tested);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {});
        // One answer for the box that Tab brings up and one for the box after the click.
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok});
        QString focusAfterTab, focusAfterClick;
        bool openAfterEnter = false;
        onDialog([&](RecordDialog *dialog) {
            // The test's own variable field hides the helper of that name, hence this->.
            MaskedField *masked = qobject_cast<MaskedField *>(this->field(dialog, field));
            masked->setFocus(Qt::TabFocusReason);
            masked->setMaskedText(QString()); // emptied, as the program sets it
            typeText(masked, digits);
            QTest::keyClick(masked, Qt::Key_Return);
            // Lets a close that Enter might have queued take effect before the dialog's visibility
            // is read.
            QApplication::processEvents();
            openAfterEnter = dialog->isVisible();
            QTest::keyClick(masked, Qt::Key_Tab);
            // The focus may come back a moment after the message box has closed, so it is waited
            // for before its name is read.
            QTRY_VERIFY(QApplication::focusWidget());
            focusAfterTab = QApplication::focusWidget()->objectName();
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
            QTRY_VERIFY(QApplication::focusWidget());
            focusAfterClick = QApplication::focusWidget()->objectName();
        });
        openDialog(tested, "double_click");

        QVERIFY(openAfterEnter);
        // Exactly two boxes, for Tab and for the click, which also means that Enter brought up
        // none.
        QCOMPARE(boxes.texts(), QStringList({InvalidInput, InvalidInput}));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(focusAfterTab, field);
        QCOMPARE(focusAfterClick, field);
        QCOMPARE(stored(tested), before);
    }

    // Another desk deleted the record: when the dialog opens, or while it was open. It is
    // told in an error box and not stored again; the list no longer shows it.
    void recordDeletedMeanwhileIsToldNotRecreated_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("whileOpen");
        QTest::addColumn<QString>("message");
        // The number in the message is that of row 1, the row the test clicks. The whole text is
        // compared, so each list needs its own wording.
        const QString reader = "Читача 102 уже немає в базі: його видалили з іншого робочого місця. Нічого не змінено.";
        const QString book = "Книги 202 уже немає в базі: її видалили з іншого робочого місця. Нічого не змінено.";
        QTest::newRow("reader_while_open") << "readers" << true << reader;
        QTest::newRow("reader_before_opening") << "readers" << false << reader;
        QTest::newRow("book_while_open") << "books" << true << book;
        QTest::newRow("book_before_opening") << "books" << false << book;
    }

    void recordDeletedMeanwhileIsToldNotRecreated()
    {
        QFETCH(QString, list);
        QFETCH(bool, whileOpen);
        QFETCH(QString, message);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        showList(tested);
        clickRow(Parts::grid(form, tested.grid), 1);
        const QString identifier = Parts::query(form, "Query1")->fieldText("Ідентифікатор");
        // The statement is built once and used in both cases; the identifier is bound to the
        // placeholder when it runs.
        const QString deleteIt = QStringLiteral("DELETE FROM %1 WHERE %2=?;").arg(tested.table, tested.identifier);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {});
        boxes.answer({QMessageBox::Ok});
        bool dialogOpened = false;
        if (whileOpen) {
            onDialog([&](RecordDialog *dialog) {
                dialogOpened = true;
                // A value is changed first, so the save has something to store and could bring the
                // record back if it inserted instead of updating.
                typeInto(dialog, {dialog->findChildren<QLineEdit *>().first()->objectName() + "=Нове"});
                library->exec(deleteIt, {identifier}); // through the test's own connection
                QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
            });
        } else {
            // The list was loaded before this, so it still shows the record as its current row
            // when the dialog is asked for.
            library->exec(deleteIt, {identifier});
        }
        openDialog(tested, "action");

        QCOMPARE(dialogOpened, whileOpen);
        QVERIFY(!form->findChild<RecordDialog *>()); // none left behind
        QCOMPARE(boxes.texts(), QStringList({message}));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(library->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?;").arg(tested.table, tested.identifier),
                                 {identifier}).toInt(), 0);
        // Three records less the deleted one. A record stored again under a different identifier
        // would pass the check above but make three here.
        QCOMPARE(library->scalar(QStringLiteral("SELECT COUNT(*) FROM %1;").arg(tested.table)).toInt(), 2);
        QVERIFY(!shownValues(Parts::query(form, "Query1"), "Ідентифікатор").contains(identifier));
    }

    // Two desks correct one record: the other desk's statement runs while this desk's dialog
    // is open. A field only the other desk changed keeps its correction; a field both changed
    // is refused with the other desk's value, and nothing of this desk's save is stored.
    void twoDesksCorrectingOneRecord_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("otherDesk");
        QTest::addColumn<QStringList>("typing");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("expected");
        // An empty told means that the save goes through. Here the surname comes from the other
        // desk and the phone from this one, and both end up in the same row.
        QTest::newRow("reader, other fields")
            << "readers" << "UPDATE user SET sename = 'Коваль-Петренко' WHERE klient = '102'"
            << QStringList{"PhoneEdit=0509999999"} << ""
            << "102|Олена|Коваль-Петренко|8 (050) 999-99-99|2023-03-04";
        // The name was changed at this desk only, yet it stays Олена: one field in conflict holds
        // back the whole save.
        QTest::newRow("reader, the same field")
            << "readers" << "UPDATE user SET phone = '8 (063) 555-55-55' WHERE klient = '102'"
            << QStringList{"NameEdit=Ольга", "PhoneEdit=0509999999"}
            << "Поки вікно було відкрите, з іншого робочого місця змінили поле «Телефон»: тепер там «8 (063) 555-55-55». "
               "Ваші зміни не збережено, щоб не затерти чужого виправлення. Закрийте вікно і відкрийте запис знову, "
               "щоб виправити його з нинішніх значень."
            << "102|Олена|Коваль|8 (063) 555-55-55|2023-03-04";
        // Олена and олена differ in nothing but the first letter's case and must still count as a
        // change, so a comparison that ignores case would fail this row.
        QTest::newRow("reader, a letter's case")
            << "readers" << "UPDATE user SET name = 'олена' WHERE klient = '102'" << QStringList{"NameEdit=Оленка"}
            << "Поки вікно було відкрите, з іншого робочого місця змінили поле «Ім'я»: тепер там «олена». "
               "Ваші зміни не збережено, щоб не затерти чужого виправлення. Закрийте вікно і відкрийте запис знову, "
               "щоб виправити його з нинішніх значень."
            << "102|олена|Коваль|8 (067) 222-22-22|2023-03-04";
        QTest::newRow("book, other fields")
            << "books" << "UPDATE books SET avtor = 'Леся Українка', year = '1912' WHERE kniga = '202'"
            << QStringList{"PublisherEdit=Дніпро"} << "" << "202|Лісова пісня|Леся Українка|1912|Дніпро";
        // The message names the field «Рік», without the format hint and the colon of its label
        // «Рік (рррр):».
        QTest::newRow("book, the same field")
            << "books" << "UPDATE books SET year = '1912' WHERE kniga = '202'" << QStringList{"YearEdit=1913"}
            << "Поки вікно було відкрите, з іншого робочого місця змінили поле «Рік»: тепер там «1912». "
               "Ваші зміни не збережено, щоб не затерти чужого виправлення. Закрийте вікно і відкрийте запис знову, "
               "щоб виправити його з нинішніх значень."
            << "202|Лісова пісня|Українка|1912|Літературно-науковий вісник";
    }

    void twoDesksCorrectingOneRecord()
    {
        QFETCH(QString, list);
        QFETCH(QString, otherDesk);
        QFETCH(QStringList, typing);
        QFETCH(QString, told);
        QFETCH(QString, expected);
        const ListUnderTest &tested = listNamed(list);
        addBoth();
        showList(tested);
        clickRow(Parts::grid(form, tested.grid), 1);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {});
        onDialog([&](RecordDialog *dialog) {
            typeInto(dialog, typing);
            // This has to run between the dialog's opening and the save: the dialog has already
            // read the old values, and the conflict is there to be found when «Зберегти» is
            // pressed.
            library->exec(otherDesk);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        openDialog(tested, "action");

        QCOMPARE(boxes.texts(), told.isEmpty() ? QStringList() : QStringList{told});
        // Corrections do not change the id, so record 102 or 202 is still second.
        QCOMPARE(stored(tested).at(1), expected);
    }

    // A save the database refuses, or one that finds the file held by another desk, shows
    // its error box; the dialog stays with what was typed, nothing is stored, and pressing
    // «Зберегти» again once the trouble is over stores it.
    void troubledSaveKeepsTheDialog_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("explained");
        // The explanation is only a part of the box's text. For the refusal it is the same wording
        // that the test gives to refuseWrites(), so the database's own reason has to reach the
        // user.
        QTest::newRow("refused_by_the_database") << "refused" << "зміни читачів заборонено";
        QTest::newRow("file_held_by_another_desk") << "busy" << "зараз користується інша програма";
    }

    void troubledSaveKeepsTheDialog()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, explained);
        const bool busy = trouble == QLatin1String("busy");
        if (busy && TestLibrary::onServer())
            QSKIP("a server waits for a row lock far longer than a desk waits for the file");
        // The records are added before the refusal is set up. It covers only UPDATE on the user
        // table, the statement a correction needs.
        addBoth();
        if (!busy)
            library->refuseWrites("user", "UPDATE", "зміни читачів заборонено");
        showList(Readers);
        clickRow(Parts::grid(form, Readers.grid), 0);
        const QStringList before = stored(Readers);

        ModalBoxes boxes;
        boxes.handleDialog([](QWidget *) {});
        boxes.answer({QMessageBox::Ok});
        QStringList afterTrouble;
        QStringList storedAfterTrouble;
        onDialog([&](RecordDialog *dialog) {
            typeInto(dialog, {"SurnameEdit=Петрик"});
            // In SQLite, BEGIN IMMEDIATE takes the write lock at once, without waiting for a first
            // write. The library's connection holds it until the ROLLBACK below, so the dialog's
            // save finds the file busy.
            if (busy)
                library->exec("BEGIN IMMEDIATE;"); // another desk is writing
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
            // If the dialog closed in spite of the trouble, the lists stay empty and the
            // comparisons after openDialog() fail.
            if (!dialog->isVisible())
                return;
            afterTrouble << field(dialog, "NameEdit")->text() << field(dialog, "SurnameEdit")->text();
            // Ends the trouble that was set up: either the lock is released or the refusing
            // trigger is dropped. The trigger's name is made of the table and the operation given
            // to refuseWrites().
            library->exec(busy ? "ROLLBACK;" : "DROP TRIGGER refuse_user_UPDATE;");
            // Read between the two saves, as this is the only moment that shows whether the first
            // one left anything behind.
            storedAfterTrouble = stored(Readers);
            QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        });
        openDialog(Readers, "enter");

        // The one box belongs to the first attempt; the second save must go through without any.
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains(explained), qPrintable(boxes.last().text));
        QCOMPARE(afterTrouble, QStringList({"Іван", "Петрик"}));
        QCOMPARE(storedAfterTrouble, before);
        QCOMPARE(stored(Readers).first(), QString("101|Іван|Петрик|8 (067) 111-11-11|2023-01-02"));
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Прізвище"), QString("Петрик"));
    }

    // The reader's dialog lists the books they hold now, and only theirs, read-only.
    void readerDialogListsTheBooksHeld()
    {
        addBoth();
        // With the loan from addBoth(), reader 103 has three loans but only two lines are
        // expected: book 999 is in no books row, so it has no title or author to show.
        library->addLoan("202", "103", "2024-03-15");
        library->addLoan("203", "101", "2024-04-01"); // another reader's
        library->addLoan("999", "103", "2024-05-01"); // a book no longer in the library
        showList(Readers);
        clickRow(Parts::grid(form, Readers.grid), 2);

        QStringList held, labels;
        QString heard;
        bool readOnly = false;
        onDialog([&](RecordDialog *dialog) {
            auto *list = dialog->findChild<ListView *>("HeldBooks");
            // Without the list nothing is noted, and the comparison of the column labels then
            // fails with an ordinary message, where a null pointer would crash.
            if (!list)
                return;
            const QAbstractItemModel *model = list->model();
            for (int column = 0; column < model->columnCount(); ++column)
                labels << model->headerData(column, Qt::Horizontal).toString();
            for (int row = 0; row < model->rowCount(); ++row) {
                QStringList values;
                for (int column = 0; column < model->columnCount(); ++column)
                    values << model->index(row, column).data().toString();
                held << values.join('|');
            }
            heard = list->accessibleName();
            // With no edit triggers, neither a double-click nor a key can start editing a cell.
            readOnly = list->editTriggers() == QAbstractItemView::NoEditTriggers;
        });
        openDialog(Readers, "double_click");

        QCOMPARE(labels, QStringList({"Назва", "Автор", "Видана"}));
        QCOMPARE(held, QStringList({"Кобзар|Шевченко|2024-02-01", "Лісова пісня|Українка|2024-03-15"}));
        QCOMPARE(heard, QString("Книги, які читач має зараз"));
        QVERIFY(readOnly);
    }

    // «Змінити…» is there to act on a row: a search that finds none leaves it disabled, and
    // the next that finds some enables it again.
    void editActionFollowsWhetherTheListHasRows_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("readers") << 0;
        QTest::newRow("books") << 1;
    }
    void editActionFollowsWhetherTheListHasRows()
    {
        QFETCH(int, list);
        // This test numbers the lists instead of naming them: 0 is the readers, anything else the
        // books.
        const ListUnderTest &shown = list == 0 ? Readers : Books;
        addBoth();
        showList(shown);
        auto *action = Parts::grid(form, shown.grid)->findChild<QAction *>(shown.action);
        QVERIFY(action->isEnabled());
        // No reader and no book contains these letters, so the search finds nothing in either
        // list. "Ко" further down finds Коваль and Коваленко among the readers and Кобзар among
        // the books.
        retype(Parts::edit(form, shown.search), "щюя");
        // The rows follow the typing with a delay, so both the row count and the action's state
        // are read only after the lists have settled.
        Parts::settleLists(form);
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 0);
        QVERIFY(!action->isEnabled());
        retype(Parts::edit(form, shown.search), "Ко");
        Parts::settleLists(form);
        QVERIFY(Parts::query(form, "Query1")->fetchedRowCount() > 0);
        QVERIFY(action->isEnabled());
    }

    // From the keyboard alone: Enter on the list, Tab to the field, typing, Tab on to
    // «Зберегти», Space.
    void keyboardAlone()
    {
        addBoth();
        // No row is clicked, in keeping with a test without the mouse; Enter therefore opens the
        // first book, 201.
        showList(Books);
        onDialog([&](RecordDialog *dialog) {
            // The dialog is expected to open with the focus already in its first field; the count
            // of Tabs below starts from there.
            QWidget *first = QApplication::focusWidget();
            QVERIFY(first);
            QCOMPARE(first->objectName(), QString("TitleEdit"));
            QTest::keyClick(first, Qt::Key_Tab);
            typeText(QApplication::focusWidget(), "Невідомий"); // replaces the selected author
            for (int i = 0; i < 4; ++i) // publisher, year, identifier, «Зберегти»
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->saveButton()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
        openDialog(Books, "enter");
        QCOMPARE(stored(Books).first(), QString("201|Кобзар|Невідомий|1840|Друкарня"));
    }
};

// Supplies main() with an application object and runs the private slots as tests, pairing each
// with its _data slot. The .moc file is included below because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(EditRecordTest)
#include "tst_editrecord.moc"
