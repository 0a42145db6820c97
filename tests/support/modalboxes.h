#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Answers the modal boxes the window opens while a test drives it, and records what they
// said. Arm it before the action that opens a box.
class ModalBoxes : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString objectName;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat textFormat = Qt::AutoText;
        QStringList buttons;
    };

    ModalBoxes();
    ~ModalBoxes() override;

    // Each box that opens gets the next answer; boxes beyond the list get Escape.
    void answer(std::initializer_list<QMessageBox::StandardButton> answers);
    // For any modal dialog that is not a message box (the login dialog).
    void handleDialog(std::function<void(QWidget *)> handler);

    const QList<Seen> &seen() const { return m_seen; }
    int count() const { return m_seen.size(); }
    Seen last() const { return m_seen.isEmpty() ? Seen() : m_seen.last(); }
    QStringList texts() const;

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    std::function<void(QWidget *)> m_dialogHandler;
    QList<Seen> m_seen;
    // Cleared when the box goes away: the next box may be built at the same address.
    QPointer<QWidget> m_handled;
};
