/*
 * Fills an embedded database with demo readers, books and loans inside one SqlRun::inTransaction
 * call. Readers and books are inserted first and their identifiers kept in lists, since the loans
 * are made by picking from those lists. Phones, dates and pairings are computed from the loop
 * index, so they come out the same on each run. The generator's state is stored last, after the
 * final draw, so that the program continues the sequence from there.
 */
#include "demodata.h"

#include "datasource/sqlrun.h"
#include "db/idgenerator.h"
#include "engine/schema.h"
#include "db/statements.h"
#include "librarysetup.h"

#include <QSet>
#include <QSqlDatabase>

namespace LibrarySetup {

namespace {

const char *const FirstNames[] = {"Олена", "Іван", "Марія", "Тарас", "Оксана", "Андрій", "Наталія", "Богдан",
                                  "Ірина", "Юрій", "Соломія", "Дмитро", "Галина", "Остап", "Ярина", "Василь"};
const char *const Surnames[] = {"Коваленко", "Шевчук", "Бондар", "Ткаченко", "Кравець", "Мельник", "Олійник",
                                "Гнатюк", "Лисенко", "Петренко", "Савчук", "Руденко", "Мороз", "Ґудзь"};

struct DemoBook
{
    const char *title;
    const char *author;
    const char *year;
    const char *publisher;
};

const DemoBook Books[] = {
    {"Кобзар", "Тарас Шевченко", "1840", "Дніпро"},
    {"Енеїда", "Іван Котляревський", "1798", "Веселка"},
    {"Тіні забутих предків", "Михайло Коцюбинський", "1911", "Знання"},
    {"Лісова пісня", "Леся Українка", "1911", "Основи"},
    {"Захар Беркут", "Іван Франко", "1883", "Каменяр"},
    {"Кайдашева сім'я", "Іван Нечуй-Левицький", "1879", "Дніпро"},
    {"Intermezzo", "Михайло Коцюбинський", "1908", "Знання"},
    {"Місто", "Валер'ян Підмогильний", "1928", "Смолоскип"},
    {"Тигролови", "Іван Багряний", "1944", "Школа"},
    {"Собор", "Олесь Гончар", "1968", "Дніпро"},
    {"Маруся Чурай", "Ліна Костенко", "1979", "Либідь"},
    {"Хіба ревуть воли, як ясла повні?", "Панас Мирний", "1880", "Веселка"},
    {"Вершники", "Юрій Яновський", "1935", "Основи"},
    {"Зачарована Десна", "Олександр Довженко", "1956", "Школа"},
    {"Марія", "Улас Самчук", "1934", "Смолоскип"},
    {"Fata morgana", "Михайло Коцюбинський", "1910", "Знання"},
    {"Камінний хрест", "Василь Стефаник", "1900", "Каменяр"},
    {"Я (Романтика)", "Микола Хвильовий", "1924", "Смолоскип"},
    {"Сад Гетсиманський", "Іван Багряний", "1950", "Школа"},
    {"Чорна рада", "Пантелеймон Куліш", "1857", "Либідь"},
    {"Інститутка", "Марко Вовчок", "1862", "Веселка"},
    {"Повія", "Панас Мирний", "1884", "Дніпро"},
    {"Людина", "Ольга Кобилянська", "1894", "Каменяр"},
    {"Земля", "Ольга Кобилянська", "1902", "Основи"},
};

QString twoDigits(int n)
{
    // Pads to two digits, so 7 becomes "07". A number of 100 or more would come out longer, which
    // is why the callers keep theirs below 100 with a remainder.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Readers and books share one sequence and each identifier is used once.
QString drawUnused(IdGenerator &generator, QSet<int> &used)
{
    // Draws until a number is new to the set. The loop ends only while free numbers remain; the
    // demo needs 60 of them, 36 for readers and 24 for books.
    int id = generator.draw();
    while (used.contains(id))
        id = generator.draw();
    used.insert(id);
    return QString::number(id);
}

// A reader or a book by its columns' names; a column the demo does not fill stays NULL.
void insert(QSqlDatabase &db, IdentifierKind kind, const RecordColumns::Values &values)
{
    const Statements::Command row = Statements::insertRecord(kind, values);
    SqlRun::run(db, row.sql, row.values);
}

void fill(QSqlDatabase &db)
{
    IdGenerator generator;
    QSet<int> used;
    QStringList readers;
    const int readerCount = 36;
    for (int i = 0; i < readerCount; ++i) {
        const QString id = drawUnused(generator, used);
        readers << id;
        // For i = 10 the parts are 63 + 3, 100 + 370, 30 and 90, giving "8 (066) 470-30-90". The
        // remainders keep each part at a fixed width.
        const QString phone = QStringLiteral("8 (0%1) %2-%3-%4")
                                  .arg(63 + i % 7)
                                  .arg(100 + (i * 37) % 900)
                                  .arg(twoDigits((i * 13) % 100), twoDigits((i * 29) % 100));
        // For i = 10 this is "2021-11-23". The day stays within 1 to 28, so the date exists in any
        // month.
        const QString registered = QStringLiteral("20%1-%2-%3").arg(twoDigits(18 + i % 7), twoDigits(1 + i % 12), twoDigits(1 + (i * 5) % 28));
        // The 16 first names and 14 surnames are stepped through separately, and the pair repeats
        // only after 112 readers, so the 36 here all have different full names.
        insert(db, IdentifierKind::Reader,
               {{QStringLiteral("klient"), id},
                {QStringLiteral("name"), QString::fromUtf8(FirstNames[i % std::size(FirstNames)])},
                {QStringLiteral("sename"), QString::fromUtf8(Surnames[(i * 5) % std::size(Surnames)])},
                {QStringLiteral("phone"), phone}, {QStringLiteral("reg"), registered}});
    }
    QStringList books;
    for (const DemoBook &book : Books) {
        const QString id = drawUnused(generator, used);
        books << id;
        insert(db, IdentifierKind::Book,
               {{QStringLiteral("kniga"), id}, {QStringLiteral("name"), QString::fromUtf8(book.title)},
                {QStringLiteral("avtor"), QString::fromUtf8(book.author)},
                {QStringLiteral("year"), QString::fromUtf8(book.year)},
                {QStringLiteral("vudavnuk"), QString::fromUtf8(book.publisher)}});
    }
    // The steps 7 and 5 share no factor with 24 books and 36 readers, so no book is lent twice and
    // no reader has two loans. For i = 10 it is book 22, reader 14 and "2026-11-03". Changing the
    // number of books or readers can break this.
    for (int i = 0; i < 18; ++i) {
        const QString issued = QStringLiteral("2026-%1-%2").arg(twoDigits(9 + i % 4), twoDigits(1 + (i * 3) % 28));
        SqlRun::run(db, Schema::insertRow(Schema::loans()), {books.at((i * 7) % books.size()), readers.at((i * 5) % readers.size()), issued});
    }
    // An UPDATE adds no row, so this relies on vars already holding one.
    SqlRun::run(db, QStringLiteral("UPDATE vars SET sid=?;"), {generator.storedValue()});
}

} // namespace

void fillDemoLibrary(const QString &path)
{
    // onEmbeddedFile reports failure as text, with empty text for success; it is turned into the
    // DbError that the caller expects.
    const QString failure = onEmbeddedFile(path, QString(), [](QSqlDatabase &db) { SqlRun::inTransaction(db, [&] { fill(db); }); });
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("Не вдалося заповнити демонстраційну бібліотеку: %1").arg(failure));
}

} // namespace LibrarySetup
