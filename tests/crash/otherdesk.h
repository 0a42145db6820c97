#pragma once

// Another desk on the same database file: killdesk in a process of its own, told what to
// do a line at a time, answering a line at a time.

#include <QProcess>
#include <QStringList>

class OtherDesk
{
public:
    // Starts killdesk with args and waits until it says ready.
    bool start(const QStringList &args, const QString &ready)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KILLDESK), args);
        return m_process.waitForStarted(10000) && nextLine() == ready;
    }

    // Sends one command and returns the line that answers it ("" when none came in 10 s).
    QString ask(const QString &command)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        return nextLine();
    }

    QStringList lines() const { return m_lines; }

    ~OtherDesk()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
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
