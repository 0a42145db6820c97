// Page 3, "Книги": the book list, its search, deleting a book, and the way to page 4.

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "db/statements.h"
#include "pages/recordcorrection.h"
#include "widgets/listview.h"
#include "widgets/messageboxes.h"
#include "widgets/controls.h"
#include "widgets/panels.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Shared by deleting and correcting, the two actions here that need a current book.
const QString NoBookMessage = QStringLiteral("Не вибрано жодної книги: список книг порожній.");

} // namespace

void TForm1::createTabSheet3()
{
    TabSheet3 = new TabSheet(QStringLiteral("TabSheet3"), PageControl1);
    PageControl1->addTab(TabSheet3, QStringLiteral("Книги"));

    Panel3 = Controls::dockedPanel(QStringLiteral("Panel3"), TabSheet3->docking(), AlignLayout::Edge::Right, 112);
    Button4 = Controls::button(QStringLiteral("Button4"), QStringLiteral("Додати"), Panel3, {4, 4, 101, 25});
    Button5 = Controls::button(QStringLiteral("Button5"), QStringLiteral("Видалити"), Panel3, {4, 32, 101, 25});
    Panel4 = Controls::dockedPanel(QStringLiteral("Panel4"), TabSheet3->docking(), AlignLayout::Edge::Client);
    // The list shows DataSource1, whose rows come from Query1. The loans page and the reader list
    // of the issue page use the same query, so what it holds depends on the page shown last.
    const auto lower = Controls::searchedList(Panel4, QStringLiteral("DBGrid3"), DataSource1, QStringLiteral("GroupBox2"),
                                              QStringLiteral(" Пошук "), QStringLiteral("Edit5"), 4);
    DBGrid3 = lower.list;
    GroupBox2 = lower.box;
    Edit5 = lower.search;
    DBGrid3->setAccessibleName(QStringLiteral("Книги"));
    setTabOrder(Edit5, DBGrid3);
    setTabOrder(DBGrid3, Button4);
    setTabOrder(Button4, Button5);
    setFirstControl(TabSheet3, Edit5);

    on(Button4, &QPushButton::clicked, &TForm1::Button4Click);
    on(Button5, &QPushButton::clicked, &TForm1::Button5Click);
    on(Edit5, &QLineEdit::textChanged, &TForm1::Edit5Change);
    on(Panel4, &Panel::resized, &TForm1::Panel4Resize);
    addEditAction(DBGrid3, QStringLiteral("EditBookAction"), &TForm1::editCurrentBook);
}

// The query is a parameter because the issue page opens the same list in Query3; openBookSearch
// takes one for the same reason.
void TForm1::openBookList(DbQuery *query)
{
    const Statements::List books = Statements::bookList();
    query->open(books.sql, books.values);
}

// Title or author.
void TForm1::openBookSearch(DbQuery *query, const QString &text)
{
    const Statements::List found = Statements::bookSearch(Statements::Target::of(*Database1), text);
    query->open(found.sql, found.values);
}

// Reopens the list at each show, as Query1 may hold another page's statement. The open can't be
// left to Edit5Change: clearing a box that is already empty emits no textChanged, and the old rows
// would stay.
void TForm1::TabSheet3Show()
{
    Query1->close();
    openBookList(Query1);
    Edit5->setText(QString()); // runs Edit5Change only when the box held text
}

void TForm1::Edit5Change()
{
    // Runs at every change of the text, whether typed or set by code, and each run replaces the
    // statement in Query1.
    openBookSearch(Query1, Edit5->text());
    tellOnceIfSearchIsSlow();
}

void TForm1::Button4Click()
{
    PageControl1->setCurrentWidget(TabSheet4);
}

// Both deletes run in one transaction: a book never disappears while keeping loans.
void TForm1::Button5Click()
{
    // The shared routine gets the two statement builders as function pointers, one for the book
    // and one for its loans. When it returns false, the list, the search text and the current row
    // stay as they are; after a delete the page is shown anew, which also empties the search box.
    if (deleteCurrentRecord(IdentifierKind::Book, NoBookMessage, QStringLiteral("Ви впевнені, що жеден з читачів не читае цю книгу?"), &Statements::deleteBook,
                            &Statements::deleteBookLoans))
        TabSheet3Show();
}

void TForm1::Panel4Resize()
{
    // The left margin is repeated on the right: a panel 400 wide with the box at 8 gives a width
    // of 384.
    Edit5->resize(Panel4->width() - 2 * Edit5->x(), Edit5->height());
}

// The dialog that corrects the current book: the add page's fields.
void TForm1::editCurrentBook()
{
    // The button's rectangle equals that of Button6 on the add page, because RecordFields::book
    // lays out the fields above it in both places; a change to that layout concerns both.
    editCurrentRecord({IdentifierKind::Book, QStringLiteral("BookDialog"), QStringLiteral("Змінити книгу"),
                       &RecordFields::book, {96, 152, 121, 25}, NoBookMessage, &TForm1::reopenBooks, false});
}

void TForm1::reopenBooks()
{
    // Unlike TabSheet3Show, this keeps the search: with text in the box the same search runs
    // again, so a corrected book that no longer matches it drops out of the list.
    if (Edit5->text().isEmpty())
        openBookList(Query1);
    else
        Edit5Change();
}
