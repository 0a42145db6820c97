#pragma once

#include "datagen.h"
#include "results.h"

#include <QString>
#include <QVector>


struct WindowBenchOptions
{
    BenchData::Size size;
    QString library; // the generated file; it is copied, never changed
    QString workDir; // a fresh folder for the copies and the program's folders
    int runs = 7;
};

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
