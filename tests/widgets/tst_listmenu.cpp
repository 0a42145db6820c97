// The context menu of the window's lists, through the real window over a real database: how
// it opens (mouse, Menu key, Shift+F10) and what it holds, copying a row, saving a list as
// CSV (every row of the search on show, also past the rows fetched so far; cancelling and
// failing leave nothing half-written) and printing a list to PDF.

#include "app/unit1.h"
#include "modalboxes.h"
#include "shownrows.h"
#include "testlibrary.h"
#include "typing.h"
#include "widgets/listexport.h"
#include "widgets/listmenu.h"
#include "widgets/rowselection.h"
#include "windowparts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString Separator = QStringLiteral("—");
const QStringList OwnItems = {QStringLiteral("Копіювати рядок"), QStringLiteral("Зберегти список у CSV…"),
                              QStringLiteral("Друкувати список…")};
const QByteArray Bom("\xEF\xBB\xBF");

enum class Opening { RightClick, MenuKey, ShiftF10 };

} // namespace

Q_DECLARE_METATYPE(Opening)

namespace {

// The list of a page, with the page shown and the list's rows read.
ListView *showList(const std::unique_ptr<TForm1> &window, const char *page, const char *list)
{
    Parts::showPage(window, page);
    return Parts::grid(window, list);
}

// The context menu once it is open; null when none opened.
QMenu *openMenu()
{
    QMenu *menu = nullptr;
    const bool opened =
        QTest::qWaitFor([&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; });
    return opened ? menu : nullptr;
}

// As a user asks for it: the right button goes through the window, as the window system's
// click does (the window then raises the context menu event); the keys go to the list,
// which has the focus.
QMenu *openMenuOn(ListView *list, Opening how, int row = 0)
{
    if (how == Opening::RightClick) {
        const QModelIndex cell = list->model()->index(row, 0);
        const QPoint at = list->viewport()->mapTo(list->window(), list->visualRect(cell).center());
        QTest::mouseClick(list->window()->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    } else {
        list->setFocus(Qt::OtherFocusReason);
        if (how == Opening::MenuKey)
            QTest::keyClick(list, Qt::Key_Menu);
        else
            QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    }
    return openMenu();
}

QStringList itemTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? Separator : action->text());
    return texts;
}

QList<bool> itemsEnabled(const QMenu *menu)
{
    QList<bool> enabled;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            enabled << action->isEnabled();
    return enabled;
}

QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    qFatal("the menu has no item %s", qPrintable(text));
}

// What a screen reader is told: the menu's name and its items' names, separators left out.
QStringList accessibleNames(QMenu *menu)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(menu);
    QStringList names{face->text(QAccessible::Name)};
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface *child = face->child(i);
        if (child->role() != QAccessible::Separator)
            names << child->text(QAccessible::Name);
    }
    return names;
}

// Answers the file dialog with path (accepting it from its own event loop, so that the
// question about an existing file can be answered too) and leaves other dialogs be.
void saveAs(ModalBoxes &boxes, const QString &path)
{
    boxes.handleDialog([path](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        }
    });
}

// False when the menu did not open.
bool triggerSave(ListView *list)
{
    QMenu *menu = openMenuOn(list, Opening::MenuKey);
    if (!menu)
        return false;
    QAction *save = item(menu, OwnItems.at(1));
    menu->close();
    save->trigger();
    return true;
}

std::unique_ptr<QPrinter> pdfPrinter(const QString &path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printer;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a CSV file after its byte-order mark, each split at ';' (for fields that
// need no quotes), joined again by '|' as the test's own rows are.
QStringList csvRows(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes.mid(Bom.size())).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        line.replace(u';', u'|');
    return lines;
}

QStringList sorted(QStringList rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every row the list holds, as the test's rows are written.
QStringList listRows(QAbstractItemModel *model)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows << ListExport::rowTexts(*model, row).join(u'|');
    return rows;
}

// More readers, books and loans than one batch: reader 1000+i "Петренко i" holds book 1000+i
// "Кобзар i"; a few other rows the searches leave out.
constexpr int LongList = 3 * DbQuery::FetchBatch - 50;
void addLongLists(TestLibrary &library)
{
    library.db().transaction();
    for (int i = 1; i <= LongList; ++i) {
        const QString id = QString::number(1000 + i);
        library.addReader(id, QStringLiteral("Іван"), QStringLiteral("Петренко %1").arg(i));
        library.addBook(id, QStringLiteral("Кобзар %1").arg(i), QStringLiteral("Шевченко"));
        library.addLoan(id, id, QStringLiteral("2024-03-01"));
    }
    for (int i = 1; i <= 20; ++i) {
        const QString id = QString::number(5000 + i);
        library.addReader(id, QStringLiteral("Олена"), QStringLiteral("Коваль %1").arg(i));
        library.addBook(id, QStringLiteral("Енеїда %1").arg(i), QStringLiteral("Котляревський"));
        library.addLoan(id, id, QStringLiteral("2024-03-02"));
    }
    library.db().commit();
}

// The bytes of a text as a PDF writes it in its document information (UTF-16 with its mark).
QByteArray pdfTextString(const QString &text)
{
    QByteArray out("(\xFE\xFF");
    for (const QChar c : text) {
        for (const char byte : {char(c.unicode() >> 8), char(c.unicode() & 0xFF)}) {
            if (byte == '(' || byte == ')' || byte == '\\')
                out += '\\';
            out += byte;
        }
    }
    return out + ')';
}

int pdfPages(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page>"));
}

} // namespace

class ListMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
    }

    // --- Opening the menu and what it holds ---

    void opensOnEveryListWithItsItemsInOrder_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("listName");
        QTest::addColumn<Opening>("how");
        const struct
        {
            const char *tag, *page, *list, *name;
        } lists[] = {{"readers", "TabSheet1", "DBGrid1", "Читачі"},
                     {"books", "TabSheet3", "DBGrid3", "Книги"},
                     {"loans", "TabSheet5", "DBGrid4", "В користуванні"},
                     {"issue_readers", "TabSheet6", "DBGrid5", "Пошук Читача"},
                     {"issue_books", "TabSheet6", "DBGrid6", "Пошук Книги"}};
        const struct
        {
            const char *tag;
            Opening how;
        } ways[] = {{"right_click", Opening::RightClick}, {"menu_key", Opening::MenuKey}, {"shift_f10", Opening::ShiftF10}};
        for (const auto &l : lists)
            for (const auto &w : ways)
                QTest::addRow("%s_%s", l.tag, w.tag)
                    << QByteArray(l.page) << QByteArray(l.list) << QString::fromUtf8(l.name) << w.how;
    }

    // The actions other code added to the list come first, in their order, then a
    // separator and the list's own items, all enabled on a list with rows; from the keyboard
    // the first item is active at once. A screen reader hears the menu and every item named.
    void opensOnEveryListWithItsItemsInOrder()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, list);
        QFETCH(QString, listName);
        QFETCH(Opening, how);
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        library.addReader("102", "Олена", "Коваль");
        library.addBook("201", "Кобзар", "Шевченко");
        library.addLoan("201", "101");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, page.constData(), list.constData());
        // The window's own actions on the list (the reader and book lists' «Змінити…").
        const QList<QAction *> own = grid->actions();
        QStringList foreign;
        for (const QAction *action : own)
            foreign << action->text();
        auto *first = new QAction(QStringLiteral("Перша дія"), grid);
        auto *second = new QAction(QStringLiteral("Друга дія"), grid);
        grid->addAction(first);
        grid->addAction(second);
        foreign << "Перша дія" << "Друга дія";

        QMenu *menu = openMenuOn(grid, how);
        QVERIFY(menu);
        QCOMPARE(itemTexts(menu), foreign + QStringList{Separator} + OwnItems);
        QCOMPARE(itemsEnabled(menu), QList<bool>(foreign.size() + OwnItems.size(), true));
        QCOMPARE(menu->activeAction(), how == Opening::RightClick ? nullptr : grid->actions().constFirst());
        QCOMPARE(accessibleNames(menu), QStringList({QStringLiteral("Дії зі списком «%1»").arg(listName)}) + foreign + OwnItems);
        QCOMPARE(grid->actions(), own + QList<QAction *>({first, second})); // the list's own stay its own
        menu->close();
    }

    // A list with no rows offers nothing it cannot do; with no actions added (the loans
    // list has none of its own) there is no separator either.
    void emptyListDisablesEveryItem()
    {
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        library.addBook("201", "Кобзар", "Шевченко");
        library.addLoan("201", "101");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet5", "DBGrid4");
        typeText(Parts::edit(window, "Edit10"), "Немає такого");
        QCOMPARE(grid->model()->rowCount(), 0);

        QMenu *menu = openMenuOn(grid, Opening::ShiftF10);
        QVERIFY(menu);
        QCOMPARE(itemTexts(menu), OwnItems);
        QCOMPARE(itemsEnabled(menu), QList<bool>({false, false, false}));
        menu->close();
    }

    // --- Copying a row ---

    void copiesTheCurrentRowTabSeparated_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<Opening>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("readers_row_clicked_with_the_right_button")
            << QByteArray("TabSheet1") << QByteArray("DBGrid1") << Opening::RightClick << 1
            << "Олена\tКоваль\t8 (067) 765-43-21\t2023-11-30\t102";
        QTest::newRow("readers_current_row_by_keys")
            << QByteArray("TabSheet1") << QByteArray("DBGrid1") << Opening::ShiftF10 << 2
            << "Анна Марія\tО'Браєн\t8 (067) 123-45-67\t2024-01-05\t103";
        QTest::newRow("readers_formulas_pasted_as_text")
            << QByteArray("TabSheet1") << QByteArray("DBGrid1") << Opening::MenuKey << 0
            << "'=1+1\t'@Петренко\t8 (067) 123-45-67\t2024-01-05\t101";
        QTest::newRow("loans_by_the_menu_key")
            << QByteArray("TabSheet5") << QByteArray("DBGrid4") << Opening::MenuKey << 0
            << "Кобзар\tШевченко\t201\tОлена\tКоваль\t102\t2024-02-01";
        QTest::newRow("issue_books_by_the_menu_key")
            << QByteArray("TabSheet6") << QByteArray("DBGrid6") << Opening::MenuKey << 0
            << "Кобзар\tШевченко\t2001\tОснови\t201";
    }

    // «Копіювати рядок» puts the row the menu acts on (the current one; a right click makes
    // the row under the pointer current first) on the clipboard, its values between tabs;
    // a tab inside a value becomes a space, so a spreadsheet pastes one row, and a value it
    // would take for a formula gets an apostrophe in front. The current row stays.
    void copiesTheCurrentRowTabSeparated()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, list);
        QFETCH(Opening, how);
        QFETCH(int, row);
        QFETCH(QString, expected);
        TestLibrary library;
        library.addReader("101", "=1+1", "@Петренко");
        library.addReader("102", "Олена", "Коваль", "8 (067) 765-43-21", "2023-11-30");
        library.addReader("103", "Анна\tМарія", "О'Браєн");
        library.addBook("201", "Кобзар", "Шевченко");
        library.addLoan("201", "102");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, page.constData(), list.constData());
        QGuiApplication::clipboard()->clear();
        if (how != Opening::RightClick) {
            grid->setFocus(Qt::OtherFocusReason);
            for (int down = 0; down < row; ++down)
                QTest::keyClick(grid, Qt::Key_Down);
        }

        QMenu *menu = openMenuOn(grid, how, row);
        QVERIFY(menu);
        if (how == Opening::RightClick) {
            item(menu, OwnItems.at(0))->trigger();
            menu->close();
        } else {
            // The first item is active; the list's own actions («Змінити…») come before
            // «Копіювати рядок», and the arrows pass over the separator.
            for (qsizetype i = 0; i < grid->actions().size(); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(menu->activeAction(), item(menu, OwnItems.at(0)));
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QCOMPARE(RowSelection::row(*RowSelection::of(grid->model())), row);
    }

    // --- Saving as CSV ---

    void savesTheSearchedListAsCsv_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("cyrillic") << "Ґанна-Їжакова" << QByteArray("Ґанна-Їжакова;Квітка;8 (067) 123-45-67;2024-01-05;301");
        QTest::newRow("apostrophes") << "Мар'яна Сім’я" << QByteArray("Мар'яна Сім’я;Квітка;8 (067) 123-45-67;2024-01-05;301");
        QTest::newRow("separator") << "Анна;Марія" << QByteArray("\"Анна;Марія\";Квітка;8 (067) 123-45-67;2024-01-05;301");
        QTest::newRow("quotes") << "Олег \"Лев\"" << QByteArray("\"Олег \"\"Лев\"\"\";Квітка;8 (067) 123-45-67;2024-01-05;301");
        QTest::newRow("space_at_the_start") << " Іра" << QByteArray("\" Іра\";Квітка;8 (067) 123-45-67;2024-01-05;301");
    }

    // The file holds the byte-order mark, the list's labels and the rows of the search on
    // show, nothing else; fields are quoted where a spreadsheet needs it and every letter
    // comes through as it is.
    void savesTheSearchedListAsCsv()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, line);
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        library.addReader("301", name, "Квітка");
        library.addReader("302", "Квітка", "Соловей"); // found by the first name
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet1", "DBGrid1");
        typeText(Parts::edit(window, "Edit1"), "Квітк");
        QCOMPARE(grid->model()->rowCount(), 2);
        const QString path = library.folder() + "/читачі.csv";

        ModalBoxes boxes;
        saveAs(boxes, path);
        QVERIFY(triggerSave(grid));
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(fileBytes(path), Bom + QByteArray("Імя;Прізвище;Телефон;Дата;Ідентифікатор\r\n") + line + "\r\n"
                                      + QByteArray("Квітка;Соловей;8 (067) 123-45-67;2024-01-05;302\r\n"));
    }

    void savesEveryRowOfALongList_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QString>("sql");
        QTest::newRow("readers") << QByteArray("TabSheet1") << QByteArray("DBGrid1") << QByteArray("Edit1") << "Петренко"
                                 << "Імя|Прізвище|Телефон|Дата|Ідентифікатор"
                                 << "SELECT name, sename, phone, reg, klient FROM user WHERE sename LIKE 'Петренко%'";
        QTest::newRow("books") << QByteArray("TabSheet3") << QByteArray("DBGrid3") << QByteArray("Edit5") << "Кобзар"
                               << "Назва|Автор|Рік|Видавництво|Ідентифікатор"
                               << "SELECT name, avtor, year, vudavnuk, kniga FROM books WHERE name LIKE 'Кобзар%'";
        QTest::newRow("loans") << QByteArray("TabSheet5") << QByteArray("DBGrid4") << QByteArray("Edit10") << "Петренко"
                               << "Назва|Автор|Ідентифікатор Книги|Імя|Прізвище|Ідентифікатор читача|Видана"
                               << "SELECT books.name, books.avtor, books.kniga, user.name, user.sename, user.klient, "
                                  "inuse.vudana FROM books, user, inuse WHERE inuse.bookid = books.kniga "
                                  "AND inuse.userid = user.klient AND user.sename LIKE 'Петренко%'";
        QTest::newRow("issue_books") << QByteArray("TabSheet6") << QByteArray("DBGrid6") << QByteArray("Edit12") << "Кобзар"
                                     << "Назва|Автор|Рік|Видавництво|Ідентифікатор"
                                     << "SELECT name, avtor, year, vudavnuk, kniga FROM books WHERE name LIKE 'Кобзар%'";
    }

    // A list longer than what it has fetched is saved whole: the rest comes a batch at a
    // time, with the window's events running between the batches, and the list keeps the
    // rows on show and its current row (it now simply holds every row).
    void savesEveryRowOfALongList()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, search);
        QFETCH(QString, text);
        QFETCH(QString, labels);
        QFETCH(QString, sql);
        TestLibrary library;
        addLongLists(library);
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, page.constData(), list.constData());
        typeText(Parts::edit(window, search.constData()), text);
        QAbstractItemModel *model = grid->model();
        QVERIFY(model->canFetchMore(QModelIndex()));
        QVERIFY(model->rowCount() < LongList);
        clickRow(grid, 3);
        QTest::keyClick(grid, Qt::Key_PageDown);
        const int current = RowSelection::row(*RowSelection::of(model));
        const int scrolled = grid->verticalScrollBar()->value();
        QVERIFY(current > 3 && scrolled > 0);

        // Between batches: a zero timer counts the turns of the event loop.
        int turns = 0;
        QList<int> turnsAtBatch;
        QTimer loop;
        loop.setInterval(0);
        connect(&loop, &QTimer::timeout, [&turns] { ++turns; });
        connect(model, &QAbstractItemModel::rowsInserted, [&] { turnsAtBatch << turns; });
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        const QString path = library.folder() + "/список.csv";
        ModalBoxes boxes;
        saveAs(boxes, path);
        loop.start();
        QMenu *menu = openMenuOn(grid, Opening::MenuKey);
        QVERIFY(menu);
        QAction *save = item(menu, OwnItems.at(1));
        menu->close();
        turns = 0;
        save->trigger();
        loop.stop();

        QCOMPARE(boxes.count(), 0);
        const QByteArray bytes = fileBytes(path);
        QVERIFY(bytes.startsWith(Bom));
        const QStringList saved = csvRows(bytes);
        QCOMPARE(saved.value(0), labels);
        QCOMPARE(saved.mid(1), listRows(model)); // in the list's order
        QCOMPARE(sorted(saved.mid(1)), sorted(library.rows(sql)));
        QCOMPARE(saved.size() - 1, LongList);
        QVERIFY2(turnsAtBatch.size() >= 2, qPrintable(QString::number(turnsAtBatch.size())));
        QVERIFY2(turnsAtBatch.last() > turnsAtBatch.first(), "the window's events did not run between batches");
        QCOMPARE(resets.count(), 0);
        QCOMPARE(RowSelection::row(*RowSelection::of(model)), current);
        QCOMPARE(grid->verticalScrollBar()->value(), scrolled);
        QCOMPARE(Parts::edit(window, search.constData())->text(), text);
    }

    void cancelledSaveLeavesNoFile_data()
    {
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<bool>("oldFile");
        QTest::newRow("file_dialog_cancelled") << false << true;
        QTest::newRow("reading_cancelled") << true << false;
        QTest::newRow("reading_cancelled_over_an_old_file") << true << true;
    }

    // Cancelling in the file dialog or while the rows are read writes nothing: no file, no
    // file left beside it, and an old file of the name as it was.
    void cancelledSaveLeavesNoFile()
    {
        QFETCH(bool, inProgress);
        QFETCH(bool, oldFile);
        TestLibrary library;
        addLongLists(library);
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet1", "DBGrid1");
        QDir folder(library.folder() + "/збережені");
        QVERIFY(folder.mkpath("."));
        const QString path = folder.filePath("читачі.csv");
        if (oldFile) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("старий список");
        }

        ModalBoxes boxes;
        boxes.answer({QMessageBox::Yes}); // replace the old file
        bool cancelled = false;
        QTimer canceller;
        if (inProgress) {
            saveAs(boxes, path);
            canceller.setInterval(0);
            connect(&canceller, &QTimer::timeout, [&] {
                if (auto *progress = window->findChild<QProgressDialog *>("ListProgress")) {
                    progress->cancel();
                    cancelled = true;
                }
            });
            canceller.start();
        } else {
            boxes.handleDialog([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        }
        QVERIFY(triggerSave(grid));
        canceller.stop();

        QCOMPARE(cancelled, inProgress);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), oldFile ? QStringList{"читачі.csv"} : QStringList());
        if (oldFile)
            QCOMPARE(fileBytes(path), QByteArray("старий список"));
        QCOMPARE(boxes.count(), inProgress && oldFile ? 1 : 0); // only the question to replace it
    }

    // A list opened again while it is being saved (its rows are then another list's) stops
    // the save: the error box says so and no file is made.
    void listReopenedWhileSavingLeavesNoFile()
    {
        TestLibrary library;
        addLongLists(library);
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet1", "DBGrid1");
        const QString path = library.folder() + "/читачі.csv";

        ModalBoxes boxes;
        saveAs(boxes, path);
        bool reopened = false;
        QTimer reopener;
        reopener.setInterval(0);
        connect(&reopener, &QTimer::timeout, [&] {
            if (!reopened && window->findChild<QProgressDialog *>("ListProgress")) {
                reopened = true;
                Parts::query(window, "Query1")->open(QStringLiteral("SELECT name AS 'Імя' FROM user;"));
            }
        });
        reopener.start();
        QVERIFY(triggerSave(grid));
        reopener.stop();

        QVERIFY(reopened);
        QCOMPARE(boxes.texts(), QStringList{"Список «Читачі» оновився, поки його читали. Спробуйте ще раз."});
        QVERIFY(!QFile::exists(path));
    }

    // A file that cannot be written is told in the error box, and nothing is made.
    void unwritablePathShowsTheErrorBox()
    {
        TestLibrary library;
        library.addReader("101", "Іван", "Петренко");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet1", "DBGrid1");
        // A folder that does not exist: no one can make a file there, not even root (the
        // tests may run as root). The file dialog gives the path as it resolves it.
        const QString path = library.folder() + "/немає такої теки/читачі.csv";

        ModalBoxes boxes;
        saveAs(boxes, path);
        QVERIFY(triggerSave(grid));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().objectName, QStringLiteral("ErrorBox"));
        QCOMPARE(boxes.last().icon, QMessageBox::Critical);
        const QString text = boxes.last().text;
        QVERIFY2(text.startsWith("Не вдалося записати файл «") && text.endsWith("Список не збережено.")
                     && text.contains("/немає такої теки/читачі.csv»"),
                 qPrintable(text));
        QVERIFY(!QDir(library.folder()).exists("немає такої теки"));
        QVERIFY(window->isEnabled());
    }

    // --- Printing ---

    // The printout of a long list is a PDF under the page's name, with as many pages as a
    // table of every row of the list takes (not only those fetched before).
    void printsTheWholeListToPdf()
    {
        TestLibrary library;
        addLongLists(library);
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet3", "DBGrid3");
        QVERIFY(grid->model()->canFetchMore(QModelIndex()));
        const QString path = library.folder() + "/книги.pdf";

        ListMenu *menu = grid->findChild<ListMenu *>();
        QCOMPARE(menu->pageName(), QStringLiteral("Книги"));
        QVERIFY(menu->printTo(pdfPrinter(path).get()));

        const QByteArray pdf = fileBytes(path);
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.contains("/Title " + pdfTextString("Книги")));
        // The same table of the database's rows, laid out on the same paper.
        QStringList labels = ListExport::columnLabels(*grid->model());
        QList<QStringList> rows;
        for (const QString &row : library.rows("SELECT name, avtor, year, vudavnuk, kniga FROM books"))
            rows << row.split(u'|');
        const QString sample = library.folder() + "/зразок.pdf";
        QCOMPARE(ListExport::printTable(*pdfPrinter(sample), "Книги", labels, rows, [](int) { return true; }),
                 ListExport::Printing::Printed);
        const int expected = pdfPages(fileBytes(sample));
        QVERIFY(expected > 2);
        QCOMPARE(pdfPages(pdf), expected);
    }

    // The printout's header row writes every label whole while the labels fit the page:
    // where a label is its column's widest text, and where long values make the columns
    // narrower than they would be.
    void printsEveryLabelWhole_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<QStringList>>("rows");
        const QStringList books = {"Назва", "Автор", "Рік", "Видавництво", "Ідентифікатор"};
        const QStringList readers = {"Імя", "Прізвище", "Телефон", "Дата", "Ідентифікатор"};
        QTest::newRow("labels_widest") << books << QList<QStringList>{{"Б", "Т", "1", "О", "2"}};
        QTest::newRow("no_rows") << readers << QList<QStringList>{};
        QTest::newRow("short_values") << readers << QList<QStringList>{{"Іван", "Ко", "8", "2024", "1"}};
        QTest::newRow("values_wider_than_the_page")
            << books << QList<QStringList>{{QString(300, u'ж'), QString(200, u'ш'), "1", QString(100, u'щ'), "2"}};
    }
    void printsEveryLabelWhole()
    {
        QFETCH(QStringList, labels);
        QFETCH(QList<QStringList>, rows);
        QTemporaryDir folder;
        const std::unique_ptr<QPrinter> printer = pdfPrinter(folder.filePath("список.pdf"));
        QCOMPARE(ListExport::printedLabels(*printer, labels, rows), labels);
        QCOMPARE(ListExport::printTable(*printer, "Книги", labels, rows, [](int) { return true; }),
                 ListExport::Printing::Printed);
    }

    // «Друкувати список…» asks Qt's print dialog first, titled with the page; cancelled, it
    // prints nothing and leaves the list as it was.
    void printItemAsksThePrintDialog()
    {
        TestLibrary library;
        library.addBook("201", "Кобзар", "Шевченко");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet3", "DBGrid3");

        ModalBoxes boxes;
        QStringList seen;
        boxes.handleDialog([&seen](QWidget *modal) {
            if (qobject_cast<QPrintDialog *>(modal))
                seen << modal->windowTitle();
            qobject_cast<QDialog *>(modal)->reject();
        });
        QMenu *menu = openMenuOn(grid, Opening::MenuKey);
        QVERIFY(menu);
        QAction *print = item(menu, OwnItems.at(2));
        menu->close();
        print->trigger();
        QCOMPARE(seen, QStringList{"Друкувати список «Книги»"});
        QCOMPARE(boxes.count(), 0);
    }

    // A printout that cannot be written (a PDF into a folder that does not exist) is
    // told in the error box.
    void unwritablePrintoutShowsTheErrorBox()
    {
        TestLibrary library;
        library.addBook("201", "Кобзар", "Шевченко");
        const auto window = library.openActiveWindow();
        ListView *grid = showList(window, "TabSheet3", "DBGrid3");
        ModalBoxes boxes;
        QVERIFY(!grid->findChild<ListMenu *>()->printTo(pdfPrinter(library.folder() + "/немає такої теки/книги.pdf").get()));
        QCOMPARE(boxes.texts(), QStringList{"Не вдалося надрукувати список «Книги»."});
    }
};

QTEST_MAIN(ListMenuTest)
#include "tst_listmenu.moc"
