#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// An accessibility factory for the tab control and its tab bar. Qt reports the current page
// tab as focused at all times, and the tab control whenever its bar is, so a screen reader
// would hear several focused objects at once; here a tab is focused only while the bar has
// the keyboard focus, and the control never for its bar.
// Install with QAccessible::installFactory.
QAccessibleInterface *pageTabsAccessible(const QString &className, QObject *object);
