#include "widgets/listmenu.h"

#include "widgets/listcontent.h"
#include "widgets/listexport.h"
#include "widgets/messageboxes.h"
#include "widgets/rowselection.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

// The progress of a long list's reading or printing, with «Скасувати». It shows once the
// work has taken a moment; until then the window paints but takes no input, and from then
// on the dialog holds the window's input (it is modal to the window) and hears Cancel.
class ReadingProgress
{
public:
    static constexpr int ShowAfterMs = 400;

    ReadingProgress(QWidget *window, const QString &doing)
        : m_doing(doing)
        , m_dialog(doing, QStringLiteral("Скасувати"), 0, 0, window)
    {
        m_dialog.setObjectName(QStringLiteral("ListProgress"));
        m_dialog.setWindowTitle(window->windowTitle());
        m_dialog.setAccessibleName(doing);
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(ShowAfterMs);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_started.start();
    }

    // After each step: tells what is done and lets the window's events run. False once the
    // user has cancelled.
    bool goOn(const QString &done)
    {
        m_dialog.setLabelText(m_doing + u'\n' + done);
        if (!m_dialog.isVisible() && m_started.elapsed() >= ShowAfterMs)
            m_dialog.show();
        QCoreApplication::processEvents(m_dialog.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        return !m_dialog.wasCanceled();
    }

private:
    QString m_doing;
    QProgressDialog m_dialog;
    QElapsedTimer m_started;
};

// The user's documents folder where there is one (the system may name it without making it).
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

QString rowsRead(int rows)
{
    return QStringLiteral("Прочитано рядків: %1").arg(rows);
}

QString cannotWriteMessage(const QString &path)
{
    return QStringLiteral("Не вдалося записати файл «%1»: теки немає, у неї не можна писати або на диску "
                          "бракує місця. Список не збережено.")
        .arg(QDir::toNativeSeparators(path));
}

// The tab's caption without the mark of its keyboard letter (the pages' captions have no "&" of their own).
QString captionText(QString caption)
{
    return caption.remove(u'&');
}

} // namespace

ListMenu::ListMenu(QAbstractItemView *list)
    : QObject(list)
    , m_list(list)
    , m_copyRow(ownAction("copyRowAction", QStringLiteral("Копіювати рядок"), &ListMenu::copyCurrentRow))
    , m_saveCsv(ownAction("saveCsvAction", QStringLiteral("Зберегти список у CSV…"), &ListMenu::saveCsv))
    , m_print(ownAction("printListAction", QStringLiteral("Друкувати список…"), &ListMenu::print))
{
    setObjectName(QStringLiteral("ListMenu"));
}

