#include "app/unit1.h"

#include "app/querylistcontent.h"
#include "app/windowplace.h"
#include "model/querymodel.h"
#include "engine/dberror.h"
#include "datasource/dbquery.h"
#include "widgets/accessibleroles.h"
#include "widgets/listview.h"
#include "widgets/maskedfield.h"
#include "widgets/messageboxes.h"
#include "widgets/pagetabsaccessible.h"
#include "widgets/panels.h"

#include <QAccessible>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <memory>

namespace {

// The window's outer place and its client size at the first start. The user may resize it
// down to where every field and button of the add pages still has room, and each list of
// the issue page still shows a row above its search box (the tab bar then scrolls).
constexpr QPoint FirstFramePosition(198, 118);
constexpr QSize DesignedClientSize(536, 266);
constexpr QSize MinimumClientSize(420, 240);

// Once per process, however many windows are made (the tests make many). Screen readers
// announce the main window as a window (a frame) with its title; Qt would describe a plain
// top-level widget as a nameless pane.
void installAccessibleFactories()
{
    static const bool installed = [] {
        announceClassAs(QStringLiteral("TForm1"), QAccessible::Window);
        QAccessible::installFactory(pageTabsAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

TForm1::TForm1(const DbConnection::LoginPrompt &login, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Бібліотека"));
    setAccessibleName(windowTitle());
    installAccessibleFactories();
    // The pages' fixed places were laid out for a narrow 8-point face; a condensed face
    // keeps every label clear of its field where that one is missing.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setMinimumSize(MinimumClientSize);
    WindowPlace::restore(this, FirstFramePosition, DesignedClientSize);

    // The lists' menus read their rows through the queries and save them as CSV.
    ListContent::setProgram(&QueryListContent::instance());
    Database1 = new DbConnection(QStringLiteral("Database1"), this);
    Database1->setAliasName(QStringLiteral("LibraryDB"));
    Database1->setDatabaseName(QStringLiteral("lib"));
    Database1->setUserName(QStringLiteral("root"));
    Query1 = new DbQuery(Database1, QStringLiteral("Query1"), this);
    Query2 = new DbQuery(Database1, QStringLiteral("Query2"), this);
    Query3 = new DbQuery(Database1, QStringLiteral("Query3"), this);
    // A list read in the background fails after its handler has returned: the same error
    // box shows when the failure is known.
    // The lists of the pages are read in the background: typing never waits for them.
    Query1->setReadsInBackground(true);
    Query3->setReadsInBackground(true);
    for (DbQuery *query : {Query1, Query2, Query3})
        connect(query, &DbQuery::failed, this, [this](const DbError &error) { MessageBoxes::showError(this, error.message()); });
    DataSource1 = new QueryModel(Query1, QStringLiteral("DataSource1"), this);
    DataSource2 = new QueryModel(Query2, QStringLiteral("DataSource2"), this);
    DataSource3 = new QueryModel(Query3, QStringLiteral("DataSource3"), this);
    for (QAbstractItemModel *shown : {DataSource1, DataSource2, DataSource3})
        QueryModel::behind(shown)->shareSelection(shown);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);

    createTabSheet1();
    createTabSheet2();
    createTabSheet3();
    createTabSheet4();
    createTabSheet5();
    createTabSheet6();
    // Before the page's show action opens its lists: their query's current row is the row
    // selected in the lists on show (the loans list shows Query1 through a model of its own).
    for (TabSheet *page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4, TabSheet5, TabSheet6}) {
        connect(page, &TabSheet::shown, this, [page] {
            for (ListView *list : page->findChildren<ListView *>()) {
                if (QueryModel *rows = QueryModel::behind(list->model()))
                    rows->showRowsIn(list->model());
            }
        });
    }
    on(TabSheet1, &TabSheet::shown, &TForm1::TabSheet1Show);
    on(TabSheet2, &TabSheet::shown, &TForm1::TabSheet2Show);
    on(TabSheet3, &TabSheet::shown, &TForm1::TabSheet3Show);
    on(TabSheet4, &TabSheet::shown, &TForm1::TabSheet4Show);
    on(TabSheet5, &TabSheet::shown, &TForm1::TabSheet5Show);
    on(TabSheet6, &TabSheet::shown, &TForm1::TabSheet6Show);
    // After the show action has filled the page: its lists' columns fit what they show, and
    // the focus goes to its first control.
    for (TabSheet *page : {TabSheet1, TabSheet2, TabSheet3, TabSheet4, TabSheet5, TabSheet6}) {
        connect(page, &TabSheet::shown, this, [this, page] {
            for (ListView *list : page->findChildren<ListView *>())
                fitColumnsOnceShown(list);
            focusFirstControl(page);
        });
    }

    explainRefusedLeaving();

    // The window opens on the add-reader page; its show action runs when the window shows.
    PageControl1->setCurrentWidget(TabSheet2);
    addPageSwitchKeys();

    Database1->open(login);
}

TForm1::~TForm1() = default;

// Only a shown window knows its frame, so the place is checked against the screen again.
void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        WindowPlace::keepOnScreen(this);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    WindowPlace::save(this);
    QWidget::closeEvent(event);
}

// A list still being read fits its columns once its rows show, as one read at once fits
// them right after the page's show action.
void TForm1::fitColumnsOnceShown(ListView *list)
{
    auto *model = QueryModel::behind(list->model());
    if (!model || !model->query()->isReading()) {
        list->fitColumnsToContents();
        return;
    }
    // Only the opening the page asked for: the searches after it keep the widths.
    auto shown = std::make_shared<QMetaObject::Connection>();
    auto failed = std::make_shared<QMetaObject::Connection>();
    const auto forget = [shown, failed] {
        disconnect(*shown);
        disconnect(*failed);
    };
    *shown = connect(model->query(), &DbQuery::opened, list, [list, forget] {
        forget();
        list->fitColumnsToContents();
    });
    *failed = connect(model->query(), &DbQuery::failed, list, forget);
}

// A masked field the user left half filled keeps the focus; the window says why.
void TForm1::explainRefusedLeaving()
{
    for (MaskedField *field : findChildren<MaskedField *>()) {
        connect(field, &MaskedField::leavingRefused, this,
                [this] { MessageBoxes::showError(this, QString::fromLatin1(MaskedField::InvalidInputMessage)); });
    }
}

void TForm1::setFirstControl(TabSheet *page, QWidget *control)
{
    m_firstControl.insert(page, control);
}

// After the page's show action has filled it. A field's text (an add page's prompt) is
// selected, as when Tab reaches it, so that typing replaces it.
void TForm1::focusFirstControl(TabSheet *page)
{
    QWidget *control = m_firstControl.value(page);
    if (!control)
        return;
    control->setFocus(Qt::TabFocusReason);
    if (auto *field = qobject_cast<QLineEdit *>(control))
        field->selectAll();
}

// Ctrl+Tab and Ctrl+Shift+Tab switch pages also where the focused control would keep the
// keys for itself (a list).
void TForm1::addPageSwitchKeys()
{
    const auto step = [this](int by) {
        const int count = PageControl1->count();
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + by + count) % count);
    };
    const auto add = [this](const QKeySequence &keys, const std::function<void()> &action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), [step] { step(1); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [step] { step(-1); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [step] { step(-1); });
}

