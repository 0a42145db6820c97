// The login's password lives no longer than the login: once the embedded file has checked
// it, no copy of it is left anywhere in the program's memory, whether it was right or
// wrong, typed into the login dialog or handed over by the caller.

#include "app/program.h"
#include "datasource/dbconnection.h"
#include "datasource/passwordhash.h"
#include "datasource/secret.h"
#include "memoryscan.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/logindialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class PasswordLifetimeTest : public QObject
{
    Q_OBJECT

private:
    // The library's root account takes the secret as its password.
    static void setRootPassword(TestLibrary &library, const TestSecret &secret)
    {
        QByteArray typed = secret.utf8();
        const QByteArray hash = PasswordHash::make(typed, PasswordHash::Cost::Minimal);
        Wipe::overwrite(typed);
        library.exec(QStringLiteral("UPDATE accounts SET pwhash = ? WHERE login = ?"),
                     {QString::fromLatin1(hash), QStringLiteral("root")});
    }

    // Opens the connection; false when the login was refused.
    static bool logIn(DbConnection &connection, const DbConnection::LoginPrompt &prompt)
    {
        try {
            connection.open(prompt);
        } catch (const DbError &) {
            return false;
        }
        return true;
    }

    static void verifyNoCopyLeft(const TestSecret &secret)
    {
        QVERIFY2(!foundInMemory(secret.maskedUtf16()), "the password as typed (UTF-16) is still in memory");
        QVERIFY2(!foundInMemory(secret.maskedUtf8()), "the password as checked (UTF-8) is still in memory");
    }

private slots:
    // The search itself: a copy that is there is found, in either form, and once wiped it
    // is not. Without this, a scan that read nothing would pass every test below.
    void theScanFindsACopyThatIsThere()
    {
        const TestSecret secret(QStringLiteral("ьнетсонрев-8k"));
        QByteArray utf8 = secret.utf8();
        QString text = secret.text();
        QVERIFY(foundInMemory(secret.maskedUtf8()));
        QVERIFY(foundInMemory(secret.maskedUtf16()));
        Wipe::overwrite(utf8);
        Wipe::overwrite(text);
        verifyNoCopyLeft(secret);
    }

    // Each row its own password, written backwards (see TestSecret).
    void embeddedLoginLeavesNoCopy_data()
    {
        QTest::addColumn<QString>("backwards");
        QTest::addColumn<bool>("right");
        QTest::newRow("right_password") << QStringLiteral("ьнемор-ьнечорп-7q") << true;
        QTest::newRow("wrong_password") << QStringLiteral("ьнесо-йінвохж-3w") << false;
    }

    void embeddedLoginLeavesNoCopy()
    {
        QFETCH(QString, backwards);
        QFETCH(bool, right);
        const TestSecret secret(backwards);
        TestLibrary library;
        if (right)
            setRootPassword(library, secret);
        verifyNoCopyLeft(secret); // the arranging left none: any found later is the login's

        DbConnection connection(QStringLiteral("Database1"), nullptr);
        QCOMPARE(logIn(connection, [&secret](const QString &, const QString &) {
                     return std::optional<Credentials>({QStringLiteral("root"), secret.text()});
                 }),
                 right);
        QVERIFY(!connection.keepsPassword());
        verifyNoCopyLeft(secret);
    }

    // Typed into the login dialog, as at the start of the program.
    void loginThroughTheDialogLeavesNoCopy()
    {
        const TestSecret secret(QStringLiteral("адуд-ідоб-ьлортнок-5z"));
        TestLibrary library;
        setRootPassword(library, secret);

        ModalBoxes boxes;
        bool answered = false;
        boxes.handleDialog([&](QWidget *modal) {
            auto *dialog = qobject_cast<LoginDialog *>(modal);
            if (!dialog)
                return;
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("Password"));
            QString typed = secret.text();
            typeText(field, typed);
            Wipe::overwrite(typed);
            answered = true;
            dialog->findChild<QPushButton *>(QStringLiteral("OkButton"))->click();
        });
        DbConnection connection(QStringLiteral("Database1"), nullptr);
        QVERIFY(logIn(connection, loginByDialog()));
        QVERIFY(answered);
        QVERIFY(!connection.keepsPassword());
        verifyNoCopyLeft(secret);
    }
};

QTEST_MAIN(PasswordLifetimeTest)
#include "tst_passwordlifetime.moc"
