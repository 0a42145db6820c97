// The identifier generator: the sequence itself, loading and storing its state in vars,
// and drawing only identifiers that the readers' or the books' table does not hold yet.

#include "connectedquery.h"
#include "datasource/dbconnection.h"
#include "datasource/dbquery.h"
#include "db/identifiers.h"
#include "db/idgenerator.h"
#include "testlibrary.h"

#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// The state whose next draw gives `next`: s = (next - 1) / multiplier mod 2^32.
quint32 stateBefore(quint32 next)
{
    // An odd number is its own inverse modulo 8, so the multiplier starts with 3 correct low bits.
    // The steps bring them to 6, 12, 24 and 48, so the fourth already covers all 32 bits and the
    // fifth is spare. An even multiplier would have no inverse at all.
    quint32 inverse = IdGenerator::Multiplier; // Newton's step doubles the correct low bits
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - IdGenerator::Multiplier * inverse;
    // Unsigned arithmetic wraps modulo 2^32, so `next` = 0 needs no special case. For `next` = 1
    // the result is 0, the state whose draw leads to 1.
    return (next - 1u) * inverse;
}

// Fills the table with identifiers 0 .. 32766 in one statement, skipping `except`.
void takeEveryIdentifier(TestLibrary &library, const QString &table, const QString &column, int except = -1)
{
    // Table and column names cannot be bound as parameters, so arg() puts them into the text,
    // while `except` is bound as a value. The recursion extends a row only while x < 32766, so
    // 32766 is the last one produced. The default -1 equals no x, and all 32767 identifiers go in.
    library.exec(QStringLiteral("INSERT INTO %1 (%2) WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n "
                                "WHERE x < 32766) SELECT CAST(x AS TEXT) FROM n WHERE x <> ?;")
                     .arg(table, column),
                 {except});
}

} // namespace

// Each test works on a new database and passes one generator through the steps under test: load
// the state from vars, draw an identifier that the table lacks, store the state. QObject has to
// stay the first base, because moc requires it with multiple inheritance.
class IdentifiersTest : public QObject, public ConnectedQuery
{
    Q_OBJECT

private:
    std::unique_ptr<TestLibrary> library;

    // Changes row 1 only. If that row is absent the UPDATE touches nothing and raises no error.
    void setStored(qint32 sid) { library->exec("UPDATE vars SET sid=? WHERE id=1;", {sid}); }
    qint32 stored() { return library->scalar("SELECT sid FROM vars WHERE id=1;").toInt(); }

    // Loading replaces whatever state the generator had. Nothing is stored here, so a test that
    // wants the advanced state in vars has to call storeState itself.
    QString loadAndDraw(IdGenerator &generator, IdentifierKind kind = IdentifierKind::Reader)
    {
        Identifiers::loadState(*query, generator);
        return Identifiers::drawFree(*query, generator, kind);
    }

    // The first `count` identifiers of the sequence that starts from the stored state 0.
    static QList<int> sequenceFromZero(int count)
    {
        // No load() is needed, because the test relies on a new generator starting at state 0. The
        // list begins 0, 1028, 28213 and may hold repeats, since many states share one identifier.
        IdGenerator generator;
        QList<int> out;
        while (out.size() < count)
            out << generator.draw();
        return out;
    }

private slots:
    void init()
    {
        // Qt calls init() before each data row too, so no row sees identifiers or states left by
        // another. The database has to exist before the connection to it is opened; cleanup() goes
        // the opposite way.
        library = std::make_unique<TestLibrary>();
        connectAsRoot("Query2");
    }

    void cleanup()
    {
        closeConnection();
        library.reset();
    }

    void generatorStepsFromTheStoredState_data()
    {
        QTest::addColumn<qint32>("storedBefore");
        QTest::addColumn<int>("identifier");
        QTest::addColumn<quint32>("state");
        QTest::addColumn<QString>("storedText");
        // The next state is state * multiplier + 1 modulo 2^32, so 0 leads to 1 and 1 leads to
        // 134775814. The expected identifiers fit state * 32767 / 2^32 rounded down: 134775814
        // gives 1028.
        QTest::newRow("zero") << qint32(0) << 0 << quint32(1) << "1";
        QTest::newRow("one") << qint32(1) << 1028 << quint32(134775814) << "134775814";
        // The new state 3698175007 is above the largest signed 32-bit value, so it is stored as
        // 3698175007 - 4294967296 = -596792289. Loading has to turn such a negative number back
        // into the same 32 bits.
        QTest::newRow("wraps_to_negative") << qint32(134775814) << 28213 << quint32(3698175007u) << "-596792289";
        QTest::newRow("minus_one") << qint32(-1) << 31738 << quint32(4160191484u) << "-134775812";
        QTest::newRow("top_state_gives_the_last_identifier")
            << qint32(stateBefore(0xFFFFFFFFu)) << 32766 << quint32(0xFFFFFFFFu) << "-1";
    }