// The data layer's failures carry the engine's message; anything else says what it is.
QString TForm1::errorText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const DbError *>(&error))
        return failure->message();
    return QString::fromLocal8Bit(error.what());
}

void TForm1::guard(void (TForm1::*handler)())
{
    try {
        (this->*handler)();
    } catch (const std::exception &error) {
        MessageBoxes::showError(this, errorText(error));
    } catch (...) {
        MessageBoxes::showError(this, QStringLiteral("Невідома помилка"));
    }
}

// An action acts on the row the list shows as current when the user acts: while a newer
// search is still being read, that is a row of the older list, which the user saw and
// chose. Only a list with no rows on show (a page that has just opened its list) is waited
// for, and then its first row is current, as after every opening.
void TForm1::requireCurrentRow(DbQuery *query, const QString &message)
{
    if (query->showsCurrentRow())
        return;
    if (!query->isOpen() || query->isEmpty() || query->currentRow() < 0)
        throw DbError(message);
}

void TForm1::requireIdentifier(const QString &identifier, IdentifierKind kind)
{
    if (identifier.isEmpty())
        throw DbError(Identifiers::allTakenMessage(kind));
}

// After another desk took the identifier first, or when none was offered: offer a free
// one and keep what was typed. Fails when every identifier is taken.
void TForm1::offerFreshIdentifier(QLineEdit *field, IdentifierKind kind)
{
    Identifiers::loadState(*Query2, m_generator);
    field->setText(Identifiers::drawFree(*Query2, m_generator, kind));
    Query2->close();
    requireIdentifier(field->text(), kind);
}

// Thrown as the pages' other errors are, so the box is the desk's usual one; the rows of
// the search show all the same.
void TForm1::tellOnceIfSearchIsSlow()
{
    if (m_slowSearchTold || !Database1->hasOnlyOlderSearchIndex())
        return;
    m_slowSearchTold = true;
    throw DbError(QStringLiteral("Пошук у цій базі повільний: виконайте «biblioteka-setup index», щоб його прискорити"));
}

// An add the database refused: its unique index, because another desk added the identifier
// first, or a cluster at commit, because a desk on another node wrote the same rows at the
// same moment. Either way a free identifier is offered and what was typed stays; when the
// one tried is still free, the refusal was about something else and is told as it came.
// The identifier may also hold this very record, as typed: an earlier press whose outcome
// was lost with the server stored it. Then the add is done and returns, so that pressing
// again never stores the record twice.
void TForm1::answerRefusedAdd(const DbError &error, QLineEdit *field, IdentifierKind kind,
                              const std::function<bool()> &storedAlready)
{
    const bool clusterConflict = error.kind() == DbError::Kind::Busy;
    if (error.kind() != DbError::Kind::UniqueViolation && !clusterConflict)
        throw error;
    if (error.kind() == DbError::Kind::UniqueViolation && storedAlready())
        return;
    const QString tried = field->text();
    offerFreshIdentifier(field, kind);
    if (clusterConflict && field->text() == tried)
        throw error;
    throw identifierTakenError(tried, field->text());
}

DbError TForm1::identifierTakenError(const QString &taken, const QString &offered)
{
    return DbError(QStringLiteral("Ідентифікатор %1 щойно зайняв запис, доданий з іншого робочого місця. "
                                  "Запропоновано новий ідентифікатор %2: натисніть «Додати» ще раз.")
                       .arg(taken, offered));
}
