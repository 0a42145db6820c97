// The program's command line, run as a user runs it from a terminal on a bare machine: no
// locale, no display. Help and version answer without a window, a wrong option is named,
// and a missing or unreachable display is a sentence of ours, never Qt's abort.

#include "app/commandline.h"
#include "setuprun.h"

#include <QDir>
#include <QProcess>
#include <QTest>

// Checks the command line at two levels. The parser is called directly with argument lists, and
// its action and error text are compared with a table. The built program is then started as a
// child process in a nearly empty environment, and its exit status and both output streams are
// compared with a second table. Each table is a _data slot that Qt Test runs before the slot of
// the same name, which is then called once per row and fetches the columns by name.
class CommandLineTest : public QObject
{
    Q_OBJECT

    // The program with only PATH and HOME set, plus the given variables.
    static Outcome run(const QStringList &arguments, const QStringList &environment)
    {
        QProcess program;
        // Starts out empty instead of as a copy of the test's own environment, so a DISPLAY or
        // locale set where the tests run does not reach the program.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), QDir::tempPath());
        // Split at the first "=" only, so a value may hold further ones: "DISPLAY=:4711" gives the
        // name DISPLAY and the value ":4711".
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        program.setProcessEnvironment(env);
        startProgram(program, QStringLiteral(BIBLIOTEKA_PROGRAM), arguments);
        return finishProgram(program, 20000);
    }

private slots:
    void parseSortsTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("named");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << int(A::Run) << "";
        QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "";
        // "-style" consumes "fusion", and parsing must go on after it to find "-h".
        QTest::newRow("short help after a Qt option") << QStringList{"-style", "fusion", "-h"} << int(A::Help) << "";
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << "";
        // Three shapes of Qt option: value in the next argument, value joined by "=" after two
        // dashes, and no value at all.
        QTest::newRow("Qt options pass") << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse"}
                                         << int(A::Run) << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << int(A::Error) << "«--frobnicate»";
        QTest::newRow("a word") << QStringList{"книги.sqlite"} << int(A::Error) << "«книги.sqlite»";
        QTest::newRow("Qt option without its value") << QStringList{"-style"} << int(A::Error) << "«-style»";
        // A Qt option's value is not taken for an argument of ours.
        QTest::newRow("value that looks like a word") << QStringList{"-display", "host:0"} << int(A::Run) << "";
    }

    void parseSortsTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, named);
        const CommandLine::Request request = CommandLine::parse(arguments);
        QCOMPARE(int(request.action), action);
        // Every string contains the empty one, so for a row that names nothing this check passes
        // whatever the error says; the next one then demands that there is no error.
        QVERIFY2(request.error.contains(named), qPrintable(request.error));
        QCOMPARE(request.error.isEmpty(), named.isEmpty());
    }

    void theProgramAnswersWithoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QStringList>("fragments");
        QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0 << "out"
                              << QStringList{"Використання: biblioteka", "--version", "biblioteka-setup", "LibraryDB"};
        QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0 << "out"
                                 << QStringList{"biblioteka " BIBLIOTEKA_VERSION "\n"};
        // The display named here is the one a later row expects to fail, so help has to be
        // answered before any attempt to connect to it.
        QTest::newRow("help with a display named") << QStringList{"-h"} << QStringList{"DISPLAY=:4711"} << 0 << "out"
                                                   << QStringList{"-h, --help"};
        // A wrong option ends with status 2, while a display that cannot be used ends with 1, so a
        // calling script can tell them apart.
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QStringList{} << 2 << "err"
                                        << QStringList{"«--frobnicate»", "biblioteka --help"};
        QTest::newRow("no display") << QStringList{} << QStringList{} << 1 << "err"
                                    << QStringList{"немає графічного сеансу", "DISPLAY"};
        QTest::newRow("display that does not answer") << QStringList{} << QStringList{"DISPLAY=:4711"} << 1 << "err"
                                                      << QStringList{"«:4711»"};
    }

    void theProgramAnswersWithoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, stream);
        QFETCH(QStringList, fragments);
        const Outcome outcome = run(arguments, environment);
        QCOMPARE(outcome.exitCode, status);
        // Any stream name but "out" selects standard error. The stream not named has to stay
        // empty.
        const QString &shown = stream == "out" ? outcome.out : outcome.err;
        const QString &other = stream == "out" ? outcome.err : outcome.out;
        for (const QString &fragment : fragments)
            QVERIFY2(shown.contains(fragment), qPrintable(shown));
        QVERIFY2(other.isEmpty(), qPrintable(other)); // also no warning about a runtime folder
        // The word comes from the message Qt prints when no platform plugin can be loaded, just
        // before it aborts.
        QVERIFY(!shown.contains("Reinstalling"));
    }
};

// Makes no application object, so this test needs no display itself; only the child process deals
// with one.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
