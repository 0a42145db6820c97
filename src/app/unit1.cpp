#include "app/unit1.h"

#include "datasource/dberror.h"
#include "datasource/dbquery.h"
#include "widgets/messageboxes.h"
#include "widgets/panels.h"
#include "widgets/querymodel.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

TForm1::TForm1(const DbConnection::LoginPrompt &login, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Бібліотека"));
    // The pages' fixed places were laid out for a narrow 8-point face; a condensed face
    // keeps every label clear of its field where that one is missing.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    move(198, 118);
    resize(536, 266);

    Database1 = new DbConnection(QStringLiteral("Database1"), this);
    Database1->setAliasName(QStringLiteral("LibraryDB"));
    Database1->setDatabaseName(QStringLiteral("lib"));
    Database1->setUserName(QStringLiteral("root"));
    Query1 = new DbQuery(Database1, QStringLiteral("Query1"), this);
    Query2 = new DbQuery(Database1, QStringLiteral("Query2"), this);
    Query3 = new DbQuery(Database1, QStringLiteral("Query3"), this);
    DataSource1 = new QueryModel(Query1, QStringLiteral("DataSource1"), this);
    DataSource2 = new QueryModel(Query2, QStringLiteral("DataSource2"), this);
    DataSource3 = new QueryModel(Query3, QStringLiteral("DataSource3"), this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);

    createTabSheet1();
    createTabSheet2();
    createTabSheet3();
    createTabSheet4();
    createTabSheet5();
    createTabSheet6();
    on(TabSheet1, &TabSheet::shown, &TForm1::TabSheet1Show);
    on(TabSheet2, &TabSheet::shown, &TForm1::TabSheet2Show);
    on(TabSheet3, &TabSheet::shown, &TForm1::TabSheet3Show);
    on(TabSheet4, &TabSheet::shown, &TForm1::TabSheet4Show);
    on(TabSheet5, &TabSheet::shown, &TForm1::TabSheet5Show);
    on(TabSheet6, &TabSheet::shown, &TForm1::TabSheet6Show);

    // The window opens on the add-reader page; its show action runs when the window shows.
    PageControl1->setCurrentWidget(TabSheet2);

    Database1->open(login);
}

TForm1::~TForm1() = default;

void TForm1::guard(void (TForm1::*handler)())
{
    try {
        (this->*handler)();
    } catch (const DbError &error) {
        MessageBoxes::showError(this, error.message());
    } catch (const std::exception &error) {
        MessageBoxes::showError(this, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        MessageBoxes::showError(this, QStringLiteral("Невідома помилка"));
    }
}

void TForm1::requireCurrentRow(const DbQuery *query, const QString &message)
{
    if (!query->isOpen() || query->isEmpty() || query->currentRow() < 0)
        throw DbError(message);
}

void TForm1::requireIdentifier(const QString &identifier, IdentifierKind kind)
{
    if (identifier.isEmpty())
        throw DbError(Identifiers::allTakenMessage(kind));
}

// After another desk took the identifier first, or when none was offered: offer a free
// one and keep what was typed. Fails when every identifier is taken.
void TForm1::offerFreshIdentifier(QLineEdit *field, IdentifierKind kind)
{
    Identifiers::loadState(*Query2, m_generator);
    field->setText(Identifiers::drawFree(*Query2, m_generator, kind));
    Query2->close();
    requireIdentifier(field->text(), kind);
}

DbError TForm1::identifierTakenError(const QString &taken, const QString &offered)
{
    return DbError(QStringLiteral("Ідентифікатор %1 щойно зайняв запис, доданий з іншого робочого місця. "
                                  "Запропоновано новий ідентифікатор %2: натисніть «Додати» ще раз.")
                       .arg(taken, offered));
}
