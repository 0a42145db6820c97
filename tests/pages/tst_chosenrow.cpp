// Every action acts on the row the user chose. A newer search is still being read (another
// desk holds the tables) while the older rows stay on show; the user clicks one of them and
// acts. The action must take that row, not the first row of the search that shows while it
// runs.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "windowparts.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <thread>

namespace {

// Long enough for the search to be still waiting when the action starts.
constexpr int HoldMs = 700;

// Where the user acts: the page, its list and search box, the search that is slow, the
// identifier's column and the row to choose by its identifier.
struct Action
{
    const char *page;
    const char *grid;
    const char *search;
    QString slowSearch;
    QString identifierLabel;
    QString chosen; // in the older rows, not among the first of the slow search
    // Presses; the edit dialog tells the identifier it shows through shown.
    std::function<void(TForm1 &, ModalBoxes &, QString &shown)> act;
    QStringList boxes;   // what the boxes said: the confirmation only
    QString storedQuery; // what the action leaves, empty for the dialog's identifier
    QStringList expected;
};

void press(TForm1 &form, const char *button, ModalBoxes &boxes)
{
    boxes.answer({QMessageBox::Yes});
    QTest::mouseClick(Parts::button(form, button), Qt::LeftButton);
}

int rowShowing(DbQuery *query, const QString &label, const QString &identifier)
{
    int column = 0;
    while (column < query->columnCount() && query->columnLabel(column).compare(label, Qt::CaseInsensitive) != 0)
        ++column;
    for (int row = 0; row < query->fetchedRowCount(); ++row) {
        if (query->value(row, column).toString() == identifier)
            return row;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Action)

class ChosenRowTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Петренко");
        library->addReader("103", "Марія", "Коваль");
        library->addBook("7", "Кобзар", "Шевченко");
        library->addBook("8", "Енеїда", "Котляревський");
        library->addBook("9", "Лісова пісня", "Українка");
        library->addLoan("7", "101");
        library->addLoan("8", "102");
        library->addLoan("9", "103");
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void actionTakesTheRowClickedWhileASearchIsRead_data()
    {
        QTest::addColumn<Action>("action");
        const auto pressing = [](const char *button) {
            return [button](TForm1 &form, ModalBoxes &boxes, QString &) { press(form, button, boxes); };
        };
        QTest::newRow("delete reader")
            << Action{"TabSheet1", "DBGrid1", "Edit1", "Петренко", "Ідентифікатор", "103", pressing("Button2"),
                      {"Читач повернув всі книги?"}, "SELECT klient FROM user ORDER BY klient", {"101", "102"}};
        QTest::newRow("delete book")
            << Action{"TabSheet3", "DBGrid3", "Edit5", "Кобзар", "Ідентифікатор", "9", pressing("Button5"),
                      {"Ви впевнені, що жеден з читачів не читае цю книгу?"}, "SELECT kniga FROM books ORDER BY kniga",
                      {"7", "8"}};
        QTest::newRow("return")
            << Action{"TabSheet5", "DBGrid4", "Edit10", "Петренко", "Ідентифікатор книги", "9", pressing("Button8"),
                      {"Читач дійсно повернув книгу?"}, "SELECT bookid FROM inuse ORDER BY bookid", {"7", "8"}};
        QTest::newRow("issue")
            << Action{"TabSheet6", "DBGrid5", "Edit11", "Петренко", "Ідентифікатор", "103", pressing("Button9"), {},
                      "SELECT userid FROM inuse WHERE bookid = '7' ORDER BY userid", {"101", "103"}};
        QTest::newRow("edit")
            << Action{"TabSheet1", "DBGrid1", "Edit1", "Петренко", "Ідентифікатор", "103",
                      [](TForm1 &form, ModalBoxes &boxes, QString &shown) {
                          boxes.handleDialog([&shown](QWidget *dialog) {
                              shown = dialog->findChild<QLineEdit *>(QStringLiteral("IdentifierEdit"))->text();
                              static_cast<QDialog *>(dialog)->reject();
                          });
                          Parts::find<QAction>(form, "EditReaderAction")->trigger();
                      },
                      {}, QString(), {"103"}};
    }

    void actionTakesTheRowClickedWhileASearchIsRead()
    {
        QFETCH(Action, action);
        library->useRollbackJournal();
        form = library->openWindow();
        Parts::showPage(form, action.page);
        ListView *grid = Parts::grid(form, action.grid); // found while nothing is being read
        DbQuery *list = Parts::query(form, "Query1");
        HeldTables held = library->holdTables(HoldMs);

        Parts::edit(form, action.search)->setText(action.slowSearch);
        QVERIFY(list->isReading());
        const int chosenRow = rowShowing(list, action.identifierLabel, action.chosen);
        QVERIFY(chosenRow >= 0);
        clickRow(grid, chosenRow);
        QCOMPARE(list->currentRow(), chosenRow);
        ModalBoxes boxes;
        QString shownInDialog;
        action.act(*form, boxes, shownInDialog);
        held.waitUntilLetGo();

        QCOMPARE(boxes.texts(), action.boxes);
        if (action.storedQuery.isEmpty())
            QCOMPARE(QStringList{shownInDialog}, action.expected);
        else
            QCOMPARE(library->rows(action.storedQuery), action.expected);
    }

    // The record chosen on the list was deleted at another desk since the list was read: the
    // action says so and changes nothing.
    void actionOnARecordGoneMeanwhileSaysSo_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("otherDesk");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QStringList>("loans");
        QTest::newRow("delete reader") << "TabSheet1" << "Button2" << "DELETE FROM user WHERE klient = '101'"
                                       << "Читача 101 уже немає в базі: його видалили з іншого робочого місця. Нічого не змінено."
                                       << QStringList{"7|101", "8|102", "9|103"};
        QTest::newRow("delete book") << "TabSheet3" << "Button5" << "DELETE FROM books WHERE kniga = '7'"
                                     << "Книги 7 уже немає в базі: її видалили з іншого робочого місця. Нічого не змінено."
                                     << QStringList{"7|101", "8|102", "9|103"};
        QTest::newRow("return") << "TabSheet5" << "Button8" << "DELETE FROM inuse WHERE bookid = '7'"
                                << "Видачі книги 7 читачеві 101 уже немає в базі: книгу повернули з іншого робочого місця. "
                                   "Нічого не змінено."
                                << QStringList{"8|102", "9|103"};
        QTest::newRow("issue, reader gone") << "TabSheet6" << "Button9" << "DELETE FROM user WHERE klient = '101'"
                                            << "Читача 101 уже немає в базі: його видалили з іншого робочого місця. Нічого не змінено."
                                            << QStringList{"7|101", "8|102", "9|103"};
        QTest::newRow("issue, book gone") << "TabSheet6" << "Button9" << "DELETE FROM books WHERE kniga = '7'"
                                          << "Книги 7 уже немає в базі: її видалили з іншого робочого місця. Нічого не змінено."
                                          << QStringList{"7|101", "8|102", "9|103"};
    }

    void actionOnARecordGoneMeanwhileSaysSo()
    {
        QFETCH(QString, page);
        QFETCH(QString, button);
        QFETCH(QString, otherDesk);
        QFETCH(QString, told);
        QFETCH(QStringList, loans);
        form = library->openWindow();
        Parts::showPage(form, qPrintable(page));
        library->exec(otherDesk);
        const QStringList after = library->rows("SELECT klient FROM user UNION ALL SELECT kniga FROM books");
        ModalBoxes boxes;
        press(*form, qPrintable(button), boxes);
        QCOMPARE(boxes.texts().last(), told);
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse ORDER BY bookid"), loans);
        QCOMPARE(library->rows("SELECT klient FROM user UNION ALL SELECT kniga FROM books"), after);
    }
};

QTEST_MAIN(ChosenRowTest)
#include "tst_chosenrow.moc"
