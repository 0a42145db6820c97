// Page 4, "Додати книгу": offers the next book identifier and adds a book.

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

void TForm1::createTabSheet4()
{
    TabSheet4 = new TabSheet(QStringLiteral("TabSheet4"), PageControl1);
    PageControl1->addTab(TabSheet4, QStringLiteral("Додати книгу"));

    RecordFields fields = RecordFields::book(
        TabSheet4, {{QStringLiteral("Edit6"), QStringLiteral("Edit7"), QStringLiteral("Edit8"),
                     QStringLiteral("MaskEdit3"), QStringLiteral("Edit9")},
                    {QStringLiteral("Label6"), QStringLiteral("Label7"), QStringLiteral("Label8"),
                     QStringLiteral("Label9"), QStringLiteral("Label10")}});
    Edit6 = fields.fields.at(0);
    Edit7 = fields.fields.at(1);
    Edit8 = fields.fields.at(2);
    MaskEdit3 = fields.masked(3);
    Edit9 = fields.identifier();
    Edit9->setEnabled(false);
    Button6 = Controls::button(QStringLiteral("Button6"), QStringLiteral("Додати"), TabSheet4, {96, 152, 121, 25});
    fields.addLabels();
    Label6 = fields.labels.at(0);
    Label7 = fields.labels.at(1);
    Label8 = fields.labels.at(2);
    Label9 = fields.labels.at(3);
    Label10 = fields.labels.at(4);
    setTabOrder(Edit9, Button6);
    setFirstControl(TabSheet4, Edit6);
    // Below the button, where the page has room: what the last add stored.
    m_addedBookNote = new TransientNote(QStringLiteral("AddedBookNote"), TabSheet4, {96, 184, 308, 28});

    on(Button6, &QPushButton::clicked, &TForm1::Button6Click);
}

void TForm1::TabSheet4Show()
{
    Edit6->setText(QStringLiteral("Введіть назву"));
    Edit7->setText(QStringLiteral("Введіть автора"));
    Edit8->setText(QStringLiteral("Введіть видавництво"));
    MaskEdit3->setMaskedText(QString());
    if (Query2->isOpen())
        Query2->close();
    Identifiers::loadState(*Query2, m_generator);
    const QString book = Identifiers::drawFree(*Query2, m_generator, IdentifierKind::Book);
    Edit9->setText(book);
    Query2->close();
    requireIdentifier(book, IdentifierKind::Book);
}

void TForm1::Button6Click()
{
    Query2->clearText();
    // No identifier is on offer when every one was taken or the state could not be read
    // when the page was shown: ask again, so the message says which it is now.
    if (Edit9->text().isEmpty())
        offerFreshIdentifier(Edit9, IdentifierKind::Book);
    const QString book = Edit9->text();
    const QString title = Edit6->text();
    const QString author = Edit7->text();
    const QString year = MaskEdit3->maskedText();
    const QString publisher = Edit8->text();
    const Statements::Command insert = Statements::insertBook(book, title, author, year, publisher);
    // This book as typed, under its identifier: how an add whose outcome was lost is told.
    const auto stored = [&] {
        return Statements::countsAny(*Query2, Statements::countBookHolding(Statements::Target::of(*Database1), book, title,
                                                                          author, year, publisher));
    };
    // The book and the state that drew its identifier are stored together or not at all.
    try {
        Database1->runInTransaction(
            [&] {
                Query2->execute(insert.sql, insert.values);
                Identifiers::storeState(*Query2, m_generator);
            },
            stored);
    } catch (const DbError &error) {
        answerRefusedAdd(error, Edit9, IdentifierKind::Book, stored);
    }
    m_addedBookNote->showText(QStringLiteral("Додано книгу %1: «%2», %3.").arg(book, title, author));
    TabSheet4Show();
}
