/*
 * A timer looks every 5 ms for the active modal widget, because exec() holds up the test but still
 * runs the event loop. Message boxes are recorded first and then answered in list order, while
 * other dialogs go to the handler or are rejected.
 */
#include "modalboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

ModalBoxes::ModalBoxes()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxes::poll);
    m_timer.start();
}

ModalBoxes::~ModalBoxes() = default;

void ModalBoxes::answer(std::initializer_list<QMessageBox::StandardButton> answers)
{
    m_answers = answers;
}

void ModalBoxes::handleDialog(std::function<void(QWidget *)> handler)
{
    m_dialogHandler = std::move(handler);
}

QStringList ModalBoxes::texts() const
{
    QStringList out;
    for (const Seen &s : m_seen)
        out << s.text;
    return out;
}

void ModalBoxes::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_handled || !modal->isVisible())
        return;
    // Set before the click or the handler, since either may run a nested event loop where poll()
    // would take the same box again.
    m_handled = modal;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        Seen s;
        s.objectName = box->objectName();
        s.title = box->windowTitle();
        s.text = box->text();
        s.icon = box->icon();
        s.textFormat = box->textFormat();
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        m_seen << s;
        const QMessageBox::StandardButton wanted = m_answers.isEmpty() ? QMessageBox::Escape : m_answers.takeFirst();
        // Escape is a flag and not a real button, so button() returns null and the box is
        // rejected.
        QAbstractButton *button = box->button(wanted);
        if (button)
            button->click();
        else
            box->reject();
        return;
    }
    if (m_dialogHandler) {
        m_dialogHandler(modal);
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        dialog->reject();
    }
}
