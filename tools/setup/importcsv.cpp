/*
 * Adds readers or books from a CSV file in two stages. readFile parses and checks the file without
 * touching the library and returns a Plan; store then writes that Plan in one transaction, and
 * summary describes the outcome. Bad rows are gathered in Problems and thrown together at set
 * points, so a Plan is returned only when none was found. Identifiers left blank are drawn in
 * store, once those of the library and of the whole file are known, so that a drawn one clashes
 * with neither.
 */
#include "importcsv.h"

#include "progress.h"

#include "datasource/dbconnection.h"
#include "engine/dberror.h"
#include "datasource/sqlrun.h"
#include "db/fieldmasks.h"
#include "db/idgenerator.h"
#include "db/statements.h"
#include "engine/sqlite.h"

#include "csv/csvwriter.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace CsvImport {

namespace {

using CsvTables::Column;
using CsvTables::Kind;

constexpr int ListedProblems = 20;
constexpr int ListedRewritten = 3; // of each kind

// Every refusal and failure begins so: the library is as it was.
const QString NothingAdded = QStringLiteral("Нічого не додано: ");

// The bad rows found, each with its line; thrown together, so one run shows them all.
class Problems
{
public:
    explicit Problems(const QString &path) : m_path(path) {}

    void add(int line, const QString &what)
    {
        // Counting goes on after the list is full. With 23 problems, 20 are listed and the closing
        // line tells of 3 more.
        if (++m_count <= ListedProblems)
            m_lines << QStringLiteral("  рядок %1: %2").arg(line).arg(what);
    }

