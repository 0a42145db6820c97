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
// masked fields with their masks, the identifier field last, at the places laid out here
// for each column. The add page and the dialog that corrects a record both build theirs
// here, so the two never differ in prompts, masks or places.
struct RecordFields
{
    // Which form the fields are for: the add page's, under the component names the window
    // has always given them (Edit2, MaskEdit1, Label1, …), or the correcting dialog's, each
    // named after its column's part (NameEdit, NameLabel, …).
    enum class Form
    {
        AddPage,
        Dialog,
    };

    // The fields come first; the labels, which take no focus, are made by addLabels() once
    // what follows the fields in tab order is made, so that they stand after it in the
    // window's chain of controls as the add pages always had them.
    static RecordFields reader(QWidget *parent, Form form);
    static RecordFields book(QWidget *parent, Form form);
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
    // The add page's fields as the page offers them: each text field with its hint to type
    // over, each masked one empty; the identifier is left to the page.
    void offerEmpty();
    // Every field's text now, the identifier's included, by column: what an add stores.
    RecordColumns::Values typed() const;
    // What the fields were filled with, as stored when the dialog read the record.
    const RecordColumns::Values &filled() const { return m_filled; }
    // The columns whose field's value differs from what it was filled with, in tab order.
    QStringList changed() const;
    // A column's name as its field's label shows it, without the colon and the hint in
    // brackets.
    QString fieldName(const QString &column) const;

    // Where one field of a form stands and what it is called: its column, its and its
    // label's names on the add page, the part the dialog names both after ("Name":
    // NameEdit, NameLabel), the hint the add page offers in it, its label's place and its
    // own.
    struct Place
    {
        QLatin1String column;
        const char *pageField;
        const char *pageLabel;
        const char *part;
        QString hint;
        QPoint label;
        QRect field;
    };

private:
    // places in any order, one for each field of the kind's form.
    static RecordFields build(QWidget *parent, const RecordColumns::Kind &kind, const QList<Place> &places, Form form);
    // The record's own fields (all but the identifier) with their columns.
    qsizetype recordFieldCount() const { return fields.size() - 1; }

    QWidget *m_parent = nullptr;
    const RecordColumns::Kind *m_kind = nullptr;
    QList<const RecordColumns::Column *> m_columns; // of the fields, in tab order
    QList<Place> m_places;                          // the same order
    Form m_form = Form::AddPage;
    RecordColumns::Values m_filled;
};
