// Page 2, "Додати читача": offers the next reader identifier and adds a reader.

#include "app/unit1.h"
#include "datasource/dberror.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "db/statements.h"
#include "pages/recordfields.h"
#include "widgets/maskedfield.h"
#include "widgets/controls.h"
#include "widgets/panels.h"
#include "widgets/transientnote.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

void TForm1::createTabSheet2()
{
    TabSheet2 = new TabSheet(QStringLiteral("TabSheet2"), PageControl1);
    PageControl1->addTab(TabSheet2, QStringLiteral("Додати читача"));

    RecordFields fields = RecordFields::reader(
        TabSheet2, {{QStringLiteral("Edit2"), QStringLiteral("Edit3"), QStringLiteral("MaskEdit1"),
                     QStringLiteral("MaskEdit2"), QStringLiteral("Edit4")},
                    {QStringLiteral("Label1"), QStringLiteral("Label2"), QStringLiteral("Label3"),
                     QStringLiteral("Label4"), QStringLiteral("Label5")}});
    Edit2 = fields.fields.at(0);
    Edit3 = fields.fields.at(1);
    MaskEdit1 = fields.masked(2);
    MaskEdit2 = fields.masked(3);
    Edit4 = fields.identifier();
    Edit4->setEnabled(false);
    Button3 = Controls::button(QStringLiteral("Button3"), QStringLiteral("Додати"), TabSheet2, {164, 148, 121, 25});
    fields.addLabels();
    Label1 = fields.labels.at(0);
    Label2 = fields.labels.at(1);
    Label3 = fields.labels.at(2);
    Label4 = fields.labels.at(3);
    Label5 = fields.labels.at(4);
    setTabOrder(Edit4, Button3);
    setFirstControl(TabSheet2, Edit2);
    // Below the button, where the page has room: what the last add stored.
    m_addedReaderNote = new TransientNote(QStringLiteral("AddedReaderNote"), TabSheet2, {164, 182, 240, 28});

    on(Button3, &QPushButton::clicked, &TForm1::Button3Click);
}

void TForm1::TabSheet2Show()
{
    if (Query2->isOpen())
        Query2->close();
    Identifiers::loadState(*Query2, m_generator);
    const QString reader = Identifiers::drawFree(*Query2, m_generator, IdentifierKind::Reader);
    Edit4->setText(reader);
    Edit2->setText(QStringLiteral("Введіть Імя"));
    Edit3->setText(QStringLiteral("Введіть Прізвище"));
    MaskEdit1->setMaskedText(QString());
    MaskEdit2->setMaskedText(QString());
    Query2->close();
    requireIdentifier(reader, IdentifierKind::Reader);
}

void TForm1::Button3Click()
{
    Query2->clearText();
    // No identifier is on offer when every one was taken or the state could not be read
    // when the page was shown: ask again, so the message says which it is now.
    if (Edit4->text().isEmpty())
        offerFreshIdentifier(Edit4, IdentifierKind::Reader);
    const QString reader = Edit4->text();
    const QString name = Edit2->text();
    const QString surname = Edit3->text();
    const QString phone = MaskEdit1->maskedText();
    const QString registered = MaskEdit2->maskedText();
    const Statements::Command insert = Statements::insertReader(reader, name, surname, phone, registered);
    // This reader as typed, under its identifier: how an add whose outcome was lost is told.
    const auto stored = [&] {
        return Statements::countsAny(*Query2, Statements::countReaderHolding(Statements::Target::of(*Database1), reader, name,
                                                                            surname, phone, registered));
    };
    // The reader and the state that drew the identifier are stored together or not at all,
    // so a crash between the two never leaves the state behind the readers.
    try {
        Database1->runInTransaction(
            [&] {
                Query2->execute(insert.sql, insert.values);
                Identifiers::storeState(*Query2, m_generator);
            },
            stored);
    } catch (const DbError &error) {
        answerRefusedAdd(error, Edit4, IdentifierKind::Reader, stored);
    }
    m_addedReaderNote->showText(QStringLiteral("Додано читача %1: %2 %3.").arg(reader, name, surname));
    TabSheet2Show();
}