    void generatorStepsFromTheStoredState()
    {
        QFETCH(qint32, storedBefore);
        QFETCH(int, identifier);
        QFETCH(quint32, state);
        QFETCH(QString, storedText);

        IdGenerator generator;
        generator.load(storedBefore);
        // The draw has to come first: the state and both stored forms checked below are those
        // after the step.
        QCOMPARE(generator.draw(), identifier);
        QCOMPARE(generator.state(), state);
        QCOMPARE(generator.storedText(), storedText);
        QCOMPARE(generator.storedValue(), qint32(state));
    }

    // Through the database: what the page reads from vars, offers, and writes back.
    void loadDrawAndStoreThroughVars_data() { generatorStepsFromTheStoredState_data(); }

    void loadDrawAndStoreThroughVars()
    {
        QFETCH(qint32, storedBefore);
        QFETCH(int, identifier);
        QFETCH(QString, storedText);
        setStored(storedBefore);

        IdGenerator generator;
        QCOMPARE(loadAndDraw(generator), QString::number(identifier));
        // The draw leaves the query closed, so storeState can use the same object for its own
        // statement.
        QVERIFY(!query->isOpen());
        Identifiers::storeState(*query, generator);
        QCOMPARE(QString::number(stored()), storedText);
        // SQLite may keep text in a column whatever its declared type, and stored() would convert
        // it unnoticed. Hence the separate check of the storage type.
        QCOMPARE(library->scalar("SELECT typeof(sid) FROM vars WHERE id=1;").toString(), QString("integer"));
    }

    void noDrawReachesTheRange_data()
    {
        QTest::addColumn<qint32>("storedBefore");
        QTest::newRow("from_zero") << qint32(0);
        QTest::newRow("from_minus_one") << qint32(-1);
        QTest::newRow("from_int_max") << qint32(0x7FFFFFFF);
        // Written as a subtraction because the literal 0x80000000 is unsigned in C++.
        QTest::newRow("from_int_min") << qint32(-0x7FFFFFFF - 1);
    }

    void noDrawReachesTheRange()
    {
        QFETCH(qint32, storedBefore);
        IdGenerator generator;
        generator.load(storedBefore);
        // Both start values lie outside 0 .. 32766 on the far side, so the first draw replaces
        // both of them.
        int lowest = 32767;
        int highest = -1;
        for (int i = 0; i < 2000000; ++i) {
            const int id = generator.draw();
            lowest = std::min(lowest, id);
            highest = std::max(highest, id);
        }
        QVERIFY2(lowest >= 0, qPrintable(QString::number(lowest)));
        QVERIFY2(highest <= 32766, qPrintable(QString::number(highest)));
        // Two million draws over 32767 values reach both ends of the range.
        QCOMPARE(lowest, 0);
        // Each value is met about 2000000 / 32767 = 61 times on average, so a missing end would
        // point to wrong scaling and not to chance.
        QCOMPARE(highest, 32766);
    }

    void missingRowOneReadsZeroAndStoreSetsEveryRow()
    {
        library->exec("DELETE FROM vars;");
        library->exec("INSERT INTO vars (id, sid) VALUES (2, 555), (3, 777);");
        IdGenerator generator;
        // A state other than zero, so the 0 drawn below shows that the load reset it and did not
        // just leave it alone.
        generator.load(12345);
        QCOMPARE(loadAndDraw(generator), QString("0"));
        Identifiers::storeState(*query, generator);
        // The draw moved the state from 0 to 1, and storing wrote that 1 to both rows without
        // creating row 1. The next load therefore reads zero again and offers 0; a state of 1
        // would have given 1028.
        QCOMPARE(library->rows("SELECT id, sid FROM vars ORDER BY id;"), QStringList({"2|1", "3|1"}));
        QCOMPARE(loadAndDraw(generator), QString("0"));
    }

    void failedLoadLeavesTheStateAlone()
    {
        library->exec("DROP TABLE vars;");
        IdGenerator generator;
        generator.load(134775814);
        QVERIFY_THROWS_EXCEPTION(DbError, Identifiers::loadState(*query, generator));
        QCOMPARE(generator.state(), quint32(134775814));
        QVERIFY(!query->isOpen());
    }

