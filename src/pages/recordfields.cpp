#include "pages/recordfields.h"

#include "widgets/controls.h"
#include "widgets/maskedfield.h"

#include <QLabel>
#include <QLineEdit>
#include <QRect>

RecordFields RecordFields::build(QWidget *parent, const RecordColumns::Kind &kind, const QList<Place> &places,
                                 const Names &names)
{
    RecordFields made;
    made.m_parent = parent;
    made.m_kind = &kind;
    made.m_columns = kind.formColumns();
    made.m_places = places;
    made.m_labelNames = names.labels;
    for (int i = 0; i < made.m_columns.size(); ++i) {
        const RecordColumns::Column &column = *made.m_columns.at(i);
        QLineEdit *field = nullptr;
        if (!column.mask) {
            field = Controls::edit(names.fields.at(i), parent, places.at(i).field);
        } else {
            field = new MaskedField(names.fields.at(i), QLatin1String(column.mask), parent);
            field->setGeometry(places.at(i).field);
        }
        made.fields << field;
    }
    for (int i = 0; i + 1 < made.fields.size(); ++i)
        QWidget::setTabOrder(made.fields.at(i), made.fields.at(i + 1));
    return made;
}

// Each label names its field for screen readers.
void RecordFields::addLabels()
{
    for (int i = 0; i < m_columns.size(); ++i)
        labels << Controls::label(m_labelNames.at(i), m_columns.at(i)->prompt, m_parent, m_places.at(i).label, fields.at(i));
}

RecordFields RecordFields::reader(QWidget *parent, const Names &names)
{
    return build(parent, RecordColumns::readers(),
                 {{{132, 16}, {164, 8, 121, 21}},
                  {{104, 44}, {164, 36, 121, 21}},
                  {{108, 72}, {164, 64, 121, 21}},
                  {{8, 96}, {164, 92, 121, 21}},
                  {{20, 124}, {164, 120, 121, 21}}},
                 names);
}

RecordFields RecordFields::book(QWidget *parent, const Names &names)
{
    return build(parent, RecordColumns::books(),
                 {{{56, 20}, {96, 12, 121, 21}},
                  {{56, 44}, {96, 40, 121, 21}},
                  {{20, 72}, {96, 68, 121, 21}},
                  {{36, 100}, {96, 96, 116, 21}},
                  {{16, 128}, {96, 124, 121, 21}}},
                 names);
}

MaskedField *RecordFields::masked(int index) const
{
    return qobject_cast<MaskedField *>(fields.at(index));
}

void RecordFields::fill(const RecordColumns::Values &values)
{
    m_filled = values;
    for (int i = 0; i < recordFieldCount(); ++i) {
        const QString value = values.value(m_columns.at(i)->name);
        if (MaskedField *field = masked(i))
            field->setMaskedText(value);
        else
            fields.at(i)->setText(value);
    }
}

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
    return named ? RecordColumns::fieldName(*named) : column;
}

RecordColumns::Values RecordFields::values() const
{
    RecordColumns::Values out;
    for (int i = 0; i < recordFieldCount(); ++i) {
        const QString column = m_columns.at(i)->name;
        const MaskedField *field = masked(i);
        const bool changed = field ? field->isChangedByUser() : fields.at(i)->isModified();
        if (!changed)
            out.insert(column, m_filled.value(column));
        else
            out.insert(column, field ? field->maskedText() : fields.at(i)->text());
    }
    return out;
}
