#pragma once

// A reader's and a book's columns, written out once beside their tables: what each is
// called in the table, in the lists, on the forms and in messages, its mask, whether an
// import needs it, and the orders the list and the form show them in. The list and record
// statements, the forms of the add pages and of «Змінити…», and the CSV kinds of the setup
// program's import and export are all made from here.

#include "db/identifiers.h"
#include "engine/schema.h"

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

namespace RecordColumns {

struct Column
{
    QLatin1String name;       // the table's column: "phone"
    QString header;           // the list's label and the CSV file's header: "Телефон"
    QStringList otherHeaders; // also taken on import: "Ім'я"
    QString prompt;           // the form's label: "Телефон:"
    const char *mask;         // the field's mask (FieldMasks), or null for free text
    QString form;             // how a masked value is written, for messages: "8 (XXX) XXX-XX-XX"
    QString what;             // in a message about a value: "телефон"
    bool required;            // an import refuses a file without it
};

// A record's values by their table columns' names. A NULL read from the table stays a null
// text.
using Values = QHash<QString, QString>;

struct Kind
{
    const Schema::Table *table;
    IdentifierKind identifiers;
    QList<Column> columns;     // in the list's order, the identifier last
    QList<QLatin1String> form; // the form's fields in tab order, the identifier last

    const Column &identifier() const { return columns.last(); }
    // The column the table calls name, or the one the list labels header; null if none.
    const Column *named(const QString &name) const;
    const Column *headed(const QString &header) const;
    // The form's fields in tab order; the record's own ones leave the identifier out.
    QList<const Column *> formColumns() const;
    QList<const Column *> recordColumns() const;
};

const Kind &readers(); // user
const Kind &books();   // books
const Kind &of(IdentifierKind kind);

// The column's name as the form's label shows it, without the colon and the hint in
// brackets: "Дата реєстрації".
QString fieldName(const Column &column);

} // namespace RecordColumns