    void throwIfAny() const
    {
        // With nothing found this simply returns, so it can be called at each point where the work
        // must not go on with errors.
        if (m_count == 0)
            return;
        QStringList lines = m_lines;
        if (m_count > ListedProblems)
            lines << QStringLiteral("  … і ще %1").arg(m_count - ListedProblems);
        throw DbError((NothingAdded + QStringLiteral("у файлі %1 знайдено помилки (%2):\n%3"))
                          .arg(m_path)
                          .arg(m_count)
                          .arg(lines.join(QLatin1Char('\n'))));
    }

private:
    QString m_path;
    QStringList m_lines;
    int m_count = 0;
};

QString quotedList(const QStringList &words)
{
    QStringList out;
    for (const QString &word : words)
        out << QStringLiteral("«%1»").arg(word);
    return out.join(QStringLiteral(", "));
}

// Which column each header cell names; refuses unknown, repeated and missing columns. A
// cell left empty names no column: a spreadsheet may save empty columns past its table.
QList<const Column *> columnsOfHeader(const Kind &kind, const Csv::Record &header, Problems &problems)
{
    QList<const Column *> columns;
    QStringList unknown;
    QHash<const Column *, QString> seen;
    for (const QString &cell : header.fields) {
        const Column *column = CsvTables::columnNamed(kind, cell);
        // A cell that names no column still adds a null entry. This keeps positions in the list
        // equal to positions in a record's fields, which rowOf and repeatsHeader depend on.
        columns << column;
        if (!column) {
            if (!cell.trimmed().isEmpty())
                unknown << cell;
            continue;
        }
        // Columns are told apart by address, so the same column named once by its table name and
        // once by its header is also a repeat.
        if (seen.contains(column))
            problems.add(header.line, QStringLiteral("стовпець %1 названо двічі: «%2» і «%3»")
                                          .arg(QString(column->name), seen.value(column), cell));
        seen.insert(column, cell);
    }
    if (!unknown.isEmpty())
        problems.add(header.line, QStringLiteral("невідомі стовпці %1; можливі: %2")
                                      .arg(quotedList(unknown), CsvTables::describeColumns(kind)));
    QStringList missing;
    for (const Column &column : kind.columns) {
        if (column.required && !seen.contains(&column))
            missing << column.header;
    }
    if (!missing.isEmpty())
        problems.add(header.line, QStringLiteral("бракує обов'язкових стовпців %1").arg(quotedList(missing)));
    return columns;
}

// The identifier's text as the program writes it: digits without sign or leading zeros,
// within the generator's range.
bool isWellFormedIdentifier(const QString &text)
{
    // "0" and "42" pass, while "042", "+42" and "123456" do not. The limit of five digits also
    // keeps toInt() from overflowing before the range is compared.
    static const QRegularExpression digits(QStringLiteral("^(0|[1-9][0-9]{0,4})$"));
    return digits.match(text).hasMatch() && text.toInt() < int(IdGenerator::Range);
}

// A masked field's value as the add page stores it: an empty cell is the untouched field,
// a value written another way the field could hold is stored in the field's form and noted.
QString checkedValue(const Column &column, const QString &cell, int line, Problems &problems, QList<Rewritten> &rewritten)
{
    if (!column.mask)
        return cell;
    if (cell.isEmpty())
        return FieldMasks::untouched(column.mask);
    const QString stored = FieldMasks::inStoredForm(column.mask, cell);
    // Null, not empty, is the sign that the mask cannot hold the text.
    if (stored.isNull()) {
        const QString others = FieldMasks::otherFormsTaken(column.mask);
        problems.add(line, QStringLiteral("%1 «%2» не підходить: очікується %3%4 або порожньо")
                               .arg(column.what, cell, column.form,
                                    others.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(others)));
        // The raw text only fills the place in the row. The problem just added makes readFile
        // throw before the row can be stored.
        return cell;
    }
    if (stored != cell)
        rewritten.append({line, column.what, cell, stored});
    return stored;
}

Row rowOf(const Kind &kind, const QList<const Column *> &columns, const Csv::Record &record, Problems &problems,
          QList<Rewritten> &rewritten)
{
    // An empty or absent value is stored as empty text, never as NULL, as a field's text.
    QHash<QString, QString> cells;
    // QStringLiteral("") is empty but not null. A default QString would be null, and Qt binds a
    // null string as SQL NULL.
    for (const Column &column : kind.columns)
        cells.insert(column.name, QStringLiteral(""));
    // Indexing the record by the header's positions needs equal lengths; readFile turns away
    // records of another length before calling this.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString value = Csv::unguarded(record.fields.at(i)); // as export wrote it
        // Only a value with text replaces the empty text set above. Text under an unnamed header
        // cell is refused, since it has no column to go to and would otherwise be lost without a
        // word; an empty cell there is ignored.
        if (columns.at(i) && !value.isEmpty())
            cells.insert(columns.at(i)->name, value);
        else if (!columns.at(i) && !value.isEmpty())
            problems.add(record.line, QStringLiteral("значення «%1» у стовпці %2, що не має назви в заголовку").arg(value).arg(i + 1));
    }
    Row row;
    row.line = record.line;
    row.identifier = cells.value(kind.identifier);
    // Starts at 1 because the table's first column gets no value here. Each value therefore sits
    // one place earlier than its column does in the table, which insertRows allows for.
    for (qsizetype i = 1; i < kind.table->columns.size(); ++i) {
        const QLatin1String name = kind.table->columns.at(i);
        // The identifier skips the mask check and goes in as read. It may be empty, and then
        // insertRows puts a drawn one in its place.
        if (name == kind.identifier) {
            row.values << row.identifier;
            continue;
        }
        // The pointer is used without a check, so each remaining column of the table must also be
        // in kind.columns. A column added to the table alone would break this.
        row.values << checkedValue(*CsvTables::columnNamed(kind, name), cells.value(name), record.line, problems, rewritten);
    }
    return row;
}

void checkIdentifier(const Row &row, QHash<QString, int> &lines, Problems &problems)
{
    // Any number of rows may leave the identifier blank; these are not duplicates of each other.
    if (row.identifier.isEmpty())
        return;
    if (!isWellFormedIdentifier(row.identifier)) {
        problems.add(row.line, QStringLiteral("ідентифікатор «%1» має бути цілим числом від 0 до %2, записаним без знака "
                                              "й нулів попереду (або порожньо: його дасть генератор)")
                                   .arg(row.identifier)
                                   .arg(IdGenerator::Range - 1));
    } else if (lines.contains(row.identifier)) {
        problems.add(row.line, QStringLiteral("ідентифікатор «%1» уже є в рядку %2 цього файлу")
                                   .arg(row.identifier)
                                   .arg(lines.value(row.identifier)));
    } else {
        lines.insert(row.identifier, row.line);
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не вдалося відкрити файл %1: %2; нічого не додано.").arg(path, file.errorString()));
    return file.readAll();
}

Csv::Table csvOf(const QString &path, Csv::Choice encoding)
{
    // Only a parsing error is reworded here; the DbError of fileBytes passes through as it is.
    // Parsing stops at its first error, hence the fixed count of 1 in the message.
    try {
        return Csv::read(fileBytes(path), encoding);
    } catch (const Csv::ReadError &error) {
        const QString place = error.column > 0 ? QStringLiteral("рядок %1, знак %2").arg(error.line).arg(error.column)
                                               : QStringLiteral("рядок %1").arg(error.line);
        throw DbError((NothingAdded + QStringLiteral("у файлі %1 знайдено помилки (1):\n  %2: %3")).arg(path, place, error.message));
    }
}

// Whether the record names the header's columns again: two files joined into one.
bool repeatsHeader(const Kind &kind, const QList<const Column *> &columns, const Csv::Record &record)
{
    bool named = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString &cell = record.fields.at(i);
        // Cells are compared by the column they name, not by spelling, so under a header of
        // Ukrainian names a row of table names is a repeat too. One cell that names another
        // column, or none where the header has one, makes it an ordinary record.
        if (CsvTables::columnNamed(kind, cell) != columns.at(i) || (!columns.at(i) && !cell.trimmed().isEmpty()))
            return false;
        named = named || columns.at(i);
    }
    return named;
}

