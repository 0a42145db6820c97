// The add-book page: the prompts, the year field, the identifier from the sequence that
// readers share, the inserted row, and what a refused insert leaves.

#include "app/unit1.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Drives the add-book page of a real window by mouse and keyboard, then compares the fields, the
// message boxes and the stored rows with what is expected. A test opens the window from a fresh
// TestLibrary, acts on widgets looked up by name, and reads the result back with SQL. The page
// offers an identifier drawn from the state in vars, and that state moves on when an add succeeds,
// so a refused or abandoned add leaves the sequence where it was.
class AddBookTest : public QObject
{
    Q_OBJECT

private:
    // The window is opened from the library, so the library is declared first: members are
    // destroyed in reverse order, which takes the window down before it.
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    void openAddBookPage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet4");
    }

    QStringList books()
    {
        // Columns come back joined with '|', the year before the publisher. Ordering by id keeps a
        // row's position steady for checks such as books().value(1).
        return library->rows("SELECT kniga, name, avtor, year, vudavnuk FROM books ORDER BY id");
    }

    int storedState() { return library->scalar("SELECT sid FROM vars WHERE id=1").toInt(); }

    // Moves on with Tab, as the user does; the next field's text is selected on arrival.
    void tabThenType(const QString &text)
    {
        // Both steps go to whichever widget has the focus at that moment, so a caller must focus
        // the first field itself, and a changed tab order sends the text to the wrong field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        typeText(QApplication::focusWidget(), text);
    }

