#include "widgets/maskedfield.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

bool isAsciiDigit(QChar ch)
{
    return ch.isDigit() && ch.unicode() < 128;
}

// Ukrainian numbers as written for calling from abroad: the country code +380 stands where
// the long-distance prefix 8 stands at home, and its 0 is read as the area code's first digit.
const QLatin1String LongDistancePrefix("8");
const QLatin1String CountryCodeBeforeAreaCode("38");

} // namespace

MaskedField::MaskedField(const QString &objectName, const QString &editMask, QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(objectName);
    setContextMenuPolicy(Qt::NoContextMenu); // its actions would edit past the mask
    setAcceptDrops(false);
    setDragEnabled(false);
    setEditMask(editMask);
}

void MaskedField::setEditMask(const QString &editMask)
{
    m_editMask = editMask;
    const QStringList parts = editMask.split(QLatin1Char(';'));
    const QString mask = parts.value(0);
    m_saveLiterals = parts.value(1, QStringLiteral("1")) != QLatin1String("0");
    const QString blank = parts.value(2);
    m_blank = blank.isEmpty() ? QLatin1Char('_') : blank.at(0);

    m_slots.clear();
    for (int i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == QLatin1Char('\\') && i + 1 < mask.size())
            m_slots.append({false, mask.at(++i)});
        else if (mask.at(i) == QLatin1Char('0'))
            m_slots.append({true, QChar()});
        else
            m_slots.append({false, mask.at(i)});
    }
    setMaxLength(qMax(1, int(m_slots.size())));
    setMaskedText(QString());
}

QString MaskedField::maskedText() const
{
    QString out;
    out.reserve(m_slots.size());
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).digit)
            out += m_values.at(i);
        else if (m_saveLiterals)
            out += m_slots.at(i).literal;
    }
    return out;
}

void MaskedField::setMaskedText(const QString &text)
{
    assign(text);
    m_lastSet = this->maskedText();
    m_changedByUser = false;
    showValues(0);
}

bool MaskedField::isComplete() const
{
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).digit && !m_values.at(i).isDigit())
            return false;
    }
    return true;
}

// Fills the positions from a text that has the mask's shape: digits land in digit
// positions, anything else there leaves the position unfilled.
void MaskedField::assign(const QString &text)
{
    m_values = QString(m_slots.size(), QLatin1Char(' '));
    int source = 0;
    for (int i = 0; i < m_slots.size() && source < text.size(); ++i) {
        if (!m_slots.at(i).digit) {
            if (m_saveLiterals)
                ++source;
            continue;
        }
        const QChar ch = text.at(source++);
        if (isAsciiDigit(ch))
            m_values[i] = ch;
    }
}

void MaskedField::showValues(int cursor)
{
    QString display;
    display.reserve(m_slots.size());
    for (int i = 0; i < m_slots.size(); ++i) {
        if (!m_slots.at(i).digit)
            display += m_slots.at(i).literal;
        else
            display += m_values.at(i) == QLatin1Char(' ') ? m_blank : m_values.at(i);
    }
    QLineEdit::setText(display);
    setCursorPosition(qBound(0, cursor, int(m_slots.size())));
}

// Only an edit that changes a position counts: stepping over a literal or erasing a blank
// leaves the field as it was, and such a field may still be left freely.
void MaskedField::userChanged(const QString &before, int cursor)
{
    if (m_values != before)
        m_changedByUser = true;
    showValues(cursor);
}

int MaskedField::nextDigitSlot(int from) const
{
    for (int i = qMax(0, from); i < m_slots.size(); ++i) {
        if (m_slots.at(i).digit)
            return i;
    }
    return -1;
}

int MaskedField::previousDigitSlot(int before) const
{
    for (int i = qMin(before, int(m_slots.size())) - 1; i >= 0; --i) {
        if (m_slots.at(i).digit)
            return i;
    }
    return -1;
}

void MaskedField::clearRange(int from, int to)
{
    for (int i = from; i < to && i < m_slots.size(); ++i) {
        if (m_slots.at(i).digit)
            m_values[i] = QLatin1Char(' ');
    }
}

void MaskedField::beep()
{
    QApplication::beep();
    emit beeped();
}

