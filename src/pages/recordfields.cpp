/*
 * Builds the line edits of a reader's or a book's form from a table of places, and moves values
 * between them and maps keyed by column. reader() and book() pass their tables to build(), which
 * keeps m_columns, m_places and fields parallel, so one index finds a column, its place and its
 * widget in the later methods. A correction calls fill() first, since values() and changed() rely
 * on the m_filled it sets; an add uses offerEmpty() and typed() instead.
 */
#include "pages/recordfields.h"

#include "widgets/controls.h"
#include "widgets/maskedfield.h"

#include <QLabel>
#include <QLineEdit>
#include <QRect>

namespace {

// The column's place; one the layout lacks stands nowhere, named after the column, so that
// a column added to the form without its place is missing from the window, never a crash.
RecordFields::Place placeOf(const QList<RecordFields::Place> &places, const QLatin1String &column)
{
    for (const RecordFields::Place &place : places) {
        if (place.column == column)
            return place;
    }
    return {column, column.data(), column.data(), column.data(), QString(), {}, {}};
}

// The reader's "phone" is MaskEdit1 on the add page but PhoneEdit in the dialog, where masked and
// plain fields share one suffix.
QString fieldObjectName(const RecordFields::Place &place, RecordFields::Form form)
{
    return form == RecordFields::Form::AddPage ? QLatin1String(place.pageField)
                                               : QLatin1String(place.part) + QStringLiteral("Edit");
}

QString labelObjectName(const RecordFields::Place &place, RecordFields::Form form)
{
    return form == RecordFields::Form::AddPage ? QLatin1String(place.pageLabel)
                                               : QLatin1String(place.part) + QStringLiteral("Label");
}

} // namespace

RecordFields RecordFields::build(QWidget *parent, const RecordColumns::Kind &kind, const QList<Place> &places, Form form)
{
    RecordFields made;
    made.m_parent = parent;
    // Only the address is kept, and fieldName() reads through it later, so the kind must outlive
    // these fields.
    made.m_kind = &kind;
    made.m_columns = kind.formColumns();
    made.m_form = form;
    for (const RecordColumns::Column *column : made.m_columns) {
        const Place place = placeOf(places, column->name);
        const QString name = fieldObjectName(place, form);
        QLineEdit *field = nullptr;
        // A column without a mask gets a plain edit; masked() later tells the two apart by widget
        // type.
        if (!column->mask) {
            field = Controls::edit(name, parent, place.field);
        } else {
            field = new MaskedField(name, QLatin1String(column->mask), parent);
            field->setGeometry(place.field);
        }
        made.m_places << place;
        made.fields << field;
    }
    // Links neighbours pairwise: five fields give four links, and fewer than two give none.
    for (int i = 0; i + 1 < made.fields.size(); ++i)
        QWidget::setTabOrder(made.fields.at(i), made.fields.at(i + 1));
    return made;
}

// Each label names its field for screen readers.
void RecordFields::addLabels()
{
    // Labels are appended, so a second call would create a second set over the first.
    for (int i = 0; i < m_columns.size(); ++i) {
        const Place &place = m_places.at(i);
        labels << Controls::label(labelObjectName(place, m_form), m_columns.at(i)->prompt, m_parent, place.label,
                                  fields.at(i));
    }
}

// The add pages' places and names, the hints spelt as the pages always offered them.
RecordFields RecordFields::reader(QWidget *parent, Form form)
{
    // Fields are 21 high and step down by 28: 8, 36, 64, 92, 120. The next step, 148, is where the
    // add page and the dialog put their button, so another row means moving that too. Tab order
    // comes from formColumns(), not from this table.
    return build(parent, RecordColumns::readers(),
                 {{QLatin1String("name"), "Edit2", "Label1", "Name", QStringLiteral("Введіть Імя"), {132, 16},
                   {164, 8, 121, 21}},
                  {QLatin1String("sename"), "Edit3", "Label2", "Surname", QStringLiteral("Введіть Прізвище"), {104, 44},
                   {164, 36, 121, 21}},
                  {QLatin1String("phone"), "MaskEdit1", "Label3", "Phone", QString(), {108, 72}, {164, 64, 121, 21}},
                  {QLatin1String("reg"), "MaskEdit2", "Label4", "Registered", QString(), {8, 96}, {164, 92, 121, 21}},
                  {QLatin1String("klient"), "Edit4", "Label5", "Identifier", QString(), {20, 124}, {164, 120, 121, 21}}},
                 form);
}