// The menu's own actions are not the list's (QWidget::actions() stays what others added).
QAction *ListMenu::ownAction(const char *name, const QString &text, void (ListMenu::*handler)())
{
    auto *action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void ListMenu::popup(const QPoint &globalPos, bool fromKeyboard)
{
    settleList();
    enableOwnActions();
    QMenu *menu = newMenu();
    menu->popup(globalPos);
    if (fromKeyboard)
        activateFirstItem(menu);
}

// Made for each opening, so that it holds the actions added to the list by then.
QMenu *ListMenu::newMenu()
{
    auto *menu = new QMenu(m_list);
    menu->setObjectName(QStringLiteral("ListContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString listName = m_list->accessibleName().isEmpty() ? pageName() : m_list->accessibleName();
    menu->setAccessibleName(QStringLiteral("Дії зі списком «%1»").arg(listName));
    const QList<QAction *> added = m_list->actions();
    menu->addActions(added);
    if (!added.isEmpty())
        menu->addSeparator();
    menu->addActions({m_copyRow, m_saveCsv, m_print});
    return menu;
}

void ListMenu::activateFirstItem(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (action->isEnabled() && !action->isSeparator()) {
            menu->setActiveAction(action);
            return;
        }
    }
}

// A list still being read shows the rows of an older search: the menu acts on the rows of
// the search in the box.
void ListMenu::settleList()
{
    if (const ListContent *content = ListContent::program())
        content->settle(*m_list->model());
}

void ListMenu::enableOwnActions()
{
    QAbstractItemModel *model = m_list->model();
    const bool hasRows = model->rowCount() > 0 && model->columnCount() > 0;
    const int current = RowSelection::row(*RowSelection::of(model));
    m_copyRow->setEnabled(hasRows && current >= 0 && current < model->rowCount());
    m_saveCsv->setEnabled(hasRows && ListContent::program()); // the program says how a file is written
    m_print->setEnabled(hasRows);
}

QWidget *ListMenu::window() const
{
    return m_list->window();
}

QString ListMenu::pageName() const
{
    for (QWidget *page = m_list; page; page = page->parentWidget()) {
        QWidget *stack = page->parentWidget();
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(page) >= 0)
            return captionText(tabs->tabText(tabs->indexOf(page)));
    }
    return window()->windowTitle();
}

void ListMenu::copyCurrentRow()
{
    QAbstractItemModel *model = m_list->model();
    const int row = RowSelection::row(*RowSelection::of(model));
    if (row < 0 || row >= model->rowCount())
        return;
    QGuiApplication::clipboard()->setText(ListExport::pastedRow(ListExport::rowTexts(*model, row)));
}

void ListMenu::saveCsv()
{
    QFileDialog dialog(window(), QStringLiteral("Зберегти список «%1» у CSV").arg(pageName()));
    dialog.setObjectName(QStringLiteral("SaveCsvDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Таблиці CSV (*.csv)"), QStringLiteral("Усі файли (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(startFolder());
    dialog.selectFile(pageName() + QStringLiteral(".csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveCsvTo(dialog.selectedFiles().constFirst());
}

// The file is written beside its place and put there only once whole: a cancelled or
// failed save leaves no file behind and an older file as it was.
bool ListMenu::saveCsvTo(const QString &path)
{
    settleList();
    const ListContent *content = ListContent::program();
    if (!content)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        MessageBoxes::showError(window(), cannotWriteMessage(path));
        return false;
    }
    QAbstractItemModel &model = *m_list->model();
    file.write(content->fileStart());
    file.write(content->fileLine(ListExport::columnLabels(model)));
    ReadingProgress progress(window(), QStringLiteral("Збереження списку «%1» у CSV…").arg(pageName()));
    const ListExport::Reading read = ListExport::forEachRow(
        model, [&file, content](const QStringList &row) { file.write(content->fileLine(row)); },
        [&progress](int rows) { return progress.goOn(rowsRead(rows)); });
    if (read != ListExport::Reading::Whole) {
        file.cancelWriting();
        tellUnfinished(read);
        return false;
    }
    if (!file.commit()) {
        MessageBoxes::showError(window(), cannotWriteMessage(path));
        return false;
    }
    return true;
}

void ListMenu::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(pageName());
    QPrintDialog dialog(&printer, window());
    dialog.setObjectName(QStringLiteral("PrintListDialog"));
    dialog.setWindowTitle(QStringLiteral("Друкувати список «%1»").arg(pageName()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    printTo(&printer);
}

bool ListMenu::printTo(QPrinter *printer)
{
    const std::optional<QList<QStringList>> rows = readAllRows();
    if (!rows)
        return false;
    if (printer->docName().isEmpty())
        printer->setDocName(pageName());
    ReadingProgress progress(window(), QStringLiteral("Друк списку «%1»…").arg(pageName()));
    const ListExport::Printing printed = ListExport::printTable(
        *printer, pageName(), ListExport::columnLabels(*m_list->model()), *rows,
        [&progress](int pages) { return progress.goOn(QStringLiteral("Надруковано сторінок: %1").arg(pages)); });
    if (printed == ListExport::Printing::Failed)
        MessageBoxes::showError(window(), QStringLiteral("Не вдалося надрукувати список «%1».").arg(pageName()));
    return printed == ListExport::Printing::Printed;
}

// Every row of the list, or nothing when the user cancelled or the list changed meanwhile.
std::optional<QList<QStringList>> ListMenu::readAllRows()
{
    settleList();
    QList<QStringList> rows;
    ReadingProgress progress(window(), QStringLiteral("Підготовка списку «%1» до друку…").arg(pageName()));
    const ListExport::Reading read = ListExport::forEachRow(
        *m_list->model(), [&rows](const QStringList &row) { rows << row; },
        [&progress](int count) { return progress.goOn(rowsRead(count)); });
    if (read != ListExport::Reading::Whole) {
        tellUnfinished(read);
        return std::nullopt;
    }
    return rows;
}

// Why a reading of the whole list stopped, unless the user stopped it.
void ListMenu::tellUnfinished(ListExport::Reading read)
{
    if (read == ListExport::Reading::ListChanged)
        MessageBoxes::showError(window(), QStringLiteral("Список «%1» оновився, поки його читали. Спробуйте ще раз.")
                                              .arg(pageName()));
    else if (read == ListExport::Reading::Failed)
        MessageBoxes::showError(window(), QStringLiteral("Список «%1» не вдалося прочитати до кінця, тож його не "
                                                         "збережено й не надруковано. %2")
                                              .arg(pageName(), ListExport::readFailure(*m_list->model())));
}
