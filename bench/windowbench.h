#pragma once

#include "datagen.h"
#include "results.h"

#include <QString>
#include <QVector>

#include <utility>
#include <vector>

struct WindowBenchOptions
{
    BenchData::Size size;
    QString library; // the generated file; it is copied, never changed
    QString workDir; // a fresh folder for the copies and the program's folders
    int runs = 7;
};

// Texts typed into the search boxes: one that many rows match, one that few match, one
// that none matches.
struct SearchTexts
{
    QString many, few, none;
};
SearchTexts readerTexts();
SearchTexts bookTexts();
SearchTexts loanTexts();

// The three texts with the names the figures' keys give them: "many", "few", "none".
std::vector<std::pair<QString, QString>> searchKinds(const SearchTexts &texts);

// A search keystroke: the text's last character typed into the box, as a key press.
void typeLastCharacter(class QLineEdit *box, const QString &text);

// Drives the real window offscreen and measures it, each figure side by side with the
// engine itself running the same statements. Needs a QApplication.
QVector<Figure> runWindowBench(const WindowBenchOptions &options);

// The program's memory in a process of its own: started, the book list scrolled to its end,
// then opened and scrolled again three times.
QVector<Figure> runFreshScrollBench(const WindowBenchOptions &options);

// Nanoseconds as milliseconds.
double ms(qint64 ns);
// Lets the window do everything it queued: layout, the lists' resets, painting.
void settle();
// A count as the table prints it.
QString number(qint64 n);

// Resident memory of this process, from /proc/self/status, in MB.
double residentMb();
