#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// What a list's menu needs of a list beyond what Qt's model tells, answered by the program
// (app/), which knows the queries behind the models and the file format: the widgets know
// neither.
class ListContent
{
public:
    virtual ~ListContent() = default;

    // A list still being read in the background shows the rows of an older search: waits
    // for the rows of the newest.
    virtual void settle(QAbstractItemModel &model) const = 0;
    // Why the model's rows could not be read to the end; empty when they could.
    virtual QString readFailure(const QAbstractItemModel &model) const = 0;
    // A saved list's file: what starts it, and one line of fields.
    virtual QByteArray fileStart() const = 0;
    virtual QByteArray fileLine(const QStringList &fields) const = 0;
    // One row as the clipboard hands it to a spreadsheet, every field kept as text.
    virtual QString pastedRow(const QStringList &fields) const = 0;

    // The program's, which every list's menu asks; nullptr until the program gives one.
    static const ListContent *program();
    static void setProgram(const ListContent *content);
};
