#pragma once

#include "db/recordcolumns.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

class MaskedField;
class QLabel;
class QLineEdit;
class QWidget;

// The fields of a reader or a book as its add page lays them out: one for each column of
// its form (RecordColumns), each label left of its field with the column's prompt, the
// masked fields with their masks, the identifier field last, at the places the page gives
// them. The add page and the dialog that corrects a record both build theirs here, so the
// two never differ in prompts, masks or places.
struct RecordFields
{
    // The object names of the fields in tab order (the identifier last), then of the labels.
    struct Names
    {
        QStringList fields;
        QStringList labels;
    };

    // The fields come first; the labels, which take no focus, are made by addLabels() once
    // what follows the fields in tab order is made, so that they stand after it in the
    // window's chain of controls as the add pages always had them.
    static RecordFields reader(QWidget *parent, const Names &names);
    static RecordFields book(QWidget *parent, const Names &names);
    void addLabels();

    QList<QLineEdit *> fields; // in tab order; the identifier is the last
    QList<QLabel *> labels;    // the same order, once added

    QLineEdit *identifier() const { return fields.last(); }
    // The field at index as a masked field: the caller knows which ones are.
    MaskedField *masked(int index) const;
    // Every field but the identifier set to a stored record's values, each from its column.
    void fill(const RecordColumns::Values &values);
    // What they hold now, to be stored, by column. A field the user has not changed gives
    // back the value it was filled with, as stored: a NULL stays NULL (a null text), and a
    // masked field's value stays as it was even where it does not fit the mask.
    RecordColumns::Values values() const;
    // What the fields were filled with, as stored when the dialog read the record.
    const RecordColumns::Values &filled() const { return m_filled; }
    // The columns whose field's value differs from what it was filled with, in tab order.
    QStringList changed() const;
    // A column's name as its field's label shows it, without the colon and the hint in
    // brackets.
    QString fieldName(const QString &column) const;

    // Where one row of a form stands: its label's place and its field's.
    struct Place
    {
        QPoint label;
        QRect field;
    };

private:
    // places in the order of the kind's form.
    static RecordFields build(QWidget *parent, const RecordColumns::Kind &kind, const QList<Place> &places,
                              const Names &names);
    // The record's own fields (all but the identifier) with their columns.
    qsizetype recordFieldCount() const { return fields.size() - 1; }

    QWidget *m_parent = nullptr;
    const RecordColumns::Kind *m_kind = nullptr;
    QList<const RecordColumns::Column *> m_columns; // of the fields, in tab order
    QList<Place> m_places;
    QStringList m_labelNames;
    RecordColumns::Values m_filled;
};
