#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Where the main window opens: the first time at its designed place and size, later where
// the user left it (size, place, maximised), kept in the desk's own settings file; always
// moved and shrunk into the available area of a screen.
namespace WindowPlace {

// The desk's settings file beside its data source configuration.
QString settingsFile();

// firstFrame: the window's outer place and client size on the first start.
void restore(QWidget *window, const QPoint &firstFramePosition, const QSize &firstClientSize);
void save(const QWidget *window);

// Moves the window, and shrinks it as far as its minimum allows, so that its frame lies
// within the available area of the screen it is mostly on.
void keepOnScreen(QWidget *window);

} // namespace WindowPlace
