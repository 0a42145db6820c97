#pragma once

#include <QDialog>

#include <exception>
#include <functional>

class ListView;
class QAbstractItemModel;
class QPushButton;

// The modal dialog that corrects one record. Its fields are built on it at their add page's
// places (RecordFields); below them stand «Зберегти» and «Скасувати», and for a reader the
// list of the books they hold. «Зберегти» runs the save given: once it has stored the
// record the dialog closes as Saved; when the record is no longer there it says so and
// closes as Gone; when the save fails its error box shows and the dialog stays, with what
// was typed, for another try. «Скасувати», Escape and the window's close button change
// nothing.
//
// As on the add pages, Enter in a field does nothing (a half-typed masked field is left by
// Tab, where it is refused); Enter or Space on a button presses it.
class RecordDialog : public QDialog
{
    Q_OBJECT
public:
    enum Outcome { Cancelled = QDialog::Rejected, Saved = QDialog::Accepted, Gone };
    // Stores the record; false when no row carries its identifier any more. Throws when it fails.
    using Save = std::function<bool()>;
    // The error box's text for what a save threw.
    using ErrorText = std::function<QString(const std::exception &)>;

    RecordDialog(const QString &objectName, const QString &title, QWidget *owner);

    // After the fields: the two buttons, «Зберегти» at place and «Скасувати» right of it.
    void addButtons(const QRect &place);
    // A read-only list under everything so far, across the dialog, with its caption above it.
    ListView *addList(const QString &objectName, const QString &caption, QAbstractItemModel *model);
    void setSave(Save save, const QString &goneMessage, ErrorText errorText);

    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void trySave();
    void explainRefusedLeaving();
    void fitToContents();

    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    Save m_store;
    QString m_goneMessage;
    ErrorText m_errorText;
};
