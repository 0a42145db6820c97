/*
 * Holds the descriptions of a reader's and a book's columns and the look-ups over them. Each
 * description is a static built on the first call, and the small builders at the top fill in the
 * parts its columns have in common. Look-ups return pointers into that static's column list, so
 * they stay good between calls. The form's order is kept as names and resolved to columns through
 * Kind::named whenever it is asked for.
 */
#include "db/recordcolumns.h"

#include "db/fieldmasks.h"

namespace RecordColumns {

namespace {

Column text(const char *name, const QString &header, const QString &prompt, const QString &what, bool required,
            const QStringList &otherHeaders = {})
{
    // The null mask is what marks a column as free text.
    return {QLatin1String(name), header, otherHeaders, prompt, nullptr, QString(), what, required};
}

Column masked(const char *name, const QString &header, const QString &prompt, const char *mask, const QString &form,
              const QString &what)
{
    return {QLatin1String(name), header, {}, prompt, mask, form, what, false};
}

Column identifier(const char *name, const QString &prompt)
{
    return text(name, QStringLiteral("Ідентифікатор"), prompt, QStringLiteral("ідентифікатор"), false);
}

// A name that no column has would put a null pointer in the result, so each entry of form must
// match a column's name exactly.
QList<const Column *> columnsNamed(const Kind &kind, const QList<QLatin1String> &names)
{
    QList<const Column *> out;
    for (const QLatin1String &name : names)
        out << kind.named(name);
    return out;
}

} // namespace

const Column *Kind::named(const QString &name) const
{
    for (const Column &column : columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

// Only the main header counts: "Імя" finds the reader's name, while "Ім'я", listed in
// otherHeaders, gives null.
const Column *Kind::headed(const QString &header) const
{
    for (const Column &column : columns) {
        if (column.header == header)
            return &column;
    }
    return nullptr;
}

QList<const Column *> Kind::formColumns() const
{
    return columnsNamed(*this, form);
}

QList<const Column *> Kind::recordColumns() const
{
    QList<const Column *> out = formColumns();
    // Compares addresses: formColumns points into the same list whose last element is
    // identifier(). For books this leaves name, avtor, vudavnuk and year.
    out.removeAll(&identifier());
    return out;
}

// The prompts are the add page's own, spelling included.
const Kind &readers()
{
    // The identifier has to stay last among the columns, because Kind::identifier() simply takes
    // the last one.
    static const Kind kind{
        &Schema::readers(),
        IdentifierKind::Reader,
        {text("name", QStringLiteral("Імя"), QStringLiteral("Ім'я:"), QStringLiteral("ім'я"), true, {QStringLiteral("Ім'я")}),
         text("sename", QStringLiteral("Прізвище"), QStringLiteral("Призвіще:"), QStringLiteral("прізвище"), true),
         masked("phone", QStringLiteral("Телефон"), QStringLiteral("Телефон:"), FieldMasks::Phone,
                QStringLiteral("8 (XXX) XXX-XX-XX"), QStringLiteral("телефон")),
         masked("reg", QStringLiteral("Дата"), QStringLiteral("Дата реєстрації(рррр-мм-дд):"), FieldMasks::Date,
                QStringLiteral("рррр-мм-дд"), QStringLiteral("дата реєстрації")),
         identifier("klient", QStringLiteral("Унікальний ідентифікатор:"))},
        {QLatin1String("name"), QLatin1String("sename"), QLatin1String("phone"), QLatin1String("reg"),
         QLatin1String("klient")}};
    return kind;
}

// The list shows the year before the publisher, as the table holds them; the form asks for
// the publisher first.
const Kind &books()
{
    static const Kind kind{
        &Schema::books(),
        IdentifierKind::Book,
        {text("name", QStringLiteral("Назва"), QStringLiteral("Назва:"), QStringLiteral("назва"), true),
         text("avtor", QStringLiteral("Автор"), QStringLiteral("Автор:"), QStringLiteral("автор"), true),
         masked("year", QStringLiteral("Рік"), QStringLiteral("Рік (рррр):"), FieldMasks::Year, QStringLiteral("рррр"),
                QStringLiteral("рік")),
         text("vudavnuk", QStringLiteral("Видавництво"), QStringLiteral("Видавництво:"), QStringLiteral("видавництво"),
              false),
         identifier("kniga", QStringLiteral("Ідентифікатор:"))},
        {QLatin1String("name"), QLatin1String("avtor"), QLatin1String("vudavnuk"), QLatin1String("year"),
         QLatin1String("kniga")}};
    return kind;
}

const Kind &of(IdentifierKind kind)
{
    return kind == IdentifierKind::Reader ? readers() : books();
}

// "Рік (рррр):" is cut at the bracket to "Рік " and trimmed to "Рік"; "Телефон:" has no bracket
// and only loses its colon.
QString fieldName(const Column &column)
{
    QString name = column.prompt;
    name = name.left(name.indexOf(QLatin1Char('('))); // the whole text when it has none
    // A colon after the hint is already gone with the bracket, so this serves prompts without one.
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

} // namespace RecordColumns
