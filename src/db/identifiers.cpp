#include "db/identifiers.h"

#include "datasource/dbquery.h"
#include "db/idgenerator.h"
#include "db/statements.h"

namespace Identifiers {

namespace {

// Point look-ups are enough while the table is sparse; after this many taken identifiers
// in a row the table is read once and the sequence is walked in memory.
constexpr int PointChecks = 16;

bool isTaken(DbQuery &query, IdentifierKind kind, int identifier)
{
    const Statements::Command count = Statements::countTaken(kind, identifier);
    query.open(count.sql, count.values);
    return query.fieldInt(QStringLiteral("taken")) > 0;
}

TakenNumbers readTaken(DbQuery &query, IdentifierKind kind)
{
    TakenNumbers taken;
    const Statements::Command list = Statements::listTaken(kind);
    query.open(list.sql, list.values);
    for (int row = 0;; ++row) {
        if (row == query.fetchedRowCount()) {
            if (!query.canFetchMore())
                break;
            query.fetchMore();
            if (row == query.fetchedRowCount())
                break;
        }
        taken.add(query.value(row, 0).toString());
    }
    query.close();
    return taken;
}

} // namespace

void loadState(DbQuery &query, IdGenerator &generator)
{
    if (query.isOpen())
        query.close();
    const Statements::Command load = Statements::loadGeneratorState();
    query.open(load.sql, load.values);
    query.first();
    generator.load(query.fieldInt(QStringLiteral("sid")));
}

QString drawFree(DbQuery &query, IdGenerator &generator, IdentifierKind kind)
{
    IdGenerator trial = generator; // the page's state changes only when a free one is found
    for (int step = 0; step < PointChecks; ++step) {
        const int id = trial.draw();
        if (!isTaken(query, kind, id)) {
            query.close();
            generator = trial;
            return QString::number(id);
        }
    }

    const TakenNumbers taken = readTaken(query, kind);
    if (taken.allTaken())
        return QString();
    const int id = drawPast(trial, taken);
    generator = trial;
    return QString::number(id);
}

TakenNumbers::TakenNumbers()
    : m_taken(IdGenerator::Range, false)
{
}

void TakenNumbers::add(const QString &identifier)
{
    bool ok = false;
    const int id = identifier.toInt(&ok);
    if (ok && id >= 0 && id < static_cast<int>(IdGenerator::Range) && !m_taken[size_t(id)]) {
        m_taken[size_t(id)] = true;
        ++m_count;
    }
}

bool TakenNumbers::allTaken() const
{
    return m_count >= static_cast<int>(IdGenerator::Range);
}

// The sequence has full period over 2^32 states and every identifier owns about 131
// thousand of them, so a free one is met long before the sequence repeats.
int drawPast(IdGenerator &generator, const TakenNumbers &taken)
{
    int id = generator.draw();
    while (taken.contains(id))
        id = generator.draw();
    return id;
}

QString allTakenMessage(IdentifierKind kind)
{
    const QString message = kind == IdentifierKind::Reader
        ? QStringLiteral("Усі %1 ідентифікаторів читачів уже зайняті: нового читача додати неможливо.")
        : QStringLiteral("Усі %1 ідентифікаторів книг уже зайняті: нову книгу додати неможливо.");
    return message.arg(IdGenerator::Range);
}

void storeState(DbQuery &query, const IdGenerator &generator)
{
    query.clearText();
    const Statements::Command store = Statements::storeGeneratorState(generator.storedValue());
    query.execute(store.sql, store.values);
}

} // namespace Identifiers
