#include "widgets/recorddialog.h"

#include "widgets/controls.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/messageboxes.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <exception>

namespace {

constexpr int Margin = 8;
constexpr int ButtonHeight = 25;
constexpr int CaptionGap = 4;  // between a list's caption and the list
constexpr int ListHeight = 110; // a handful of rows

// Where the controls placed so far reach; the dialog is not shown yet, so its own
// childrenRect() would count none of them.
QRect placedControls(const QWidget *dialog)
{
    QRect used;
    for (const QWidget *child : dialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow())
            used |= child->geometry();
    }
    return used;
}

} // namespace

RecordDialog::RecordDialog(const QString &objectName, const QString &title, QWidget *owner)
    : QDialog(owner)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setAccessibleName(title);
    // A dialog is a window of its own and takes the application's font, not its owner's:
    // the fields' fixed places were laid out for the main window's.
    setFont(owner->font());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void RecordDialog::addButtons(const QRect &place)
{
    m_save = Controls::button(QStringLiteral("SaveButton"), QStringLiteral("Зберегти"), this, place);
    m_cancel = Controls::button(QStringLiteral("CancelButton"), QStringLiteral("Скасувати"), this,
                                place.translated(place.width() + Margin, 0));
    connect(m_save, &QPushButton::clicked, this, &RecordDialog::trySave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    explainRefusedLeaving();
    fitToContents();
}

ListView *RecordDialog::addList(const QString &objectName, const QString &caption, QAbstractItemModel *model)
{
    const int top = placedControls(this).bottom() + Margin;
    auto *list = new ListView(objectName, model, this);
    list->verticalHeader()->hide(); // no row of it is one the dialog acts on
    auto *label = Controls::label(objectName + QStringLiteral("Label"), caption, this, {Margin, top}, list);
    list->setGeometry(Margin, label->geometry().bottom() + CaptionGap, width() - 2 * Margin, ListHeight);
    list->fitColumnsToContents();
    fitToContents();
    return list;
}

void RecordDialog::setSave(Save save, const QString &goneMessage, ErrorText errorText)
{
    m_store = std::move(save);
    m_goneMessage = goneMessage;
    m_errorText = std::move(errorText);
}

void RecordDialog::trySave()
{
    try {
        if (m_store()) {
            accept();
            return;
        }
        MessageBoxes::showError(this, m_goneMessage);
        done(Gone);
    } catch (const std::exception &error) {
        MessageBoxes::showError(this, m_errorText(error));
    }
}

// Enter reaches the dialog from a field that did not take it: there it does nothing, as on
// the add pages. On a button it presses the button, as the dialog's own handling does.
void RecordDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !qobject_cast<QPushButton *>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A masked field left half filled keeps the focus; the dialog says why, in the main
// window's words.
void RecordDialog::explainRefusedLeaving()
{
    for (MaskedField *field : findChildren<MaskedField *>()) {
        connect(field, &MaskedField::leavingRefused, this,
                [this] { MessageBoxes::showError(this, QString::fromLatin1(MaskedField::InvalidInputMessage)); });
    }
}

void RecordDialog::fitToContents()
{
    const QRect used = placedControls(this);
    setFixedSize(used.right() + 1 + Margin, used.bottom() + 1 + Margin);
}
