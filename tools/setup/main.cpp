// biblioteka-setup: creates the library database that the data source "LibraryDB" names.

#include "datasource/datasourceconfig.h"
#include "datasource/dberror.h"
#include "librarysetup.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

const QString LibraryDataSource = QStringLiteral("LibraryDB");
const QString AdminUser = QStringLiteral("root");

QByteArray newPassword(bool fromStdin)
{
    if (fromStdin)
        return Terminal::readLineFromStdin();
    const QByteArray first = Terminal::askHidden(QStringLiteral("Новий пароль користувача %1: ").arg(AdminUser));
    const QByteArray second = Terminal::askHidden(QStringLiteral("Повторіть пароль: "));
    if (first != second)
        throw LibrarySetup::SetupError(QStringLiteral("Паролі не збігаються; нічого не змінено."));
    return first;
}

int init(const QCommandLineParser &args)
{
    const DataSourceConfig config = DataSourceConfig::resolve(LibraryDataSource);
    if (config.driver != DataSourceConfig::Driver::Sqlite)
        throw LibrarySetup::SetupError(QStringLiteral("Джерело даних «%1» вказує на сервер; ця команда створює лише вбудовану базу.")
                                           .arg(LibraryDataSource));
    LibrarySetup::createEmbedded(config.path, AdminUser, newPassword(args.isSet(QStringLiteral("password-stdin"))));
    QTextStream(stdout) << QStringLiteral("Базу даних «%1» створено: %2\n").arg(LibraryDataSource, config.path);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("biblioteka-setup"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Створює базу даних бібліотеки.\n\n"
                                                    "Команди:\n  init   створити нову базу даних"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init"));
    parser.addOption({QStringLiteral("password-stdin"), QStringLiteral("Прочитати пароль зі стандартного входу.")});
    parser.addOption({QStringLiteral("driver"), QStringLiteral("Рушій бази даних: sqlite."), QStringLiteral("driver"),
                      QStringLiteral("sqlite")});
    parser.process(app);

    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    try {
        if (positional.value(0) == QLatin1String("init")) {
            if (parser.value(QStringLiteral("driver")) != QLatin1String("sqlite"))
                throw LibrarySetup::SetupError(QStringLiteral("Невідомий рушій «%1».").arg(parser.value(QStringLiteral("driver"))));
            return init(parser);
        }
        err << QStringLiteral("Невідома команда. Спробуйте: biblioteka-setup init\n");
        return 2;
    } catch (const LibrarySetup::SetupError &error) {
        err << error.text << '\n';
    } catch (const DbError &error) {
        err << error.message() << '\n';
    } catch (const std::exception &error) {
        err << QString::fromLocal8Bit(error.what()) << '\n';
    }
    return 1;
}
