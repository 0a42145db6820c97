#pragma once

#include <QString>

class QAbstractItemView;
class QWidget;

// Types text into a widget one character at a time, as a user would; works for
// Cyrillic, which QTest::keyClicks cannot send.
void typeText(QWidget *widget, const QString &text);

// Selects all text of a line edit and types the new text over it.
void retype(QWidget *lineEdit, const QString &text);

// Clicks a row of a list view, as a user selecting it does.
void clickRow(QAbstractItemView *view, int row);
