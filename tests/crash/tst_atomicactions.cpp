// Each action of two statements is one transaction: when its second statement fails,
// the first is taken back, and the page keeps what the user typed. Every connection of
// the window syncs each commit to the disk and keeps the file's own journal.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

class AtomicActionsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    // Fills the action's page and returns the button that runs it, and the field whose
    // text must survive a failure.
    QPushButton *prepare(const QString &action, QLineEdit **kept)
    {
        // No page is shown first, so this branch relies on the reader page being current in a
        // newly opened window.
        if (action == QLatin1String("add_reader")) {
            retype(Parts::edit(form, "Edit2"), "Марко");
            retype(Parts::edit(form, "Edit3"), "Вовчок");
            typeText(Parts::maskEdit(form, "MaskEdit1"), "0501112233");
            *kept = Parts::edit(form, "Edit3");
            return Parts::button(form, "Button3");
        }
        if (action == QLatin1String("add_book")) {
            Parts::showPage(form, "TabSheet4");
            retype(Parts::edit(form, "Edit6"), "Енеїда");
            retype(Parts::edit(form, "Edit7"), "Котляревський");
            typeText(Parts::maskEdit(form, "MaskEdit3"), "1798");
            *kept = Parts::edit(form, "Edit6");
            return Parts::button(form, "Button6");
        }
        // Any other name ends up here, so a new action needs its own branch above. No book or
        // reader is picked: the issue relies on those init() stored.
        Parts::showPage(form, "TabSheet6");
        typeText(Parts::maskEdit(form, "MaskEdit4"), "20240301");
        *kept = Parts::maskEdit(form, "MaskEdit4");
        return Parts::button(form, "Button9");
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addBook("7", "Кобзар", "Шевченко");
        library->exec("UPDATE vars SET sid=1;");
    }

    void cleanup()
    {
        // The window goes before the library whose database it has open.
        form.reset();
        library.reset();
    }

    void failedStoreTakesBackTheWholeAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("table");
        QTest::newRow("add_reader") << "add_reader" << "user";
        QTest::newRow("add_book") << "add_book" << "books";
        QTest::newRow("issue") << "issue" << "inuse";
    }

    void failedStoreTakesBackTheWholeAction()
    {
        QFETCH(QString, action);
        QFETCH(QString, table);
        library->refuseWrites("vars", "UPDATE", "стан не записано");
        form = library->openWindow();
        QLineEdit *kept = nullptr;
        QPushButton *button = prepare(action, &kept);
        const QString typed = kept->text();
        const int rowsBefore = library->scalar("SELECT COUNT(*) FROM " + table + ";").toInt();

        ModalBoxes boxes;
        // Queued before the click, because a modal box opened inside the click would keep it from
        // returning.
        boxes.answer({QMessageBox::Ok});
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.last().text.contains("стан не записано"), qPrintable(boxes.last().text));
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM " + table + ";").toInt(), rowsBefore);
        QCOMPARE(library->scalar("SELECT sid FROM vars;").toInt(), 1);
        QCOMPARE(kept->text(), typed);

        // Mended, the same press goes through once, whole.
        library->exec("DROP TRIGGER refuse_vars_UPDATE;");
        // Nothing is typed again, so this works only if the page kept its fields. For add_reader
        // the row count runs 1, 1, then 2: the failed try left nothing behind.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM " + table + ";").toInt(), rowsBefore + 1);
    }

    void everyConnectionSyncsFullyAndKeepsTheFilesJournal_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::newRow("wal_as_setup_makes_it") << "wal";
        QTest::newRow("rollback_journal_of_an_older_file") << "delete";
    }

    void everyConnectionSyncsFullyAndKeepsTheFilesJournal()
    {
        QFETCH(QString, journal);
        QCOMPARE(library->scalar("PRAGMA journal_mode=" + journal + ";").toString(), journal);
        form = library->openWindow();
        // The synchronous setting belongs to a connection, not to the file, so it has to be asked
        // through the window's own handle.
        QSqlQuery query(Parts::database(form)->handle());
        QVERIFY(query.exec("PRAGMA synchronous;") && query.next());
        QCOMPARE(query.value(0).toInt(), 2); // FULL
        QVERIFY(query.exec("PRAGMA journal_mode;") && query.next());
        QCOMPARE(query.value(0).toString(), journal);
        // Leaves no read open on the connection the window is about to write through.
        query.finish();

        retype(Parts::edit(form, "Edit3"), "Українка");
        QTest::mouseClick(Parts::button(form, "Button3"), Qt::LeftButton);
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM user WHERE sename='Українка';").toInt(), 1);
        form.reset();
        QCOMPARE(library->scalar("PRAGMA journal_mode;").toString(), journal);
    }
};

QTEST_MAIN(AtomicActionsTest)
#include "tst_atomicactions.moc"
