// The setup program's password lives no longer than its use: read from standard input or
// checked before a database is made with it, it leaves no copy behind in the program's
// memory once the caller has overwritten its own.

#include "datasource/secret.h"
#include "librarysetup.h"
#include "memoryscan.h"
#include "terminal.h"

#include <QTest>

#include <unistd.h>

class SetupPasswordTest : public QObject
{
    Q_OBJECT

private:
    static void verifyNoCopyLeft(const TestSecret &secret)
    {
        QVERIFY2(!foundInMemory(secret.maskedUtf8()), "the password as read (UTF-8) is still in memory");
        QVERIFY2(!foundInMemory(secret.maskedUtf16()), "the password as text (UTF-16) is still in memory");
    }

    static QByteArray masked(const QByteArray &bytes)
    {
        QByteArray out(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            out[i] = char(bytes.at(i) ^ TestSecret::Mask);
        return out;
    }

    // Standard input from a pipe holding the given bytes, for the length of one test.
    struct PipedStdin
    {
        int saved = ::dup(STDIN_FILENO);
        int ends[2] = {-1, -1};

        explicit PipedStdin(QByteArray &bytes)
        {
            if (::pipe(ends) != 0 || ::write(ends[1], bytes.constData(), size_t(bytes.size())) != bytes.size())
                qFatal("cannot fill the pipe");
            Wipe::overwrite(bytes);
            ::close(ends[1]);
            ::dup2(ends[0], STDIN_FILENO);
            ::close(ends[0]);
        }
        ~PipedStdin()
        {
            ::dup2(saved, STDIN_FILENO);
            ::close(saved);
        }
    };

private slots:
    void passwordFromStdinLeavesNoCopy()
    {
        const TestSecret secret(QStringLiteral("ілопоп-ідохс-9y"));
        const QByteArray after = "\r\nнаступний рядок\n";
        QByteArray input = secret.utf8(after.size());
        input.append(after);
        PipedStdin stdinPipe(input);

        QByteArray line = Terminal::readLineFromStdin();
        const bool same = masked(line) == secret.maskedUtf8();
        Wipe::overwrite(line);
        QVERIFY2(same, "the line read is not the password");
        verifyNoCopyLeft(secret);
        // Nothing after the line was taken from the input.
        char rest[64] = {};
        QCOMPARE(QByteArray(rest, int(::read(STDIN_FILENO, rest, sizeof rest))), QByteArray("наступний рядок\n"));
    }

    // Checked before a database is made with it.
    void checkingThePasswordLeavesNoCopy()
    {
        const TestSecret secret(QStringLiteral("ьлорап-ийондаж-4u"));
        QByteArray password = secret.utf8();
        LibrarySetup::checkPassword(password);
        Wipe::overwrite(password);
        verifyNoCopyLeft(secret);
    }
};

QTEST_GUILESS_MAIN(SetupPasswordTest)
#include "tst_setuppassword.moc"
