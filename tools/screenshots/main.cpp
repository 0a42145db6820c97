// biblioteka-screenshots OUTDIR: pictures of the six pages on a demo library, for the README.

#include "app/unit1.h"
#include "datasource/datasourceconfig.h"
#include "datasource/translations.h"
#include "demodata.h"
#include "librarysetup.h"
#include "windowparts.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

const char *const PageFiles[] = {"1-readers.png", "2-add-reader.png", "3-books.png",
                                 "4-add-book.png", "5-loans.png", "6-issue.png"};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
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
            const QString file = QDir(outDir).filePath(QString::fromLatin1(PageFiles[page]));
            if (!form.grab().save(file)) {
                err << "Не вдалося записати " << file << '\n';
                return 1;
            }
            QTextStream(stdout) << file << '\n';
        }
    } catch (const std::exception &error) {
        err << QString::fromLocal8Bit(error.what()) << '\n';
        return 1;
    }
    return 0;
}
