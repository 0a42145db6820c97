/*
 * Adds up reported rows and redraws one terminal line, throttled by a clock that restarts with
 * each drawing.
 */
#include "progress.h"

#include <QTextStream>

#include <unistd.h>

namespace SetupProgress {

namespace {

constexpr int ProgressEveryMs = 200;

} // namespace

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

Progress::Progress(const QString &what, qint64 total) : m_what(what), m_total(total), m_shown(isTerminal(STDOUT_FILENO))
{
    m_clock.start();
}

Progress::~Progress()
{
    // A step too quick to draw leaves no blank line.
    if (m_shown && m_lineWritten)
        QTextStream(stdout) << '\n';
}

bool Progress::wanted()
{
    return isTerminal(STDOUT_FILENO);
}

void Progress::add(qint64 rows)
{
    m_done += rows;
    // Reaching the total skips the wait, so the line ends at 100%.
    if (m_shown && (m_clock.elapsed() >= ProgressEveryMs || m_done == m_total)) {
        show();
        m_clock.restart();
    }
}

void Progress::show()
{
    // Multiplying first keeps the fraction: 50 of 200 gives 25, not 0.
    const int percent = m_total > 0 ? int(100 * m_done / m_total) : 100;
    QTextStream(stdout) << QStringLiteral("\r  %1: %2 з %3 рядків (%4%)").arg(m_what).arg(m_done).arg(m_total).arg(percent)
                        << Qt::flush;
    m_lineWritten = true;
}

} // namespace SetupProgress
