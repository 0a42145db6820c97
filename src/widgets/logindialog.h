#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

// Asks for the user name and password of a database before the connection opens.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxFieldLength = 31;

    // A login as typed.
    struct Login
    {
        QString userName;
        QString password;
    };

    LoginDialog(const QString &databaseName, const QString &userName, QWidget *parent = nullptr);
    // What was typed. The password field is emptied: the dialog keeps no copy of it.
    Login takeLogin();

    // The prompt the connection asks: shows the dialog, empty when cancelled.
    static std::optional<Login> ask(const QString &databaseName, const QString &userName);

private:
    QLineEdit *m_user;
    QLineEdit *m_password;
};
