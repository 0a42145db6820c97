#pragma once

#include <QObject>
#include <QVariant>

class QAbstractItemModel;

// The row of a list that a page's actions read: one per model, shared by every view of
// it, so a list and its twin on another page show the same row as current.
//
// A model whose row lives elsewhere (a query's) makes its own at construction and keeps
// the two in step; it says what the row is after each of its resets (resetTo) and may show
// the row in its row header (rowHeader). For any other model the first view makes one, which
// keeps a row current whenever the model has rows: the first after a reset, the same row
// through insertions and removals, or the nearest one left.
class CurrentRow : public QObject
{
    Q_OBJECT
public:
    static constexpr auto Marker = u"\u25B6";

    // The model's own, or one made for it now, a child of the model; an identity proxy's is
    // its source's.
    static CurrentRow *of(QAbstractItemModel *model);

    explicit CurrentRow(QAbstractItemModel *model);

    int row() const { return m_row; }
    // -1 for none; a row the model does not have is ignored. The model's views are told
    // through changed() and, for the marker, the model's headerDataChanged().
    void setRow(int row);
    // During the model's reset: the views read everything afresh after it, so nothing is told.
    void resetTo(int row) { m_row = row; }

    // The vertical header's data: the marker on the current row, and for a screen reader
    // the row's number instead of it («Рядок 5, поточний»).
    QVariant rowHeader(int section, int role) const;

signals:
    void changed(int row);

private:
    void keepOnARowOfTheModel();
    void moveTo(int row);
    void markRow(int row);

    QAbstractItemModel *m_model;
    int m_row = -1;
};
