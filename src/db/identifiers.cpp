#include "db/identifiers.h"

#include "datasource/dbquery.h"
#include "db/idgenerator.h"

#include <vector>

namespace Identifiers {

const char *const LoadStateSql = "SELECT vars.sid FROM vars WHERE vars.id=1;";

namespace {

const char *const StoreStateSql = "UPDATE vars SET sid=?;";

struct KindStatements
{
    const char *countTaken;
    const char *listTaken;
    const char *allTakenMessage;
};

KindStatements statementsFor(IdentifierKind kind)
{
    if (kind == IdentifierKind::Reader)
        return {"SELECT COUNT(*) AS taken FROM user WHERE user.klient=?;",
                "SELECT user.klient AS taken FROM user;",
                "Усі %1 ідентифікаторів читачів уже зайняті: нового читача додати неможливо."};
    return {"SELECT COUNT(*) AS taken FROM books WHERE books.kniga=?;",
            "SELECT books.kniga AS taken FROM books;",
            "Усі %1 ідентифікаторів книг уже зайняті: нову книгу додати неможливо."};
}

// Point look-ups are enough while the table is sparse; after this many taken identifiers
// in a row the table is read once and the sequence is walked in memory.
constexpr int PointChecks = 16;

bool isTaken(DbQuery &query, const KindStatements &sql, int identifier)
{
    query.open(QString::fromUtf8(sql.countTaken), {QString::number(identifier)});
    return query.fieldInt(QStringLiteral("taken")) > 0;
}

std::vector<bool> readTaken(DbQuery &query, const KindStatements &sql, int *takenCount)
{
    std::vector<bool> taken(IdGenerator::Range, false);
    *takenCount = 0;
    query.open(QString::fromUtf8(sql.listTaken));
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
    query.open(QString::fromUtf8(LoadStateSql));
    query.first();
    generator.load(query.fieldInt(QStringLiteral("sid")));
}

QString drawFree(DbQuery &query, IdGenerator &generator, IdentifierKind kind)
{
    const KindStatements sql = statementsFor(kind);
    IdGenerator trial = generator; // the page's state changes only when a free one is found
    for (int step = 0; step < PointChecks; ++step) {
        const int id = trial.draw();
        if (!isTaken(query, sql, id)) {
            query.close();
            generator = trial;
            return QString::number(id);
        }
    }

    int takenCount = 0;
    const std::vector<bool> taken = readTaken(query, sql, &takenCount);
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
    return QString::fromUtf8(statementsFor(kind).allTakenMessage).arg(IdGenerator::Range);
}

void storeState(DbQuery &query, const IdGenerator &generator)
{
    query.clearText();
    query.execute(QString::fromUtf8(StoreStateSql), {generator.storedValue()});
}

} // namespace Identifiers
