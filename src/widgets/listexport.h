#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QAbstractItemModel;
class QPrinter;

// What a list shows, as text to take out of the program: the labels and the rows of its
// model exactly as the list shows them (an empty value as ""), one row for the clipboard,
// every row for a file or a printout.
namespace ListExport {

QStringList columnLabels(const QAbstractItemModel &model);
QStringList rowTexts(const QAbstractItemModel &model, int row);

// One row for the clipboard, as the program's list content writes it (tab-separated, each
// field kept as text); without a program, the fields joined by tabs.
QString pastedRow(const QStringList &fields);

enum class Reading {
    Whole,       // every row was handed over
    Cancelled,   // betweenBatches asked to stop
    ListChanged, // the list was opened again meanwhile: the rows handed over are not all of one list
    Failed,      // the engine could not read the rest (a lost server): see readFailure()
};

// Why the model's rows could not be read to the end, for the error box; empty when they
// could (or the program gave no ListContent).
QString readFailure(const QAbstractItemModel &model);

// Hands every row of the model to take, in the list's order: the rows it holds already,
// then the rest, one batch at a time, fetched as scrolling to the end fetches them (so the
// rows on show and the current row stay as they are). betweenBatches runs after each
// batch with the number of rows handed over so far (it keeps the window's events going)
// and returns false to stop.
Reading forEachRow(QAbstractItemModel &model, const std::function<void(const QStringList &)> &take,
                   const std::function<bool(int rowsSoFar)> &betweenBatches);

// The table of a list printed page by page: the title and the labels at the top of every
// page, one line per row (a value too wide for its column is cut short with "…"), the
// page's number at the foot. betweenPages runs after each page but the last with the number
// of pages done and returns false to stop (the print job is then abandoned).
enum class Printing { Printed, Cancelled, Failed };
Printing printTable(QPrinter &printer, const QString &title, const QStringList &labels, const QList<QStringList> &rows,
                    const std::function<bool(int pagesDone)> &betweenPages);

// The labels as the printout's header row writes them on the printer's paper: each whole
// while the labels together fit the page's width.
QStringList printedLabels(QPrinter &printer, const QStringList &labels, const QList<QStringList> &rows);

} // namespace ListExport
