#pragma once

// Another desk on the same database file: killdesk (see killdesk.cpp for its modes) in a
// process of its own, told what to do a line at a time, answering a line at a time. Every
// wait is bounded; a desk still running when the test ends is told to quit, then killed.

#include <QProcess>
#include <QStringList>

class OtherDesk
{
public:
    // Starts killdesk with args and waits until it prints ready (the lines before it are
    // kept, for the message when it never comes).
    bool start(const QStringList &args, const QString &ready)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KILLDESK), args);
        return m_process.waitForStarted(10000) && waitForLine(ready);
    }

    // Sends one command and returns the line that answers it ("" when none came in 10 s).
    QString ask(const QString &command)
    {
        send(command);
        return nextLine();
    }

    // Sends one command and returns every line the desk prints until it ends.
    QStringList finish(const QString &command)
    {
        send(command);
        if (!m_process.waitForFinished(20000))
            return {QStringLiteral("did not end")};
        QStringList rest;
        while (m_process.canReadLine())
            rest << QString::fromUtf8(m_process.readLine().trimmed());
        m_lines << rest;
        return rest;
    }

    // Kills the desk at once, wherever it is.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QStringList lines() const { return m_lines; }

    ~OtherDesk()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send(QStringLiteral("quit"));
        if (!m_process.waitForFinished(5000))
            kill();
    }

private:
    void send(const QString &command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }

    bool waitForLine(const QString &wanted)
    {
        for (QString line = nextLine(); !line.isNull(); line = nextLine()) {
            if (line == wanted)
                return true;
        }
        return false;
    }

    // The next line, or a null string when none came in 10 s or the desk ended.
    QString nextLine()
    {
        for (int tries = 0; tries < 200 && !m_process.canReadLine(); ++tries) {
            if (m_process.state() != QProcess::Running)
                break;
            m_process.waitForReadyRead(50);
        }
        if (!m_process.canReadLine())
            return QString();
        m_lines << QString::fromUtf8(m_process.readLine().trimmed());
        return m_lines.last();
    }

    QProcess m_process;
    QStringList m_lines;
};
