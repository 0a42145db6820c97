// Page 3, "Книги": the book list, its search, deleting a book, and the way to page 4.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString BookListSql = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор', books.year AS 'Рік', books.vudavnuk AS 'Видавництво', "
    "books.kniga AS 'Ідентифікатор' FROM books;");

const QString BookSearchSql = QStringLiteral(
    "SELECT books.name AS 'Назва',books.avtor AS 'Автор', books.year AS 'Рік', books.vudavnuk AS 'Видавництво', "
    "books.kniga AS 'Ідентифікатор' FROM books WHERE books.name LIKE ? OR books.avtor LIKE ?;");

const QString DeleteBookSql = QStringLiteral("DELETE FROM books WHERE kniga=?;");
const QString DeleteBookLoansSql = QStringLiteral("DELETE FROM inuse WHERE bookid=?;");

} // namespace

void TForm1::createTabSheet3()
{
    TabSheet3 = new TabSheet(QStringLiteral("TabSheet3"), PageControl1);
    PageControl1->addTab(TabSheet3, QStringLiteral("Книги"));

    Panel3 = new Panel(QStringLiteral("Panel3"), TabSheet3);
    TabSheet3->docking()->dock(Panel3, AlignLayout::Edge::Right, 112);
    Button4 = new QPushButton(QStringLiteral("Додати"), Panel3);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setGeometry(4, 4, 101, 25);
    Button5 = new QPushButton(QStringLiteral("Видалити"), Panel3);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setGeometry(4, 32, 101, 25);

    Panel4 = new Panel(QStringLiteral("Panel4"), TabSheet3);
    TabSheet3->docking()->dock(Panel4, AlignLayout::Edge::Client);
    GroupBox2 = new GroupBox(QStringLiteral("GroupBox2"), QStringLiteral(" Пошук "), Panel4);
    Panel4->docking()->dock(GroupBox2, AlignLayout::Edge::Bottom, 45);
    DBGrid3 = new ListView(QStringLiteral("DBGrid3"), DataSource1, Panel4);
    Panel4->docking()->dock(DBGrid3, AlignLayout::Edge::Client);
    Edit5 = new QLineEdit(GroupBox2);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Edit5->setGeometry(4, 16, 121, 21);
    Edit5->setAccessibleName(GroupBox2->title().trimmed());

    on(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    on(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    on(Edit5, &QLineEdit::textChanged, &TForm1::Edit5Change);
    on(Panel4, &Panel::resized, &TForm1::Panel4Resize);
}

void TForm1::openBookList(DbQuery *query)
{
    query->open(BookListSql);
}

// Title or author; the one pattern is bound once for each condition.
void TForm1::openBookSearch(DbQuery *query, const QString &text)
{
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    query->open(BookSearchSql, {pattern, pattern});
}

void TForm1::TabSheet3Show()
{
    Query1->close();
    openBookList(Query1);
    Edit5->setText(QString()); // runs Edit5Change only when the box held text
}

void TForm1::Edit5Change()
{
    openBookSearch(Query1, Edit5->text());
}

void TForm1::Button4Click()
{
    PageControl1->setCurrentWidget(TabSheet4);
}

// Both deletes run in one transaction: a book never disappears while keeping loans.
void TForm1::Button5Click()
{
    requireCurrentRow(Query1, QStringLiteral("Не вибрано жодної книги: список книг порожній."));
    if (!MessageBoxes::confirm(this, QStringLiteral("Ви впевнені, що жеден з читачів не читае цю книгу?")))
        return;
    Query2->close();
    const QString book = Query1->fieldText(QStringLiteral("Ідентифікатор"));
    Database1->runInTransaction([&] {
        Query2->execute(DeleteBookSql, {book});
        Query2->clearText();
        Query2->execute(DeleteBookLoansSql, {book});
    });
    TabSheet3Show();
}

void TForm1::Panel4Resize()
{
    Edit5->resize(Panel4->width() - 2 * Edit5->x(), Edit5->height());
}
