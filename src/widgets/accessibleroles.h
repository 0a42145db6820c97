#pragma once

#include <QAccessible>
#include <QString>

// Qt describes a plain widget of a class of ours to screen readers as a nameless pane. This
// gives every widget of the class the role it plays instead (the main window a window, a
// passing note a notification): one factory for all such classes, installed once.
void announceClassAs(const QString &className, QAccessible::Role role);
