#pragma once

#include <QString>

#include <vector>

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

// The generator's numbers a table holds already, from its identifiers as stored (a text
// that is no number of the generator's range takes none).
class TakenNumbers
{
public:
    TakenNumbers();
    void add(const QString &identifier);
    bool allTaken() const;
    bool contains(int number) const { return m_taken[size_t(number)]; }

private:
    std::vector<bool> m_taken;
    int m_count = 0;
};

// Draws on along the generator's sequence until a number not taken; the generator's state
// is then the one that drew it. The caller makes sure not all are taken.
int drawPast(IdGenerator &generator, const TakenNumbers &taken);

// Writes the generator's state to vars.
void storeState(DbQuery &query, const IdGenerator &generator);

} // namespace Identifiers
