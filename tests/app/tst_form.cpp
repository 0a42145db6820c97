// The window: which show actions run when, and how a failing action is reported.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// Drives the real window over a fresh test library for each test and counts how often each page
// emits its shown signal. The tests of texts and titles at the end call static functions of
// MessageBoxes and need no window.
class FormTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;
    // In the order of pages(), so a spy's index is its tab's index. They are held by shared
    // pointer because a QSignalSpy cannot be copied into a list.
    QList<std::shared_ptr<QSignalSpy>> showSpies;

    // Builds the window with a spy on every page's show action, then shows it.
    void openWindowWatchingShows()
    {
        // The order matters: the spies can be attached only once the pages exist, and must be
        // there before show() to catch the start page's first showing.
        form = std::make_unique<TForm1>(TestLibrary::loginAs("root", TestLibrary::Password));
        showSpies.clear();
        for (TabSheet *page : pages())
            showSpies << std::make_shared<QSignalSpy>(page, &TabSheet::shown);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    QList<TabSheet *> pages() const
    {
        // The expected order of the tabs, which windowHasSixPagesInOrderAndOpensOnPageTwo checks
        // against the page control; the counts and clickTab's indexes rest on it.
        return {Parts::page(form, "TabSheet1"), Parts::page(form, "TabSheet2"), Parts::page(form, "TabSheet3"), Parts::page(form, "TabSheet4"), Parts::page(form, "TabSheet5"), Parts::page(form, "TabSheet6")};
    }

    QList<int> showCounts() const
    {
        QList<int> out;
        for (const auto &spy : showSpies)
            out << spy->count();
        return out;
    }

    void clickTab(int index)
    {
        // Clicks the middle of the tab as a user would. Setting the index instead could not show
        // what a click on the tab that is already active does.
        QTabBar *bar = Parts::pageControl(form)->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        Parts::settleLists(form);
    }

private slots:
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
    }

    void cleanup()
    {
        // The window goes before the library, since its queries work on the library's data.
        form.reset();
        showSpies.clear();
        library.reset();
    }

    void windowHasSixPagesInOrderAndOpensOnPageTwo()
    {
        openWindowWatchingShows();
        QCOMPARE(form->windowTitle(), QString("Бібліотека"));
        const QStringList captions = {"Читачі", "Додати читача", "Книги", "Додати книгу", "В користуванні", "Видати книгу"};
        QCOMPARE(Parts::pageControl(form)->count(), captions.size());
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(Parts::pageControl(form)->tabText(i), captions.at(i));
            QCOMPARE(Parts::pageControl(form)->widget(i), pages().at(i));
        }
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
    }

    void onlyTheStartPageRunsItsShowActionAtStart()
    {
        openWindowWatchingShows();
        // Index 1 is the start page, TabSheet2; building the other five must not run their show
        // actions.
        QCOMPARE(showCounts(), QList<int>({0, 1, 0, 0, 0, 0}));
        QVERIFY(!Parts::edit(form, "Edit4")->text().isEmpty()); // the start page already drew an identifier
    }

    void everyShowingRunsTheActionAgain()
    {
        openWindowWatchingShows();
        clickTab(0);
        clickTab(1);
        clickTab(0);
        // The start gives the second page 1; the clicks on 0, 1 and 0 add two to the first page
        // and one to the second, hence 2 and 2.
        QCOMPARE(showCounts(), QList<int>({2, 2, 0, 0, 0, 0}));
    }

    void clickingTheActiveTabRunsNothing()
    {
        openWindowWatchingShows();
        clickTab(2);
        QCOMPARE(showCounts(), QList<int>({0, 1, 1, 0, 0, 0}));
        clickTab(2);
        clickTab(2);
        QCOMPARE(showCounts(), QList<int>({0, 1, 1, 0, 0, 0}));
    }

    void buttonsThatSelectAPageRunItsShowAction()
    {
        openWindowWatchingShows();
        clickTab(0);
        QTest::mouseClick(Parts::button(form, "Button1"), Qt::LeftButton);
        clickTab(2);
        QTest::mouseClick(Parts::button(form, "Button4"), Qt::LeftButton);
        clickTab(4);
        QTest::mouseClick(Parts::button(form, "Button7"), Qt::LeftButton);
        // Page 2 has two showings, one at the start and one from Button1. Tabs 0, 2 and 4 were
        // clicked once each, and Button4 and Button7 led to pages 4 and 6, which makes 1, 2, 1, 1,
        // 1, 1.
        QCOMPARE(showCounts(), QList<int>({1, 2, 1, 1, 1, 1}));
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet6"));
    }

    void failingActionShowsTheErrorBoxAndTheWindowCarriesOn()
    {
        openWindowWatchingShows();
        // Dropped only after the window has opened, so that the readers' page is the first to miss
        // the table.
        library->exec("DROP TABLE user");
        ModalBoxes boxes;
        // The answer has to be ready before the click, because a modal box holds up the click
        // until it is closed.
        boxes.answer({QMessageBox::Ok});
        clickTab(0);
        QCOMPARE(boxes.count(), 1);
        const ModalBoxes::Seen box = boxes.last();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, MessageBoxes::applicationTitle());
        QCOMPARE(box.buttons.size(), 1);
        QCOMPARE(box.textFormat, Qt::PlainText); // a name with "<b>" must read as typed
        QVERIFY2(box.text.contains("no such table: user"), qPrintable(box.text));
        // The page is shown all the same, with no list, and the window still works.
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet1"));
        // Query1 serves the readers' page and the books' page alike: the failure leaves it closed,
        // and the next page must be able to open it again.
        QVERIFY(!Parts::query(form, "Query1")->isOpen());
        QCOMPARE(Parts::grid(form, "DBGrid1")->model()->rowCount(), 0);
        clickTab(2);
        QCOMPARE(boxes.count(), 1);
        QVERIFY(Parts::query(form, "Query1")->isOpen());
    }

    void errorTextGetsAFinalDotOnlyAfterHigherCharacters_data()
    {
        // The rows bracket the full stop, code 0x2E. A last character above it gets a dot, such as
        // "/" (0x2F), digits, "?" and letters; the dot itself and those below it, such as "-"
        // (0x2D), the comma, the quote and the space, do not. An empty message stays empty.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ends_with_dot") << "Помилка." << "Помилка.";
        QTest::newRow("ends_with_space") << "Помилка " << "Помилка ";
        QTest::newRow("ends_with_latin_letter") << "no such table: user" << "no such table: user.";
        QTest::newRow("ends_with_cyrillic_letter") << "Немає з'єднання" << "Немає з'єднання.";
        QTest::newRow("ends_with_question_mark") << "Що?" << "Що?.";
        QTest::newRow("ends_with_digit") << "код 9" << "код 9.";
        QTest::newRow("ends_with_slash") << "шлях /" << "шлях /.";
        QTest::newRow("ends_with_dash") << "пусто -" << "пусто -";
        QTest::newRow("ends_with_comma") << "а," << "а,";
        QTest::newRow("ends_with_quote") << "database 'lib'" << "database 'lib'";
        QTest::newRow("empty") << "" << "";
    }

    void errorTextGetsAFinalDotOnlyAfterHigherCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(MessageBoxes::withFinalDot(message), shown);
    }

    void titleIsTheExecutableNameCutAtItsFirstDot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/biblioteka" << "biblioteka";
        QTest::newRow("with_extension") << "C:/lib/biblioteka.exe" << "biblioteka";
        // Of the path only "lib.v2.exe" counts, and it is cut at its first dot, not its last,
        // which leaves "lib".
        QTest::newRow("several_dots") << "/opt/b/lib.v2.exe" << "lib";
        QTest::newRow("dot_in_folder_only") << "/opt/v1.2/biblioteka" << "biblioteka";
    }

    void titleIsTheExecutableNameCutAtItsFirstDot()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(MessageBoxes::titleForExecutable(path), title);
    }
};

QTEST_MAIN(FormTest)
#include "tst_form.moc"