RecordFields RecordFields::book(QWidget *parent, Form form)
{
    // Column names must match those in RecordColumns exactly, or placeOf() uses its fallback.
    // Masked fields and the identifier have no hint because offerEmpty() never shows one for them.
    return build(parent, RecordColumns::books(),
                 {{QLatin1String("name"), "Edit6", "Label6", "Title", QStringLiteral("Введіть назву"), {56, 20},
                   {96, 12, 121, 21}},
                  {QLatin1String("avtor"), "Edit7", "Label7", "Author", QStringLiteral("Введіть автора"), {56, 44},
                   {96, 40, 121, 21}},
                  {QLatin1String("vudavnuk"), "Edit8", "Label8", "Publisher", QStringLiteral("Введіть видавництво"),
                   {20, 72}, {96, 68, 121, 21}},
                  {QLatin1String("year"), "MaskEdit3", "Label9", "Year", QString(), {36, 100}, {96, 96, 116, 21}},
                  {QLatin1String("kniga"), "Edit9", "Label10", "Identifier", QString(), {16, 128}, {96, 124, 121, 21}}},
                 form);
}

// Null for a plain edit, which callers use as their test for which setter or getter applies.
MaskedField *RecordFields::masked(int index) const
{
    return qobject_cast<MaskedField *>(fields.at(index));
}

void RecordFields::fill(const RecordColumns::Values &values)
{
    // The whole record is kept as the baseline for changed(), while the loop stops before the
    // identifier, whose text the caller sets.
    m_filled = values;
    for (int i = 0; i < recordFieldCount(); ++i) {
        const QString value = values.value(m_columns.at(i)->name);
        if (MaskedField *field = masked(i))
            field->setMaskedText(value);
        else
            fields.at(i)->setText(value);
    }
}

// Compares values, not edit flags: a title changed from "A" to "B" and back to "A" is not listed.
// A null and an empty string compare equal, so emptying a field that was NULL is no change either.
QStringList RecordFields::changed() const
{
    const RecordColumns::Values now = values();
    QStringList out;
    for (int i = 0; i < recordFieldCount(); ++i) {
        const QString column = m_columns.at(i)->name;
        if (now.value(column) != m_filled.value(column))
            out << column;
    }
    return out;
}

QString RecordFields::fieldName(const QString &column) const
{
    const RecordColumns::Column *named = m_kind->named(column);
    // A column the kind does not know is returned under its own name, so a message can still be
    // built.
    return named ? RecordColumns::fieldName(*named) : column;
}

RecordColumns::Values RecordFields::values() const
{
    RecordColumns::Values out;
    for (int i = 0; i < recordFieldCount(); ++i) {
        const QString column = m_columns.at(i)->name;
        const MaskedField *field = masked(i);
        // QLineEdit raises its modified flag on user edits and setText() clears it, so plain
        // fields count as unchanged right after fill().
        const bool changed = field ? field->isChangedByUser() : fields.at(i)->isModified();
        if (!changed)
            out.insert(column, m_filled.value(column));
        else
            out.insert(column, field ? field->maskedText() : fields.at(i)->text());
    }
    return out;
}

// Leaves m_filled alone, so the add page reads its fields back with typed(), which needs no
// baseline.
void RecordFields::offerEmpty()
{
    for (int i = 0; i < recordFieldCount(); ++i) {
        if (MaskedField *field = masked(i))
            field->setMaskedText(QString());
        else
            fields.at(i)->setText(m_places.at(i).hint);
    }
}

RecordColumns::Values RecordFields::typed() const
{
    RecordColumns::Values out;
    // Runs to fields.size(), not recordFieldCount(): with five fields, index 4 is the identifier,
    // which the insert needs and Button3Click() reads back as "klient".
    for (int i = 0; i < fields.size(); ++i) {
        const MaskedField *field = masked(i);
        out.insert(m_columns.at(i)->name, field ? field->maskedText() : fields.at(i)->text());
    }
    return out;
}
