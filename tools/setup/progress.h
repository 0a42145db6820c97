#pragma once

#include <QElapsedTimer>
#include <QString>

// The setup program's progress: one line on the terminal that counts the rows of one step,
// rewritten in place; nothing at all when the output goes to a file or a pipe.
namespace SetupProgress {

bool isTerminal(int fd);

class Progress
{
public:
    Progress(const QString &what, qint64 total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Whether standard output is a terminal, where progress shows.
    static bool wanted();

    void add(qint64 rows);

private:
    void show();

    QString m_what;
    qint64 m_total;
    qint64 m_done = 0;
    bool m_shown;
    bool m_lineWritten = false;
    QElapsedTimer m_clock;
};

} // namespace SetupProgress
