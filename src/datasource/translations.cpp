/*
 * Loads Qt's qtbase catalogue for Ukrainian and installs it on the application object.
 */
#include "datasource/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installUkrainianTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    // The locale completes the file name, for example qtbase_uk.qm.
    const bool loaded = translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"),
                                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded) {
        // Otherwise it would stay with its parent until exit.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
