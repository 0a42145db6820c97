// Page 2, "Додати читача": offers the next reader identifier and adds a reader.

#include "app/unit1.h"
#include "datasource/dberror.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {
const QString InsertReaderSql = QStringLiteral("INSERT INTO user VALUES (NULL, ?, ?, ?, ?, ?);");
} // namespace

void TForm1::createTabSheet2()
{
    TabSheet2 = new TabSheet(QStringLiteral("TabSheet2"), PageControl1);
    PageControl1->addTab(TabSheet2, QStringLiteral("Додати читача"));

    Edit2 = new QLineEdit(TabSheet2);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(164, 8, 121, 21);
    Edit3 = new QLineEdit(TabSheet2);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setGeometry(164, 36, 121, 21);
    MaskEdit1 = new MaskedField(QStringLiteral("MaskEdit1"), QStringLiteral("8 (000) 000-00-00;1;X"), TabSheet2);
    MaskEdit1->setGeometry(164, 64, 121, 21);
    MaskEdit2 = new MaskedField(QStringLiteral("MaskEdit2"), QStringLiteral("0000-00-00;1;X"), TabSheet2);
    MaskEdit2->setGeometry(164, 92, 121, 21);
    Edit4 = new QLineEdit(TabSheet2);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setGeometry(164, 120, 121, 21);
    Edit4->setEnabled(false);
    Button3 = new QPushButton(QStringLiteral("Додати"), TabSheet2);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(164, 148, 121, 25);

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Ім'я:"), TabSheet2, 132, 16, Edit2);
    Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("Призвіще:"), TabSheet2, 104, 44, Edit3);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("Телефон:"), TabSheet2, 108, 72, MaskEdit1);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("Дата реєстрації(рррр-мм-дд):"), TabSheet2, 8, 96, MaskEdit2);
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("Унікальний ідентифікатор:"), TabSheet2, 20, 124, Edit4);

    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, MaskEdit1);
    setTabOrder(MaskEdit1, MaskEdit2);
    setTabOrder(MaskEdit2, Edit4);
    setTabOrder(Edit4, Button3);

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
    MaskEdit1->setText(QString());
    MaskEdit2->setText(QString());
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
    const QString phone = MaskEdit1->text();
    const QString registered = MaskEdit2->text();
    try {
        Query2->execute(InsertReaderSql, {reader, name, surname, phone, registered});
    } catch (const DbError &error) {
        if (error.kind() != DbError::Kind::UniqueViolation)
            throw;
        offerFreshIdentifier(Edit4, IdentifierKind::Reader);
        throw identifierTakenError(reader, Edit4->text());
    }
    Identifiers::storeState(*Query2, m_generator);
    TabSheet2Show();
}
