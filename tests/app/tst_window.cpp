// The window from the keyboard and for screen readers, and where it opens: the focus
// starts in each page's first control, the page keys work wherever the focus is, buttons
// answer Enter and Space, the window is announced as a window, and its size and place are
// kept from one start to the next, always on the screen.

#include "app/program.h"
#include "app/unit1.h"
#include "app/windowplace.h"
#include "datasource/dbquery.h"
#include "accessibletree.h"
#include "testlibrary.h"
#include "widgets/listview.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QAccessible>
#include <QTabBar>
#include <QHeaderView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

// Each test gets a fresh library with a few rows, opens the window from it and reaches the
// controls by object name through Parts. Tests about focus open an active window, while those
// about size and place use the library's openWindow(). The window is a local of the test, so it is
// gone before cleanup() drops the library.
class WindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> library;

    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // tests have to start from here. The caller owns the window.
    std::unique_ptr<TForm1> openActiveWindow() { return library->openActiveWindow(); }

    // A lost focus gives "(none)", which differs from the empty name of a focused widget that has
    // no object name.
    static QString focusName()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)");
    }

    // The frame with its title bar must lie wholly inside the free area of the window's own
    // screen. One pixel outside makes this false.
    static bool frameWithinAvailableScreen(const QWidget *window)
    {
        const QRect available = window->screen()->availableGeometry();
        return available.contains(window->frameGeometry());
    }

