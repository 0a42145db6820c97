#pragma once

#include <QString>

class QAbstractItemView;
class QLineEdit;
class QWidget;

// Waits until no query of the widget's window is still reading a list in the background,
// and shows what they read: the tests read the lists right after each step, as the handlers'
// synchronous openings let them.
void waitForLists(QWidget *widget);

// Types text into a widget one character at a time, as a user would; works for
// Cyrillic, which QTest::keyClicks cannot send. Waits for the lists after every key.
void typeText(QWidget *widget, const QString &text);

// Selects all text of a line edit and types the new text over it.
void retype(QWidget *lineEdit, const QString &text);

// Types over what a field holds, as a user tabbing into it would: a masked field from its
// first position (its blanks are typed over, not cleared), any other after clearing it.
void typeOver(QLineEdit *field, const QString &text);

// Clicks a row of a list view, as a user selecting it does.
void clickRow(QAbstractItemView *view, int row);
