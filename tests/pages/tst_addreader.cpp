// The add-reader page: the identifier it offers, adding a reader, and what the page keeps
// when the database refuses a step.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "db/idgenerator.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// A new page shows these prompts as ordinary text, so adding without typing stores them as the
// reader's name and surname.
const QString NamePrompt = QStringLiteral("Введіть Імя");
const QString SurnamePrompt = QStringLiteral("Введіть Прізвище");
// What maskedText returns with no digit typed: the mask's literals stay and the digit positions
// are spaces, 17 characters for the phone and 10 for the date.
const QString EmptyPhone = QStringLiteral("8 (   )    -  -  ");
const QString EmptyDate = QStringLiteral("    -  -  ");

// The identifier that follows the stored state `sid` in the sequence.
QString drawAfter(qint32 sid)
{
    // A generator of its own, separate from the window's; load must come before draw, which works
    // from the loaded state. Used where a test has no written-out number to expect.
    IdGenerator generator;
    generator.load(sid);
    return QString::number(generator.draw());
}

} // namespace

// Exercises the add-reader page from the identifier it offers at start-up to the row and the state
// an add leaves, including adds that the database refuses. A test usually prepares the database,
// opens the window, fills the fields with typeReader and presses the button with add; page(),
// readers() and stored() then give the outcome. The reader row and the generator's state are
// expected to change together or not at all, and the state saved is the one that produced the
// identifier just used. Some tests change the database after open(), and that order decides what
// the page is already holding.
class AddReaderTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the window so that it is destroyed after it; cleanup() follows the same
    // order by hand.
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    void open()
    {
        form = library->openWindow();
        // Tests compare QApplication::focusWidget(), which is null until a window of the
        // application is active, so opening waits for activation.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    // Call it before open(): the page draws its first identifier as the window starts, from
    // whatever state is stored then.
    void setStored(qint32 sid) { library->exec("UPDATE vars SET sid=? WHERE id=1;", {sid}); }
    qint32 stored() { return library->scalar("SELECT sid FROM vars WHERE id=1;").toInt(); }
    int readerCount() { return library->scalar("SELECT COUNT(*) FROM user;").toInt(); }

    QStringList readers()
    {
        return library->rows("SELECT klient, name, sename, phone, reg FROM user ORDER BY id;");
    }

    void typeReader(const QString &name, const QString &surname, const QString &phone, const QString &date)
    {
        retype(Parts::edit(form, "Edit2"), name);
        retype(Parts::edit(form, "Edit3"), surname);
        // Phone and date are given as bare digits and the mask supplies the rest: "0671234567"
        // becomes "8 (067) 123-45-67" and "20240105" becomes "2024-01-05".
        Parts::maskEdit(form, "MaskEdit1")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit1"), phone);
        Parts::maskEdit(form, "MaskEdit2")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit2"), date);
    }

    // What the page holds, in the order the user sees it.
    QStringList page() const
    {
        // Masked fields are read with maskedText, so blanks appear as spaces and not as the X that
        // displayText shows.
        return {Parts::edit(form, "Edit2")->text(), Parts::edit(form, "Edit3")->text(), Parts::maskEdit(form, "MaskEdit1")->maskedText(), Parts::maskEdit(form, "MaskEdit2")->maskedText(),
                Parts::edit(form, "Edit4")->text()};
    }

    void add() { QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton); }

    void showPageAgain()
    {
        // Going to another page and back is what makes TabSheet2 reload and draw again.
        Parts::showPage(form, "TabSheet1");
        Parts::showPage(form, "TabSheet2");
    }

    void takeEveryReaderIdentifier()
    {
        // The recursion below needs 32766 steps, so the server's limit for this session is set
        // above that.
        if (TestLibrary::onServer())
            library->exec("SET SESSION max_recursive_iterations = 40000;");
        // The query starts at 0 and adds 1 while x is below 32766, which gives 0 to 32766: 32767
        // rows, the full set of identifiers named in the page's message.
        library->exec("INSERT INTO user (klient) WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n "
                      "WHERE x < 32766) SELECT CAST(x AS CHAR) FROM n;");
    }

