#pragma once

// The setup program run as a process of its own, for the tests of its backup and restore.

#include <QProcess>
#include <QString>
#include <QStringList>

struct SetupRun
{
    int status = -1; // the exit status; -1 when it did not end by itself
    QString out;
    QString err;
};

inline SetupRun runSetup(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(SETUP_PROGRAM), args);
    SetupRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = QStringLiteral("did not end");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
