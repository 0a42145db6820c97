// Start-up as the program's main block runs it: the real login dialog, then either the
// window or the "Application Error" box and status 1.

#include "app/program.h"
#include "app/unit1.h"
#include "modalboxes.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/logindialog.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Every window that shows, in order, by object name.
class ShownWindows : public QObject
{
public:
    // A filter on the application object sees the events of all objects in its thread, so windows
    // are noticed without being known beforehand. The application must exist by now.
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }

    QStringList names;
    // Called from inside the filter, before the widget itself has handled its show event. Work
    // that needs the finished window has to be put off to the event loop.
    std::function<void(QWidget *)> onShow;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Child widgets get show events too, and so do the QWindow objects behind the widgets;
        // isWindow() and the cast leave both out.
        if (event->type() == QEvent::Show && widget && widget->isWindow()) {
            names << widget->objectName();
            if (onShow)
                onShow(widget);
        }
        // The event goes on to its receiver: this object only watches.
        return false;
    }
};

// What the login dialog showed when it came up.
struct LoginSeen
{
    QString caption;
    QStringList labels;
    QString userName;
    QString password;
    bool passwordFocused = false;
    QLineEdit::EchoMode userEcho = QLineEdit::Normal;
    QLineEdit::EchoMode passwordEcho = QLineEdit::Normal;
    int userMaxLength = 0;
    int passwordMaxLength = 0;
    QString userBuddy;        // object names of the labels' buddies
    QString passwordBuddy;
    QString databaseBeside;   // the text right of "Database:"
    QStringList buttons;
    QPoint offCentre;         // dialog centre minus screen centre
    QSize frame;              // what the frame adds to the dialog's size
    QString maskedTyping;     // what the password field shows for typed "abc"
    bool windowVisible = false;
};

// What the window showed when it came up.
struct WindowSeen
{
    QString caption;
    QStringList tabs;
    int current = -1;
    bool currentIsPage2 = false;
};

} // namespace

// Each test first makes its library, then registers the answer to the login dialog and, where a
// window is expected, the closing of it, and only then calls runMainBlock(), which returns when
// the program has ended. What was seen meanwhile is left in login, window, shown and boxes, and is
// compared afterwards.
class StartupTest : public QObject
{
    Q_OBJECT

private:
    // Made by each test and not by init(), since some tests need a library without a database
    // file.
    std::unique_ptr<TestLibrary> library;
    std::unique_ptr<ModalBoxes> boxes;
    std::unique_ptr<ShownWindows> shown;
    LoginSeen login;
    WindowSeen window;
    // Counts login dialogs only; other modal windows passed to the handler leave it as it was.
    int loginsAsked = 0;

    // Answers the login dialog: types the password (user name too, unless null) and
    // presses a button; before that, notes what the dialog showed.
    void answerLogin(const QString &userName, const QString &password, const char *button)
    {
        // The handler runs later, from within runMainBlock(), when this call has long returned.
        // The strings are therefore captured by value; button is only a pointer, so callers must
        // pass a literal.
        boxes->handleDialog([=](QWidget *modal) {
            auto *dialog = qobject_cast<LoginDialog *>(modal);
            if (!dialog)
                return;
            ++loginsAsked;
            // Comes before any typing, so that the notes hold the dialog's own defaults. It leaves
            // the password field empty again.
            noteLoginDialog(dialog);
            auto *user = dialog->findChild<QLineEdit *>("UserName");
            auto *pass = dialog->findChild<QLineEdit *>("Password");
            // Null and empty differ here: a null name keeps what the dialog filled in, an empty
            // one would replace it with nothing.
            if (!userName.isNull()) {
                user->setFocus();
                retype(user, userName);
            }
            pass->setFocus();
            typeText(pass, password);
            dialog->findChild<QPushButton *>(button)->click();
        });
    }

