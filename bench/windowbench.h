#pragma once

#include "datagen.h"
#include "results.h"

#include <QString>
#include <QVector>

class TForm1;

class QWidget;


struct WindowBenchOptions
{
    BenchData::Size size;
    QString library; // the generated file; it is copied, never changed
    QString workDir; // a fresh folder for the copies and the program's folders
    int runs = 7;
    // For comparison: the window reads its lists on its own thread, as it did before it read
    // them in the background.
    bool listsOnWindowThread = false;
};

// Drives the real window offscreen and measures it, each figure side by side with the
// engine itself running the same statements. Needs a QApplication.
QVector<Figure> runWindowBench(const WindowBenchOptions &options);

// The program's memory in a process of its own: started, the book list scrolled to its end,
// then opened and scrolled again three times.
QVector<Figure> runFreshScrollBench(const WindowBenchOptions &options);

// Turns the background reading of the window's lists off (WindowBenchOptions::listsOnWindowThread).
void readListsOnWindowThread(QWidget &window);

// Nanoseconds as milliseconds.
double ms(qint64 ns);
// Lets the window do everything it queued: the lists it reads in the background shown
// (Parts::settleLists, as the tests wait), layout, the lists' resets, painting.
// The add-reader page's fields filled for the numbered reader, ready for «Додати».
void fillAddReaderPage(TForm1 &w, int number);
void settle(QWidget *window);
// A count as the table prints it.
QString number(qint64 n);

// Resident memory of this process, from /proc/self/status, in MB.
double residentMb();
