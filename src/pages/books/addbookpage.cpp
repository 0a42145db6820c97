// Page 4, "Додати книгу": offers the next book identifier and adds a book.

#include "app/unit1.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "pages/recordfields.h"
#include "widgets/controls.h"
#include "widgets/panels.h"
#include "widgets/transientnote.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

void TForm1::createTabSheet4()
{
    TabSheet4 = new TabSheet(QStringLiteral("TabSheet4"), PageControl1);
    PageControl1->addTab(TabSheet4, QStringLiteral("Додати книгу"));

    m_bookFields = std::make_shared<RecordFields>(RecordFields::book(TabSheet4, RecordFields::Form::AddPage));
    // The identifier's box belongs to m_bookFields; Edit9 is a second pointer to it. It is
    // disabled because TabSheet4Show fills it with a drawn identifier.
    Edit9 = m_bookFields->identifier();
    Edit9->setEnabled(false);
    Button6 = Controls::button(QStringLiteral("Button6"), QStringLiteral("Додати"), TabSheet4, {96, 152, 121, 25});
    m_bookFields->addLabels();
    setTabOrder(Edit9, Button6);
    setFirstControl(TabSheet4, m_bookFields->fields.first());
    // Below the button, where the page has room: what the last add stored.
    m_addedBookNote = new TransientNote(QStringLiteral("AddedBookNote"), TabSheet4, {96, 184, 308, 28});

    on(Button6, &QPushButton::clicked, &TForm1::Button6Click);
}

void TForm1::TabSheet4Show()
{
    m_bookFields->offerEmpty();
    if (Query2->isOpen())
        Query2->close();
    // The generator's state is loaded before the draw, which works on that same m_generator; the
    // other order would draw from whatever state an earlier action left in it.
    Identifiers::loadState(*Query2, m_generator);
    const QString book = Identifiers::drawFree(*Query2, m_generator, IdentifierKind::Book);
    Edit9->setText(book);
    Query2->close();
    // Checked last, so that Query2 is closed and the box filled even if the check leaves by an
    // exception.
    requireIdentifier(book, IdentifierKind::Book);
}

void TForm1::Button6Click()
{
    // The note is worded from the returned values, not from the boxes, which TabSheet4Show
    // prepares for the next book. An exception here skips both the note and the new identifier.
    const RecordColumns::Values typed = addTypedRecord(IdentifierKind::Book, *m_bookFields, Edit9);
    m_addedBookNote->showText(QStringLiteral("Додано книгу %1: «%2», %3.")
                                  .arg(typed.value(QStringLiteral("kniga")), typed.value(QStringLiteral("name")),
                                       typed.value(QStringLiteral("avtor"))));
    TabSheet4Show();
}
