// Page 5, "В користуванні": the open loans, their search, recording a returned book,
// and the way to page 6.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/controls.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString LoanListSql = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
    "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана' FROM books,user,inuse "
    "WHERE inuse.bookid=books.kniga AND inuse.userid=user.klient;");

const QString LoanSearchSql = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор',books.kniga AS 'Ідентифікатор Книги',user.name AS 'Імя', "
    "user.sename AS 'Прізвище',user.klient AS 'Ідентифікатор читача',inuse.vudana AS 'Видана' FROM books,user,inuse "
    "WHERE inuse.bookid=books.kniga AND inuse.userid=user.klient "
    "AND (user.name LIKE ? OR user.sename LIKE ? OR books.name LIKE ? OR books.avtor LIKE ?);");

const QString ReturnBookSql = QStringLiteral("DELETE FROM inuse WHERE bookid=? AND userid=?;");

} // namespace

void TForm1::createTabSheet5()
{
    TabSheet5 = new TabSheet(QStringLiteral("TabSheet5"), PageControl1);
    PageControl1->addTab(TabSheet5, QStringLiteral("В користуванні"));

    Panel5 = Controls::dockedPanel(QStringLiteral("Panel5"), TabSheet5->docking(), AlignLayout::Edge::Right, 120);
    Button7 = Controls::button(QStringLiteral("Button7"), QStringLiteral("Видати"), Panel5, {8, 8, 105, 25});
    Button8 = Controls::button(QStringLiteral("Button8"), QStringLiteral("Видалити"), Panel5, {8, 40, 105, 25});
    Panel6 = Controls::dockedPanel(QStringLiteral("Panel6"), TabSheet5->docking(), AlignLayout::Edge::Client);
    const auto lower = Controls::searchedList(Panel6, QStringLiteral("DBGrid4"), DataSource1, QStringLiteral("GroupBox3"),
                                              QStringLiteral(" Пошук "), QStringLiteral("Edit10"), 4);
    DBGrid4 = lower.list;
    GroupBox3 = lower.box;
    Edit10 = lower.search;

    on(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    on(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    on(Edit10, &QLineEdit::textChanged, &TForm1::Edit10Change);
    on(Panel6, &Panel::resized, &TForm1::Panel6Resize);
}

// The search box keeps its text: the full list shows under the old search text until
// the text next changes.
void TForm1::TabSheet5Show()
{
    Query1->close();
    Query1->open(LoanListSql);
}

// Reader's first name or surname, book title or author: one pattern bound for each.
void TForm1::Edit10Change()
{
    const QString pattern = QLatin1Char('%') + Edit10->text() + QLatin1Char('%');
    Query1->open(LoanSearchSql, {pattern, pattern, pattern, pattern});
}

void TForm1::Button7Click()
{
    PageControl1->setCurrentWidget(TabSheet6);
}

void TForm1::Button8Click()
{
    requireCurrentRow(Query1, QStringLiteral("Не вибрано жодної видачі: список виданих книг порожній."));
    if (!MessageBoxes::confirm(this, QStringLiteral("Читач дійсно повернув книгу?")))
        return;
    const QString reader = Query1->fieldText(QStringLiteral("Ідентифікатор читача"));
    const QString book = Query1->fieldText(QStringLiteral("Ідентифікатор книги"));
    Query2->close();
    Query2->clearText();
    Query2->execute(ReturnBookSql, {book, reader});
    TabSheet5Show();
}

void TForm1::Panel6Resize()
{
    Edit10->resize(Panel6->width() - 2 * Edit10->x(), Edit10->height());
}