// Where typing goes in: the cursor, or the start of the selection, whose positions it empties.
int MaskedField::startEditing()
{
    if (!hasSelectedText())
        return cursorPosition();
    const int from = selectionStart();
    clearRange(from, from + selectedText().size());
    return from;
}

// Puts a typed character in at pos and returns where the cursor goes next, or -1 when it
// has no place there.
int MaskedField::place(QChar ch, int pos)
{
    // Typing the literal that stands at the cursor just steps over it.
    if (pos < m_slots.size() && !m_slots.at(pos).digit && m_slots.at(pos).literal == ch)
        return pos + 1;
    const int slot = nextDigitSlot(pos);
    if (!isAsciiDigit(ch) || slot < 0)
        return -1;
    m_values[slot] = ch;
    const int next = nextDigitSlot(slot + 1);
    return next < 0 ? int(m_slots.size()) : next;
}

void MaskedField::typeCharacter(QChar ch)
{
    const QString before = m_values;
    const int next = place(ch, startEditing());
    if (next < 0) {
        m_values = before; // a refused character leaves the selection in place
        beep();
        return;
    }
    userChanged(before, next);
}

void MaskedField::erase(bool backwards)
{
    const QString before = m_values;
    if (hasSelectedText()) {
        userChanged(before, startEditing());
        return;
    }
    const int slot = backwards ? previousDigitSlot(cursorPosition()) : nextDigitSlot(cursorPosition());
    if (slot < 0)
        return;
    m_values[slot] = QLatin1Char(' ');
    userChanged(before, backwards ? slot : cursorPosition());
}

void MaskedField::paste()
{
    QString digits = QApplication::clipboard()->text();
    digits.removeIf([](QChar ch) { return !ch.isDigit(); });
    if (digits.isEmpty())
        return;
    const QString before = m_values;
    const int from = startEditing();
    const QString emptied = m_values;
    int cursor = from;
    bool anyPlaced = false, allPlaced = true;
    for (const QChar ch : std::as_const(digits)) {
        const int next = place(ch, cursor);
        anyPlaced = anyPlaced || next >= 0;
        allPlaced = allPlaced && next >= 0;
        cursor = next < 0 ? cursor : next;
    }
    if (!allPlaced && !leadingFixedDigits().isEmpty()) {
        // A phone number that did not fit is another number's digits: none of them is kept.
        m_values = emptied;
        cursor = placeNumberAsWritten(digits, from);
        anyPlaced = allPlaced = cursor >= 0;
    }
    if (!anyPlaced)
        m_values = before; // nothing pasted: the selection stays as it was
    else
        userChanged(before, cursor);
    if (!allPlaced)
        beep();
}

// The digits the mask writes itself before its first digit position: "8" of "8 (000) 000-00-00".
QString MaskedField::leadingFixedDigits() const
{
    QString digits;
    for (const Slot &slot : m_slots) {
        if (slot.digit)
            break;
        if (slot.literal.isDigit())
            digits += slot.literal;
    }
    return digits;
}

int MaskedField::digitSlotCount() const
{
    return int(std::count_if(m_slots.cbegin(), m_slots.cend(), [](const Slot &slot) { return slot.digit; }));
}

// A whole phone number pasted with more digits than the mask has positions: with the mask's
// own prefix ("8 067 123 45 67", pasted past the prefix) or with the country code in its
// place ("+38 (067) 123-45-67"). Fills every position and returns the cursor after them,
// or -1 when the digits are no such number or were pasted into the middle of one.
int MaskedField::placeNumberAsWritten(const QString &digits, int from)
{
    const QString prefix = leadingFixedDigits();
    const int positions = digitSlotCount();
    QStringView number;
    if (digits.size() == prefix.size() + positions && digits.startsWith(prefix))
        number = QStringView(digits).mid(prefix.size());
    else if (prefix == LongDistancePrefix && digits.size() == CountryCodeBeforeAreaCode.size() + positions
             && digits.startsWith(CountryCodeBeforeAreaCode) && digits.at(CountryCodeBeforeAreaCode.size()) == QLatin1Char('0'))
        number = QStringView(digits).mid(CountryCodeBeforeAreaCode.size());
    if (number.isEmpty() || previousDigitSlot(from) >= 0 || !std::all_of(number.begin(), number.end(), isAsciiDigit))
        return -1;
    qsizetype next = 0;
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots.at(i).digit)
            m_values[i] = number.at(next++);
    }
    return int(m_slots.size());
}

