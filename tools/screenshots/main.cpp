// biblioteka-screenshots OUTDIR: pictures of the six pages on a demo library, and of the
// dialog and menu around them, for the README.

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/translations.h"
#include "demodata.h"
#include "librarysetup.h"
#include "widgets/listmenu.h"
#include "widgets/listview.h"
#include "windowparts.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

const char *const PageFiles[] = {"1-readers.png", "2-add-reader.png", "3-books.png",
                                 "4-add-book.png", "5-loans.png", "6-issue.png"};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

bool save(const QPixmap &picture, const QString &file)
{
    if (!picture.save(file)) {
        QTextStream(stderr) << "Не вдалося записати " << file << '\n';
        return false;
    }
    QTextStream(stdout) << file << '\n';
    return true;
}

// Columns of the loans list and of the readers list.
constexpr int LoanReaderColumn = 5;
constexpr int ReaderIdentifierColumn = 4;

// Makes current the list's first row whose column holds text, reading the list to its end.
void selectRowWith(QAbstractItemView *list, int column, const QString &text)
{
    QAbstractItemModel *rows = list->model();
    while (rows->canFetchMore(QModelIndex()))
        rows->fetchMore(QModelIndex());
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, column).data().toString() == text) {
            list->setCurrentIndex(rows->index(row, 0));
            return;
        }
    }
}

// The window with a list's context menu open over it at the list's current row.
bool pictureMenu(QWidget &window, ListView *list, const QString &file)
{
    ListMenu *actions = list->findChild<ListMenu *>();
    if (!actions)
        return false;
    const QRect row = list->visualRect(list->currentIndex());
    actions->popup(list->viewport()->mapToGlobal(row.center()), true);
    settle();
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    painter.end();
    menu->close();
    return save(picture, file);
}

// The dialog a triggered action opens, pictured while it is open, then closed.
bool pictureDialog(QAction *opening, const QString &file)
{
    bool saved = false;
    QTimer::singleShot(0, [&] {
        settle();
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            saved = save(dialog->grab(), file);
            dialog->reject();
        }
    });
    opening->trigger();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installUkrainianTranslations();
    QTextStream err(stderr);
    if (argc != 2) {
        err << "Використання: biblioteka-screenshots ТЕКА\n";
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    const QByteArray password = QByteArrayLiteral("demo");
    try {
        const QString path = DataSourceConfig::defaultEmbeddedPath();
        LibrarySetup::createEmbedded(path, QStringLiteral("root"), password, PasswordHash::Cost::Minimal);
        LibrarySetup::fillDemoLibrary(path);
        TForm1 form([&](const QString &, const QString &) {
            return std::optional<Credentials>({QStringLiteral("root"), QString::fromLatin1(password)});
        });
        form.show();
        settle();
        QDir().mkpath(outDir);
        for (int page = 0; page < Parts::pageControl(form)->count(); ++page) {
            Parts::pageControl(form)->setCurrentIndex(page);
            settle();
            if (!save(form.grab(), QDir(outDir).filePath(QString::fromLatin1(PageFiles[page]))))
                return 1;
        }
        // The books list's context menu, opened from the keyboard on its third row.
        Parts::pageControl(form)->setCurrentIndex(2);
        settle();
        Parts::grid(form, "DBGrid3")->setCurrentIndex(Parts::grid(form, "DBGrid3")->model()->index(2, 0));
        if (!pictureMenu(form, Parts::grid(form, "DBGrid3"), QDir(outDir).filePath(QStringLiteral("8-list-menu.png")))) {
            err << "Меню списку не відкрилося\n";
            return 1;
        }
        // The reader of the first open loan, corrected in its dialog, which lists their books.
        Parts::pageControl(form)->setCurrentIndex(4);
        settle();
        const QString holder = Parts::grid(form, "DBGrid4")->model()->index(0, LoanReaderColumn).data().toString();
        Parts::pageControl(form)->setCurrentIndex(0);
        settle();
        selectRowWith(Parts::grid(form, "DBGrid1"), ReaderIdentifierColumn, holder);
        auto *edit = Parts::grid(form, "DBGrid1")->findChild<QAction *>(QStringLiteral("EditReaderAction"));
        if (!edit || !pictureDialog(edit, QDir(outDir).filePath(QStringLiteral("7-edit-reader.png")))) {
            err << "Вікно «Змінити читача» не відкрилося\n";
            return 1;
        }
    } catch (const std::exception &error) {
        err << QString::fromLocal8Bit(error.what()) << '\n';
        return 1;
    }
    return 0;
}
