/*
 * Writes one table of the library to a CSV file. The word given is turned into a Source of headers
 * and a query, the tables that the query reads are checked, and then the header and the rows are
 * streamed into a QSaveFile. That file takes the place of the one at the path only at commit, so a
 * DbError thrown earlier leaves an existing file there as it was.
 */
#include "exportcsv.h"

#include "csvtables.h"
#include "progress.h"

#include "csv/csvwriter.h"
#include "datasource/dbconnection.h"
#include "engine/dberror.h"

#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

namespace CsvExport {

namespace {

const QString LoansWord = QStringLiteral("loans");

struct Source
{
    const Schema::Table *table;
    QStringList headers;
    QString sql;
};

// A reader's or a book's columns in the list's order, under the list's headers.
Source sourceOf(const CsvTables::Kind &kind)
{
    Source source{kind.table, {}, {}};
    QStringList columns;
    // Headers and column names are gathered in one pass, so the cell at a position in a row
    // belongs to the header at the same position.
    for (const CsvTables::Column &column : kind.columns) {
        source.headers << column.header;
        columns << column.name;
    }
    source.sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3;")
                     .arg(columns.join(QStringLiteral(", ")), kind.table->name, kind.table->columns.first());
    return source;
}

Source sourceNamed(const QString &word)
{
    if (word == LoansWord)
        return {&Schema::loans(), CsvTables::loanHeaders(), CsvTables::loanRowsSql()};
    const CsvTables::Kind *kind = CsvTables::kindNamed(word);
    if (!kind)
        throw DbError(QStringLiteral("Невідома таблиця «%1»: можна %2.").arg(word, tableWords().join(QStringLiteral(", "))));
    return sourceOf(*kind);
}

QStringList fieldsOf(const QSqlQuery &query, int columns)
{
    QStringList fields;
    for (int i = 0; i < columns; ++i)
        fields << query.value(i).toString(); // NULL as an empty field
    return fields;
}

void write(QSaveFile &file, const QByteArray &bytes)
{
    // A write that took fewer bytes than given counts as failed, just like one that returned -1.
    if (file.write(bytes) != bytes.size())
        throw DbError(QStringLiteral("Не вдалося записати файл %1: %2").arg(file.fileName(), file.errorString()));
}

} // namespace

QStringList tableWords()
{
    return {CsvTables::readers().word, CsvTables::books().word, LoansWord};
}

qint64 writeFile(LibraryCopy::Library &library, const QString &word, const QString &path)
{
    const Source source = sourceNamed(word);
    // The loans query joins the books and readers, so all three tables are checked, and this
    // happens before the output file is opened.
    const QList<const Schema::Table *> read = word == LoansWord
        ? QList<const Schema::Table *>{&Schema::loans(), &Schema::books(), &Schema::readers()}
        : QList<const Schema::Table *>{source.table};
    for (const Schema::Table *table : read)
        CsvTables::requireTable(library, *table);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("Не вдалося створити файл %1: %2").arg(path, file.errorString()));
    write(file, Csv::byteOrderMark() + Csv::line(source.headers));

    // The rows are counted only when progress is wanted, which spares a query otherwise.
    SetupProgress::Progress progress(QStringLiteral("%1, вивантаження").arg(source.table->name),
                                     SetupProgress::Progress::wanted() ? library.countRows(*source.table) : 0);
    QSqlQuery rows(library.db());
    rows.setForwardOnly(true); // the rows come as they are read, not all at once
    if (!rows.exec(source.sql))
        throw DbError(DbConnection::engineMessage(rows.lastError()));
    qint64 written = 0;
    while (rows.next()) {
        write(file, Csv::line(fieldsOf(rows, int(source.headers.size()))));
        progress.add(1);
        ++written;
    }
    // next() returns false at the end of the rows and also on an error. Without this check a table
    // cut short would be committed as if it were whole.
    if (rows.lastError().isValid())
        throw DbError(DbConnection::engineMessage(rows.lastError()));
    if (!file.commit())
        throw DbError(QStringLiteral("Не вдалося записати файл %1: %2").arg(path, file.errorString()));
    return written;
}

} // namespace CsvExport
