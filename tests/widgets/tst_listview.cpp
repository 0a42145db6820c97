// The list view's column header, which remembers the heights it measured: it must still
// be as tall as a plain header would be for the labels and the font it shows now.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "testlibrary.h"
#include "widgets/listview.h"
#include "widgets/panels.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

class ListViewTest : public QObject
{
    Q_OBJECT

    // A header as QTableView makes it, over the same model with the same font.
    static int plainHeaderHeight(QTableView *list)
    {
        QHeaderView plain(Qt::Horizontal);
        plain.setFont(list->horizontalHeader()->font());
        plain.setModel(list->model());
        return plain.sizeHint().height();
    }

private slots:
    void columnHeaderFollowsLabelsAndFont()
    {
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        const auto window = library.openWindow();
        window->PageControl1->setCurrentWidget(window->TabSheet1);
        QTableView *list = window->DBGrid1;
        QHeaderView *header = list->horizontalHeader();

        const int usual = header->sizeHint().height();
        QCOMPARE(usual, plainHeaderHeight(list));

        QFont large = header->font();
        large.setPointSize(large.pointSize() * 3);
        header->setFont(large);
        QVERIFY(header->sizeHint().height() > usual);
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));

        // Labels of two lines, then the usual ones again, at the large font.
        window->Query1->open("SELECT name AS 'Ім''я\nчитача' FROM user;");
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));
        const int twoLines = header->sizeHint().height();
        window->Edit1->setText("Іван");
        QVERIFY(header->sizeHint().height() < twoLines);
        QCOMPARE(header->sizeHint().height(), plainHeaderHeight(list));
    }
};

QTEST_MAIN(ListViewTest)
#include "tst_listview.moc"
