// Page 2, "Додати читача": offers the next reader identifier and adds a reader.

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

void TForm1::createTabSheet2()
{
    TabSheet2 = new TabSheet(QStringLiteral("TabSheet2"), PageControl1);
    PageControl1->addTab(TabSheet2, QStringLiteral("Додати читача"));

    Edit2 = Controls::edit(QStringLiteral("Edit2"), TabSheet2, {164, 8, 121, 21});
    Edit3 = Controls::edit(QStringLiteral("Edit3"), TabSheet2, {164, 36, 121, 21});
    MaskEdit1 = new MaskedField(QStringLiteral("MaskEdit1"), QStringLiteral("8 (000) 000-00-00;1;X"), TabSheet2);
    MaskEdit1->setGeometry(164, 64, 121, 21);
    MaskEdit2 = new MaskedField(QStringLiteral("MaskEdit2"), QStringLiteral("0000-00-00;1;X"), TabSheet2);
    MaskEdit2->setGeometry(164, 92, 121, 21);
    Edit4 = Controls::edit(QStringLiteral("Edit4"), TabSheet2, {164, 120, 121, 21});
    Edit4->setEnabled(false);
    Button3 = Controls::button(QStringLiteral("Button3"), QStringLiteral("Додати"), TabSheet2, {164, 148, 121, 25});

    Label1 = Controls::label(QStringLiteral("Label1"), QStringLiteral("Ім'я:"), TabSheet2, {132, 16}, Edit2);
    Label2 = Controls::label(QStringLiteral("Label2"), QStringLiteral("Призвіще:"), TabSheet2, {104, 44}, Edit3);
    Label3 = Controls::label(QStringLiteral("Label3"), QStringLiteral("Телефон:"), TabSheet2, {108, 72}, MaskEdit1);
    Label4 = Controls::label(QStringLiteral("Label4"), QStringLiteral("Дата реєстрації(рррр-мм-дд):"), TabSheet2, {8, 96}, MaskEdit2);
    Label5 = Controls::label(QStringLiteral("Label5"), QStringLiteral("Унікальний ідентифікатор:"), TabSheet2, {20, 124}, Edit4);

    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, MaskEdit1);
    setTabOrder(MaskEdit1, MaskEdit2);
    setTabOrder(MaskEdit2, Edit4);
    setTabOrder(Edit4, Button3);
    setFirstControl(TabSheet2, Edit2);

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
    // The reader and the state that drew the identifier are stored together or not at all,
    // so a crash between the two never leaves the state behind the readers.
    try {
        Database1->runInTransaction([&] {
            Query2->execute(insert.sql, insert.values);
            Identifiers::storeState(*Query2, m_generator);
        });
    } catch (const DbError &error) {
        answerRefusedAdd(error, Edit4, IdentifierKind::Reader);
    }
    TabSheet2Show();
}
