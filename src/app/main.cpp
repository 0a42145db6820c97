#include "app/program.h"
#include "widgets/logindialog.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("biblioteka"));
    installUkrainianTranslations();
    return runProgram(&LoginDialog::ask);
}
