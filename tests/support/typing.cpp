/*
 * Plays a user's keys and clicks on the window's widgets. typeText() sends the characters,
 * retype() empties the field before calling it, and typeOver() picks one of the two by the kind of
 * field; after each key typed the window's lists are waited for.
 */
#include "typing.h"

#include "datasource/dbquery.h"
#include "widgets/maskedfield.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

void waitForLists(QWidget *widget)
{
    for (DbQuery *query : widget->window()->findChildren<DbQuery *>())
        query->settle();
    // What the settled openings queued for the window (a row shown, a box told) runs now.
    QCoreApplication::processEvents();
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        // Latin "K" (75) goes as a plain key click; Cyrillic "К" (1050) has no such key and goes
        // as its text with Key_unknown.
        if (ch.unicode() < 128 && ch.isPrint())
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        waitForLists(widget);
    }
}

void retype(QWidget *lineEdit, const QString &text)
{
    QTest::keyClick(lineEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(lineEdit, Qt::Key_Delete);
    waitForLists(lineEdit);
    typeText(lineEdit, text);
}

void typeOver(QLineEdit *field, const QString &text)
{
    field->setFocus(Qt::TabFocusReason);
    if (auto *masked = qobject_cast<MaskedField *>(field)) {
        // Comes after setFocus(), so typing starts at position 0 wherever taking the focus left
        // the cursor.
        masked->setCursorPosition(0);
        typeText(masked, text);
    } else {
        retype(field, text);
    }
}

void clickRow(QAbstractItemView *view, int row)
{
    const QModelIndex cell = view->model()->index(row, 0);
    // A row outside the viewport cannot be hit, so it is scrolled in before its rectangle is
    // taken.
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
}
