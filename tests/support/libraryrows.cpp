/*
 * Runs a test's statements on the connection that the derived class supplies through db(), and
 * turns results into plain values a test can compare. The general methods hand their SQL and bound
 * values straight to SqlRun::runShowingSql. The ones that add rows let Statements build the
 * command and pass it through run() to exec().
 */
#include "libraryrows.h"

#include "datasource/sqlrun.h"
#include "db/statements.h"

#include <QSqlQuery>
#include <QSqlRecord>

void LibraryRows::exec(const QString &sql, const QVariantList &values)
{
    SqlRun::runShowingSql(db(), sql, values);
}

QVariant LibraryRows::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = SqlRun::runShowingSql(db(), sql, values);
    // Only the first column of the first row counts. No row gives an invalid QVariant, which
    // toLongLong() turns into 0 and toString() into an empty string, just as it does a NULL.
    return query.next() ? query.value(0) : QVariant();
}

QStringList LibraryRows::rows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = SqlRun::runShowingSql(db(), sql, values);
    QStringList out;
    while (query.next()) {
        QStringList fields;
        // NULL is spelled out because toString() would make it the same empty string as an empty
        // text: (7, NULL, '') comes out as "7|NULL|".
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// The rows go in as the pages write them: each value bound to the column it names, so a
// column added to a table leaves every fixture as it is.
void LibraryRows::run(const Statements::Command &command)
{
    exec(command.sql, command.values);
}

void LibraryRows::addReader(const QString &klient, const QString &name, const QString &surname, const QString &phone,
                            const QString &reg)
{
    run(Statements::insertRecord(IdentifierKind::Reader, {{"klient", klient}, {"name", name}, {"sename", surname},
                                                          {"phone", phone}, {"reg", reg}}));
}

void LibraryRows::addBook(const QString &kniga, const QString &title, const QString &author, const QString &year,
                          const QString &publisher)
{
    run(Statements::insertRecord(IdentifierKind::Book, {{"kniga", kniga}, {"name", title}, {"avtor", author},
                                                        {"year", year}, {"vudavnuk", publisher}}));
}

void LibraryRows::addLoan(const QString &bookid, const QString &userid, const QString &date)
{
    run(Statements::issueBook(bookid, userid, date));
}
