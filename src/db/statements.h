#pragma once

// Every statement the window sends, each with its values: the lists and their searches, the
// pages' actions and the identifier generator's reads and writes. A page asks for the
// statement of a step and runs what it gets; a search's condition, and whether it goes
// through a search index, comes from SearchRoute.

#include "datasource/listsql.h"
#include "db/identifiers.h"
#include "db/recordcolumns.h"
#include "engine/schema.h"

#include <QString>
#include <QVariantList>

class DbConnection;
class DbQuery;

namespace Statements {

// Where the statements will run: the engine, and whether its database has the engine's
// grams search index (SearchIndex::BooksGrams, SearchIndex::ServerBooksGrams).
struct Target
{
    Schema::Engine engine = Schema::Engine::Embedded;
    bool gramIndex = false;

    static Target of(const DbConnection &connection);
};

// A list in the forms it is read in, and its values (without the key of a batch).
struct List
{
    ListSql sql;
    QVariantList values;
};

// A statement read in one go or run for its changes, and its values.
struct Command
{
    QString sql;
    QVariantList values;
};

// The lists, every row in table order.
List readerList();
List bookList();
List loanList();

// The rows of the list in which the text occurs, "%" and "_" keeping their LIKE meaning and
// an apostrophe in any of its three spellings finding the others: readers by first name or
// surname, books by title or author, loans by either.
List readerSearch(const Target &target, const QString &text);
List bookSearch(const Target &target, const QString &text);
List loanSearch(const Target &target, const QString &text);

// A new row of the kind's table, each value bound to the column it is named by (a column
// not given gets a null text).
Command insertRecord(IdentifierKind kind, const RecordColumns::Values &values);
Command deleteReader(const QString &reader);
Command deleteReaderLoans(const QString &reader);

Command deleteBook(const QString &book);
Command deleteBookLoans(const QString &book);

// Correcting a record: only the columns the user changed, with their new values, named as
// the table names them; of the rows that carry the identifier. At least one column; they
// are set in the order of the form's fields.
Command updateRecord(IdentifierKind kind, const QString &identifier, const RecordColumns::Values &changed);
// A record's own columns (RecordColumns::Kind::recordColumns) in the order of its form's
// fields, labelled as in its list ("Імя", "Прізвище", "Телефон", "Дата"; "Назва", "Автор",
// "Видавництво", "Рік").
Command record(IdentifierKind kind, const QString &identifier);
// The same, read inside a change's transaction to compare with what the user started
// from: the server holds the row until the commit (FOR UPDATE), so no other desk changes it
// between the read and the update; the embedded file's transaction holds the whole file
// from its first write.
Command recordForUpdate(const Target &target, IdentifierKind kind, const QString &identifier);
// The books a reader holds now: "Назва", "Автор", "Видана", in the order they were lent.
Command readerBooks(const QString &reader);
// How many rows of the kind's table carry the identifier, as written ("taken").
Command countWithIdentifier(IdentifierKind kind, const QString &identifier);

Command issueBook(const QString &book, const QString &reader, const QString &issued);
Command returnBook(const QString &book, const QString &reader);

// Whether an action is stored, asked when the answer to its commit was lost; each counts
// ("found") the rows the action leaves, a value NULL only where NULL was written.
// The rows of the kind's table holding exactly these texts, every column but the key
// named: an add's row, or a correction's.
Command countRecordHolding(const Target &target, IdentifierKind kind, const RecordColumns::Values &values);
// The key ("id") the engine gave the row the connection inserted last, read in the same
// transaction right after the insert.
Command insertedKey(const Target &target);
// The loan with the key, the book, the reader and the date an issue inserted.
Command countLoan(const Target &target, qint64 key, const QString &book, const QString &reader, const QString &issued);
// The loans of the book to the reader: none once it was returned.
Command countLoansOf(const QString &book, const QString &reader);
// Runs count on query (closing it before and after): whether it counted any row.
bool countsAny(DbQuery &query, const Command &count);

// The identifier generator's state in vars ("sid"), and the identifiers a kind's table holds
// ("taken": a count, or one row for each).
Command loadGeneratorState();
Command storeGeneratorState(qint32 stored);
Command countTaken(IdentifierKind kind, int identifier);
Command listTaken(IdentifierKind kind);

} // namespace Statements