private slots:
    // Two readers and one book, so the reader and book lists have rows to stand on.
    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        library->addReader("102", "Олена", "Іваненко");
        library->addBook("201", "Кобзар", "Тарас Шевченко");
    }

    void cleanup() { library.reset(); }

    // After the login the typing goes into the start page's first field, with its prompt
    // selected so that the first letter replaces it.
    void focusStartsInTheFirstFieldOfTheStartPage()
    {
        const auto form = openActiveWindow();
        QCOMPARE(focusName(), QString("Edit2"));
        // The whole prompt is selected, and so the one letter typed next leaves "b" and nothing
        // else.
        QCOMPARE(Parts::edit(form, "Edit2")->selectedText(), Parts::edit(form, "Edit2")->text());
        QTest::keyClick(Parts::edit(form, "Edit2"), Qt::Key_B);
        QCOMPARE(Parts::edit(form, "Edit2")->text(), QString("b"));
    }

    // The page numbers are tab positions counted from 0, and 1 is the page the window starts on.
    void everyPageStartsAtItsFirstControl_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("first");
        QTest::newRow("readers") << 0 << "Edit1";
        QTest::newRow("add_reader") << 1 << "Edit2";
        QTest::newRow("books") << 2 << "Edit5";
        QTest::newRow("add_book") << 3 << "Edit6";
        QTest::newRow("loans") << 4 << "Edit10";
        QTest::newRow("issue") << 5 << "Edit11";
    }

    void everyPageStartsAtItsFirstControl()
    {
        QFETCH(int, page);
        QFETCH(QString, first);
        const auto form = openActiveWindow();
        // Setting the index that is already current changes nothing, so another page is shown
        // first: page 1 is reached from 0, and page 0 from 1.
        Parts::pageControl(form)->setCurrentIndex(page == 0 ? 1 : 0);
        Parts::pageControl(form)->setCurrentIndex(page);
        QCOMPARE(focusName(), first);
    }

    // Ctrl+Tab and Ctrl+Shift+Tab switch pages also from a list, which keeps other keys for
    // itself, and the focus follows into the new page.
    void pageKeysWorkWhereverTheFocusIs_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focused");
        QTest::newRow("reader list") << 0 << "DBGrid1";
        QTest::newRow("search box") << 0 << "Edit1";
        QTest::newRow("button") << 0 << "Button2";
        QTest::newRow("issue page's book list") << 5 << "DBGrid6";
        QTest::newRow("masked field") << 5 << "MaskEdit4";
    }

    void pageKeysWorkWhereverTheFocusIs()
    {
        QFETCH(int, page);
        QFETCH(QString, focused);
        const auto form = openActiveWindow();
        Parts::pageControl(form)->setCurrentIndex(page);
        // The control is looked up within the current page only, not in the whole window.
        auto *control = Parts::pageControl(form)->currentWidget()->findChild<QWidget *>(focused);
        control->setFocus();
        // Makes sure the focus really is where the row says, since otherwise the key would be
        // tested from another place.
        QCOMPARE(focusName(), focused);

        QTest::keyClick(control, Qt::Key_Tab, Qt::ControlModifier);
        // The pages wrap around: from page 0 the key leads to 1, and from page 5 to (5 + 1) % 6 =
        // 0.
        QCOMPARE(Parts::pageControl(form)->currentIndex(), (page + 1) % 6);
        // The focus must have moved into the new page, because the next key is sent to whatever
        // holds it.
        QVERIFY(Parts::pageControl(form)->currentWidget()->isAncestorOf(QApplication::focusWidget()));

        // Qt reports Tab with Shift as a key of its own, Key_Backtab, with the Shift modifier
        // still set. From page 0 this wraps back to page 5.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Parts::pageControl(form)->currentIndex(), page);
    }

    // Each row lists the controls in the order Tab should reach them, starting with the one
    // focused when the page opens.
    void tabWalksTheListPagesControlByControl_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("readers") << 0 << QStringList{"Edit1", "DBGrid1", "Button1", "Button2"};
        QTest::newRow("books") << 2 << QStringList{"Edit5", "DBGrid3", "Button4", "Button5"};
        QTest::newRow("loans") << 4 << QStringList{"Edit10", "DBGrid4", "Button7", "Button8"};
        QTest::newRow("issue") << 5 << QStringList{"Edit11", "DBGrid5", "Edit12", "DBGrid6", "MaskEdit4", "Button9"};
    }

    // Tab goes from control to control, never from cell to cell of a list, and leaves the
    // list's current row where it was.
    void tabWalksTheListPagesControlByControl()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        const auto form = openActiveWindow();
        Parts::pageControl(form)->setCurrentIndex(page);
        // The first name is read before any key is pressed, so four controls need three presses.
        QStringList visited{focusName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focusName();
        }
        // The walk is collected first and compared as a whole before the way back starts from the
        // last control.
        QCOMPARE(visited, order);
        // The focus is on the last control, so the way back begins one before it: with four
        // controls it checks positions 2, 1 and 0.
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusName(), order.at(i));
        }
    }

    // Return is the main key and Enter the one on the keypad. Qt treats them as two different
    // keys.
    void focusedButtonAnswersEnterAndSpace_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void focusedButtonAnswersEnterAndSpace()
    {
        QFETCH(int, key);
        const auto form = openActiveWindow();
        // The window starts on the page the button leads to, so without leaving it first the check
        // would pass even if the key did nothing.
        Parts::showPage(form, "TabSheet1");
        Parts::button(form, "Button1")->setFocus(); // «Додати»: opens the add-reader page
        QTest::keyClick(Parts::button(form, "Button1"), Qt::Key(key));
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
    }

    void screenReadersHearAWindowAndNamedLists()
    {
        const auto form = openActiveWindow();
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(form.get());
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QString("Бібліотека"));

        const QList<ListView *> lists = form->findChildren<ListView *>();
        // The count keeps the loop below from passing merely because no list was found.
        QCOMPARE(lists.size(), 5);
        for (ListView *list : lists) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(list->objectName()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(Parts::grid(form, "DBGrid3"))->text(QAccessible::Name), QString("Книги"));
    }

    // An empty focus name stands for the tab bar, whose current tab is then the text to be heard.
    void onlyTheFocusedObjectSaysItIsFocused_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("heard");
        QTest::newRow("a field") << 1 << "Edit3" << "Призвіще";
        QTest::newRow("a search box") << 5 << "Edit12" << "Пошук Книги";
        QTest::newRow("a button") << 0 << "Button2" << "Видалити";
        QTest::newRow("the page tabs") << 2 << "" << "Книги";
    }

    void onlyTheFocusedObjectSaysItIsFocused()
    {
        QFETCH(int, page);
        QFETCH(QString, focus);
        QFETCH(QString, heard);
        // Switched on before the window is made, so accessibility is already active while its
        // widgets are built.
        QAccessible::setActive(true);
        const auto form = openActiveWindow();
        Parts::pageControl(form)->setCurrentIndex(page);
        QWidget *control = focus.isEmpty() ? static_cast<QWidget *>(Parts::pageControl(form)->tabBar())
                                           : form->findChild<QWidget *>(focus);
        control->setFocus(Qt::TabFocusReason);
        // Waits with the event loop running, since the focus may arrive only after pending events
        // are handled.
        QTRY_VERIFY(control->hasFocus());

        const QStringList focused = AccessibleTree::focusedObjects(form.get());
        // The list is compared exactly, so a page or window around the control that also claimed
        // the focus would fail. For the tab bar two entries are expected: the bar itself and
        // "Книги" within it.
        QStringList expected{control->objectName()};
        if (focus.isEmpty()) // the tab bar, and its current tab within it
            expected << heard;
        QCOMPARE(focused, expected);
        // The tab bar has no name of its own, because its current tab carries the text.
        QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), focus.isEmpty() ? QString() : heard);
    }

    // The icon is drawn from the program's own picture by Qt's SVG plugin: without either
    // every window would show Qt's generic one.
    void theProgramsIconCanBeDrawn()
    {
        // Installed before the window is opened, so the window can take the icon over.
        installApplicationIcon();
        const auto form = openActiveWindow();
        const QImage icon = form->windowIcon().pixmap(32).toImage();
        QVERIFY(!icon.isNull());
        // The image is measured in device pixels: 32x32 at a ratio of 1, and 64x64 at a ratio of
        // 2.
        QCOMPARE(icon.size(), QSize(32, 32) * icon.devicePixelRatio());
        // Samples one point in the middle near the lower edge, (16, 26) at a ratio of 1, which
        // must not be fully transparent. A picture of the right size with nothing drawn would fail
        // here.
        QVERIFY(icon.pixelColor(icon.width() / 2, icon.height() - 6 * icon.devicePixelRatio()).alpha() > 0);
    }

    // The first start opens at the designed place and size.
    void firstStartOpensAtTheDesignedPlace()
    {
        const auto form = library->openWindow();
        // size() leaves the frame out, so it can be compared exactly whatever the decorations are.
        QCOMPARE(form->size(), QSize(536, 266));
        const QRect available = form->screen()->availableGeometry();
        // The exact place is required only where the free area is at least 742x418. On a smaller
        // screen the window may have been moved, and only the check below applies.
        if (available.width() >= 198 + 544 && available.height() >= 118 + 300)
            QCOMPARE(form->frameGeometry().topLeft(), QPoint(198, 118));
        QVERIFY(frameWithinAvailableScreen(form.get()));
    }

    // At its smallest every control of every page lies within its page, and each list
    // still shows a row under its header.
    void atTheMinimumSizeEveryControlStaysUsable()
    {
        const auto form = library->openWindow();
        // Far below the minimum, so Qt holds the window at its minimum size.
        form->resize(10, 10);
        QCOMPARE(form->size(), form->minimumSize());
        // Rules out a minimum that is unset or tiny, with which the comparison above would mean
        // little.
        QVERIFY(form->minimumSize().width() > 300 && form->minimumSize().height() > 200);
        for (int page = 0; page < Parts::pageControl(form)->count(); ++page) {
            Parts::pageControl(form)->setCurrentIndex(page);
            QWidget *sheet = Parts::pageControl(form)->currentWidget();
            QTRY_VERIFY(sheet->isVisible());
            for (QWidget *control : sheet->findChildren<QWidget *>()) {
                // findChildren() goes down through every level and also returns panels and inner
                // parts of widgets, so only fields and buttons are measured.
                const bool input = qobject_cast<QLineEdit *>(control) || qobject_cast<QPushButton *>(control);
                if (!input || !control->isVisibleTo(sheet))
                    continue;
                // The position is translated to the page because a control may sit inside a panel:
                // at (10, 5) in a panel at (0, 100) it lies at (10, 105) on the page.
                const QRect place(control->mapTo(sheet, QPoint(0, 0)), control->size());
                QVERIFY2(sheet->rect().contains(place), qPrintable(control->objectName()));
            }
            for (ListView *list : sheet->findChildren<ListView *>()) {
                // The viewport is the area below the header, so its height can be compared with a
                // row directly.
                const int rowHeight = list->verticalHeader()->defaultSectionSize();
                QVERIFY2(list->viewport()->height() >= rowHeight, qPrintable(list->objectName()));
            }
        }
    }

    // The windows come from one library, since the place has to be kept between them.
    void laterStartsOpenWhereTheUserLeftTheWindow()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Capped so that the window fits with room to spare: a free area of 640x480 gives 620x420,
        // and a large screen gives 700x420.
        const QSize size(qMin(700, available.width() - 20), qMin(420, available.height() - 20));
        QRect left;
        {
            const auto form = library->openWindow();
            form->resize(size);
            form->move(available.topLeft() + QPoint(5, 7));
            // move() places the frame, while geometry() is the area inside it. Noting the geometry
            // and comparing it with geometry later keeps the frame's thickness out of the
            // comparison.
            left = form->geometry();
            form->close();
        }
        const auto again = library->openWindow();
        QCOMPARE(again->geometry(), left);
        again->showMaximized();
        // A window manager may maximise the window only after a while, so the state is awaited
        // before closing.
        QTRY_VERIFY(again->isMaximized());
        again->close();

        const auto maximised = library->openWindow();
        QVERIFY(maximised->isMaximized());
    }

    // A place kept from a larger screen (or written by hand) is brought back onto this one.
    void aPlaceOffTheScreenIsBroughtBack()
    {
        {
            // The first window lives in a block of its own, so it is closed and destroyed before
            // the next start.
            const auto form = library->openWindow();
            // Set by the program itself, this place stands in for one left over from a larger
            // screen.
            form->move(5000, 4000);
            form->close();
        }
        const auto again = library->openWindow();
        // The message prints the frame that was found, because a bare failure would not show how
        // far outside it lay.
        QVERIFY2(frameWithinAvailableScreen(again.get()), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                                       .arg(again->frameGeometry().x())
                                                                       .arg(again->frameGeometry().y())
                                                                       .arg(again->frameGeometry().width())
                                                                       .arg(again->frameGeometry().height())));
    }
};

// Supplies the QApplication that the windows need and runs the private slots, with init() and
// cleanup() around each test and data row.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