// --- in the library

// The identifiers the kind's table holds, as stored, and the numbers the generator must
// step over.
struct Taken
{
    QSet<QString> stored;
    Identifiers::TakenNumbers numbers;

    void add(const QString &text)
    {
        // The text serves exact comparison with the file's identifiers, the number serves the
        // generator. Both are updated together so that neither view falls behind.
        stored.insert(text);
        numbers.add(text);
    }
};

Taken takenIn(LibraryCopy::Library &library, IdentifierKind kind)
{
    Taken taken;
    QSqlQuery list = SqlRun::run(library.db(), Statements::listTaken(kind).sql);
    while (list.next())
        taken.add(list.value(0).toString());
    return taken;
}

// Steps on along the sequence past the identifiers taken, as the add page does; the
// generator's state is then the one that drew the identifier.
QString drawFree(IdGenerator &generator, Taken &taken, IdentifierKind kind)
{
    // This comes before the draw because drawPast needs at least one free number to arrive at.
    if (taken.numbers.allTaken())
        throw DbError(Identifiers::allTakenMessage(kind));
    const QString id = QString::number(Identifiers::drawPast(generator, taken.numbers));
    // Marks the new identifier at once, so a later blank row in the same import cannot receive it
    // again.
    taken.add(id);
    return id;
}

IdGenerator loadedGenerator(LibraryCopy::Library &library)
{
    // store loads the state after the transaction has begun and saves it before the commit, so the
    // rows and the sequence move on together or not at all.
    IdGenerator generator;
    generator.load(qint32(SqlRun::scalar(library.db(), Statements::loadGeneratorState().sql).toLongLong()));
    return generator;
}

// Another program writing to the embedded file did not let it go within the busy timeout.
DbError busyFile(const LibraryCopy::Library &library, const QSqlError &error)
{
    // The Busy kind lets a caller tell this case from other failures. The wait named in the
    // message is 5000 / 1000 = 5 seconds, taken from the constant that openLibrary sets as the
    // timeout.
    return DbError(NothingAdded + withEngineText(QStringLiteral("файл бази даних %1 зайнятий: у нього саме записує інша програма "
                                                                "(вікно бібліотеки посеред збереження, інший запуск "
                                                                "biblioteka-setup чи програма, що відкрила файл), і за %2 с він "
                                                                "не звільнився. Зачекайте, доки вона закінчить, або закрийте її, "
                                                                "і повторіть імпорт тією самою командою")
                                                     .arg(library.place())
                                                     .arg(CsvTables::EmbeddedBusyTimeoutMs / 1000),
                                                 DbConnection::engineMessage(error)),
                   DbError::Kind::Busy);
}

// The embedded file is taken for writing at once, so that no desk's write comes between
// the reading of the identifiers and the rows.
void beginWriting(LibraryCopy::Library &library)
{
    if (library.engine() != Schema::Engine::Embedded) {
        library.begin();
        return;
    }
    QSqlQuery begin(library.db());
    // SQLite asks for the write lock here and waits up to the busy timeout for it. A file in use
    // is thus met before any row is handled, not at the first INSERT.
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return;
    const QSqlError error = begin.lastError();
    if (Sqlite::kindOf(error.nativeErrorCode().toInt()) == DbError::Kind::Busy)
        throw busyFile(library, error);
    throw DbError(DbConnection::engineMessage(error));
}

