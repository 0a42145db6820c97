#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

class MaskedField;
class QLabel;
class QLineEdit;
class QWidget;

// The fields of a reader or a book as its add page lays them out: each label left of its
// field, the masked fields with their masks, the identifier field last, at the places the
// page gives them. The add page and the dialog that corrects a record both build theirs
// here, so the two never differ in prompts, masks or places.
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
    // Every field but the identifier, in tab order, set to a stored record's values.
    void fill(const QStringList &values);
    // What they hold now, to be stored. A field the user has not changed gives back the
    // value it was filled with, as stored: a NULL stays NULL (a null text), and a masked
    // field's value stays as it was even where it does not fit the mask.
    QStringList values() const;
    // What the fields were filled with, as stored when the dialog read the record.
    const QStringList &filled() const { return m_filled; }
    // The places of the fields whose value differs from what they were filled with.
    QList<int> changed() const;
    // A field's name as its label shows it, without the colon and the hint in brackets.
    QString fieldName(int index) const;

    // One row of a form: the label's text and place, the field's place, and its mask
    // (none for a plain field).
    struct FormRow
    {
        QString label;
        QPoint labelPlace;
        QRect place;
        QString mask;
    };

private:
    static RecordFields build(QWidget *parent, const QList<FormRow> &rows, const Names &names);

    QWidget *m_parent = nullptr;
    QList<FormRow> m_rows;
    QStringList m_labelNames;
    QStringList m_filled;
};