private slots:
    void init() { library = std::make_unique<TestLibrary>(); }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void layoutAndTabOrder()
    {
        open();
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
        const QList<QPair<QWidget *, QRect>> fields = {
            {Parts::edit(form, "Edit2"), {164, 8, 121, 21}},      {Parts::edit(form, "Edit3"), {164, 36, 121, 21}},
            {Parts::maskEdit(form, "MaskEdit1"), {164, 64, 121, 21}}, {Parts::maskEdit(form, "MaskEdit2"), {164, 92, 121, 21}},
            {Parts::edit(form, "Edit4"), {164, 120, 121, 21}},    {Parts::button(form, "Button3"), {164, 148, 121, 25}}};
        for (const auto &field : fields)
            QCOMPARE(field.first->geometry(), field.second);
        const QList<QPair<QLabel *, QPair<QPoint, QString>>> labels = {
            {Parts::label(form, "Label1"), {{132, 16}, "Ім'я:"}},
            {Parts::label(form, "Label2"), {{104, 44}, "Призвіще:"}},
            {Parts::label(form, "Label3"), {{108, 72}, "Телефон:"}},
            {Parts::label(form, "Label4"), {{8, 96}, "Дата реєстрації(рррр-мм-дд):"}},
            {Parts::label(form, "Label5"), {{20, 124}, "Унікальний ідентифікатор:"}}};
        for (const auto &label : labels) {
            QCOMPARE(label.first->pos(), label.second.first);
            QCOMPARE(label.first->text(), label.second.second);
        }
        QCOMPARE(Parts::button(form, "Button3")->text(), QString("Додати"));
        QVERIFY(!Parts::edit(form, "Edit4")->isEnabled());
        QCOMPARE(Parts::maskEdit(form, "MaskEdit1")->editMask(), QString("8 (000) 000-00-00;1;X"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit1")->maxLength(), 17);
        QCOMPARE(Parts::maskEdit(form, "MaskEdit2")->editMask(), QString("0000-00-00;1;X"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit2")->maxLength(), 10);

        const QList<QWidget *> order = {Parts::edit(form, "Edit2"), Parts::edit(form, "Edit3"), Parts::maskEdit(form, "MaskEdit1"), Parts::maskEdit(form, "MaskEdit2"), Parts::edit(form, "Edit4"),
                                        Parts::button(form, "Button3")};
        // Six widgets make five neighbouring pairs. The focus chain also lists disabled widgets,
        // so Edit4 appears here although Tab skips it.
        for (int i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(order.at(i)->nextInFocusChain(), order.at(i + 1));
        // The disabled identifier field is passed over by Tab.
        Parts::maskEdit(form, "MaskEdit2")->setFocus();
        QTest::keyClick(Parts::maskEdit(form, "MaskEdit2"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Parts::button(form, "Button3"));
    }

    void firstIdentifierAfterStartUp_data()
    {
        QTest::addColumn<qint32>("sid");
        QTest::addColumn<QString>("offered");
        // Stored 0 is a valid state that yields identifier 0, so neither zero may be taken for
        // "nothing there".
        QTest::newRow("zero") << qint32(0) << "0";
        QTest::newRow("one") << qint32(1) << "1028";
        // The state after 134775814 no longer fits a signed 32-bit number and wraps to -596792289,
        // yet the identifier drawn from it is the positive 28213.
        QTest::newRow("wrapping") << qint32(134775814) << "28213";
        QTest::newRow("minus_one") << qint32(-1) << "31738";
    }

    void firstIdentifierAfterStartUp()
    {
        QFETCH(qint32, sid);
        QFETCH(QString, offered);
        setStored(sid);
        open();
        QCOMPARE(page(), QStringList({NamePrompt, SurnamePrompt, EmptyPhone, EmptyDate, offered}));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit1")->displayText(), QString("8 (XXX) XXX-XX-XX"));
        QCOMPARE(Parts::maskEdit(form, "MaskEdit2")->displayText(), QString("XXXX-XX-XX"));
        QVERIFY(!Parts::query(form, "Query2")->isOpen());
        QCOMPARE(stored(), sid); // showing the page stores nothing
    }

    void twoAddsInARowWithoutTyping()
    {
        open();
        add();
        add();
        QCOMPARE(readers(), QStringList({"0|Введіть Імя|Введіть Прізвище|8 (   )    -  -  |    -  -  ",
                                         "1028|Введіть Імя|Введіть Прізвище|8 (   )    -  -  |    -  -  "}));
        QCOMPARE(stored(), 134775814); // the state that produced 1028
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("28213"));
    }

    void addedReaderIsInTheListAndThePageStartsAgain()
    {
        setStored(1);
        open();
        typeReader("Д'Артаньян", "Ґонта-Їжак", "0671234567", "20240105");
        add();
        QCOMPARE(readers(), QStringList({"1028|Д'Артаньян|Ґонта-Їжак|8 (067) 123-45-67|2024-01-05"}));
        QCOMPARE(stored(), 134775814);
        QCOMPARE(page(), QStringList({NamePrompt, SurnamePrompt, EmptyPhone, EmptyDate, "28213"}));

        Parts::showPage(form, "TabSheet1");
        QCOMPARE(Parts::query(form, "Query1")->fetchedRowCount(), 1);
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Прізвище"), QString("Ґонта-Їжак"));
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Телефон"), QString("8 (067) 123-45-67"));
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("1028"));
    }

    void leavingAndComingBackOffersTheSameIdentifier()
    {
        setStored(1);
        open();
        // A phone with three digits stops an add but does not stop the user from leaving; the page
        // is cleared and the offer drawn anew from state 1.
        typeReader("Олена", "Пчілка", "067", "");
        showPageAgain();
        QCOMPARE(page(), QStringList({NamePrompt, SurnamePrompt, EmptyPhone, EmptyDate, "1028"}));
        QCOMPARE(stored(), 1);
        QCOMPARE(readerCount(), 0);
    }

    void sequenceContinuesAcrossARestart()
    {
        open();
        add();
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("1028"));
        // Closing the window while the library stays stands for a restart: the next window knows
        // just what the database holds.
        form.reset();

        open();
        // The first window had 1028 on offer but stored 1, the state before that draw, so the
        // second window arrives at 1028 again and no identifier is lost.
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("1028"));
        add();
        form.reset();

        open();
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("28213"));
        QCOMPARE(library->rows("SELECT klient FROM user ORDER BY id;"), QStringList({"0", "1028"}));
    }

    void halfTypedPhoneStopsTheAdd()
    {
        open();
        Parts::maskEdit(form, "MaskEdit1")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit1"), "067");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        add();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().text, QString("Invalid input value.  Use escape key to abandon changes."));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        // QTRY_COMPARE keeps processing events until the focus is on the field or the time runs
        // out, so a focus change made after the box closes is accepted.
        QTRY_COMPARE(QApplication::focusWidget(), Parts::maskEdit(form, "MaskEdit1"));
        QCOMPARE(readerCount(), 0);
        QCOMPARE(Parts::maskEdit(form, "MaskEdit1")->maskedText(), QString("8 (067)    -  -  "));
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("0"));
        QCOMPARE(stored(), 0);
    }

    // Identifiers next in the sequence are held by readers already: the page steps past them,
    // also in a database made before the unique index.
    void takenIdentifiersAreSkipped_data()
    {
        QTest::addColumn<bool>("uniqueIndex");
        QTest::newRow("with_unique_index") << true;
        QTest::newRow("without_unique_index") << false;
    }

    void takenIdentifiersAreSkipped()
    {
        QFETCH(bool, uniqueIndex);
        // Without the index the database would accept a duplicate, so this case shows that the
        // page itself looks for taken identifiers before it offers one.
        if (!uniqueIndex)
            library->dropUniqueIdentifierIndexes();
        library->addReader("0", "Перший", "Зайнятий");
        library->addReader("1028", "Другий", "Зайнятий");
        open();
        // The draws from state 0 run 0, 1028, 28213; the first two are held by readers, so the
        // third is offered.
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("28213"));
        add();
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE klient='28213';").toInt(), 1);
        QCOMPARE(stored(), -596792289); // the state that produced 28213, not the first draw's
        QCOMPARE(Parts::edit(form, "Edit4")->text(), drawAfter(-596792289));
        QCOMPARE(readerCount(), 3);
    }

    void identifierTakenMeanwhileIsRefusedAndRenewed()
    {
        open();
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("0"));
        typeReader("Іван", "Франко", "0671234567", "20240105");
        library->addReader("0", "З іншого", "Робочого місця"); // another desk was quicker

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        add();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QCOMPARE(boxes.last().text, QString("Ідентифікатор 0 щойно зайняв запис, доданий з іншого робочого місця. "
                                            "Запропоновано новий ідентифікатор 1028: натисніть «Додати» ще раз."));
        QCOMPARE(page(), QStringList({"Іван", "Франко", "8 (067) 123-45-67", "2024-01-05", "1028"}));
        QCOMPARE(readerCount(), 1);
        // The renewed offer 1028 is not stored yet; a successful add writes its state.
        QCOMPARE(stored(), 0);

        add();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->rows("SELECT klient, sename FROM user ORDER BY id;"),
                 QStringList({"0|Робочого місця", "1028|Франко"}));
        QCOMPARE(stored(), 134775814);
    }

    void fullTableAddsNothing()
    {
        takeEveryReaderIdentifier();
        const QString message = "Усі 32767 ідентифікаторів читачів уже зайняті: нового читача додати неможливо.";
        ModalBoxes boxes;
        // Queued before open(), because the first box appears while the window starts; the second
        // answer is for the press of the button.
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok});
        open();
        QCOMPARE(boxes.texts(), QStringList({message}));
        QCOMPARE(page(), QStringList({NamePrompt, SurnamePrompt, EmptyPhone, EmptyDate, ""}));

        add();
        QCOMPARE(boxes.texts(), QStringList({message, message}));
        QCOMPARE(readerCount(), 32767);
        QCOMPARE(stored(), 0);
    }

    void failedInsertKeepsWhatWasTyped()
    {
        // Installs a trigger named after table and operation, refuse_user_INSERT, which is dropped
        // by that name further down.
        library->refuseWrites("user", "INSERT", "додавання читачів заборонено");
        setStored(1);
        open();
        typeReader("Леся", "Українка", "0509876543", "19710225");
        const QStringList typed = {"Леся", "Українка", "8 (050) 987-65-43", "1971-02-25", "1028"};

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        add();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        QVERIFY2(boxes.last().text.contains("додавання читачів заборонено"), qPrintable(boxes.last().text));
        QCOMPARE(page(), typed);
        QCOMPARE(readerCount(), 0);
        QCOMPARE(stored(), 1);

        // Once the database accepts it, pressing again adds with the same identifier.
        library->exec("DROP TRIGGER refuse_user_INSERT;");
        add();
        QCOMPARE(readers(), QStringList({"1028|Леся|Українка|8 (050) 987-65-43|1971-02-25"}));
        QCOMPARE(stored(), 134775814);
    }

    void failedStoreTakesBackTheReaderAndKeepsThePage()
    {
        // Has to come before refuseWrites, whose trigger would refuse this UPDATE as well.
        setStored(1);
        library->refuseWrites("vars", "UPDATE", "стан не записано");
        open();
        typeReader("Марко", "Вовчок", "0501112233", "20230101");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        add();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("стан не записано"), qPrintable(boxes.last().text));
        // The reader and the state go in one transaction: neither stays.
        QCOMPARE(readerCount(), 0);
        QCOMPARE(page(), QStringList({"Марко", "Вовчок", "8 (050) 111-22-33", "2023-01-01", "1028"}));
        QCOMPARE(stored(), 1);

        // Once the state can be stored, pressing again adds with the same identifier.
        library->exec("DROP TRIGGER refuse_vars_UPDATE;");
        add();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->rows("SELECT klient, sename FROM user;"), QStringList({"1028|Вовчок"}));
        QCOMPARE(stored(), 134775814);
    }

    void failedLoadKeepsThePage()
    {
        open();
        typeReader("Тарас", "Шевченко", "0671234567", "18140309");
        // Dropped after the window is open, so the page already holds identifier 0 and the typed
        // text when the next load fails.
        library->exec("DROP TABLE vars;");
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok});
        showPageAgain();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("vars"), qPrintable(boxes.last().text));
        // Unlike a normal return to the page, which clears the fields, a failed load leaves them
        // and the old identifier in place.
        QCOMPARE(page(), QStringList({"Тарас", "Шевченко", "8 (067) 123-45-67", "1814-03-09", "0"}));

        // The state cannot be stored, so the reader is not added either.
        add();
        QCOMPARE(boxes.count(), 2);
        QVERIFY2(boxes.last().text.contains("vars"), qPrintable(boxes.last().text));
        QCOMPARE(readerCount(), 0);
        QCOMPARE(page(), QStringList({"Тарас", "Шевченко", "8 (067) 123-45-67", "1814-03-09", "0"}));
    }

    void noIdentifierOfferedAtStartUpIsAskedForAgain()
    {
        // Renamed, not dropped, so that the table can be put back with its row later in the test.
        library->exec("ALTER TABLE vars RENAME TO vars_away;");
        ModalBoxes boxes;
        // One answer for the box at start-up and one for the first press; the last press expects
        // none.
        boxes.answer({QMessageBox::Ok, QMessageBox::Ok});
        open();
        QCOMPARE(boxes.count(), 1);
        // With no state to draw from, the field stays empty, and the next press has to ask for an
        // identifier before it can add.
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString());

        // Still broken: the same database error, not a claim that every identifier is taken.
        add();
        QCOMPARE(boxes.count(), 2);
        QVERIFY2(boxes.last().text.contains("vars"), qPrintable(boxes.last().text));
        QCOMPARE(readerCount(), 0);

        // Mended: the press draws an identifier and adds the reader with it.
        library->exec("ALTER TABLE vars_away RENAME TO vars;");
        // Possible only now that vars is back under its name; state 1 makes the press use 1028 and
        // leave 28213 on offer.
        setStored(1);
        add();
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(library->rows("SELECT klient FROM user;"), QStringList({"1028"}));
        QCOMPARE(stored(), 134775814);
        QCOMPARE(Parts::edit(form, "Edit4")->text(), QString("28213"));
    }
};

// QTEST_MAIN defines main(), so this file cannot be linked into one program with another that does
// the same.
QTEST_MAIN(AddReaderTest)
#include "tst_addreader.moc"
