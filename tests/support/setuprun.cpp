/*
 * Runs a child process in two steps, a start that feeds it all its input and a wait that gathers
 * its exit code and output; runProgram() does both on one QProcess.
 */
#include "setuprun.h"

#include <unistd.h>

void startProgram(QProcess &process, const QString &program, const QStringList &args, const QByteArray &input)
{
    // Must be set before start(): the modifier runs in the child, between fork and exec.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(program, args);
    if (process.waitForStarted(10000)) {
        process.write(input);
        // A child that reads to the end of its input would otherwise wait for more.
        process.closeWriteChannel();
    }
}

Outcome finishProgram(QProcess &process, int timeoutMs)
{
    Outcome outcome;
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        outcome.err = QStringLiteral("did not start: ") + process.errorString();
        return outcome;
    }
    // A program that ended before this call is NotRunning already, and waiting for it would fail.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        outcome.err = QStringLiteral("did not end");
        return outcome;
    }
    // exitCode() means something only after a normal exit, so a crash gives -1.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

Outcome runProgram(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess process;
    startProgram(process, program, args, input);
    return finishProgram(process);
}
