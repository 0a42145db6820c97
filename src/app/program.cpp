/*
 * Builds the main window, which opens the database as it is constructed, and runs the event loop,
 * or shows the failure and returns 1.
 */
#include "app/program.h"

#include "app/unit1.h"
#include "datasource/dberror.h"
#include "widgets/messageboxes.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int runProgram(const DbConnection::LoginPrompt &login)
{
    // Declared outside the try block so that the window lives until the event loop has returned.
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(login);
    } catch (const DbError &error) {
        MessageBoxes::showApplicationError(error.message());
        return 1;
    } catch (const std::exception &error) {
        MessageBoxes::showApplicationError(QString::fromLocal8Bit(error.what()));
        return 1;
    }
    form->show();
    return QApplication::exec();
}

void installApplicationIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/biblioteka.svg")));
}
