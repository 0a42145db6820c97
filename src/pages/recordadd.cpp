// The add pages' one step, what «Додати» does on either page: the record typed into the
// page's fields is inserted under the identifier on offer, together with the identifier
// state that drew it. The pages (pages/readers/addreaderpage.cpp,
// pages/books/addbookpage.cpp) then tell what was stored and offer the next identifier.

#include "app/unit1.h"
#include "engine/dberror.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "db/statements.h"
#include "pages/recordfields.h"

#include <QLineEdit>

RecordColumns::Values TForm1::addTypedRecord(IdentifierKind kind, const RecordFields &fields,
                                             QLineEdit *identifierField)
{
    Query2->clearText();
    // No identifier is on offer when every one was taken or the state could not be read
    // when the page was shown: ask again, so the message says which it is now.
    if (identifierField->text().isEmpty())
        offerFreshIdentifier(identifierField, kind);
    const RecordColumns::Values typed = fields.typed();
    const Statements::Command insert = Statements::insertRecord(kind, typed);
    // This record as typed, under its identifier: how an add whose outcome was lost is told.
    const auto stored = [&] {
        return Statements::countsAny(*Query2,
                                     Statements::countRecordHolding(Statements::Target::of(*Database1), kind, typed));
    };
    // The record and the state that drew its identifier are stored together or not at all,
    // so a crash between the two never leaves the state behind the table.
    try {
        Database1->runInTransaction(
            [&] {
                Query2->execute(insert.sql, insert.values);
                Identifiers::storeState(*Query2, m_generator);
            },
            stored);
    } catch (const DbError &error) {
        answerRefusedAdd(error, identifierField, kind, stored);
    }
    return typed;
}
