// Overdue loans in «В користуванні»: a loan kept longer than the loan period (30 days, or
// loan_days= in the desk's [LibraryDB] section) is painted red, readable in a light and a
// dark palette, selected or not, and its cells tell a tooltip and a screen reader by how
// many days. Loans whose date is not a real date are never marked, the rows and their
// order stay those of the plain list, and the issue page's lists carry no marking.

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/dbquery.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listview.h"
#include "windowparts.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <cmath>

namespace {

constexpr int LoanPeriod = 30;
constexpr int IssuedColumn = 6; // "Видана"

// The issue date of a loan issued that many days before today, as the issue page stores it.
QString daysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
}

// Contrast as WCAG reckons it, from 1 (the same) to 21 (black on white).
double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

bool reddish(const QColor &c)
{
    return c.red() - qMax(c.green(), c.blue()) >= 60;
}

// A desktop in a dark theme.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

// What one row of a list shows on the screen: its background (just below the grid line
// above it, where no text reaches) and the painted pixel that stands out from it most.
struct PaintedRow
{
    QColor background;
    QColor text;
    int reddishPixels = 0;
};

// The current cell, which carries the focus frame, is left out.
PaintedRow paintedRow(QAbstractItemView *view, int row)
{
    const QImage image = view->viewport()->grab().toImage();
    const QAbstractItemModel *model = view->model();
    PaintedRow painted;
    double farthest = 1.0;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        const QRect cell = view->visualRect(index).intersected(image.rect());
        if (cell.width() < 4 || cell.height() < 4 || index == view->currentIndex())
            continue;
        if (!painted.background.isValid())
            painted.background = image.pixelColor(cell.left() + 2, cell.top() + 1);
        for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
            for (int x = cell.left() + 1; x < cell.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                painted.reddishPixels += reddish(pixel) ? 1 : 0;
                const double c = contrast(pixel, painted.background);
                if (c > farthest) {
                    farthest = c;
                    painted.text = pixel;
                }
            }
        }
    }
    return painted;
}

// The tooltip every cell of the row gives, or a note that the cells differ.
QString rowToolTip(QAbstractItemView *view, int row)
{
    const QAbstractItemModel *model = view->model();
    const QString first = model->index(row, 0).data(Qt::ToolTipRole).toString();
    for (int column = 1; column < model->columnCount(); ++column) {
        if (model->index(row, column).data(Qt::ToolTipRole).toString() != first)
            return QStringLiteral("cells differ in column %1").arg(column);
    }
    return first;
}

// What a screen reader is told of a cell beyond its text.
QString accessibleDescription(QAbstractItemView *view, int row, int column)
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
    if (!list || !list->tableInterface())
        return QStringLiteral("no accessible table");
    QAccessibleInterface *cell = list->tableInterface()->cellAt(row, column);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("no accessible cell");
}

} // namespace

class OverdueLoansTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<TForm1> form;
    QPalette desktopPalette;

    // One loan for each issue date, in this order: book 1 to reader 101, book 2 to reader 102, and so on.
    void addLoans(const QVariantList &issued)
    {
        for (int i = 0; i < issued.size(); ++i) {
            const QString reader = QString::number(101 + i);
            const QString book = QString::number(1 + i);
            library->addReader(reader, QStringLiteral("Читач"), QStringLiteral("Прізвище %1").arg(i));
            library->addBook(book, QStringLiteral("Книга %1").arg(i), QStringLiteral("Автор %1").arg(i));
            library->exec("INSERT INTO inuse (bookid, userid, vudana) VALUES (?, ?, ?)", {book, reader, issued.at(i)});
        }
    }

    // The desk's own setting, in the section the data source is read from.
    static void setLoanDays(const QString &value)
    {
        QSettings settings(DataSourceConfig::configFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("LibraryDB/loan_days"), value);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    ListView *openLoansPage()
    {
        form = library->openWindow();
        Parts::showPage(form, "TabSheet5");
        return Parts::grid(form, "DBGrid4");
    }

private slots:
    void initTestCase()
    {
        desktopPalette = QApplication::palette();
    }

    void init()
    {
        library = std::make_unique<TestLibrary>();
    }

    void cleanup()
    {
        form.reset();
        library.reset();
        QApplication::setPalette(desktopPalette);
    }

    // The row under test comes second: the first row is the selected one after the opening.
    void overdueLoansAreMarked_data()
    {
        QTest::addColumn<QVariant>("issued");
        QTest::addColumn<QString>("told"); // empty: not marked
        QTest::newRow("overdue_by_one_day") << QVariant(daysAgo(LoanPeriod + 1)) << "Прострочено на 1 день";
        QTest::newRow("exactly_the_period") << QVariant(daysAgo(LoanPeriod)) << "";
        QTest::newRow("inside_the_period") << QVariant(daysAgo(7)) << "";
        QTest::newRow("issued_today") << QVariant(daysAgo(0)) << "";
        QTest::newRow("issued_later_than_today") << QVariant(daysAgo(-5)) << "";
        QTest::newRow("2_days") << QVariant(daysAgo(LoanPeriod + 2)) << "Прострочено на 2 дні";
        QTest::newRow("4_days") << QVariant(daysAgo(LoanPeriod + 4)) << "Прострочено на 4 дні";
        QTest::newRow("5_days") << QVariant(daysAgo(LoanPeriod + 5)) << "Прострочено на 5 днів";
        QTest::newRow("11_days") << QVariant(daysAgo(LoanPeriod + 11)) << "Прострочено на 11 днів";
        QTest::newRow("12_days") << QVariant(daysAgo(LoanPeriod + 12)) << "Прострочено на 12 днів";
        QTest::newRow("21_days") << QVariant(daysAgo(LoanPeriod + 21)) << "Прострочено на 21 день";
        QTest::newRow("22_days") << QVariant(daysAgo(LoanPeriod + 22)) << "Прострочено на 22 дні";
        QTest::newRow("25_days") << QVariant(daysAgo(LoanPeriod + 25)) << "Прострочено на 25 днів";
        QTest::newRow("far_overdue_111_days") << QVariant(daysAgo(LoanPeriod + 111)) << "Прострочено на 111 днів";
        QTest::newRow("far_overdue_1001_days") << QVariant(daysAgo(LoanPeriod + 1001)) << "Прострочено на 1001 день";
        QTest::newRow("not_a_real_date") << QVariant("2024-02-31") << "";
        QTest::newRow("month_13") << QVariant("2024-13-01") << "";
        QTest::newRow("year_0") << QVariant("0000-01-01") << "";
        QTest::newRow("untouched_date_field") << QVariant("    -  -  ") << "";
        QTest::newRow("half_filled_date_field") << QVariant("2024-02-  ") << "";
        QTest::newRow("empty") << QVariant("") << "";
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("legacy_day_first") << QVariant("01.02.2024") << "";
        QTest::newRow("legacy_words") << QVariant("1 лютого 2024") << "";
        QTest::newRow("with_a_time") << QVariant("2024-02-01 10:00") << "";
        QTest::newRow("garbage") << QVariant("20x4-0y-01") << "";
    }

    void overdueLoansAreMarked()
    {
        QFETCH(QVariant, issued);
        QFETCH(QString, told);
        addLoans({daysAgo(1), issued});
        ListView *loans = openLoansPage();
        QCOMPARE(loans->model()->rowCount(), 2);
        QCOMPARE(shownCell(loans->model(), 1, "Видана"), issued.toString());

        QCOMPARE(rowToolTip(loans, 1), told);
        QCOMPARE(accessibleDescription(loans, 1, 0), told);
        QCOMPARE(accessibleDescription(loans, 1, IssuedColumn), told);
        const PaintedRow painted = paintedRow(loans, 1);
        QCOMPARE(painted.reddishPixels > 0, !told.isEmpty());
        QCOMPARE(painted.background, loans->palette().color(QPalette::Base));
        // The loan within its period, above it, is left as it was.
        QCOMPARE(rowToolTip(loans, 0), QString());
        QCOMPARE(paintedRow(loans, 0).reddishPixels, 0);
    }

    // Text and selection bar each read against what they are painted on, in the palette of
    // the desktop; the selected overdue row stays told apart from a selected ordinary one.
    void markingReadsInTheDesktopPalette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("selected");
        QTest::newRow("light") << false << false;
        QTest::newRow("light_selected") << false << true;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark_selected") << true << true;
    }

    void markingReadsInTheDesktopPalette()
    {
        QFETCH(bool, dark);
        QFETCH(bool, selected);
        if (dark)
            QApplication::setPalette(darkPalette());
        addLoans({daysAgo(1), daysAgo(LoanPeriod + 40), daysAgo(2)});
        ListView *loans = openLoansPage();
        if (selected) {
            loans->setFocus();
            clickRow(loans, 1);
            QCOMPARE(Parts::query(form, "Query1")->currentRow(), 1);
        }
        const QPalette palette = loans->palette();
        const QColor plainBackground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const PaintedRow overdue = paintedRow(loans, 1);
        QVERIFY2(overdue.reddishPixels > 0, "the overdue row is not painted red");
        if (selected) {
            QVERIFY2(reddish(overdue.background), qPrintable(overdue.background.name()));
            QCOMPARE(overdue.text, palette.color(QPalette::HighlightedText));
        } else {
            QCOMPARE(overdue.background, plainBackground);
            QVERIFY2(reddish(overdue.text), qPrintable(overdue.text.name()));
        }
        const double readable = contrast(overdue.text, overdue.background);
        QVERIFY2(readable >= 4.5, qPrintable(QStringLiteral("text %1 on %2: contrast %3")
                                                  .arg(overdue.text.name(), overdue.background.name())
                                                  .arg(readable)));
        // An ordinary row beside it as before: the palette's own colours.
        if (selected)
            clickRow(loans, 2);
        const PaintedRow plain = paintedRow(loans, 2);
        QCOMPARE(plain.reddishPixels, 0);
        QCOMPARE(plain.background, plainBackground);
    }

    void loanPeriodComesFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("loanDays");
        QTest::addColumn<int>("age");      // of the loan, in days
        QTest::addColumn<QString>("told"); // its tooltip
        QTest::newRow("shorter_just_over") << "14" << 15 << "Прострочено на 1 день";
        QTest::newRow("shorter_exactly") << "14" << 14 << "";
        QTest::newRow("shorter_far_over") << "14" << 36 << "Прострочено на 22 дні";
        QTest::newRow("longer_than_the_default") << "60" << 45 << "";
        QTest::newRow("one_day") << "1" << 2 << "Прострочено на 1 день";
        QTest::newRow("spaces_around") << " 7 " << 9 << "Прострочено на 2 дні";
    }

    void loanPeriodComesFromTheConfiguration()
    {
        QFETCH(QString, loanDays);
        QFETCH(int, age);
        QFETCH(QString, told);
        setLoanDays(loanDays);
        addLoans({daysAgo(age)});
        ModalBoxes boxes;
        ListView *loans = openLoansPage();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(rowToolTip(loans, 0), told);
    }

    // The desk still works with its database; the marking waits for a value it can trust,
    // rather than guess a period and call loans overdue that are not. The box tells once.
    void badLoanPeriodIsToldOnceAndMarksNothing_data()
    {
        QTest::addColumn<QString>("loanDays");
        QTest::newRow("letters") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-5";
        QTest::newRow("empty") << "";
        QTest::newRow("fraction") << "3.5";
        QTest::newRow("over_ten_years") << "3651";
        QTest::newRow("days_with_a_word") << "30 днів";
    }

    void badLoanPeriodIsToldOnceAndMarksNothing()
    {
        QFETCH(QString, loanDays);
        setLoanDays(loanDays);
        addLoans({daysAgo(LoanPeriod + 10), daysAgo(1)});
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Ok});
        ListView *loans = openLoansPage();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        const QString text = boxes.last().text;
        QVERIFY2(text.contains("loan_days=" + loanDays + " має бути цілим числом від 1 до 3650"), qPrintable(text));
        QVERIFY2(text.contains(DataSourceConfig::configFilePath()), qPrintable(text));
        QVERIFY2(text.contains("прострочені видачі у списку «В користуванні» не позначаються"), qPrintable(text));

        QCOMPARE(loans->model()->rowCount(), 2);
        QCOMPARE(rowToolTip(loans, 0), QString());
        QCOMPARE(paintedRow(loans, 0).reddishPixels, 0);
        // The search and the other pages go on as ever, without the box again.
        typeText(Parts::edit(form, "Edit10"), "Книга 1");
        QCOMPARE(loans->model()->rowCount(), 1);
        Parts::showPage(form, "TabSheet3");
        Parts::showPage(form, "TabSheet5");
        QCOMPARE(loans->model()->rowCount(), 2);
        QCOMPARE(boxes.count(), 1);
    }

    // The marking adds nothing to the list: the same rows in the same order as the query
    // reads them, in the plain list and in a search, and the row picked is the row returned.
    void rowsAndOrderStayThoseOfTheList()
    {
        addLoans({daysAgo(LoanPeriod + 3), "2024-02-31", daysAgo(2), daysAgo(LoanPeriod + 300), QVariant(), daysAgo(LoanPeriod)});
        ListView *loans = openLoansPage();
        DbQuery *query = Parts::query(form, "Query1");
        const auto shownRows = [&] {
            QStringList rows;
            for (int row = 0; row < loans->model()->rowCount(); ++row) {
                QStringList cells;
                for (int column = 0; column < loans->model()->columnCount(); ++column)
                    cells << loans->model()->index(row, column).data().toString();
                rows << cells.join('|');
            }
            return rows;
        };
        const auto readRows = [&] { return allRows(query).replaceInStrings("NULL", ""); };
        QCOMPARE(shownRows().size(), 6);
        QCOMPARE(shownRows(), readRows());
        typeText(Parts::edit(form, "Edit10"), "Прізвище");
        QCOMPARE(shownRows().size(), 6);
        QCOMPARE(shownRows(), readRows());

        // The fourth loan, far overdue, is the one the page returns.
        QCOMPARE(rowToolTip(loans, 3), QString("Прострочено на 300 днів"));
        loans->setFocus();
        clickRow(loans, 3);
        QCOMPARE(query->currentRow(), 3);
        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes});
        QTest::mouseClick(Parts::button(form, "Button8"), Qt::LeftButton);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(library->rows("SELECT bookid, userid FROM inuse WHERE bookid = '4'"), QStringList());
        QCOMPARE(library->scalar("SELECT COUNT(*) FROM inuse").toInt(), 5);
    }

    // The issue page's lists show other rows (the reader list shares the loans list's query)
    // and are never marked: not the readers' registration dates, not the loans the reader
    // list's model holds while the loans page shows them.
    void issuePageListsCarryNoMarking()
    {
        addLoans({daysAgo(LoanPeriod + 5), daysAgo(LoanPeriod + 50)});
        library->exec("UPDATE user SET reg = ?", {daysAgo(LoanPeriod + 5)});
        ListView *loans = openLoansPage();
        QCOMPARE(rowToolTip(loans, 1), QString("Прострочено на 50 днів"));
        ListView *readers = Parts::grid(form, "DBGrid5");
        QCOMPARE(readers->model()->rowCount(), 2); // the loans, as the hidden list holds them
        for (int row = 0; row < 2; ++row)
            QCOMPARE(rowToolTip(readers, row), QString());

        Parts::showPage(form, "TabSheet6");
        for (const char *name : {"DBGrid5", "DBGrid6"}) {
            ListView *list = Parts::grid(form, name);
            QCOMPARE(list->model()->rowCount(), 2);
            for (int row = 0; row < 2; ++row) {
                QCOMPARE(rowToolTip(list, row), QString());
                QCOMPARE(accessibleDescription(list, row, 0), QString());
                QCOMPARE(paintedRow(list, row).reddishPixels, 0);
            }
        }
    }
};

QTEST_MAIN(OverdueLoansTest)
#include "tst_overdueloans.moc"
