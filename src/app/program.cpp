/*
 * Runs the window from its construction to the end of the event loop. The login prompt goes into
 * the window's constructor, so a failure there arrives as an exception and becomes status 1.
 */
#include "app/program.h"

#include "app/unit1.h"
#include "widgets/logindialog.h"
#include "widgets/messageboxes.h"

#include <QApplication>
#include <QIcon>

#include <memory>
#include <utility>

int runProgram(const DbConnection::LoginPrompt &login)
{
    // Declared outside the try so that the window lasts until exec() returns.
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(login);
    } catch (const std::exception &error) {
        MessageBoxes::showApplicationError(TForm1::errorText(error));
        return 1;
    }
    form->show();
    return QApplication::exec();
}

DbConnection::LoginPrompt loginByDialog()
{
    return [](const QString &databaseName, const QString &userName) -> std::optional<Credentials> {
        std::optional<LoginDialog::Login> typed = LoginDialog::ask(databaseName, userName);
        // No login typed is passed on as no credentials, not as empty ones.
        if (!typed)
            return std::nullopt;
        return Credentials{std::move(typed->userName), std::move(typed->password)};
    };
}

void installApplicationIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/biblioteka.svg")));
}
