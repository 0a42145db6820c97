#pragma once

#include "datasource/compactrows.h"
#include "datasource/listsql.h"

#include <QStringList>
#include <QVariantList>

#include <optional>

// One statement on a connection's engine, run the same way on both engines: prepare it
// with its values, then either open it for its rows and fetch them a batch at a time, or
// execute it. Destroying it closes it: the engine lets go of what it holds for it.
// The connection makes the kind that fits its engine. Every failure throws DbError.
class Statement
{
public:
    virtual ~Statement() = default;

    // Prepares the statement and binds values, in order. Nothing has run yet, so a failure
    // here may be tried again on a fresh connection. A list that has batch forms is read
    // in batches where the engine needs it.
    virtual void prepare(const ListSql &statement, const QVariantList &values) = 0;
    // Runs it for its rows, which the engine may hand over batch rows at a time, and returns
    // the labels of the columns shown.
    virtual QStringList open(int batch) = 0;
    // Appends up to count whole rows after those counted in rows and returns how many; the
    // caller counts them in once the views are told. The rows read before a failure stay,
    // whole.
    virtual int fetchInto(CompactRows &rows, int count) = 0;
    // Every row has been read (or a failure ended the reading).
    virtual bool atEnd() const = 0;
    // Runs it as a statement that returns no rows, and returns how many rows it changed.
    virtual qint64 execute() = 0;

    // Where a list read in batches stands between its batches, so that a statement of its
    // own can read on from there when this one's connection is gone; none where the rows
    // wait behind a cursor, which goes with its connection.
    virtual std::optional<BatchPosition> position() const { return std::nullopt; }
    // Prepares the list to read on after position, as a statement that gave it would;
    // then open() runs the next batch. Only for a kind whose position() gives one.
    virtual void prepareFrom(const ListSql &statement, const QVariantList &values, const BatchPosition &position)
    {
        Q_UNUSED(statement);
        Q_UNUSED(values);
        Q_UNUSED(position);
    }
};
