// The rules behind the overdue marking of the loans list, case by case: which stored texts
// are issue dates, when a loan becomes overdue and by how many days, the Ukrainian wording
// of the days, and the reds chosen for a palette.

#include "datasource/overdue.h"
#include "widgets/overdueloans.h"

#include <QPalette>
#include <QTest>

// Checks OverdueLoans and OverdueLoanDelegate against fixed tables of inputs and expected results.
// Qt Test finds the private slots through the meta-object; for a slot with a partner of the same
// name plus _data, it calls the partner first to fill a table, then runs the slot once per row.
// The two halves share nothing but the column names and types, which QFETCH must repeat exactly.
// Dates, including today, come from the tables and not from the clock, so results do not change
// from day to day. The palette test has no table and loops over the colour groups itself.
class OverdueMarkingTest : public QObject
{
    Q_OBJECT

private slots:
    void issueDateIsOnlyARealDateInTheStoredForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("date"); // null: not an issue date
        QTest::newRow("ordinary") << "2026-12-22" << QDate(2026, 12, 22);
        QTest::newRow("leap_day") << "2024-02-29" << QDate(2024, 2, 29);
        // 2023 is not a leap year, so a text with the right shape is still refused when the
        // calendar lacks the day.
        QTest::newRow("leap_day_of_a_common_year") << "2023-02-29" << QDate();
        QTest::newRow("first_year") << "0001-01-01" << QDate(1, 1, 1);
        QTest::newRow("last_year") << "9999-12-31" << QDate(9999, 12, 31);
        QTest::newRow("year_0") << "0000-06-01" << QDate();
        QTest::newRow("day_0") << "2024-06-00" << QDate();
        QTest::newRow("day_32") << "2024-01-32" << QDate();
        QTest::newRow("april_31") << "2024-04-31" << QDate();
        QTest::newRow("month_0") << "2024-00-10" << QDate();
        // Ten characters with both dashes in place: neither length nor separators can reject this
        // row or the next, only the blanks where digits belong.
        QTest::newRow("untouched_field") << "    -  -  " << QDate();
        QTest::newRow("half_filled") << "2024-0 -1 " << QDate();
        QTest::newRow("one_digit_month") << "2024-2-01" << QDate();
        QTest::newRow("space_before") << " 2024-02-01" << QDate();
        QTest::newRow("space_after") << "2024-02-01 " << QDate();
        QTest::newRow("slashes") << "2024/02/01" << QDate();
        QTest::newRow("day_first") << "01-02-2024" << QDate();
        // Also ten characters long; a number conversion that accepts a sign would read "+2" as
        // February.
        QTest::newRow("sign_in_a_field") << "2024-+2-01" << QDate();
        // QChar::isDigit() accepts these digits and the Arabic-Indic ones below, so a check built
        // on it would let both rows through.
        QTest::newRow("fullwidth_digits") << "２０２４-０２-０１" << QDate();
        QTest::newRow("arabic_indic_digits") << "٢٠٢٤-٠٢-٠١" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }

    void issueDateIsOnlyARealDateInTheStoredForm()
    {
        QFETCH(QString, stored);
        QFETCH(QDate, date);
        // Two null dates compare equal, so the same comparison covers the refused texts.
        QCOMPARE(OverdueLoans::issueDate(stored), date);
    }

    void overdueFromTheDayAfterThePeriod_data()
    {
        QTest::addColumn<QDate>("issued");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("loanDays");
        QTest::addColumn<int>("days");
        // 22 November to 22 December is 30 days, and 30 - 30 = 0: the last day of the period still
        // counts as in time.
        QTest::newRow("last_day_of_the_period") << QDate(2026, 11, 22) << QDate(2026, 12, 22) << 30 << 0;
        QTest::newRow("day_after") << QDate(2026, 11, 21) << QDate(2026, 12, 22) << 30 << 1;
        // 31 January to 2 March is 31 days in 2024, hence 1; in a common year it would be 30 days
        // and the result 0.
        QTest::newRow("over_a_leap_day") << QDate(2024, 1, 31) << QDate(2024, 3, 2) << 30 << 1;
        QTest::newRow("over_new_year") << QDate(2025, 12, 1) << QDate(2026, 1, 5) << 30 << 5;
        QTest::newRow("issued_today") << QDate(2026, 12, 22) << QDate(2026, 12, 22) << 30 << 0;
        // The elapsed time is -10 days here; the result stops at 0 and does not go negative.
        QTest::newRow("issued_later") << QDate(2027, 1, 1) << QDate(2026, 12, 22) << 30 << 0;
        QTest::newRow("one_day_period") << QDate(2026, 12, 20) << QDate(2026, 12, 22) << 1 << 1;
        // 3652058 days lie between the two dates, less the 30 of the period.
        QTest::newRow("centuries") << QDate(1, 1, 1) << QDate(9999, 12, 31) << 30 << 3652028;
        // A period of 0 means nothing becomes overdue, however old the loan; it does not mean
        // overdue at once.
        QTest::newRow("no_period") << QDate(2020, 1, 1) << QDate(2026, 12, 22) << 0 << 0;
        QTest::newRow("no_date") << QDate() << QDate(2026, 12, 22) << 30 << 0;
    }

    void overdueFromTheDayAfterThePeriod()
    {
        QFETCH(QDate, issued);
        QFETCH(QDate, today);
        QFETCH(int, loanDays);
        QFETCH(int, days);
        QCOMPARE(OverdueLoans::daysOverdue(issued, today, loanDays), days);
    }

    void daysInUkrainian_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("text");
        // The last digit picks the form, except that endings 11 to 14 take "днів": 21 and 121 give
        // "день", but 11, 111 and 1011 do not. The hundreds and thousands are there to catch a
        // rule that tests the whole number instead of its last two digits.
        const QList<QPair<int, const char *>> cases = {
            {1, "1 день"},       {2, "2 дні"},         {3, "3 дні"},         {4, "4 дні"},         {5, "5 днів"},
            {10, "10 днів"},     {11, "11 днів"},      {12, "12 днів"},      {13, "13 днів"},      {14, "14 днів"},
            {15, "15 днів"},     {20, "20 днів"},      {21, "21 день"},      {22, "22 дні"},       {24, "24 дні"},
            {25, "25 днів"},     {100, "100 днів"},    {101, "101 день"},    {102, "102 дні"},     {111, "111 днів"},
            {112, "112 днів"},   {114, "114 днів"},    {121, "121 день"},    {1000, "1000 днів"},  {1011, "1011 днів"},
            {1021, "1021 день"}, {1012, "1012 днів"},  {1022, "1022 дні"},
        };
        // The number doubles as the row's name; newRow copies it, so the temporary string behind
        // qPrintable may go at the end of the statement.
        for (const auto &[days, text] : cases)
            QTest::newRow(qPrintable(QString::number(days))) << days << QString::fromUtf8(text);
    }

    void daysInUkrainian()
    {
        QFETCH(int, days);
        QFETCH(QString, text);
        QCOMPARE(OverdueLoans::daysText(days), text);
        QCOMPARE(OverdueLoans::overdueText(days), "Прострочено на " + text);
    }

    void redReadsOnItsBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("clearlyRed"); // beside a mid grey only a near-black red reads
        QTest::newRow("white") << QColor(Qt::white) << true;
        QTest::newRow("light_grey") << QColor(0xf0, 0xf0, 0xf0) << true;
        QTest::newRow("light_yellow") << QColor(0xff, 0xff, 0xdc) << true;
        QTest::newRow("black") << QColor(Qt::black) << true;
        QTest::newRow("dark_grey") << QColor(0x1e, 0x1e, 0x1e) << true;
        QTest::newRow("dark_blue") << QColor(0x1a, 0x23, 0x3a) << true;
        QTest::newRow("mid_grey") << QColor(0x77, 0x77, 0x77) << false;
        QTest::newRow("mid_blue_highlight") << QColor(0x30, 0x8c, 0xc6) << false;
    }

    void redReadsOnItsBackground()
    {
        QFETCH(QColor, background);
        QFETCH(bool, clearlyRed);
        const QColor red = OverdueLoans::readableRedOn(background);
        QVERIFY2(OverdueLoans::contrast(red, background) >= 4.5,
                 qPrintable(red.name() + " on " + background.name() + ": " + QString::number(OverdueLoans::contrast(red, background))));
        // Equal green and blue keep the hue a pure red, and the strict comparison rules out greys,
        // which would pass the contrast check alone.
        QVERIFY2(red.red() > red.green() && red.green() == red.blue(), qPrintable(red.name()));
        // A red such as #140000 passes the check above with a gap of only 20, yet looks black; the
        // wider gap is asked only of backgrounds that leave room for it.
        if (clearlyRed)
            QVERIFY2(red.red() - red.green() >= 60, qPrintable(red.name()));
    }

    // Every colour group gets its red: a list in a window that is not active is painted with
    // the inactive one. The text on the selection bar keeps the palette's own colour.
    void overduePaletteInEveryColourGroup()
    {
        QPalette shown;
        // Active and Inactive get opposite backgrounds and opposite selected text, so a red worked
        // out for one group and copied to the other would show up. Disabled keeps the default
        // palette's colours.
        shown.setColor(QPalette::Active, QPalette::Base, Qt::white);
        shown.setColor(QPalette::Inactive, QPalette::Base, QColor(0x20, 0x20, 0x20));
        shown.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
        shown.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
        const QPalette overdue = OverdueLoanDelegate::overduePalette(shown);
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor text = overdue.color(group, QPalette::Text);
            const QColor bar = overdue.color(group, QPalette::Highlight);
            QCOMPARE(overdue.color(group, QPalette::HighlightedText), shown.color(group, QPalette::HighlightedText));
            QCOMPARE(overdue.color(group, QPalette::Base), shown.color(group, QPalette::Base));
            QVERIFY(OverdueLoans::contrast(text, shown.color(group, QPalette::Base)) >= 4.5);
            // On the selection bar the text colour is fixed and the background is what turns red,
            // so the bar is measured against HighlightedText.
            QVERIFY(OverdueLoans::contrast(bar, shown.color(group, QPalette::HighlightedText)) >= 4.5);
            QVERIFY(text.red() > text.green());
            QVERIFY(bar.red() > bar.green());
        }
    }
};

// Supplies main() and the application object that palettes rely on. The class is declared in a
// .cpp file, so its moc output has to be included below.
QTEST_MAIN(OverdueMarkingTest)
#include "tst_overduemarking.moc"
