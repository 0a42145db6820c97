// Deleting the current record of the reader or the book list: what both lists' «Видалити»
// shares (pages/readers/readerlistpage.cpp, pages/books/booklistpage.cpp).

#include "app/unit1.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "db/statements.h"
#include "engine/dberror.h"
#include "widgets/messageboxes.h"

bool TForm1::deleteCurrentRecord(IdentifierKind kind, const QString &noRowMessage, const QString &question,
                                 Statements::Command (*deleteRecord)(const QString &),
                                 Statements::Command (*deleteLoans)(const QString &))
{
    requireCurrentRow(Query1, noRowMessage);
    // Read before the question: a search still being read may show its rows behind the box.
    const QString identifier = Query1->fieldText(QStringLiteral("Ідентифікатор"));
    if (!MessageBoxes::confirm(this, question))
        return false;
    Query2->close();
    const Statements::Command record = deleteRecord(identifier);
    const Statements::Command loans = deleteLoans(identifier);
    // One transaction: a record never disappears while keeping its loans.
    Database1->runInTransaction(
        [&] {
            if (Query2->execute(record.sql, record.values) == 0)
                throw DbError(goneMessage(kind, identifier));
            Query2->clearText();
            Query2->execute(loans.sql, loans.values);
        },
        [&] { return !recordExists(kind, identifier); });
    return true;
}
