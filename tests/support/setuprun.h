#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// How a run of the setup program ended: its exit code (-1 when it did not start, did not
// finish within a minute or crashed) and what it wrote.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built setup program (BIBLIO_SETUP_PROGRAM) with args, input on its standard input.
inline Outcome runSetup(const QStringList &args, const QByteArray &input = {})
{
    QProcess program;
    program.start(qEnvironmentVariable("BIBLIO_SETUP_PROGRAM"), args);
    Outcome outcome;
    if (!program.waitForStarted(10000))
        return outcome;
    program.write(input);
    program.closeWriteChannel();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        return outcome;
    }
    outcome.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    outcome.out = QString::fromUtf8(program.readAllStandardOutput());
    outcome.err = QString::fromUtf8(program.readAllStandardError());
    return outcome;
}