void refuseStoredIdentifiers(const Plan &plan, const Taken &taken)
{
    Problems problems(plan.path);
    const QString what = plan.kind->identifiers == IdentifierKind::Reader ? QStringLiteral("читач") : QStringLiteral("книга");
    for (const Row &row : plan.rows) {
        // At this point taken.stored must hold the library's identifiers alone. Blank ones are
        // passed over, as they are not drawn yet.
        if (!row.identifier.isEmpty() && taken.stored.contains(row.identifier))
            problems.add(row.line, QStringLiteral("%1 з ідентифікатором «%2» уже є в бібліотеці").arg(what, row.identifier));
    }
    problems.throwIfAny();
}

void insertRows(LibraryCopy::Library &library, const Plan &plan, IdGenerator &generator, Taken &taken, Outcome &outcome)
{
    // Schema::columnNames counts the table's first column and row.values does not, hence the minus
    // one. An identifier at position 1 in the table is at 0 in the values.
    const qsizetype identifierAt = Schema::columnNames(*plan.kind->table).indexOf(plan.kind->identifier) - 1;
    // The statement is prepared once and run for each row. Each pass binds all the values anew, so
    // nothing is left over from the row before.
    QSqlQuery insert(library.db());
    if (!insert.prepare(Schema::insertRow(*plan.kind->table)))
        throw DbError(DbConnection::engineMessage(insert.lastError()));
    SetupProgress::Progress progress(QStringLiteral("%1, додавання").arg(plan.kind->table->name), plan.rows.size());
    for (const Row &row : plan.rows) {
        // The plan is constant, so a drawn identifier goes into a copy and the plan keeps the row
        // as it was read.
        QStringList values = row.values;
        if (row.identifier.isEmpty()) {
            values[identifierAt] = drawFree(generator, taken, plan.kind->identifiers);
            ++outcome.drawn;
        }
        for (qsizetype i = 0; i < values.size(); ++i)
            insert.bindValue(int(i), values.at(i));
        // Rows inserted before a failing one are still uncommitted; store rolls them back when
        // this exception reaches it.
        if (!insert.exec())
            throw DbError((NothingAdded + QStringLiteral("рядок %1 файлу %2 не записано: %3"))
                              .arg(row.line)
                              .arg(plan.path, DbConnection::engineMessage(insert.lastError())));
        ++outcome.rows;
        progress.add(1);
    }
}

// How many values of each kind were stored in the window's form rather than as written,
// with the first few of each.
QString rewrittenSummary(const QList<Rewritten> &rewritten)
{
    if (rewritten.isEmpty())
        return QString();
    QStringList kinds;
    // The hash has no order of its own, so kinds keeps the order in which the kinds first appear.
    // The pointers refer to elements of the list passed in, which stays unchanged here.
    QHash<QString, QList<const Rewritten *>> byKind;
    for (const Rewritten &value : rewritten) {
        if (!byKind.contains(value.what))
            kinds << value.what;
        byKind[value.what] << &value;
    }
    QString out = QStringLiteral("Записано у вигляді, у якому їх зберігає вікно, значень: %1.\n").arg(rewritten.size());
    for (const QString &what : kinds) {
        const QList<const Rewritten *> &values = byKind.value(what);
        out += QStringLiteral("  %1 — %2, наприклад:\n").arg(what).arg(values.size());
        // With five values of a kind, three are shown and the line after them says that 2 more
        // follow.
        for (qsizetype i = 0; i < values.size() && i < ListedRewritten; ++i)
            out += QStringLiteral("    рядок %1: «%2» → «%3»\n").arg(values.at(i)->line).arg(values.at(i)->written, values.at(i)->stored);
        if (values.size() > ListedRewritten)
            out += QStringLiteral("    … і ще %1\n").arg(values.size() - ListedRewritten);
    }
    return out;
}

} // namespace

