#include "libraryrows.h"

#include "datasource/sqlrun.h"
#include "engine/schema.h"

#include <QSqlQuery>
#include <QSqlRecord>

void LibraryRows::exec(const QString &sql, const QVariantList &values)
{
    SqlRun::runShowingSql(db(), sql, values);
}

QVariant LibraryRows::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = SqlRun::runShowingSql(db(), sql, values);
    return query.next() ? query.value(0) : QVariant();
}

QStringList LibraryRows::rows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = SqlRun::runShowingSql(db(), sql, values);
    QStringList out;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

void LibraryRows::addReader(const QString &klient, const QString &name, const QString &surname, const QString &phone,
                            const QString &reg)
{
    exec(Schema::insertRow(Schema::readers()),
         {klient, name, surname, phone, reg});
}

void LibraryRows::addBook(const QString &kniga, const QString &title, const QString &author, const QString &year,
                          const QString &publisher)
{
    exec(Schema::insertRow(Schema::books()),
         {kniga, title, author, year, publisher});
}

void LibraryRows::addLoan(const QString &bookid, const QString &userid, const QString &date)
{
    exec(Schema::insertRow(Schema::loans()), {bookid, userid, date});
}
