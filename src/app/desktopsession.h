#pragma once

#include <QString>
#include <QStringList>

// What the program needs of the desktop before QApplication starts, so that a start on a
// bare machine (a POSIX locale, no runtime folder, no display) behaves as on a desktop or
// says in Ukrainian why it cannot.
namespace DesktopSession {

// A UTF-8 character type when the locale has none (window titles are handed to the X
// server through the C library's multibyte functions), and the per-user runtime folder Qt
// would otherwise make itself, with a warning, when XDG_RUNTIME_DIR is unset.
void prepareEnvironment();

// Why no window can be shown, or empty when one may be tried: no platform was chosen
// (QT_QPA_PLATFORM, -platform) and neither DISPLAY nor WAYLAND_DISPLAY names a display.
QString missingDisplayReason(const QStringList &arguments);

// Held while QApplication is being made: Qt's own failure to reach the display (an abort
// that tells the user to reinstall) ends the program with status 1 and a message of ours
// instead. Qt's other messages of that moment are passed on afterwards.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;
};

} // namespace DesktopSession
