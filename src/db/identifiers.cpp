#include "db/identifiers.h"

#include "datasource/dbquery.h"
#include "db/idgenerator.h"
#include "db/statements.h"

#include <vector>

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

std::vector<bool> readTaken(DbQuery &query, IdentifierKind kind, int *takenCount)
{
    std::vector<bool> taken(IdGenerator::Range, false);
    *takenCount = 0;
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
        bool ok = false;
        const int id = query.value(row, 0).toString().toInt(&ok);
        if (ok && id >= 0 && id < static_cast<int>(IdGenerator::Range) && !taken[id]) {
            taken[id] = true;
            ++*takenCount;
        }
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

    int takenCount = 0;
    const std::vector<bool> taken = readTaken(query, kind, &takenCount);
    if (takenCount >= static_cast<int>(IdGenerator::Range))
        return QString();
    // The sequence has full period over 2^32 states and every identifier owns about
    // 131 thousand of them, so a free one is met long before the sequence repeats.
    for (;;) {
        const int id = trial.draw();
        if (!taken[id]) {
            generator = trial;
            return QString::number(id);
        }
    }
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