private slots:
    void init() { library = std::make_unique<TestLibrary>(); }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void showOffersPromptsAnEmptyYearAndAnIdentifier()
    {
        openAddBookPage();
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Введіть назву"));
        QCOMPARE(Parts::edit(form, "Edit7")->text(), QString("Введіть автора"));
        QCOMPARE(Parts::edit(form, "Edit8")->text(), QString("Введіть видавництво"));
        // maskedText gives the four unfilled positions as spaces, the form that reaches the
        // database, while displayText shows the same positions as X.
        QCOMPARE(Parts::maskEdit(form, "MaskEdit3")->maskedText(), QString("    "));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit3")->displayText(), QString("XXXX"));
        QVERIFY(!Parts::edit(form, "Edit9")->isEnabled());
        // The stored state 0 draws identifier 0.
        QCOMPARE(Parts::edit(form, "Edit9")->text(), QString("0"));
    }

    void addWithoutTypingStoresThePrompts()
    {
        openAddBookPage();
        ModalBoxes boxes;
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(books(), QStringList{"0|Введіть назву|Введіть автора|    |Введіть видавництво"});
        // State 0 gave identifier 0 and became 1; the add stores that 1, from which 1028 is then
        // drawn.
        QCOMPARE(storedState(), 1);
        // The page is shown again: the next identifier of the sequence.
        QCOMPARE(Parts::edit(form, "Edit9")->text(), QString("1028"));
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(books().value(1), QString("1028|Введіть назву|Введіть автора|    |Введіть видавництво"));
    }

    // Typed through the fields in tab order, then "Додати" pressed from the keyboard.
    void typedFieldsLandInTheirColumns_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("row");
        QTest::newRow("plain") << "Лісова пісня" << "Леся Українка" << "Веселка" << "1911"
                               << "0|Лісова пісня|Леся Українка|1911|Веселка";
        // The publisher is typed before the year but selected after it, so 2012 beside 1911
        // exposes the two values being swapped.
        QTest::newRow("publisher_that_looks_like_a_year") << "Тіні" << "Коцюбинський" << "2012" << "1911"
                                                          << "0|Тіні|Коцюбинський|1911|2012";
        // An apostrophe would end a quoted literal if the text were pasted into the SQL; the row
        // must come back with its apostrophes unchanged.
        QTest::newRow("apostrophes") << "Кам'яний хрест" << "В. Стефаник" << "Дзвін'ок" << "1900"
                                     << "0|Кам'яний хрест|В. Стефаник|1900|Дзвін'ок";
        // Nothing is typed into the year, so the mask's four spaces are stored, not an empty
        // string.
        QTest::newRow("year_left_empty") << "Кобзар" << "Шевченко" << "Основи" << ""
                                         << "0|Кобзар|Шевченко|    |Основи";
    }

    void typedFieldsLandInTheirColumns()
    {
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, publisher);
        QFETCH(QString, year);
        QFETCH(QString, row);
        openAddBookPage();
        Parts::edit(form, "Edit6")->setFocus();
        retype(Parts::edit(form, "Edit6"), title);
        tabThenType(author);
        tabThenType(publisher);
        tabThenType(year);
        // Edit9 is disabled and cannot take the focus, so Tab from the year reaches the button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Parts::button(form, "Button6"));
        ModalBoxes boxes;
        QTest::keyClick(Parts::button(form, "Button6"), Qt::Key_Space);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(books(), QStringList{row});
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Введіть назву"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit3")->maskedText(), QString("    "));
    }

    // Readers and books draw from one sequence: after a reader took 0, both add pages
    // offer 1028, and after the book took it both offer 28213.
    void identifierFollowsTheReadersInTheSharedSequence()
    {
        form = library->openWindow();
        ModalBoxes boxes;
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("0"));
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(library->rows("SELECT klient FROM user"), QStringList{"0"});
        const QString readerOffer = Parts::edit(form, "Edit4")->text();
        QCOMPARE(readerOffer, QString("1028"));

        Parts::showPage(form, "TabSheet4");
        // The reader page was already offering 1028, and the book page offers it too, since an
        // offer reserves nothing.
        QCOMPARE(Parts::edit(form, "Edit9")->text(), readerOffer);
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(books().value(0).section('|', 0, 0), QString("1028"));
        QCOMPARE(storedState(), 134775814);
        QCOMPARE(Parts::edit(form, "Edit9")->text(), QString("28213"));

        Parts::showPage(form, "TabSheet2");
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("28213"));
        QCOMPARE(boxes.texts(), QStringList{});
    }

    void leavingWithoutAddingOffersTheSameIdentifierAgain()
    {
        openAddBookPage();
        const QString offered = Parts::edit(form, "Edit9")->text();
        typeText(Parts::edit(form, "Edit6"), "чернетка");
        Parts::showPage(form, "TabSheet3");
        Parts::showPage(form, "TabSheet4");
        // Drawing for display does not write the state, so the second visit repeats the draw from
        // the same stored value, while the draft title gives way to the prompt.
        QCOMPARE(Parts::edit(form, "Edit9")->text(), offered);
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Введіть назву"));
        QCOMPARE(books(), QStringList{});
    }

    void refusedInsertKeepsWhatWasTyped()
    {
        library->refuseWrites("books", "INSERT", "додавання заборонено");
        openAddBookPage();
        Parts::edit(form, "Edit6")->setFocus();
        retype(Parts::edit(form, "Edit6"), "Енеїда");
        Parts::maskEdit(form, "MaskEdit3")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit3"), "1798");
        const QString offered = Parts::edit(form, "Edit9")->text();
        ModalBoxes boxes;
        // One answer is queued for the one box expected. It must be there before the click, since
        // a modal box holds up the click until it is closed.
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains("додавання заборонено"), qPrintable(boxes.last().text));
        QCOMPARE(books(), QStringList{});
        // Neither half of the add stays: no row in books, and the state still 0, so the same
        // identifier can be tried again.
        QCOMPARE(storedState(), 0);
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Енеїда"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit3")->maskedText(), QString("1798"));
        QCOMPARE(Parts::edit(form, "Edit9")->text(), offered);
    }

    // Another desk stored a book under the offered identifier after the page was shown.
    void identifierTakenMeanwhileOffersAFreshOneAndKeepsTheTyping()
    {
        openAddBookPage();
        const QString offered = Parts::edit(form, "Edit9")->text();
        // Stored after openAddBookPage, because the clash needs a page that is already showing
        // this identifier.
        library->addBook(offered, "Чужа книга", "Інше місце");
        Parts::edit(form, "Edit6")->setFocus();
        retype(Parts::edit(form, "Edit6"), "Моя книга");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains(offered), qPrintable(boxes.last().text));
        QCOMPARE(books(), QStringList{offered + "|Чужа книга|Інше місце|2001|Основи"});
        QCOMPARE(Parts::edit(form, "Edit6")->text(), QString("Моя книга"));
        const QString fresh = Parts::edit(form, "Edit9")->text();
        QVERIFY(!fresh.isEmpty() && fresh != offered);

        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(books().value(1), fresh + "|Моя книга|Введіть автора|    |Введіть видавництво");
    }

    void halfTypedYearIsNotLeft()
    {
        openAddBookPage();
        Parts::maskEdit(form, "MaskEdit3")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit3"), "19");
        // Two of four digits leave "19  ", which the add refuses, although a year left wholly
        // blank is accepted.
        QCOMPARE(Parts::maskEdit(form, "MaskEdit3")->maskedText(), QString("19  "));
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(books(), QStringList{});
        // form->focusWidget() asks for the window's own focus child, which does not depend on the
        // window being the active one.
        QCOMPARE(form->focusWidget(), Parts::maskEdit(form, "MaskEdit3"));
    }
};

QTEST_MAIN(AddBookTest)
#include "tst_addbook.moc"
