// One desk of a race between desks: the real window, offscreen, on the database the
// configuration names. Reads the password from the first line of standard input and shows
// the window; then for each round it presses "Додати" on the add-reader page, "Додати" on
// the add-book page and "Видати" on the issue page, answering every box, and prints what
// each press came to.
//
//   racedesk ROUNDS NAME free      prints "ready", waits for "go", then runs on its own
//   racedesk ROUNDS NAME lockstep  before each press prints "idle" and waits for "show",
//                                  shows the page, prints "ready" and waits for "go"

#include "app/unit1.h"
#include "modalboxes.h"
#include "typing.h"
#include "widgets/maskedfield.h"
#include "widgets/panels.h"
#include "windowparts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int MostRounds = 500;

struct Tally
{
    int tried = 0;
    int added = 0;
    int taken = 0; // lost the race: the page said so and offered a fresh identifier
    QStringList identifiers;
};

QString readLine()
{
    std::string line;
    std::getline(std::cin, line);
    return QString::fromStdString(line).trimmed();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    const QString desk = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("desk");
    const bool lockstep = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("lockstep");
    QTextStream out(stdout);
    if (rounds < 1 || rounds > MostRounds) {
        out << "error: rounds must be 1.." << MostRounds << Qt::endl;
        return 2;
    }
    // Says where it is and waits for the word that lets it go on.
    auto await = [&out](const char *said, const char *awaited) {
        out << said << Qt::endl;
        return readLine() == QLatin1String(awaited);
    };

    const QString password = readLine();
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>([password](const QString &, const QString &) {
            return std::optional<Credentials>({QStringLiteral("root"), password});
        });
    } catch (const DbError &error) {
        out << "error: " << error.message() << Qt::endl;
        return 1;
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        out << "error: the window was not exposed" << Qt::endl;
        return 1;
    }
    if (!lockstep && !await("ready", "go"))
        return 1;

    ModalBoxes boxes; // every box gets Escape: the error box closes, nothing is confirmed
    QStringList otherErrors;
    // Presses the button; what the boxes said since decides how the press went.
    auto press = [&](QPushButton *button, QLineEdit *identifier, Tally &tally) {
        const int before = boxes.count();
        const QString offered = identifier ? identifier->text() : QString();
        ++tally.tried;
        QTest::mouseClick(button, Qt::LeftButton);
        const QStringList said = boxes.texts().mid(before);
        if (said.isEmpty()) {
            ++tally.added;
            if (identifier)
                tally.identifiers << offered;
        } else if (said.size() == 1 && said.first().contains(QStringLiteral("щойно зайняв"))) {
            ++tally.taken;
        } else {
            otherErrors << said;
        }
    };

    // In lockstep both desks show the page while neither presses: both offer the same
    // identifier, and one of them loses every race.
    auto showPage = [&](QWidget *page) {
        if (lockstep && !await("idle", "show"))
            return false;
        Parts::showPage(form, "TabSheet1");
        Parts::pageControl(form)->setCurrentWidget(page);
        return true;
    };
    auto go = [&] { return !lockstep || await("ready", "go"); };

    Tally readers, books, loans;
    for (int round = 0; round < rounds; ++round) {
        if (!showPage(Parts::page(form, "TabSheet2")))
            return 1;
        Parts::edit(form, "Edit2")->setText(QStringLiteral("Читач %1").arg(round));
        Parts::edit(form, "Edit3")->setText(QStringLiteral("Стійка %1").arg(desk));
        if (!go())
            return 1;
        press(Parts::button(form, "Button3"), Parts::edit(form, "Edit4"), readers);

        if (!showPage(Parts::page(form, "TabSheet4")))
            return 1;
        Parts::edit(form, "Edit6")->setText(QStringLiteral("Книга %1").arg(round));
        Parts::edit(form, "Edit7")->setText(QStringLiteral("Стійка %1").arg(desk));
        if (!go())
            return 1;
        press(Parts::button(form, "Button6"), Parts::edit(form, "Edit9"), books);

        if (!showPage(Parts::page(form, "TabSheet6")))
            return 1;
        Parts::maskEdit(form, "MaskEdit4")->setFocus();
        typeText(Parts::maskEdit(form, "MaskEdit4"), QStringLiteral("20240301"));
        if (!go())
            return 1;
        press(Parts::button(form, "Button9"), nullptr, loans);
    }

    out << "readers tried=" << readers.tried << " added=" << readers.added << " taken=" << readers.taken << Qt::endl;
    out << "books tried=" << books.tried << " added=" << books.added << " taken=" << books.taken << Qt::endl;
    out << "loans tried=" << loans.tried << " added=" << loans.added << Qt::endl;
    out << "reader_ids " << readers.identifiers.join(QLatin1Char(',')) << Qt::endl;
    out << "book_ids " << books.identifiers.join(QLatin1Char(',')) << Qt::endl;
    for (const QString &error : otherErrors)
        out << "error: " << QString(error).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
    return 0;
}
