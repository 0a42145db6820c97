// Page 6, "Видати книгу": lends the book selected in the lower list to the reader
// selected in the upper one.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "db/fieldmasks.h"
#include "db/statements.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/controls.h"
#include "widgets/panels.h"
#include "widgets/transientnote.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Half of an odd height rounds to the even neighbour: 237 gives 118, 239 gives 120.
int halfRoundedToEven(int height)
{
    // Integer division drops the half, so for an odd height this is the lower of the two
    // neighbours.
    const int half = height / 2;
    // An even height has an exact half, which is returned even when it is odd itself: 238 gives
    // 119.
    if (height % 2 == 0)
        return half;
    return half % 2 == 0 ? half : half + 1;
}

} // namespace

// Readers and books use separate data sources, so both lists can be open with a current row each.
// Query1 and Query3 hold those rows, which leaves Query2 for the writes.
void TForm1::createTabSheet6()
{
    TabSheet6 = new TabSheet(QStringLiteral("TabSheet6"), PageControl1);
    PageControl1->addTab(TabSheet6, QStringLiteral("Видати книгу"));

    Panel7 = Controls::dockedPanel(QStringLiteral("Panel7"), TabSheet6->docking(), AlignLayout::Edge::Right, 112);
    Button9 = Controls::button(QStringLiteral("Button9"), QStringLiteral("Видати"), Panel7, {8, 8, 97, 25});
    MaskEdit4 = new MaskedField(QStringLiteral("MaskEdit4"), QLatin1String(FieldMasks::Date), Panel7);
    MaskEdit4->setGeometry(8, 40, 96, 21);
    MaskEdit4->setAccessibleName(QStringLiteral("Дата видачі"));

    // The two halves; TabSheet6Resize keeps them equal.
    Panel8 = Controls::dockedPanel(QStringLiteral("Panel8"), TabSheet6->docking(), AlignLayout::Edge::Client);
    // The heights 124 and 113 are only starting values; TabSheet6Resize replaces both.
    Panel9 = Controls::dockedPanel(QStringLiteral("Panel9"), Panel8->docking(), AlignLayout::Edge::Top, 124);
    Panel10 = Controls::dockedPanel(QStringLiteral("Panel10"), Panel8->docking(), AlignLayout::Edge::Bottom, 113);
    const auto readers = Controls::searchedList(Panel9, QStringLiteral("DBGrid5"), DataSource1, QStringLiteral("GroupBox4"),
                                                QStringLiteral(" Пошук Читача "), QStringLiteral("Edit11"), 4);
    DBGrid5 = readers.list;
    GroupBox4 = readers.box;
    Edit11 = readers.search;
    const auto books = Controls::searchedList(Panel10, QStringLiteral("DBGrid6"), DataSource3, QStringLiteral("GroupBox5"),
                                              QStringLiteral(" Пошук Книги "), QStringLiteral("Edit12"), 4);
    DBGrid6 = books.list;
    GroupBox5 = books.box;
    Edit12 = books.search;
    // The box titles have a space at each end, which trimmed() takes off for the accessible names.
    DBGrid5->setAccessibleName(GroupBox4->title().trimmed());
    DBGrid6->setAccessibleName(GroupBox5->title().trimmed());
    // The chain follows the steps of an issue: find and pick the reader, find and pick the book,
    // enter the date, press the button.
    setTabOrder(Edit11, DBGrid5);
    setTabOrder(DBGrid5, Edit12);
    setTabOrder(Edit12, DBGrid6);
    setTabOrder(DBGrid6, MaskEdit4);
    setTabOrder(MaskEdit4, Button9);
    setFirstControl(TabSheet6, Edit11);
    // Under the date, in the button column: what the last issue stored.
    m_issuedNote = new TransientNote(QStringLiteral("IssuedNote"), Panel7, {8, 68, 96, 130});

    on(Button9, &QPushButton::clicked, &TForm1::Button9Click);
    on(Edit11, &QLineEdit::textChanged, &TForm1::Edit11Change);
    on(Edit12, &QLineEdit::textChanged, &TForm1::Edit12Change);
    on(TabSheet6, &TabSheet::resized, &TForm1::TabSheet6Resize);
}

void TForm1::TabSheet6Resize()
{
    // Taking one off keeps two rounded-up halves from exceeding the page. A height of 403 gives
    // 202 and then 201, together 402; without the subtraction the halves would need 404. A height
    // of 401 gives 199 each and leaves three pixels between the panels.
    const int height = halfRoundedToEven(TabSheet6->height()) - 1;
    Panel8->docking()->setThickness(Panel9, height);
    Panel8->docking()->setThickness(Panel10, height);
    Edit11->resize(Panel9->width() - 2 * Edit11->x(), Edit11->height());
    Edit12->resize(Panel10->width() - 2 * Edit12->x(), Edit12->height());
}

// Query1 may still hold the book list of page 3. Its key column has the same name as the readers'
// one, so without reopening it here Button9Click could take a book's identifier for a reader's.
void TForm1::TabSheet6Show()
{
    if (Query1->isOpen())
        Query1->close();
    openReaderList(Query1);
    // If the box held text, this runs Edit11Change, which opens Query1 once more with an empty
    // search; otherwise the list opened above stays. Edit12 and Query3 work the same way.
    Edit11->setText(QString());
    if (Query3->isOpen())
        Query3->close();
    openBookList(Query3);
    Edit12->setText(QString());
    MaskEdit4->setMaskedText(QString());
}

void TForm1::Edit11Change()
{
    // Only Query1 is reopened, so searching for a reader leaves the selected book alone.
    openReaderSearch(Query1, Edit11->text());
}

void TForm1::Edit12Change()
{
    openBookSearch(Query3, Edit12->text());
}

void TForm1::Button9Click()
{
    requireCurrentRow(Query1, QStringLiteral("Не вибрано читача: список читачів порожній."));
    requireCurrentRow(Query3, QStringLiteral("Не вибрано книгу: список книг порожній."));
    Query2->clearText();
    const QString reader = Query1->fieldText(QStringLiteral("Ідентифікатор"));
    const QString book = Query3->fieldText(QStringLiteral("Ідентифікатор"));
    const QString issued = MaskEdit4->maskedText();
    const Statements::Command issue = Statements::issueBook(book, reader, issued);
    const QString issuedNote = QStringLiteral("Книгу %1 «%2» видано читачеві %3: %4 %5.")
                                   .arg(book, Query3->fieldText(QStringLiteral("Назва")), reader,
                                        Query1->fieldText(QStringLiteral("Імя")), Query1->fieldText(QStringLiteral("Прізвище")));
    // Both statements of the action go together or not at all.
    // The loan's key, read right after the insert, tells this loan from another desk's of
    // the same book to the same reader, should the answer to the commit be lost.
    const Statements::Target target = Statements::Target::of(*Database1);
    qint64 loan = 0;
    Database1->runInTransaction(
        [&] {
            Query2->execute(issue.sql, issue.values);
            const Statements::Command key = Statements::insertedKey(target);
            Query2->open(key.sql, key.values);
            loan = Query2->fieldText(QStringLiteral("id")).toLongLong();
            Query2->close();
            // Asked after the insert, which holds the write until the commit: a reader or a book
            // deleted at another desk since the lists were read gets no loan.
            requireRecordThere(IdentifierKind::Reader, reader);
            requireRecordThere(IdentifierKind::Book, book);
            Identifiers::storeState(*Query2, m_generator);
        },
        [&] { return Statements::countsAny(*Query2, Statements::countLoan(target, loan, book, reader, issued)); });
    m_issuedNote->showText(issuedNote);
    TabSheet6Show();
}
