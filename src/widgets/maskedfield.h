#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QVector>

class QWindow;

// A one-line field with an edit mask of three parts, "mask;save;blank" as in
// "0000-00-00;1;X": in the mask "0" is a required digit and every other character is a
// literal that stays in place; save 1 means the read text keeps the literals; the blank
// character is shown in every digit position not yet filled.
//
// maskedText() reads unfilled positions as spaces ("    -  -  " for an untouched date);
// QLineEdit's text() is the display, blanks and literals as shown.
// Leaving the field after the user changed it while a digit is missing is refused:
// a beep, the focus stays, and leavingRefused() asks the window to explain (its error box
// shows InvalidInputMessage). Escape brings back the text the field had when it was last
// set. A field not changed since then is never refused.
//
// A paste puts in the clipboard's digits as typing them would, with one beep at most for
// what did not fit. Beyond the mask, a date's extra digits are dropped; a phone number's
// (a mask that writes digits of its own, "8 (") are that number written another way, read
// as written ("+38 (067) 123-45-67" is "8 (067) 123-45-67"), or the paste is refused.
class MaskedField : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr auto InvalidInputMessage = "Invalid input value.  Use escape key to abandon changes";

    MaskedField(const QString &objectName, const QString &editMask, QWidget *parent);

    void setEditMask(const QString &editMask);
    QString editMask() const { return m_editMask; }
    int maskLength() const { return m_slots.size(); }

    // The field's value as read and set: the digits in the mask's shape, not the display.
    QString maskedText() const;
    void setMaskedText(const QString &text);

    bool isComplete() const;
    bool isChangedByUser() const { return m_changedByUser; }

signals:
    // With each beep: input refused, or leaving the field refused.
    void beeped();
    // After the beep of a refused leaving, with the focus back here. The field takes the
    // focus once more when this returns: a modal box shown meanwhile may have taken it.
    void leavingRefused();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot
    {
        bool digit;
        QChar literal;
    };

    bool acceptsLeaving() const { return !m_changedByUser || isComplete(); }
    void refuseLeaving();
    void watchWindowPresses();
    void stopWatchingWindowPresses();
    void catchPressOn(QWidget *focusTaker);
    void stopCatchingPresses();
    bool pressLeavesTheField(const QMouseEvent *press) const;
    void beep();
    int startEditing();
    int place(QChar ch, int pos);
    void typeCharacter(QChar ch);
    void clearRange(int from, int to);
    void erase(bool backwards);
    void paste();
    QString leadingFixedDigits() const;
    int digitSlotCount() const;
    int placeNumberAsWritten(const QString &digits, int from);
    int nextDigitSlot(int from) const;
    int previousDigitSlot(int before) const;
    void assign(const QString &text);
    void showValues(int cursor);
    void userChanged(const QString &before, int cursor);

    QString m_editMask;
    QVector<Slot> m_slots;
    bool m_saveLiterals = true;
    QChar m_blank = QLatin1Char('_');
    QString m_values;     // one character per position: the digit, or ' ' when unfilled
    QString m_lastSet;    // what Escape restores
    bool m_changedByUser = false;
    QPointer<QWindow> m_watchedWindow;        // its presses, while the field has the focus
    QList<QPointer<QWidget>> m_pressCatchers; // took the focus by a press sent past the window
};
