/*
 * Gives import and export one description of a CSV file for each record kind, and opens the
 * library they work on. The kinds are built once from RecordColumns and handed out by reference,
 * so pointers to them and to their columns stay valid while the program works. Header cells are
 * matched to those columns through one folded key. A library from openLibrary is then passed to
 * requireTable, which compares the real columns with the schema; both throw DbError to refuse.
 */
#include "csvtables.h"

#include "engine/dberror.h"
#include "datasource/sqlrun.h"
#include "search/unicodelike.h"

#include <QFileInfo>

namespace CsvTables {

namespace {

Kind fileOf(const QString &word, const RecordColumns::Kind &record)
{
    return {word, record.table, record.identifiers, record.identifier().name, record.columns};
}

} // namespace

const Kind &readers()
{
    static const Kind kind = fileOf(QStringLiteral("readers"), RecordColumns::readers());
    return kind;
}

const Kind &books()
{
    static const Kind kind = fileOf(QStringLiteral("books"), RecordColumns::books());
    return kind;
}

const Kind *kindNamed(const QString &word)
{
    // The braces hold the addresses of the static kinds, not copies, so the pointer returned
    // outlives the loop. The word must match exactly, letter case included.
    for (const Kind *kind : {&readers(), &books()}) {
        if (kind->word == word)
            return kind;
    }
    return nullptr;
}

QString headerKey(const QString &header)
{
    // " ІМЯ " and "імя" get the same key. Spaces inside the text stay, so they do count in the
    // comparison.
    QString key = header.trimmed().toCaseFolded();
    for (QChar &c : key) {
        if (UnicodeLike::isApostrophe(c.unicode()))
            c = QChar(UnicodeLike::Apostrophe);
    }
    return key;
}

const Column *columnNamed(const Kind &kind, const QString &header)
{
    const QString key = headerKey(header);
    for (const Column &column : kind.columns) {
        // The table's own name is tried beside the headers, so a cell "sename" finds the same
        // column as its Ukrainian header. The first column that matches wins.
        QStringList names = QStringList{column.name, column.header} + column.otherHeaders;
        for (const QString &name : names) {
            if (headerKey(name) == key)
                return &column;
        }
    }
    return nullptr;
}

QString describeColumns(const Kind &kind)
{
    QStringList out;
    for (const Column &column : kind.columns) {
        QStringList names = QStringList{column.header} + column.otherHeaders;
        out << QStringLiteral("%1 (%2%3)").arg(names.join(QStringLiteral(" або ")), column.name,
                                                column.required ? QStringLiteral(", обов'язковий") : QString());
    }
    return out.join(QStringLiteral(", "));
}

QStringList loanHeaders()
{
    // These headers stand in the order of the columns that loanRowsSql() selects. Export pairs the
    // two by position, so a change to one list needs the same change in the other.
    return {QStringLiteral("Назва"), QStringLiteral("Автор"), QStringLiteral("Ідентифікатор Книги"), QStringLiteral("Імя"),
            QStringLiteral("Прізвище"), QStringLiteral("Ідентифікатор читача"), QStringLiteral("Видана")};
}

// Every loan once, in the order of its key, also one whose book or reader is gone.
QString loanRowsSql()
{
    return QStringLiteral("SELECT books.name, books.avtor, inuse.bookid, user.name, user.sename, inuse.userid, inuse.vudana "
                          "FROM inuse LEFT JOIN books ON books.kniga = inuse.bookid "
                          "LEFT JOIN user ON user.klient = inuse.userid ORDER BY inuse.id;");
}

std::unique_ptr<LibraryCopy::Library> openLibrary(const DataSourceConfig &config, const QString &user,
                                                  const QByteArray &password, bool forWriting)
{
    // The server branch returns before the file check, and forWriting has no effect on it.
    if (config.driver == DataSourceConfig::Driver::MariaDb)
        return std::make_unique<LibraryCopy::ServerDatabase>(config, user, password);
    // Opening for writing would create a file in place of a missing one.
    if (!QFileInfo(config.path).isFile())
        throw DbError(QStringLiteral("Файлу бази даних %1 немає; нічого не змінено.").arg(config.path));
    using Mode = LibraryCopy::EmbeddedFile::Mode;
    auto file = std::make_unique<LibraryCopy::EmbeddedFile>(config.path, forWriting ? Mode::NewFile : Mode::ReadOnly);
    // A desk writing at the same moment holds the file only for the moment of its statement.
    SqlRun::run(file->db(), QStringLiteral("PRAGMA busy_timeout = %1;").arg(EmbeddedBusyTimeoutMs));
    return file;
}

void requireTable(LibraryCopy::Library &library, const Schema::Table &table)
{
    const QStringList columns = library.columnsOf(table.name);
    if (columns.isEmpty())
        throw DbError(QStringLiteral("База даних %1 не є базою бібліотеки: у ній немає таблиці %2.").arg(library.place(), table.name));
    // The comparison covers the order of the columns as well as their names, because import binds
    // a row's values by their position in the table.
    if (columns != Schema::columnNames(table))
        throw DbError(QStringLiteral("База даних %1 не є базою бібліотеки: таблиця %2 має стовпці %3 замість %4.")
                          .arg(library.place(), table.name, columns.join(QStringLiteral(", ")), Schema::columnList(table)));
}

} // namespace CsvTables