void MaskedField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_changedByUser) {
        setMaskedText(m_lastSet);
        return;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        erase(event->key() == Qt::Key_Backspace);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    // Moving, selecting and copying cannot change the text: the line edit does those.
    static const QKeySequence::StandardKey readOnlyKeys[] = {
        QKeySequence::Copy, QKeySequence::SelectAll, QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
        QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord, QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
    for (QKeySequence::StandardKey key : readOnlyKeys) {
        if (event->matches(key)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
    }
    const bool commandKey = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (commandKey) {
        // Ctrl+Tab would switch the page: that is leaving the field too.
        const bool switchesPage = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab
            || event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
        if (switchesPage && !acceptsLeaving()) {
            refuseLeaving();
            return;
        }
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).isPrint()) {
        typeCharacter(typed.at(0));
        return;
    }
    event->ignore();
}

void MaskedField::inputMethodEvent(QInputMethodEvent *event)
{
    for (const QChar ch : event->commitString())
        typeCharacter(ch);
    event->accept();
}

void MaskedField::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button would paste the selection past the mask.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MaskedField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    stopCatchingPresses();
    watchWindowPresses();
}

void MaskedField::focusOutEvent(QFocusEvent *event)
{
    stopWatchingWindowPresses();
    if (event->reason() == Qt::MouseFocusReason && !acceptsLeaving())
        catchPressOn(QApplication::focusWidget());
    QLineEdit::focusOutEvent(event);
}

bool MaskedField::focusNextPrevChild(bool next)
{
    if (!acceptsLeaving()) {
        refuseLeaving();
        return true;
    }
    return QLineEdit::focusNextPrevChild(next);
}

// A press reaches the window before any of its controls, and before a control that takes
// the focus on a click has taken it: one elsewhere in the window, while leaving is refused,
// is refused and goes no further (a button would click, a tab would switch the page).
void MaskedField::watchWindowPresses()
{
    QWindow *shown = window()->windowHandle();
    if (!shown || shown == m_watchedWindow)
        return;
    stopWatchingWindowPresses();
    m_watchedWindow = shown;
    shown->installEventFilter(this);
}

void MaskedField::stopWatchingWindowPresses()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = nullptr;
}

// A press sent straight to a control, past the window (as an event injected for the control
// is), gives that control the focus before the control sees it: the press that follows is
// caught on the control, or on the part of it under the pointer. Nothing else comes in
// between, so after this turn of the event loop there is nothing to catch.
void MaskedField::catchPressOn(QWidget *focusTaker)
{
    if (!focusTaker || focusTaker->window() != window())
        return;
    QList<QWidget *> parts = focusTaker->findChildren<QWidget *>();
    parts.prepend(focusTaker);
    for (QWidget *part : std::as_const(parts)) {
        part->installEventFilter(this);
        m_pressCatchers << part;
    }
    QTimer::singleShot(0, this, &MaskedField::stopCatchingPresses);
}

void MaskedField::stopCatchingPresses()
{
    for (const QPointer<QWidget> &part : std::as_const(m_pressCatchers)) {
        if (part)
            part->removeEventFilter(this);
    }
    m_pressCatchers.clear();
}

bool MaskedField::pressLeavesTheField(const QMouseEvent *press) const
{
    return hasFocus() && !acceptsLeaving() && window()->childAt(press->position().toPoint()) != this;
}

bool MaskedField::eventFilter(QObject *watched, QEvent *event)
{
    const bool refused = event->type() == QEvent::MouseButtonPress
        && (watched == m_watchedWindow ? pressLeavesTheField(static_cast<QMouseEvent *>(event))
                                       : m_pressCatchers.contains(qobject_cast<QWidget *>(watched)));
    if (!refused)
        return QLineEdit::eventFilter(watched, event);
    stopCatchingPresses();
    refuseLeaving();
    return true;
}

void MaskedField::refuseLeaving()
{
    beep();
    setFocus(Qt::OtherFocusReason);
    emit leavingRefused();
    // Not every window system gives the activation back when a box closes.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}
