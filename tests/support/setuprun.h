#pragma once

// The built programs run as child processes: the setup program (named by the build as
// SETUP_PROGRAM) and the desk, each in a session of its own, with no terminal, as under cron
// or a pipe, so that no run ever reaches the terminal the tests were started from.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#ifndef SETUP_PROGRAM
#error "SETUP_PROGRAM must name the built biblioteka-setup (the test kit's targets define it)"
#endif

// How a run ended: its exit code (-1 when it did not start, did not end in time or
// crashed) and what it wrote; a run that did not start or end says so in err.
struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The built setup program.
inline QString setupProgram() { return QStringLiteral(SETUP_PROGRAM); }

// Starts program in a session of its own with input on its standard input, then closed;
// for a test that signals or watches it part-way.
void startProgram(QProcess &process, const QString &program, const QStringList &args, const QByteArray &input = {});

// Waits for a started program's end, at most timeoutMs; one still running then is killed.
Outcome finishProgram(QProcess &process, int timeoutMs = 120000);

// Runs program to its end, as startProgram() and finishProgram() do.
Outcome runProgram(const QString &program, const QStringList &args, const QByteArray &input = {});

inline void startSetup(QProcess &process, const QStringList &args, const QByteArray &input = {})
{
    startProgram(process, setupProgram(), args, input);
}

inline Outcome runSetup(const QStringList &args, const QByteArray &input = {})
{
    return runProgram(setupProgram(), args, input);
}
