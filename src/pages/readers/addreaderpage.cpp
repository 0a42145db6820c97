// Page 2, "Додати читача": offers the next reader identifier and adds a reader.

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

void TForm1::createTabSheet2()
{
    TabSheet2 = new TabSheet(QStringLiteral("TabSheet2"), PageControl1);
    PageControl1->addTab(TabSheet2, QStringLiteral("Додати читача"));

    m_readerFields = std::make_shared<RecordFields>(RecordFields::reader(TabSheet2, RecordFields::Form::AddPage));
    Edit4 = m_readerFields->identifier();
    Edit4->setEnabled(false);
    Button3 = Controls::button(QStringLiteral("Button3"), QStringLiteral("Додати"), TabSheet2, {164, 148, 121, 25});
    m_readerFields->addLabels();
    setTabOrder(Edit4, Button3);
    setFirstControl(TabSheet2, m_readerFields->fields.first());
    // Below the button, where the page has room: what the last add stored.
    m_addedReaderNote = new TransientNote(QStringLiteral("AddedReaderNote"), TabSheet2, {164, 182, 240, 28});

    on(Button3, &QPushButton::clicked, &TForm1::Button3Click);
}

// Runs on showing the page and again after each successful add, so every add starts from a newly
// drawn identifier. Query2 is shared with the other pages' work and is closed before and after
// use.
void TForm1::TabSheet2Show()
{
    if (Query2->isOpen())
        Query2->close();
    // The state is read before drawing, and the draw advances only m_generator; addTypedRecord()
    // stores that state together with the record.
    Identifiers::loadState(*Query2, m_generator);
    const QString reader = Identifiers::drawFree(*Query2, m_generator, IdentifierKind::Reader);
    Edit4->setText(reader);
    m_readerFields->offerEmpty();
    Query2->close();
    // Checked last, so the field, the hints and Query2 are already settled if no identifier could
    // be drawn.
    requireIdentifier(reader, IdentifierKind::Reader);
}

void TForm1::Button3Click()
{
    // The values are kept because TabSheet2Show() overwrites the fields. An exception from here
    // skips both the note and the new offer.
    const RecordColumns::Values typed = addTypedRecord(IdentifierKind::Reader, *m_readerFields, Edit4);
    // One arg() call with three values substitutes in a single pass, so a name typed as "%3" is
    // shown literally.
    m_addedReaderNote->showText(QStringLiteral("Додано читача %1: %2 %3.")
                                    .arg(typed.value(QStringLiteral("klient")), typed.value(QStringLiteral("name")),
                                         typed.value(QStringLiteral("sename"))));
    TabSheet2Show();
}
