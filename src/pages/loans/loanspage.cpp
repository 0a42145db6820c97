// Page 5, "В користуванні": the open loans, their search, recording a returned book,
// and the way to page 6.

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "db/statements.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/controls.h"
#include "model/overduemarking.h"
#include "model/querymodel.h"
#include "widgets/overdueloans.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

void TForm1::createTabSheet5()
{
    TabSheet5 = new TabSheet(QStringLiteral("TabSheet5"), PageControl1);
    PageControl1->addTab(TabSheet5, QStringLiteral("В користуванні"));

    Panel5 = Controls::dockedPanel(QStringLiteral("Panel5"), TabSheet5->docking(), AlignLayout::Edge::Right, 120);
    Button7 = Controls::button(QStringLiteral("Button7"), QStringLiteral("Видати"), Panel5, {8, 8, 105, 25});
    Button8 = Controls::button(QStringLiteral("Button8"), QStringLiteral("Видалити"), Panel5, {8, 40, 105, 25});
    Panel6 = Controls::dockedPanel(QStringLiteral("Panel6"), TabSheet5->docking(), AlignLayout::Edge::Client);
    const auto lower = Controls::searchedList(Panel6, QStringLiteral("DBGrid4"), overdueLoansModel(), QStringLiteral("GroupBox3"),
                                              QStringLiteral(" Пошук "), QStringLiteral("Edit10"), 4);
    DBGrid4 = lower.list;
    DBGrid4->setItemDelegate(new OverdueLoanDelegate(OverdueMarking::DaysOverdueRole, DBGrid4));
    GroupBox3 = lower.box;
    Edit10 = lower.search;
    DBGrid4->setAccessibleName(QStringLiteral("В користуванні"));
    setTabOrder(Edit10, DBGrid4);
    setTabOrder(DBGrid4, Button7);
    setTabOrder(Button7, Button8);
    setFirstControl(TabSheet5, Edit10);

    on(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    on(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    on(Edit10, &QLineEdit::textChanged, &TForm1::Edit10Change);
    on(Panel6, &Panel::resized, &TForm1::Panel6Resize);
}

// The loans list shows DataSource1 through a proxy of its own, which marks the overdue loans;
// the other lists of Query1 show DataSource1, unmarked (the reader list of the issue page
// holds the loans while it is hidden). The rows are the same; the current row is the one
// selected in the loans list's selection while that list is on show.
QAbstractItemModel *TForm1::overdueLoansModel()
{
    const DataSourceConfig::LoanPeriod period = DataSourceConfig::loanPeriod(Database1->aliasName());
    m_loanPeriodProblem = period.problem;
    auto *marked = new OverdueMarking(DataSource1, period.days, QStringLiteral("OverdueLoans"), this);
    QueryModel::behind(DataSource1)->shareSelection(marked);
    return marked;
}

// The search box keeps its text: the full list shows under the old search text until
// the text next changes.
void TForm1::TabSheet5Show()
{
    Query1->close();
    const Statements::List loans = Statements::loanList();
    Query1->open(loans.sql, loans.values);
    // A loan period that could not be read is told once, the list open all the same.
    if (!m_loanPeriodProblem.isEmpty())
        throw DbError(std::exchange(m_loanPeriodProblem, QString()));
}

// Reader's first name or surname, book title or author.
void TForm1::Edit10Change()
{
    const Statements::List found = Statements::loanSearch(Statements::Target::of(*Database1), Edit10->text());
    Query1->open(found.sql, found.values);
    tellOnceIfSearchIsSlow();
}

void TForm1::Button7Click()
{
    PageControl1->setCurrentWidget(TabSheet6);
}

void TForm1::Button8Click()
{
    requireCurrentRow(Query1, QStringLiteral("Не вибрано жодної видачі: список виданих книг порожній."));
    // Read before the question: a search still being read may show its rows behind the box.
    const QString reader = Query1->fieldText(QStringLiteral("Ідентифікатор читача"));
    const QString book = Query1->fieldText(QStringLiteral("Ідентифікатор книги"));
    if (!MessageBoxes::confirm(this, QStringLiteral("Читач дійсно повернув книгу?")))
        return;
    Query2->close();
    Query2->clearText();
    // In a transaction of its own, as every change: a desk left open through a restore is
    // told so here too, instead of returning a loan it never saw.
    const Statements::Command returnBook = Statements::returnBook(book, reader);
    Database1->runInTransaction(
        [&] {
            if (Query2->execute(returnBook.sql, returnBook.values) == 0)
                throw DbError(QStringLiteral("Видачі книги %1 читачеві %2 уже немає в базі: книгу повернули з іншого "
                                             "робочого місця. Нічого не змінено.")
                                  .arg(book, reader));
        },
        [&] { return !Statements::countsAny(*Query2, Statements::countLoansOf(book, reader)); });
    TabSheet5Show();
}

void TForm1::Panel6Resize()
{
    Edit10->resize(Panel6->width() - 2 * Edit10->x(), Edit10->height());
}
