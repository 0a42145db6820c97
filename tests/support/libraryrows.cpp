#include "libraryrows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace {
QSqlQuery runChecked(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw std::runtime_error((query.lastError().text() + QStringLiteral(" in ") + sql).toStdString());
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw std::runtime_error((query.lastError().text() + QStringLiteral(" in ") + sql).toStdString());
    return query;
}
} // namespace

void LibraryRows::exec(const QString &sql, const QVariantList &values)
{
    runChecked(db(), sql, values);
}

QVariant LibraryRows::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = runChecked(db(), sql, values);
    return query.next() ? query.value(0) : QVariant();
}

QStringList LibraryRows::rows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = runChecked(db(), sql, values);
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
    exec(QStringLiteral("INSERT INTO user (klient, name, sename, phone, reg) VALUES (?, ?, ?, ?, ?)"),
         {klient, name, surname, phone, reg});
}

void LibraryRows::addBook(const QString &kniga, const QString &title, const QString &author, const QString &year,
                          const QString &publisher)
{
    exec(QStringLiteral("INSERT INTO books (kniga, name, avtor, year, vudavnuk) VALUES (?, ?, ?, ?, ?)"),
         {kniga, title, author, year, publisher});
}

void LibraryRows::addLoan(const QString &bookid, const QString &userid, const QString &date)
{
    exec(QStringLiteral("INSERT INTO inuse (bookid, userid, vudana) VALUES (?, ?, ?)"), {bookid, userid, date});
}
