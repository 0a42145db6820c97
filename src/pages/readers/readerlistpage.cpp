// Page 1, "Читачі": the reader list, its search, deleting a reader, and the way to page 2.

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

// Shared by deleting and correcting a reader, which both need a current row in Query1.
const QString NoReaderMessage = QStringLiteral("Не вибрано жодного читача: список читачів порожній.");

} // namespace

void TForm1::createTabSheet1()
{
    TabSheet1 = new TabSheet(QStringLiteral("TabSheet1"), PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("Читачі"));

    Panel1 = Controls::dockedPanel(QStringLiteral("Panel1"), TabSheet1->docking(), AlignLayout::Edge::Right, 108);
    Button1 = Controls::button(QStringLiteral("Button1"), QStringLiteral("Додати"), Panel1, {8, 8, 91, 25});
    Button2 = Controls::button(QStringLiteral("Button2"), QStringLiteral("Видалити"), Panel1, {8, 36, 91, 25});
    Panel2 = Controls::dockedPanel(QStringLiteral("Panel2"), TabSheet1->docking(), AlignLayout::Edge::Client);
    const auto lower = Controls::searchedList(Panel2, QStringLiteral("DBGrid1"), DataSource1, QStringLiteral("GroupBox1"),
                                              QStringLiteral(" Пошук читача "), QStringLiteral("Edit1"), 8);
    DBGrid1 = lower.list;
    GroupBox1 = lower.box;
    Edit1 = lower.search;
    DBGrid1->setAccessibleName(QStringLiteral("Читачі"));
    setTabOrder(Edit1, DBGrid1);
    setTabOrder(DBGrid1, Button1);
    setTabOrder(Button1, Button2);
    setFirstControl(TabSheet1, Edit1);

    on(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    on(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    on(Edit1, &QLineEdit::textChanged, &TForm1::Edit1Change);
    on(Panel2, &Panel::resized, &TForm1::Panel2Resize);
    addEditAction(DBGrid1, QStringLiteral("EditReaderAction"), &TForm1::editCurrentReader);
}

void TForm1::openReaderList(DbQuery *query)
{
    const Statements::List readers = Statements::readerList();
    query->open(readers.sql, readers.values);
}

// "%" and "_" typed by the user keep their LIKE meaning.
void TForm1::openReaderSearch(DbQuery *query, const QString &text)
{
    const Statements::List found = Statements::readerSearch(Statements::Target::of(*Database1), text);
    query->open(found.sql, found.values);
}

void TForm1::TabSheet1Show()
{
    // The full list is opened here although the box is cleared next: clearing a box that is
    // already empty emits no textChanged, so nothing else would fill the list. When the box did
    // hold text, the search for the empty text opens Query1 a second time, and its result is what
    // stays on the page.
    if (Query1->isOpen())
        Query1->close();
    openReaderList(Query1);
    Edit1->setText(QString()); // runs Edit1Change only when the box held text
}

void TForm1::Edit1Change()
{
    openReaderSearch(Query1, Edit1->text());
    tellOnceIfSearchIsSlow();
}

void TForm1::Button1Click()
{
    PageControl1->setCurrentWidget(TabSheet2);
}

// Both deletes run in one transaction: a reader never disappears while keeping loans.
void TForm1::Button2Click()
{
    if (deleteCurrentRecord(IdentifierKind::Reader, NoReaderMessage, QStringLiteral("Читач повернув всі книги?"), &Statements::deleteReader,
                            &Statements::deleteReaderLoans))
        TabSheet1Show();
}

void TForm1::Panel2Resize()
{
    // Takes the box's left offset off the panel's width twice: with x at 8 and a panel 500 wide,
    // the box becomes 484 wide. Its height stays.
    Edit1->resize(Panel2->width() - 2 * Edit1->x(), Edit1->height());
}

// The dialog that corrects the current reader: the add page's fields, and the books the
// reader holds now.
void TForm1::editCurrentReader()
{
    editCurrentRecord({IdentifierKind::Reader, QStringLiteral("ReaderDialog"), QStringLiteral("Змінити читача"),
                       &RecordFields::reader, {164, 148, 121, 25}, NoReaderMessage, &TForm1::reopenReaders, true});
}

// The list as the page shows it, for the search in the box now.
void TForm1::reopenReaders()
{
    // The box's text has not changed, so no signal would start the search; the handler is called
    // directly.
    if (Edit1->text().isEmpty())
        openReaderList(Query1);
    else
        Edit1Change();
}
