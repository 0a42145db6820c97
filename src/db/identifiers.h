#pragma once

#include <QString>

class DbQuery;
class IdGenerator;

// Identifiers are unique among readers (user.klient) and among books (books.kniga).
enum class IdentifierKind { Reader, Book };

namespace Identifiers {

// Opens query with the stored state and loads it into the generator ("sid"; no row reads 0).
void loadState(DbQuery &query, IdGenerator &generator);

// Draws one step, and steps on along the same sequence while the kind's table already
// holds the identifier, so the generator's state is the one that produced the result.
// Returns an empty text, leaving the generator as it was, when every identifier is taken.
QString drawFree(DbQuery &query, IdGenerator &generator, IdentifierKind kind);
QString allTakenMessage(IdentifierKind kind);

// Writes the generator's state to vars.
void storeState(DbQuery &query, const IdGenerator &generator);

} // namespace Identifiers