    // The first `taken` identifiers of the sequence are already used: the draw steps on
    // along the same sequence, and the state is the one that produced the identifier.
    void drawSkipsTakenIdentifiers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("taken");
        for (int taken : {1, 2, 15, 16, 17, 60}) {
            QTest::addRow("readers_%d_taken", taken) << int(IdentifierKind::Reader) << taken;
            QTest::addRow("books_%d_taken", taken) << int(IdentifierKind::Book) << taken;
        }
    }

    void drawSkipsTakenIdentifiers()
    {
        QFETCH(int, kind);
        QFETCH(int, taken);
        // The 40 extra draws leave room for a free identifier after the taken ones, even where the
        // sequence repeats some of them.
        const QList<int> sequence = sequenceFromZero(taken + 40);
        // A set, because the sequence may repeat: each identifier may be added only once while the
        // unique indexes exist.
        const QSet<int> takenIds(sequence.begin(), sequence.begin() + taken);
        for (int id : takenIds) {
            if (IdentifierKind(kind) == IdentifierKind::Reader)
                library->addReader(QString::number(id), "Зайнятий", "Читач");
            else
                library->addBook(QString::number(id), "Зайнята", "Книга");
        }
        // The other kind's table holds the identifier that will be offered: it does not count.
        const int expectedAt = int(std::find_if(sequence.begin(), sequence.end(),
                                                [&](int id) { return !takenIds.contains(id); })
                                   - sequence.begin());
        // With one taken identifier the set is {0}, so the search stops at position 1 and 1028 is
        // expected. The position can exceed `taken` when the next draws repeat taken identifiers.
        const QString expected = QString::number(sequence.at(expectedAt));
        if (IdentifierKind(kind) == IdentifierKind::Reader)
            library->addBook(expected, "Інша", "Таблиця");
        else
            library->addReader(expected, "Інша", "Таблиця");

        IdGenerator generator;
        QCOMPARE(loadAndDraw(generator, IdentifierKind(kind)), expected);
        IdGenerator reference;
        // The bound is inclusive because position 0 already costs one draw. For position 1 the
        // reference draws twice and ends in state 134775814.
        for (int i = 0; i <= expectedAt; ++i)
            reference.draw();
        QCOMPARE(generator.state(), reference.state());
        QVERIFY(!query->isOpen());
    }

    void onlyFreeIdentifierIsFound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("free");
        QTest::newRow("reader_in_the_middle") << int(IdentifierKind::Reader) << 12345;
        QTest::newRow("reader_last") << int(IdentifierKind::Reader) << 32766;
        QTest::newRow("book_first") << int(IdentifierKind::Book) << 0;
    }

    void onlyFreeIdentifierIsFound()
    {
        QFETCH(int, kind);
        QFETCH(int, free);
        if (IdentifierKind(kind) == IdentifierKind::Reader)
            takeEveryIdentifier(*library, "user", "klient", free);
        else
            takeEveryIdentifier(*library, "books", "kniga", free);
        // Starts in the middle of the sequence, so the free identifier is not simply the first one
        // offered.
        setStored(-596792289);

        IdGenerator generator;
        QCOMPARE(loadAndDraw(generator, IdentifierKind(kind)), QString::number(free));
        // The state kept is one whose draw gives that identifier.
        const quint32 kept = generator.state();
        IdGenerator replay;
        // Going one step back from the kept state and drawing again has to give the same
        // identifier. This holds however the generator reached that state, so the test does not
        // fix the way the last free one is found.
        replay.load(qint32(stateBefore(kept)));
        QCOMPARE(replay.draw(), free);
    }

    void fullTableGivesNoIdentifierAndKeepsTheState_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("readers") << int(IdentifierKind::Reader)
                                 << "Усі 32767 ідентифікаторів читачів уже зайняті: нового читача додати неможливо.";
        QTest::newRow("books") << int(IdentifierKind::Book)
                               << "Усі 32767 ідентифікаторів книг уже зайняті: нову книгу додати неможливо.";
    }

    void fullTableGivesNoIdentifierAndKeepsTheState()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        if (IdentifierKind(kind) == IdentifierKind::Reader)
            takeEveryIdentifier(*library, "user", "klient");
        else
            takeEveryIdentifier(*library, "books", "kniga");
        setStored(1);

        IdGenerator generator;
        // A null and an empty string compare equal here, so the check is only that no identifier
        // came back.
        QCOMPARE(loadAndDraw(generator, IdentifierKind(kind)), QString());
        // One step from 1 would leave 134775814, so attempts that found nothing must not show in
        // the state.
        QCOMPARE(generator.state(), quint32(1));
        QCOMPARE(Identifiers::allTakenMessage(IdentifierKind(kind)), message);
    }

    void duplicatesInAnOldDatabaseAreSkipped()
    {
        // Has to come before the inserts: with the unique indexes in place the second reader with
        // the same identifier would be refused.
        library->dropUniqueIdentifierIndexes();
        const QList<int> sequence = sequenceFromZero(30);
        for (int i = 0; i < 20; ++i) {
            library->addReader(QString::number(sequence.at(i)), "Перший", "Двійник");
            library->addReader(QString::number(sequence.at(i)), "Другий", "Двійник");
        }
        const QList<int> taken = sequence.mid(0, 20);
        const int expected = *std::find_if(sequence.begin(), sequence.end(), [&](int id) { return !taken.contains(id); });
        IdGenerator generator;
        QCOMPARE(loadAndDraw(generator), QString::number(expected));
    }
};

QTEST_MAIN(IdentifiersTest)
#include "tst_identifiers.moc"