Plan readFile(const Kind &kind, const QString &path, Csv::Choice encoding)
{
    const Csv::Table csv = csvOf(path, encoding);
    if (csv.records.isEmpty())
        throw DbError(QStringLiteral("Файл %1 порожній: у ньому немає ні заголовка, ні рядків; нічого не додано.").arg(path));
    if (csv.records.size() == 1)
        throw DbError(QStringLiteral("У файлі %1 лише рядок заголовка, без жодного запису; нічого не додано.").arg(path));

    // The plan keeps the address of kind, so kind must outlive it; the static kinds of CsvTables
    // do. The last two empty braces are filled while the records are read.
    Plan plan{&kind, path, csv.encoding, csv.separator, {}, {}};
    Problems problems(path);
    const Csv::Record &header = csv.records.first();
    const QList<const Column *> columns = columnsOfHeader(kind, header, problems);
    problems.throwIfAny(); // the rows cannot be read without their columns
    QHash<QString, int> identifierLines;
    for (qsizetype i = 1; i < csv.records.size(); ++i) {
        const Csv::Record &record = csv.records.at(i);
        // This has to come first, since repeatsHeader and rowOf both index the record by the
        // header's positions.
        if (record.fields.size() != header.fields.size()) {
            problems.add(record.line, QStringLiteral("значень %1, а стовпців у заголовку %2")
                                          .arg(record.fields.size())
                                          .arg(header.fields.size()));
            continue;
        }
        if (repeatsHeader(kind, columns, record)) {
            problems.add(record.line, QStringLiteral("рядок заголовка повторено (схоже, два файли з'єднано в один); "
                                                     "заголовок має бути лише в першому рядку"));
            // A repeated header is not read as data as well, so it yields one problem rather than
            // one for each cell that fails a mask.
            continue;
        }
        // A row with a bad value is still added, so that its identifier takes part in the search
        // for duplicates and one run shows both kinds of error.
        plan.rows << rowOf(kind, columns, record, problems, plan.rewritten);
        checkIdentifier(plan.rows.last(), identifierLines, problems);
    }
    problems.throwIfAny();
    return plan;
}

Outcome store(LibraryCopy::Library &library, const Plan &plan)
{
    // Both tables are checked before the transaction begins: the one that receives the rows and
    // the one that holds the generator's state.
    CsvTables::requireTable(library, *plan.kind->table);
    CsvTables::requireTable(library, Schema::state());
    Outcome outcome;
    beginWriting(library);
    try {
        Taken taken = takenIn(library, plan.kind->identifiers);
        // Must run before the loop below adds the file's own identifiers to taken; after it, each
        // row that gives an identifier would look like one already stored.
        refuseStoredIdentifiers(plan, taken);
        // All rows are gone through before the first draw. If the last row gives "7", a blank row
        // at the top still cannot be given 7.
        for (const Row &row : plan.rows) {
            if (!row.identifier.isEmpty())
                taken.add(row.identifier); // the generator steps over those the file gives
        }
        IdGenerator generator = loadedGenerator(library);
        insertRows(library, plan, generator, taken, outcome);
        // When the file gives all the identifiers, nothing is drawn and the stored state of the
        // sequence stays untouched.
        if (outcome.drawn > 0) {
            const Statements::Command storeState = Statements::storeGeneratorState(generator.storedValue());
            library.run(storeState.sql, storeState.values);
        }
        library.commit();
    } catch (const DbError &error) {
        library.rollback();
        const QString message = error.message();
        // Messages that already carry the prefix are not given a second one. The kind is passed
        // on, so the caller can still tell why the import failed.
        throw DbError(message.startsWith(NothingAdded) ? message : NothingAdded + message, error.kind());
    } catch (...) {
        // An exception of another type also ends the transaction, and then goes on to the caller
        // unchanged.
        library.rollback();
        throw;
    }
    return outcome;
}

QString summary(const Plan &plan, const Outcome &outcome)
{
    const bool readers = plan.kind->identifiers == IdentifierKind::Reader;
    // Identifiers taken from the file are those not drawn: 10 rows with 4 drawn are reported as 4
    // and 6.
    return QStringLiteral("До бібліотеки додано %1: %2; ідентифікатори з генератора отримали %3, з файлу взято %4.\n"
                          "Файл %5 прочитано як %6, роздільник %7.\n")
               .arg(readers ? QStringLiteral("читачів") : QStringLiteral("книг"))
               .arg(outcome.rows)
               .arg(outcome.drawn)
               .arg(outcome.rows - outcome.drawn)
               .arg(plan.path, Csv::encodingName(plan.encoding), Csv::separatorName(plan.separator))
        + rewrittenSummary(plan.rewritten);
}

} // namespace CsvImport
