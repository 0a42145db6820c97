#include "pages/recordfields.h"

#include "db/fieldmasks.h"
#include "widgets/controls.h"
#include "widgets/maskedfield.h"

#include <QLabel>
#include <QLineEdit>
#include <QRect>

RecordFields RecordFields::build(QWidget *parent, const QList<FormRow> &rows, const Names &names)
{
    RecordFields made;
    made.m_parent = parent;
    made.m_rows = rows;
    made.m_labelNames = names.labels;
    for (int i = 0; i < rows.size(); ++i) {
        const FormRow &row = rows.at(i);
        QLineEdit *field = nullptr;
        if (row.mask.isEmpty()) {
            field = Controls::edit(names.fields.at(i), parent, row.place);
        } else {
            field = new MaskedField(names.fields.at(i), row.mask, parent);
            field->setGeometry(row.place);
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
    for (int i = 0; i < m_rows.size(); ++i)
        labels << Controls::label(m_labelNames.at(i), m_rows.at(i).label, m_parent, m_rows.at(i).labelPlace, fields.at(i));
}

RecordFields RecordFields::reader(QWidget *parent, const Names &names)
{
    return build(parent,
                 {{QStringLiteral("Ім'я:"), {132, 16}, {164, 8, 121, 21}, QString()},
                  {QStringLiteral("Призвіще:"), {104, 44}, {164, 36, 121, 21}, QString()},
                  {QStringLiteral("Телефон:"), {108, 72}, {164, 64, 121, 21}, QLatin1String(FieldMasks::Phone)},
                  {QStringLiteral("Дата реєстрації(рррр-мм-дд):"), {8, 96}, {164, 92, 121, 21}, QLatin1String(FieldMasks::Date)},
                  {QStringLiteral("Унікальний ідентифікатор:"), {20, 124}, {164, 120, 121, 21}, QString()}},
                 names);
}

RecordFields RecordFields::book(QWidget *parent, const Names &names)
{
    return build(parent,
                 {{QStringLiteral("Назва:"), {56, 20}, {96, 12, 121, 21}, QString()},
                  {QStringLiteral("Автор:"), {56, 44}, {96, 40, 121, 21}, QString()},
                  {QStringLiteral("Видавництво:"), {20, 72}, {96, 68, 121, 21}, QString()},
                  {QStringLiteral("Рік (рррр):"), {36, 100}, {96, 96, 116, 21}, QLatin1String(FieldMasks::Year)},
                  {QStringLiteral("Ідентифікатор:"), {16, 128}, {96, 124, 121, 21}, QString()}},
                 names);
}

MaskedField *RecordFields::masked(int index) const
{
    return qobject_cast<MaskedField *>(fields.at(index));
}

void RecordFields::fill(const QStringList &values)
{
    m_filled = values;
    for (int i = 0; i < values.size() && i + 1 < fields.size(); ++i) {
        if (MaskedField *field = masked(i))
            field->setMaskedText(values.at(i));
        else
            fields.at(i)->setText(values.at(i));
    }
}

QList<int> RecordFields::changed() const
{
    const QStringList now = values();
    QList<int> out;
    for (int i = 0; i < now.size(); ++i) {
        if (now.at(i) != m_filled.value(i))
            out << i;
    }
    return out;
}

QString RecordFields::fieldName(int index) const
{
    QString name = m_rows.value(index).label;
    name = name.left(name.indexOf(QLatin1Char('('))); // the whole text when it has none
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

QStringList RecordFields::values() const
{
    QStringList out;
    for (int i = 0; i + 1 < fields.size(); ++i) {
        const MaskedField *field = masked(i);
        const bool changed = field ? field->isChangedByUser() : fields.at(i)->isModified();
        if (!changed)
            out << m_filled.value(i);
        else
            out << (field ? field->maskedText() : fields.at(i)->text());
    }
    return out;
}
