// Page 4, "Додати книгу": offers the next book identifier and adds a book.

#include "app/unit1.h"
#include "datasource/dberror.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "db/statements.h"
#include "widgets/maskedfield.h"
#include "widgets/controls.h"
#include "widgets/panels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

void TForm1::createTabSheet4()
{
    TabSheet4 = new TabSheet(QStringLiteral("TabSheet4"), PageControl1);
    PageControl1->addTab(TabSheet4, QStringLiteral("Додати книгу"));

    Edit6 = Controls::edit(QStringLiteral("Edit6"), TabSheet4, {96, 12, 121, 21});
    Edit7 = Controls::edit(QStringLiteral("Edit7"), TabSheet4, {96, 40, 121, 21});
    Edit8 = Controls::edit(QStringLiteral("Edit8"), TabSheet4, {96, 68, 121, 21});
    MaskEdit3 = new MaskedField(QStringLiteral("MaskEdit3"), QStringLiteral("0000;1;X"), TabSheet4);
    MaskEdit3->setGeometry(96, 96, 116, 21);
    Edit9 = Controls::edit(QStringLiteral("Edit9"), TabSheet4, {96, 124, 121, 21});
    Edit9->setEnabled(false);
    Button6 = Controls::button(QStringLiteral("Button6"), QStringLiteral("Додати"), TabSheet4, {96, 152, 121, 25});

    Label6 = Controls::label(QStringLiteral("Label6"), QStringLiteral("Назва:"), TabSheet4, {56, 20}, Edit6);
    Label7 = Controls::label(QStringLiteral("Label7"), QStringLiteral("Автор:"), TabSheet4, {56, 44}, Edit7);
    Label8 = Controls::label(QStringLiteral("Label8"), QStringLiteral("Видавництво:"), TabSheet4, {20, 72}, Edit8);
    Label9 = Controls::label(QStringLiteral("Label9"), QStringLiteral("Рік (рррр):"), TabSheet4, {36, 100}, MaskEdit3);
    Label10 = Controls::label(QStringLiteral("Label10"), QStringLiteral("Ідентифікатор:"), TabSheet4, {16, 128}, Edit9);

    setTabOrder(Edit6, Edit7);
    setTabOrder(Edit7, Edit8);
    setTabOrder(Edit8, MaskEdit3);
    setTabOrder(MaskEdit3, Edit9);
    setTabOrder(Edit9, Button6);
    setFirstControl(TabSheet4, Edit6);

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
    // The book and the state that drew its identifier are stored together or not at all.
    try {
        Database1->runInTransaction([&] {
            Query2->execute(insert.sql, insert.values);
            Identifiers::storeState(*Query2, m_generator);
        });
    } catch (const DbError &error) {
        answerRefusedAdd(error, Edit9, IdentifierKind::Book);
    }
    TabSheet4Show();
}
