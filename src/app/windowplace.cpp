/*
 * Carries a window's normal rectangle and maximised flag from one run to the next through an INI
 * file. save() and restore() share only two keys and the path from settingsFile(). restore() sets
 * the normal geometry first, lets keepOnScreen() fit it to a screen and adds the maximised state
 * last, because keepOnScreen() leaves a maximised or full-screen window as it is.
 */
#include "app/windowplace.h"

#include "datasource/datasourceconfig.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace WindowPlace {

namespace {

// The client area's place and size when not maximised, and whether it was maximised: plain
// numbers a person can read and mend, applied the same way on every platform.
const QString NormalKey = QStringLiteral("Window/normal");
const QString MaximisedKey = QStringLiteral("Window/maximised");

QScreen *screenOf(const QWidget *window, const QPoint &position)
{
    // A point on no screen, such as one on a monitor since unplugged, falls back to the window's
    // own screen, then to the primary one, which is null when there is no screen.
    if (QScreen *screen = QGuiApplication::screenAt(position))
        return screen;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

QString settingsFile()
{
    return QFileInfo(DataSourceConfig::configFilePath()).absolutePath() + QStringLiteral("/desk.ini");
}

void restore(QWidget *window, const QPoint &firstFramePosition, const QSize &firstClientSize)
{
    const QSettings settings(settingsFile(), QSettings::IniFormat);
    const QRect normal = settings.value(NormalKey).toRect();
    // An absent key reads as a null rectangle, which is not valid, so the first start takes the
    // other branch.
    if (normal.isValid()) {
        window->setGeometry(normal);
    } else {
        window->move(firstFramePosition);
        window->resize(firstClientSize);
    }
    keepOnScreen(window);
    if (settings.value(MaximisedKey).toBool())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void save(const QWidget *window)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // normalGeometry() is the unmaximised rectangle even while the window is maximised, so leaving
    // that state after a restart still has a size to return to.
    settings.setValue(NormalKey, window->normalGeometry());
    settings.setValue(MaximisedKey, window->isMaximized());
}

void keepOnScreen(QWidget *window)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QScreen *screen = screenOf(window, window->frameGeometry().center());
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    // The minimum is applied last and so wins: with 1000 pixels available and 30 of frame the
    // client gets at most 970, unless its minimum is larger.
    const QSize client = window->size().boundedTo(available.size() - frameExtra).expandedTo(window->minimumSize());
    if (client != window->size())
        window->resize(client);
    const QSize frame = client + frameExtra;
    QPoint topLeft = window->frameGeometry().topLeft();
    // QRect::right() is left + width - 1, hence the + 1: on 0 to 1919 a frame 800 wide starts at
    // 1120 at most. The outer qMax keeps the left edge visible when the frame is too wide.
    topLeft.setX(qMax(available.left(), qMin(topLeft.x(), available.right() + 1 - frame.width())));
    topLeft.setY(qMax(available.top(), qMin(topLeft.y(), available.bottom() + 1 - frame.height())));
    if (topLeft != window->frameGeometry().topLeft())
        window->move(topLeft);
}

} // namespace WindowPlace
