// The note that confirms an add or an issue: it names what was stored with its identifier,
// screen readers hear it, it moves nothing, and the pages reset as they always did.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "widgets/transientnote.h"
#include "windowparts.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The note's texts each time it was shown: Qt tells screen readers of every showing of a
// widget (an "object shown" event, which they announce for a notification). The event
// itself cannot be watched here: without a screen reader's bridge (the offscreen platform
// has none) Qt sends no accessibility events at all.
class ShowingsOf : public QObject
{
public:
    explicit ShowingsOf(TransientNote *note)
        : m_note(note)
    {
        note->installEventFilter(this);
    }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_note && event->type() == QEvent::Show)
            texts << QAccessible::queryAccessibleInterface(m_note)->text(QAccessible::Name);
        return false;
    }

private:
    TransientNote *m_note;
};

// The names of every notification in the window's accessible tree that is showing.
void collectNotifications(QAccessibleInterface *node, QStringList &found)
{
    if (!node || !node->isValid())
        return;
    if (node->role() == QAccessible::Notification && !node->state().invisible)
        found << node->text(QAccessible::Name);
    if (node->tableInterface())
        return;
    for (int i = 0; i < node->childCount(); ++i)
        collectNotifications(node->child(i), found);
}

} // namespace

class ConfirmationsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    QStringList heardInTheWindow() const
    {
        QStringList found;
        collectNotifications(QAccessible::queryAccessibleInterface(form.get()), found);
        return found;
    }

    // What each page holds after its action, in its tab order, to compare with before.
    QStringList pageFields(const char *page) const
    {
        QStringList out;
        for (QLineEdit *field : Parts::page(form, page)->findChildren<QLineEdit *>()) {
            const auto *masked = qobject_cast<MaskedField *>(field);
            out << field->objectName() + "=" + (masked ? masked->maskedText() : field->text());
        }
        return out;
    }

    void addReader()
    {
        retype(Parts::edit(form, "Edit2"), "Іван");
        retype(Parts::edit(form, "Edit3"), "Франко");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
    }

    void addBook()
    {
        Parts::showPage(form, "TabSheet4");
        retype(Parts::edit(form, "Edit6"), "Захар Беркут");
        retype(Parts::edit(form, "Edit7"), "Франко");
        QTest::mouseClick(Parts::button(form, "Button6"), Qt::LeftButton);
    }

    void issueBook()
    {
        Parts::showPage(form, "TabSheet6");
        clickRow(Parts::grid(form, "DBGrid5"), 1);
        clickRow(Parts::grid(form, "DBGrid6"), 1);
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20241201");
        QTest::mouseClick(Parts::button(form, "Button9"), Qt::LeftButton);
    }

    void act(const QString &action)
    {
        if (action == QLatin1String("add_reader"))
            addReader();
        else if (action == QLatin1String("add_book"))
            addBook();
        else
            issueBook();
        waitForLists(form.get());
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->exec("UPDATE vars SET sid=1 WHERE id=1;"); // the next identifier is 1028
        library->addReader("101", "Леся", "Українка");
        library->addReader("102", "Тарас", "Шевченко");
        library->addBook("201", "Кобзар", "Шевченко");
        library->addBook("202", "Лісова пісня", "Українка");
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    // The note names the record stored and its identifier, with no click, for the eye and
    // for screen readers; the page's fields reset exactly as before.
    void theActionIsConfirmed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("storedQuery");
        QTest::addColumn<QString>("storedValue");
        QTest::newRow("add_reader") << "add_reader" << "TabSheet2" << "AddedReaderNote" << "Додано читача 1028: Іван Франко."
                                    << "SELECT klient FROM user WHERE sename='Франко';" << "1028";
        QTest::newRow("add_book") << "add_book" << "TabSheet4" << "AddedBookNote" << "Додано книгу 1028: «Захар Беркут», Франко."
                                  << "SELECT kniga FROM books WHERE name='Захар Беркут';" << "1028";
        QTest::newRow("issue") << "issue" << "TabSheet6" << "IssuedNote"
                               << "Книгу 202 «Лісова пісня» видано читачеві 102: Тарас Шевченко."
                               << "SELECT bookid FROM inuse WHERE userid='102' AND vudana='2024-12-01';" << "202";
    }

    void theActionIsConfirmed()
    {
        QFETCH(QString, action);
        QFETCH(QString, page);
        QFETCH(QString, note);
        QFETCH(QString, expected);
        QFETCH(QString, storedQuery);
        QFETCH(QString, storedValue);
        form = library->openActiveWindow();
        Parts::showPage(form, qPrintable(page));
        auto *shown = Parts::find<TransientNote>(form, qPrintable(note));
        QVERIFY(!shown->isVisible());
        QVERIFY(heardInTheWindow().isEmpty());
        ShowingsOf showings(shown);

        ModalBoxes boxes;
        act(action);

        QCOMPARE(boxes.count(), 0);
        QCOMPARE(library->scalar(storedQuery).toString(), storedValue);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->text(), expected);
        QCOMPARE(heardInTheWindow(), QStringList({expected}));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
        QCOMPARE(accessible->role(), QAccessible::Notification);
        QCOMPARE(accessible->text(QAccessible::Name), expected);
        QCOMPARE(showings.texts, QStringList({expected}));
        QVERIFY(shown->focusPolicy() == Qt::NoFocus);
    }

    // What the page shows after the action is what it showed without the note: the prompts
    // back, the identifier renewed, the lists reloaded.
    void thePagesResetAsBefore()
    {
        form = library->openActiveWindow();
        addReader();
        QCOMPARE(pageFields("TabSheet2"),
                 QStringList({"Edit2=Введіть Імя", "Edit3=Введіть Прізвище", "MaskEdit1=8 (   )    -  -  ",
                              "MaskEdit2=    -  -  ", "Edit4=28213"}));
        addBook();
        QCOMPARE(pageFields("TabSheet4"),
                 QStringList({"Edit6=Введіть назву", "Edit7=Введіть автора", "Edit8=Введіть видавництво", "MaskEdit3=    ",
                              "Edit9=" + Parts::edit(form, "Edit9")->text()}));
        QVERIFY(Parts::edit(form, "Edit9")->text() != "28213");
        issueBook();
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 0);
        QCOMPARE(Parts::query(form, "Query3")->currentRow(), 0);
        QCOMPARE(Parts::maskEdit(form, "MaskEdit4")->maskedText(), QString("    -  -  "));
    }

    // The note stands in room the page leaves free, at the window's smallest size too: it
    // covers no control and no control moved for it.
    void theNoteCoversNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("note");
        QTest::newRow("add_reader") << "TabSheet2" << "AddedReaderNote";
        QTest::newRow("add_book") << "TabSheet4" << "AddedBookNote";
        QTest::newRow("issue") << "TabSheet6" << "IssuedNote";
    }

    void theNoteCoversNothing()
    {
        QFETCH(QString, page);
        QFETCH(QString, note);
        form = library->openActiveWindow();
        form->resize(form->minimumSize());
        Parts::showPage(form, qPrintable(page));
        QTest::qWait(20);
        auto *shown = Parts::find<TransientNote>(form, qPrintable(note));
        QWidget *holder = shown->parentWidget();
        QVERIFY2(holder->rect().contains(shown->geometry()),
                 qPrintable(QString("%1 in %2").arg(QDebug::toString(shown->geometry()), QDebug::toString(holder->rect()))));
        for (QWidget *control : holder->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (control != shown && !control->isHidden())
                QVERIFY2(!control->geometry().intersects(shown->geometry()), qPrintable(control->objectName()));
        }
    }

    // An add the database refuses confirms nothing: the error box alone says what happened.
    void aRefusedAddConfirmsNothing()
    {
        library->refuseWrites("user", "INSERT", "додавання читачів заборонено");
        form = library->openActiveWindow();
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        addReader();
        QCOMPARE(boxes.count(), 1);
        QVERIFY(!Parts::find<TransientNote>(form, "AddedReaderNote")->isVisible());
        QVERIFY(heardInTheWindow().isEmpty());
    }

    // A second add replaces the first one's note, and screen readers hear the new text.
    void theNextAddReplacesTheNote()
    {
        form = library->openActiveWindow();
        auto *shown = Parts::find<TransientNote>(form, "AddedReaderNote");
        ShowingsOf showings(shown);
        addReader();
        addReader();
        QCOMPARE(shown->text(), QString("Додано читача 28213: Іван Франко."));
        QCOMPARE(heardInTheWindow(), QStringList({shown->text()}));
        QCOMPARE(showings.texts, QStringList({"Додано читача 1028: Іван Франко.", "Додано читача 28213: Іван Франко."}));
    }
};

QTEST_MAIN(ConfirmationsTest)
#include "tst_confirmations.moc"
