#include "widgets/logindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const QString &databaseName, const QString &userName, QWidget *parent)
    : QDialog(parent)
    , m_user(new QLineEdit(userName, this))
    , m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Database Login"));

    m_user->setObjectName(QStringLiteral("UserName"));
    // Also cuts a prefilled name that is longer than the limit, since QLineEdit truncates the text
    // it already holds.
    m_user->setMaxLength(MaxFieldLength);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setMaxLength(MaxFieldLength);
    m_password->setEchoMode(QLineEdit::Password);
    // Shown as "*" whatever the style's own character is (Fusion's is a dot).
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

    auto *form = new QFormLayout;
    auto *database = new QLabel(databaseName, this);
    database->setObjectName(QStringLiteral("DatabaseName"));
    form->addRow(QStringLiteral("Database:"), database);
    auto *userLabel = new QLabel(QStringLiteral("&User Name:"), this);
    userLabel->setBuddy(m_user);
    form->addRow(userLabel, m_user);
    auto *passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
    passwordLabel->setBuddy(m_password);
    form->addRow(passwordLabel, m_password);
    m_user->setAccessibleName(QStringLiteral("User Name"));
    m_password->setAccessibleName(QStringLiteral("Password"));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    m_password->setFocus();
    // Sized before the move, because rect() must have its final size for centring: on a 1920x1080
    // area with a 300x160 dialog, (959,539) - (149,79) puts the corner at (810,460).
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

LoginDialog::Login LoginDialog::takeLogin()
{
    Login typed{m_user->text(), m_password->text()};
    m_password->clear();
    return typed;
}

std::optional<LoginDialog::Login> LoginDialog::ask(const QString &databaseName, const QString &userName)
{
    LoginDialog dialog(databaseName, userName);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.takeLogin();
}