    void noteLoginDialog(LoginDialog *dialog)
    {
        login.caption = dialog->windowTitle();
        auto *user = dialog->findChild<QLineEdit *>("UserName");
        auto *pass = dialog->findChild<QLineEdit *>("Password");
        QVERIFY(user && pass);
        login.userName = user->text();
        login.password = pass->text();
        // Asks for the focus within the dialog, which holds even when the window system has not
        // made the dialog the active window.
        login.passwordFocused = dialog->focusWidget() == pass;
        login.userEcho = user->echoMode();
        login.passwordEcho = pass->echoMode();
        login.userMaxLength = user->maxLength();
        login.passwordMaxLength = pass->maxLength();
        QLabel *databaseLabel = nullptr;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            login.labels << label->text();
            if (label->text() == QLatin1String("&User Name:") && label->buddy())
                login.userBuddy = label->buddy()->objectName();
            if (label->text() == QLatin1String("&Password:") && label->buddy())
                login.passwordBuddy = label->buddy()->objectName();
            if (label->text() == QLatin1String("Database:"))
                databaseLabel = label;
        }
        if (databaseLabel) {
            // A second pass, because the label beside "Database:" may come earlier in the list
            // than "Database:" itself. It must start right of it and overlap it in height: with
            // "Database:" at 10 to 25, a label at 12 to 27 counts, one at 30 to 45 does not. If
            // several fit, the last one is kept.
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                const QRect g = label->geometry();
                const QRect d = databaseLabel->geometry();
                if (label != databaseLabel && g.left() > d.right() && g.top() < d.bottom() && g.bottom() > d.top())
                    login.databaseBeside = label->text();
            }
        }
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            login.buttons << b->text();
        login.offCentre = dialog->geometry().center() - dialog->screen()->availableGeometry().center();
        // Zero when the dialog has no frame or the window system has not reported it yet.
        login.frame = dialog->frameGeometry().size() - dialog->geometry().size();
        login.windowVisible = false;
        // Looks through all top-level widgets, so a main window already visible behind the dialog
        // is caught.
        for (QWidget *w : QApplication::topLevelWidgets())
            login.windowVisible |= w->objectName() == QLatin1String("Form1") && w->isVisible();
        // How typing looks, then the field is emptied again for the real answer.
        typeText(pass, QStringLiteral("abc"));
        // displayText() is what the field paints, so it follows the echo mode, while text() would
        // give back "abc" itself.
        login.maskedTyping = pass->displayText();
        pass->clear();
    }

    // Notes the window when it shows and closes it, which ends the program's loop.
    void closeWindowWhenShown()
    {
        // The hook is called for every window shown, the login dialog included; the cast lets only
        // the main window through.
        shown->onShow = [this](QWidget *widget) {
            auto *form = qobject_cast<TForm1 *>(widget);
            if (!form)
                return;
            // Put off until the event loop runs again, when showing has finished and the current
            // page is settled. With form as the context the call is dropped if the window is
            // destroyed first.
            QTimer::singleShot(0, form, [this, form] {
                window.caption = form->windowTitle();
                for (int i = 0; i < Parts::pageControl(form)->count(); ++i)
                    window.tabs << Parts::pageControl(form)->tabText(i);
                window.current = Parts::pageControl(form)->currentIndex();
                // The index alone tells only the position; this compares the page object, so a
                // different page in second place would be noticed.
                window.currentIsPage2 = Parts::pageControl(form)->currentWidget() == Parts::page(form, "TabSheet2");
                form->close();
            });
        };
    }

    // The main block as main() runs it, with a limit so that a fault cannot hang the suite.
    int runMainBlock()
    {
        // Local, like the flag its handler refers to, so the limit cannot fire after this function
        // has returned.
        QTimer limit;
        limit.setSingleShot(true);
        bool hung = false;
        connect(&limit, &QTimer::timeout, [&hung] {
            hung = true;
            // A modal dialog runs an event loop of its own inside the program's code. Closing the
            // windows lets such a dialog return, and the exit call then ends the loops still
            // running, with a status no test expects.
            for (QWidget *w : QApplication::topLevelWidgets())
                w->close();
            QApplication::exit(99);
        });
        // One minute, in milliseconds. The timer also fires inside the nested loop of a modal
        // dialog.
        limit.start(60000);
        const int status = runProgram(loginByDialog());
        if (hung)
            qWarning("the program did not end by itself");
        return status;
    }

    // Needs library to exist, as the path starts at its folder, and must be called before
    // runMainBlock() so that the program finds the file.
    void writeConfig(const QString &text)
    {
        const QString path = library->folder() + QStringLiteral("/config/biblioteka/datasources.ini");
        // Opening a file for writing does not create the folders above it.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

private slots:
    void init()
    {
        // One test object serves all tests and all data rows, and the lists in these structures
        // are appended to, so leftovers would add to the next run's notes.
        login = LoginSeen();
        window = WindowSeen();
        loginsAsked = 0;
        boxes = std::make_unique<ModalBoxes>();
        shown = std::make_unique<ShownWindows>();
    }

    // Qt Test calls this after a failed check too, so the event filter and the library never last
    // into the next test.
    void cleanup()
    {
        shown.reset();
        boxes.reset();
        library.reset();
    }

    void loginOpensWindowOnPage2()
    {
        library = std::make_unique<TestLibrary>();
        // The null user name leaves the "root" that the dialog offers.
        answerLogin(QString(), TestLibrary::Password, "OkButton");
        closeWindowWhenShown();

        QCOMPARE(runMainBlock(), 0);
        QCOMPARE(loginsAsked, 1);
        // Compares the whole list, which fixes the order and also rules out any further window.
        QCOMPARE(shown->names, (QStringList{"LoginDialog", "Form1"}));
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(window.caption, QString("Бібліотека"));
        QCOMPARE(window.tabs, (QStringList{"Читачі", "Додати читача", "Книги", "Додати книгу", "В користуванні", "Видати книгу"}));
        // Tabs count from 0, so 1 is the second one, "Додати читача".
        QCOMPARE(window.current, 1);
        QVERIFY(window.currentIsPage2);
    }

    void loginDialogAsksForRootsPassword()
    {
        library = std::make_unique<TestLibrary>();
        answerLogin(QString(), TestLibrary::Password, "OkButton");
        closeWindowWhenShown();
        // The notes in login are filled during this call, so the checks on them can only come
        // after it.
        QCOMPARE(runMainBlock(), 0);

        QCOMPARE(login.caption, QString("Database Login"));
        QVERIFY2(login.labels.contains("Database:"), qPrintable(login.labels.join(", ")));
        QCOMPARE(login.databaseBeside, QString("lib"));
        QCOMPARE(login.userName, QString("root"));
        QCOMPARE(login.password, QString());
        QVERIFY(login.passwordFocused);
        QCOMPARE(login.userEcho, QLineEdit::Normal);
        QCOMPARE(login.passwordEcho, QLineEdit::Password);
        QCOMPARE(login.maskedTyping, QString("***"));
        QCOMPARE(login.userMaxLength, 31);
        QCOMPARE(login.passwordMaxLength, 31);
        QCOMPARE(login.userBuddy, QString("UserName"));
        QCOMPARE(login.passwordBuddy, QString("Password"));
        QCOMPARE(login.buttons, (QStringList{"&OK", "Cancel"}));
        // Centred before the frame is known: off by no more than what the frame adds.
        QVERIFY2(qAbs(login.offCentre.x()) <= qMax(1, login.frame.width())
                     && qAbs(login.offCentre.y()) <= qMax(1, login.frame.height()),
                 qPrintable(QStringLiteral("%1,%2").arg(login.offCentre.x()).arg(login.offCentre.y())));
        QVERIFY(!login.windowVisible);
    }

    void cancelEndsWithApplicationError()
    {
        library = std::make_unique<TestLibrary>();
        // The password typed is the right one, so the failure can come only from the button.
        answerLogin(QString(), TestLibrary::Password, "CancelButton");

        QCOMPARE(runMainBlock(), 1);
        QCOMPARE(loginsAsked, 1);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QString("Application Error"));
        QCOMPARE(boxes->last().text, QString("Cannot connect to database 'lib'"));
        QCOMPARE(boxes->last().buttons.size(), 1);
        QVERIFY(!shown->names.contains("Form1"));
    }

    void refusedLoginEndsWithApplicationError_data()
    {
        QTest::addColumn<QString>("userName"); // null: left as "root"
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong_password") << QString() << "не-той-пароль";
        QTest::newRow("empty_password") << QString() << "";
        // This row and the next are near misses: the password has to match exactly, in case and in
        // length. The last row asks the same of the user name.
        QTest::newRow("password_in_other_case") << QString() << TestLibrary::Password.toUpper();
        QTest::newRow("password_with_extra_space") << QString() << TestLibrary::Password + " ";
        QTest::newRow("unknown_user") << "admin" << TestLibrary::Password;
        QTest::newRow("user_name_in_other_case") << "ROOT" << TestLibrary::Password;
    }

    void refusedLoginEndsWithApplicationError()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        library = std::make_unique<TestLibrary>();
        answerLogin(userName, password, "OkButton");

        QCOMPARE(runMainBlock(), 1);
        QCOMPARE(loginsAsked, 1);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QString("Application Error"));
        const QString text = boxes->last().text;
        QVERIFY2(text.contains(QStringLiteral("невірне ім'я користувача або пароль")), qPrintable(text));
        // Skipped for an empty password, since every text contains the empty string. Trimming
        // matters for the row with an extra space: the password must not show up in the message
        // without that space either.
        if (!password.trimmed().isEmpty())
            QVERIFY2(!text.contains(password.trimmed()), qPrintable(text));
        QVERIFY(!shown->names.contains("Form1"));
    }

    void unusableDatabaseEndsWithApplicationError_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // SQLite opens an empty file as a database without tables, so this row fails for its
        // missing tables, whereas the next one has contents that SQLite does not recognise as a
        // database.
        QTest::newRow("empty_file") << QByteArray();
        QTest::newRow("not_a_database") << QByteArray("readers, books and loans, written down by hand\n").repeated(100);
    }

    void unusableDatabaseEndsWithApplicationError()
    {
        QFETCH(QByteArray, contents);
        library = std::make_unique<TestLibrary>(false);
        // The library was made without a database, so the folder for it may not be there yet.
        QVERIFY(QDir().mkpath(QFileInfo(library->databasePath()).absolutePath()));
        QFile file(library->databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Writes out what is still buffered before the program reads the file, and frees the
        // object to be opened again below.
        file.close();
        answerLogin(QString(), TestLibrary::Password, "OkButton");

        QCOMPARE(runMainBlock(), 1);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QString("Application Error"));
        QVERIFY2(boxes->last().text.contains(library->databasePath()), qPrintable(boxes->last().text));
        QVERIFY2(boxes->last().text.contains("biblioteka-setup init"), qPrintable(boxes->last().text));
        QVERIFY(!shown->names.contains("Form1"));
        // The program creates no tables, and leaves the file as it found it.
        file.open(QIODevice::ReadOnly);
        QCOMPARE(file.readAll(), contents);
    }

    void unresolvableDataSourceFailsBeforeLogin_data()
    {
        QTest::addColumn<bool>("createDatabase");
        QTest::addColumn<QString>("config"); // "{tmp}" stands for the temporary folder
        QTest::addColumn<QString>("named");  // besides "LibraryDB" and the setup command
        QTest::newRow("no_database_file") << false << QString() << "lib.sqlite";
        // The usual database does exist here, so the row also shows that a configured path is not
        // silently replaced by the default one.
        QTest::newRow("configured_file_missing") << true << "[LibraryDB]\ndriver=sqlite\npath={tmp}/gone/lib.sqlite\n"
                                                 << "{tmp}/gone/lib.sqlite";
        // Has no driver line, unlike its neighbours, so the path alone has to bring about the
        // error.
        QTest::newRow("configured_path_is_a_folder") << true << "[LibraryDB]\npath={tmp}\n" << "{tmp}";
        QTest::newRow("unknown_driver") << true << "[LibraryDB]\ndriver=oracle\npath={tmp}/lib.sqlite\n" << "«oracle»";
    }

    void unresolvableDataSourceFailsBeforeLogin()
    {
        QFETCH(bool, createDatabase);
        QFETCH(QString, config);
        QFETCH(QString, named);
        library = std::make_unique<TestLibrary>(createDatabase);
        // A row without a configuration writes no file at all. The placeholder is filled in here
        // because the temporary folder is known only once the library exists.
        if (!config.isEmpty())
            writeConfig(config.replace("{tmp}", library->folder()));
        named.replace("{tmp}", library->folder());
        // No dialog is expected, but if one came up it would be answered and counted, and the test
        // would fail on the count instead of waiting for the time limit.
        answerLogin(QString(), TestLibrary::Password, "OkButton");

        QCOMPARE(runMainBlock(), 1);
        QCOMPARE(loginsAsked, 0);
        QVERIFY(!shown->names.contains("LoginDialog"));
        QVERIFY(!shown->names.contains("Form1"));
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QString("Application Error"));
        const QString text = boxes->last().text;
        QVERIFY2(text.contains("LibraryDB") && text.contains(named) && text.contains("biblioteka-setup init"), qPrintable(text));
        // The file exists afterwards exactly when the test made it: a failed start neither creates
        // a database nor removes one.
        QCOMPARE(QFileInfo::exists(library->databasePath()), createDatabase);
    }
};

// Makes the one QApplication that all tests share, before the first init() runs; the event filter
// is installed on it.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
