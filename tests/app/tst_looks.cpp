// How the window reads on screen: every text has room, nothing overlaps, Qt's own
// buttons speak Ukrainian, and every page works from the keyboard. Run at scale 1 and 2.

#include "app/program.h"
#include "datasource/translations.h"
#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/messageboxes.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// Measures the built window with the fonts and style it is shown in, then works it by keyboard.
// The measuring tests compare text widths from each widget's own font metrics with the room it
// has, so they hold for whatever font the machine supplies.
class LooksTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;

    QList<QWidget *> pages() const
    {
        return {Parts::page(form, "TabSheet1"), Parts::page(form, "TabSheet2"), Parts::page(form, "TabSheet3"), Parts::page(form, "TabSheet4"), Parts::page(form, "TabSheet5"), Parts::page(form, "TabSheet6")};
    }

    // The controls that keep a fixed place on their parent (not docked panels or lists).
    static QList<QWidget *> placedControls(QWidget *parent)
    {
        QList<QWidget *> out;
        // Direct children only: a panel's controls have coordinates of their own and are collected
        // by a separate call for that panel.
        for (QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLabel *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w))
                out << w;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // Runs once, before any window or box is built, because Qt looks its button texts up when
        // they are created. If it fails, Qt Test runs none of the tests.
        QVERIFY2(installUkrainianTranslations(), "Qt's Ukrainian translations are not installed");
    }

    void init()
    {
        library = std::make_unique<TestLibrary>();
        library->addReader("101", "Іван", "Петренко");
        // The second reader gives arrowKeysMoveTheCurrentRow a row to move down to.
        library->addReader("102", "Олена", "Іваненко");
        form = library->openWindow();
    }

    void cleanup()
    {
        form.reset();
        library.reset();
    }

    void everyTabCaptionIsFullyVisible()
    {
        QTabBar *bar = Parts::pageControl(form)->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            // right() is the last pixel inside the tab, so a tab that ends flush with the bar
            // passes: 100 pixels from 0 end at 99, below a width of 100. Tabs beyond the edge
            // could be reached only by scrolling the bar.
            QVERIFY2(tab.right() < bar->width(), qPrintable(bar->tabText(i)));
            QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->tabText(i)) < tab.width(), qPrintable(bar->tabText(i)));
        }
    }

    void labelsEndBeforeTheirFields()
    {
        for (QWidget *page : pages()) {
            for (QLabel *label : page->findChildren<QLabel *>()) {
                // The buddy ties a label to the field it names, so a label without one fails here.
                QWidget *field = label->buddy();
                QVERIFY2(field, qPrintable(label->objectName()));
                // The width of the text is measured, not that of the label, which may be wider or
                // narrower than its text. A label at x 10 with 80 pixels of text needs its field
                // to begin beyond 90.
                const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
                QVERIFY2(label->x() + textWidth < field->x(),
                         qPrintable(QString("%1 «%2» runs into %3").arg(label->objectName(), label->text(), field->objectName())));
                QVERIFY2(label->height() >= label->fontMetrics().height(), qPrintable(label->objectName()));
            }
        }
    }

    void placedControlsDoNotOverlap()
    {
        for (QWidget *page : pages()) {
            QList<QWidget *> controls = placedControls(page);
            // Controls on the page's panels join the same list; the check of parents below keeps
            // them apart from the page's own.
            for (QWidget *panel : page->findChildren<Panel *>())
                controls += placedControls(panel);
            for (int a = 0; a < controls.size(); ++a) {
                // Starting at a + 1 compares each pair once and never a control with itself.
                for (int b = a + 1; b < controls.size(); ++b) {
                    // Geometry is relative to the parent, so rectangles under different parents
                    // cannot be compared.
                    if (controls[a]->parentWidget() != controls[b]->parentWidget())
                        continue;
                    QVERIFY2(!controls[a]->geometry().intersects(controls[b]->geometry()),
                             qPrintable(controls[a]->objectName() + " overlaps " + controls[b]->objectName()));
                }
            }
        }
    }

    void buttonCaptionsAndFieldTextsFit()
    {
        // Eight pixels are kept for the button's edges: a caption 70 wide needs a button of at
        // least 78.
        for (QPushButton *button : form->findChildren<QPushButton *>())
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                     qPrintable(button->objectName()));
        for (MaskedField *field : form->findChildren<MaskedField *>()) {
            const int room = field->width() - 8; // the frame and the text margins
            // displayText() includes the mask's fixed characters and blanks, so an empty field is
            // measured at the width it really shows.
            QVERIFY2(field->fontMetrics().horizontalAdvance(field->displayText()) <= room, qPrintable(field->objectName()));
        }
        for (QGroupBox *box : form->findChildren<QGroupBox *>())
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) < box->width(), qPrintable(box->objectName()));
        // Search boxes sit below their group box's caption, not on it.
        for (QGroupBox *box : form->findChildren<QGroupBox *>()) {
            // Each group box must hold exactly one edit. Its y counts from the top of the box,
            // where the caption stands, so it has to be at least one line of text down.
            const auto edits = box->findChildren<QLineEdit *>();
            QCOMPARE(edits.size(), 1);
            QVERIFY2(edits.first()->y() >= box->fontMetrics().height(), qPrintable(box->objectName()));
        }
    }

    void confirmationButtonsAreUkrainian()
    {
        ModalBoxes boxes;
        boxes.answer({QMessageBox::No});
        QVERIFY(!MessageBoxes::confirm(form.get(), "Питання?"));
        QCOMPARE(boxes.count(), 1);
        QStringList buttons = boxes.last().buttons;
        // The "&" marks a shortcut letter and is not part of what the user reads.
        for (QString &b : buttons)
            b.remove('&');
        // The order of the buttons depends on the platform's style, so the names are compared
        // sorted.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Ні", "Так"}));
    }

    void ctrlTabWalksThePages()
    {
        Parts::edit(form, "Edit2")->setFocus();
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet2"));
        QTest::keyClick(Parts::edit(form, "Edit2"), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet3"));
        // Shift+Tab reaches a widget as Key_Backtab. It goes to whatever has the focus now,
        // because the page change has taken the focus from Edit2; two steps back lead from page 3
        // over page 2 to page 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Parts::pageControl(form)->currentWidget(), Parts::page(form, "TabSheet1"));
    }

    void arrowKeysMoveTheCurrentRow()
    {
        Parts::showPage(form, "TabSheet1");
        Parts::grid(form, "DBGrid1")->setFocus();
        // The list opens on its first row, reader 101; Down must move the query's current row
        // along with the grid's, as the field text confirms.
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 0);
        QTest::keyClick(Parts::grid(form, "DBGrid1"), Qt::Key_Down);
        QCOMPARE(Parts::query(form, "Query1")->currentRow(), 1);
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("102"));
        QTest::keyClick(Parts::grid(form, "DBGrid1"), Qt::Key_Up);
        QCOMPARE(Parts::query(form, "Query1")->fieldText("Ідентифікатор"), QString("101"));
    }

    void tabOrderOfTheAddPages_data()
    {
        // A tab index counted from 0, so 1 is TabSheet2 and 3 is TabSheet4.
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("add_reader") << 1 << QStringList{"Edit2", "Edit3", "MaskEdit1", "MaskEdit2", "Button3"};
        QTest::newRow("add_book") << 3 << QStringList{"Edit6", "Edit7", "Edit8", "MaskEdit3", "Button6"};
    }

    void tabOrderOfTheAddPages()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        Parts::pageControl(form)->setCurrentIndex(page);
        QWidget *first = Parts::pageControl(form)->currentWidget()->findChild<QWidget *>(order.first());
        first->setFocus();
        // The first field is noted before any key is pressed, so five names take four presses of
        // Tab.
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, order); // the disabled identifier field is passed over
    }
};

// Makes the QApplication that widgets, font metrics and focus depend on.
QTEST_MAIN(LooksTest)
#include "tst_looks.moc"
