/*
 * Builds the benchmark's library databases and keeps them in a cache directory. cachedLibrary()
 * derives a file name from the size, seed and generator version, returns that file if it is there,
 * and otherwise has generate() fill a partial file that it then renames. generate() creates the
 * empty library, then inserts readers, books and loans in one transaction, in that order, because
 * loans point at the identifiers of the other two. A single Random supplies names, titles and
 * dates and a single IdGenerator supplies identifiers; both move on with each draw, so adding,
 * dropping or reordering a draw changes what follows it.
 */
#include "datagen.h"

#include "engine/dberror.h"
#include "engine/sqlite.h"
#include "db/idgenerator.h"
#include "engine/schema.h"
#include "librarysetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace BenchData {

// The three numbers are readers, books and loans. They are plain ints in positional order, so
// swapping two of them still compiles. Here loans cover 5% of the books.
Size smallLibrary()
{
    return {QStringLiteral("small"), 1000, 20000, 1000};
}

Size largeLibrary()
{
    // Loans cover 10% of the books here, twice the share of the small library.
    return {QStringLiteral("large"), 100000, 1000000, 100000};
}

// generate() stores this login in the file, so a change here or in password() needs a new
// GeneratorVersion; a cached file would keep the old login.
QString userName()
{
    return QStringLiteral("root");
}

QString password()
{
    return QStringLiteral("bench");
}

namespace {

// splitmix64: small, fast and the same on every platform and compiler.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state only steps by a fixed odd constant, wrapping modulo 2^64, so it passes through
        // all 2^64 values before repeating. The lines below scramble a copy and leave the state
        // alone.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return static_cast<int>((next() >> 11) % static_cast<quint64>(n)); }
    // The top 53 bits fit a double exactly; divided by 2^53 they give a value from 0 up to but not
    // including 1. So p = 0 is never true and p = 1 always is, and one draw is spent either way.
    bool chance(double p) { return static_cast<double>(next() >> 11) / 9007199254740992.0 < p; }

private:
    quint64 m_state;
};

// Picks index i with weight 1/(i+1)^s: a few common entries and a long tail of rare ones.
class Zipf
{
public:
    // Stores running sums of the weights, so that pick() can search them. For n = 3 and s = 1 they
    // are 1, 1.5 and 1.833. A larger s favours the first entries more. n must be at least 1, since
    // pick() reads the last sum.
    Zipf(int n, double s)
    {
        m_cumulative.reserve(static_cast<size_t>(n));
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            sum += 1.0 / std::pow(i + 1, s);
            m_cumulative.push_back(sum);
        }
    }
    int pick(Random &random) const
    {
        // Scales one draw to the range from 0 up to but not including the total weight, so the
        // search below always finds an entry and the index stays within 0 .. n-1.
        const double x = static_cast<double>(random.next() >> 11) / 9007199254740992.0 * m_cumulative.back();
        // The first sum greater than x marks the chosen entry. With sums 1, 1.5 and 1.833, x = 1.2
        // gives index 1, and x = 1 also gives 1, because an equal sum is passed over.
        return static_cast<int>(std::upper_bound(m_cumulative.begin(), m_cumulative.end(), x) - m_cumulative.begin());
    }

private:
    std::vector<double> m_cumulative;
};

// Takes the array by reference, so the length comes from its type; a table can grow without a
// separate count to keep in step.
template <typename T, size_t N>
constexpr int count(const T (&)[N])
{
    return static_cast<int>(N);
}

// Zipf picks by position, so the order of this table sets how common each name is; moving an entry
// changes the generated data. The same holds for the other tables drawn through a Zipf.
const char *const MaleNames[] = {
    "Олександр", "Андрій", "Іван", "Михайло", "Дмитро", "Сергій", "Володимир", "Юрій", "Василь", "Петро",
    "Микола", "Тарас", "Богдан", "Олег", "Віктор", "Ярослав", "Максим", "Роман", "Степан", "Остап",
    "Євген", "Ігор", "Анатолій", "Григорій", "Віталій", "Назар", "Данило", "Артем", "Святослав", "Костянтин",
    "Павло", "Федір", "Захар", "Любомир", "Орест", "Всеволод", "Мирослав", "Іларіон", "Ґедеон", "Єфрем"};

const char *const FemaleNames[] = {
    "Олена", "Марія", "Оксана", "Наталія", "Ірина", "Тетяна", "Юлія", "Світлана", "Галина", "Людмила",
    "Катерина", "Анна", "Софія", "Ольга", "Вікторія", "Христина", "Соломія", "Ярина", "Леся", "Зоряна",
    "Богдана", "Мар'яна", "Дарина", "Уляна", "Надія", "Лариса", "Віра", "Любов", "Євгенія", "Іванна",
    "Ганна", "Роксолана", "Мирослава", "Златослава", "Ївга"};

// Most common first; the tail is rare. Surnames ending in "ський"/"цький" take "ська"/"цька"
// for women.
const char *const Surnames[] = {
    "Мельник", "Шевченко", "Коваленко", "Бондаренко", "Бойко", "Ткаченко", "Кравченко", "Ковальчук", "Коваль",
    "Олійник", "Шевчук", "Поліщук", "Лисенко", "Бондар", "Марченко", "Руденко", "Савченко", "Петренко",
    "Мороз", "Кравець", "Павленко", "Левченко", "Харченко", "Карпенко", "Гончаренко", "Іваненко", "Сидоренко",
    "Мазур", "Тимошенко", "Клименко", "Романенко", "Ткачук", "Кузьменко", "Лук'яненко", "Вовк", "Захарченко",
    "Юрченко", "Кушнір", "Гаврилюк", "Приходько", "Панченко", "Білик", "Остапенко", "Нестеренко", "Яковенко",
    "Кириленко", "Пономаренко", "Дорошенко", "Гнатюк", "Семенюк", "Андрущенко", "Онищенко", "Литвиненко",
    "Гуменюк", "Давиденко", "Швець", "Коломієць", "Тарасенко", "Мартинюк", "Кононенко", "Бабенко", "Зінченко",
    "Костенко", "Григоренко", "Власенко", "Грищенко", "Дяченко", "Рибак", "Слободян", "Федоренко", "Мельничук",
    "Фесенко", "Цимбалюк", "Ярошенко", "Демченко", "Соловей", "Чорновіл", "Довженко", "Франко", "Стефаник",
    "Коцюбинський", "Грушевський", "Бандура", "Пилипенко", "Сорока", "Гриценко", "Степаненко", "Бурлака",
    "Заєць", "Їжак", "Ґудзь", "Ґонта", "Єременко", "Ємець", "Іщенко", "Кучер", "Лозинський", "Мирний",
    "Назаренко", "Огієнко", "Паламарчук", "Рудь", "Савчук", "Тищенко", "Устименко", "Хоменко", "Цибульський",
    "Чередниченко", "Шаповал", "Щербак", "Юхименко", "Яценко", "Гордієнко", "Дмитренко", "Калиниченко",
    "Лещенко", "Мацюк", "Новак", "Осадчий", "Прокопенко", "Радченко", "Стасюк", "Терещенко", "Білоус",
    "Вакуленко", "Головко", "Дубина", "Жук", "Зайченко", "Ігнатенко", "Козак", "Левицький", "Максименко",
    "Нечипоренко", "Оліфіренко", "Потапенко", "Ребрик", "Скиба", "Тимчук", "Філоненко", "Хмара", "Цвігун",
    "Чумак", "Шинкаренко", "Щур", "Юрків", "Ярема", "Борисенко", "Гайдай", "Дзюба", "Кулик", "Лагода",
    "Мисник", "Нагорний", "Охріменко", "Пасічник", "Романюк", "Сахно", "Тесля", "Федорчук", "Чайка",
    "Шульга", "Яворський", "Гребінь", "Дідух", "Жовнір", "Завгородній", "Кобзар", "Лелека", "Вернигора"};

// An adjective by its stem and kind: hard stems take -ий/-а/-е/-і, soft ones -ій/-я/-є/-і.
struct Adjective
{
    // The part that stays the same in every gender; adjectiveFor() adds the ending.
    const char *stem;
    bool soft;
};

const Adjective Adjectives[] = {
    {"червон", false}, {"біл", false}, {"чорн", false}, {"зелен", false}, {"син", true}, {"золот", false},
    {"срібн", false}, {"тих", false}, {"далек", false}, {"останн", true}, {"перш", false}, {"забут", false},
    {"стар", false}, {"нов", false}, {"вічн", false}, {"кам'ян", false}, {"лісов", false}, {"степов", false},
    {"нічн", false}, {"веснян", false}, {"осінн", true}, {"зимов", false}, {"літн", true}, {"таємн", false},
    {"глибок", false}, {"висок", false}, {"самотн", true}, {"щаслив", false}, {"невидим", false}, {"дик", false},
    {"мудр", false}, {"легк", false}, {"сумн", false}, {"весел", false}, {"гірк", false}, {"солодк", false},
    {"залізн", false}, {"склян", false}, {"дерев'ян", false}, {"вогнян", false}, {"крилат", false},
    {"полинов", false}, {"янтарн", false}, {"туманн", false}, {"безкрай", false}, {"тривожн", false}};

// The values index the ending arrays in adjectiveFor(), so the order here and there must match.
enum Gender { Masculine, Feminine, Neuter, Plural };

struct Noun
{
    const char *word;
    // Chooses the ending of an adjective placed before the noun. Plural covers words used here in
    // the plural, such as "двері".
    Gender gender;
};

const Noun Nouns[] = {
    {"ліс", Masculine}, {"пісня", Feminine}, {"місто", Neuter}, {"сад", Masculine}, {"ніч", Feminine},
    {"море", Neuter}, {"вітер", Masculine}, {"річка", Feminine}, {"поле", Neuter}, {"тіні", Plural},
    {"шлях", Masculine}, {"земля", Feminine}, {"серце", Neuter}, {"вогні", Plural}, {"дім", Masculine},
    {"дорога", Feminine}, {"небо", Neuter}, {"сни", Plural}, {"берег", Masculine}, {"зоря", Feminine},
    {"сонце", Neuter}, {"гори", Plural}, {"острів", Masculine}, {"доля", Feminine}, {"озеро", Neuter},
    {"роки", Plural}, {"замок", Masculine}, {"весна", Feminine}, {"вікно", Neuter}, {"листи", Plural},
    {"світанок", Masculine}, {"осінь", Feminine}, {"слово", Neuter}, {"птахи", Plural}, {"сон", Masculine},
    {"тінь", Feminine}, {"життя", Neuter}, {"вершники", Plural}, {"вогонь", Masculine}, {"хата", Feminine},
    {"дзеркало", Neuter}, {"хмари", Plural}, {"камінь", Masculine}, {"душа", Feminine}, {"літо", Neuter},
    {"сльози", Plural}, {"хрест", Masculine}, {"мрія", Feminine}, {"кохання", Neuter}, {"мости", Plural},
    {"собор", Masculine}, {"казка", Feminine}, {"коло", Neuter}, {"острови", Plural}, {"степ", Masculine},
    {"легенда", Feminine}, {"гніздо", Neuter}, {"ворота", Plural}, {"голос", Masculine}, {"пам'ять", Feminine},
    {"весілля", Neuter}, {"двері", Plural}, {"птах", Masculine}, {"вежа", Feminine}, {"свято", Neuter},
    {"човен", Masculine}, {"криниця", Feminine}, {"село", Neuter}, {"міст", Masculine}, {"стежка", Feminine},
    {"край", Masculine}, {"хвиля", Feminine}, {"час", Masculine}, {"квітка", Feminine}, {"корабель", Masculine},
    {"книга", Feminine}, {"вершник", Masculine}, {"таємниця", Feminine}, {"мисливець", Masculine},
    {"історія", Feminine}, {"майстер", Masculine}, {"балада", Feminine}, {"лист", Masculine}, {"повість", Feminine},
    {"рік", Masculine}, {"зима", Feminine}, {"день", Masculine}, {"ріка", Feminine}, {"вечір", Masculine},
    {"свобода", Feminine}, {"спогад", Masculine}, {"країна", Feminine}, {"слід", Masculine}, {"фортеця", Feminine}};

const char *const Tails[] = {
    "забутих предків", "старого міста", "над Дніпром", "у степу", "без кінця", "на світанку", "мого дитинства",
    "з того берега", "під дощем", "серед зірок", "Карпат", "Полісся", "Львова", "Києва", "Поділля", "війни",
    "любові", "надії", "пам'яті", "моря", "вітру", "ночі", "тиші", "часу", "за обрієм", "біля криниці",
    "на Запоріжжі", "в Одесі", "над Десною", "Чорнобиля", "Галичини", "Слобожанщини", "Буковини", "Волині"};

// Rare enough that a search for it finds only a handful of books.
const char *const RareTail = "у Ґорґанах";

const char *const Publishers[] = {
    "Дніпро", "Веселка", "Знання", "Основи", "Каменяр", "Смолоскип", "Либідь", "Школа", "А-ба-ба-га-ла-ма-га",
    "Видавництво Старого Лева", "Фоліо", "Наш Формат", "Віхола", "Темпора", "Комора", "Лабораторія", "Ранок",
    "Клуб Сімейного Дозвілля", "Піраміда", "Апріорі", "Дух і Літера", "Критика", "Грані-Т", "Нора-Друк", "Богдан",
    "Урбіно", "Астролябія", "Видавництво 21", "Книголав", "Час Змін"};

// Drawn evenly, unlike the names: the order of these codes has no effect on how often each
// appears.
const char *const PhoneCodes[] = {"50", "63", "66", "67", "68", "73", "93", "95", "96", "97", "98", "99"};

bool endsWith(const std::string &s, const char *suffix)
{
    const size_t n = std::char_traits<char>::length(suffix);
    // Compares bytes, which is enough for UTF-8 text. The size check comes first because the
    // unsigned subtraction would wrap round for a suffix longer than s.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Gives the form of a surname for a man or a woman. Men's surnames and those without an adjective
// ending, such as "Шевченко", come back unchanged.
std::string surnameFor(const char *surname, bool female)
{
    std::string s = surname;
    if (female) {
        // "ський" -> "ська", "цький" -> "цька", "ній" -> "ня" (Завгородній -> Завгородня)
        if (endsWith(s, "ький")) {
            // Lengths are in bytes: each Cyrillic letter takes two, so "ий" cuts four. "Левицький"
            // loses "ий" and gains "а", giving "Левицька".
            s.resize(s.size() - std::char_traits<char>::length("ий"));
            s += "а";
        } else if (endsWith(s, "ній")) {
            s.resize(s.size() - std::char_traits<char>::length("ій"));
            s += "я";
        } else if (endsWith(s, "ий")) { // Мирний -> Мирна, Осадчий -> Осадча
            s.resize(s.size() - std::char_traits<char>::length("ий"));
            s += "а";
        }
    }
    return s;
}

// Joins the stem with the ending for the kind and gender: {"син", true} with Feminine gives
// "синя", and {"червон", false} with Neuter gives "червоне".
std::string adjectiveFor(const Adjective &a, Gender g)
{
    static const char *const hard[] = {"ий", "а", "е", "і"};
    static const char *const soft[] = {"ій", "я", "є", "і"};
    return std::string(a.stem) + (a.soft ? soft[g] : hard[g]);
}

// Upper-cases the first letter of a UTF-8 Cyrillic or Latin word.
std::string capitalised(std::string s)
{
    if (s.empty())
        return s;
    const unsigned char b0 = static_cast<unsigned char>(s[0]);
    // Below 0x80 the letter is a single ASCII byte, and only a-z changes.
    if (b0 < 0x80) {
        if (b0 >= 'a' && b0 <= 'z')
            s[0] = static_cast<char>(b0 - 32);
        return s;
    }
    if (s.size() < 2)
        return s;
    const unsigned char b1 = static_cast<unsigned char>(s[1]);
    // Joins five bits of the lead byte with six of the next into a code point. Only two-byte
    // letters are decoded this way, which covers the Cyrillic words in the tables above. "л" is D0
    // BB and gives 0x43B.
    char32_t c = ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    if (c >= 0x430 && c <= 0x44F)
        c -= 0x20;
    else if (c >= 0x450 && c <= 0x45F)
        c -= 0x50;
    else if (c == 0x491)
        c = 0x490;
    // Both bytes are rewritten because the lead byte can change too: "і" is D1 96 (0x456) and
    // becomes "І", D0 86 (0x406). A letter outside the ranges above is encoded back to the same
    // bytes.
    s[0] = static_cast<char>(0xC0 | (c >> 6));
    s[1] = static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// Pads to two places, so 7 gives "07". It expects 0 .. 99; a larger number keeps all its digits.
std::string twoDigits(int n)
{
    std::string s = std::to_string(n);
    return n < 10 ? "0" + s : s;
}

std::string date(Random &random, int firstYear, int lastYear)
{
    // Both years are included: 2000 and 2024 make below(25), which yields 0 .. 24.
    const int year = firstYear + random.below(lastYear - firstYear + 1);
    // Days stop at 28 so that the date exists in every month, February included. The padded
    // year-month-day form also sorts as text in date order.
    return std::to_string(year) + "-" + twoDigits(1 + random.below(12)) + "-" + twoDigits(1 + random.below(28));
}

std::string phone(Random &random)
{
    std::string s = "8 (0";
    s += PhoneCodes[random.below(count(PhoneCodes))];
    s += ") ";
    // Starting from 100 keeps this group at three digits with no leading zero. A whole number
    // looks like "8 (050) 123-04-56".
    s += std::to_string(100 + random.below(900));
    s += "-" + twoDigits(random.below(100)) + "-" + twoDigits(random.below(100));
    return s;
}

// Identifiers: as many as half the generator's range are drawn from its own sequence, the
// way the program draws them, so the program goes on along that sequence and about half
// of its draws land on a free identifier. The rest are numbered past the range: a library
// this large has more readers or books than the range has identifiers.
std::vector<std::string> identifiers(int n, IdGenerator &generator)
{
    // Stopping at half the range keeps the loop below short: at most half of the identifiers are
    // taken, so a draw that hits a used one stays affordable to repeat.
    const int inRange = std::min<int>(n, static_cast<int>(IdGenerator::Range) / 2);
    // Indexed by identifier, so a draw must lie within 0 .. Range-1. The marks last for one call:
    // identifiers are unique among readers and among books, but a reader and a book may share one.
    std::vector<bool> taken(IdGenerator::Range, false);
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<int>(out.size()) < inRange) {
        const int id = generator.draw();
        if (!taken[static_cast<size_t>(id)]) {
            taken[static_cast<size_t>(id)] = true;
            out.push_back(std::to_string(id));
        }
    }
    // Continues with Range, Range+1 and so on, which cannot meet a drawn identifier. Nothing is
    // added when n was reached by drawing.
    for (int i = 0; static_cast<int>(out.size()) < n; ++i)
        out.push_back(std::to_string(static_cast<int>(IdGenerator::Range) + i));
    return out;
}

// Binds the texts in order, runs the insert once, resets it.
void insert(Sqlite::Statement &statement, std::initializer_list<const std::string *> values)
{
    // SQLite numbers its parameters from 1. The values must come in the order of the columns in
    // the table's insert statement.
    int i = 1;
    for (const std::string *v : values)
        statement.bindText(i++, QByteArrayView(v->data(), qsizetype(v->size())), Sqlite::Statement::Lifetime::Static);
    // The pointed-to strings belong to the caller and must stay alive until the step is done. The
    // reset afterwards lets the next call bind new values to the same prepared statement.
    statement.step();
    statement.reset();
}

// The insert of one row of table.
Sqlite::Statement insertInto(const Sqlite::Database &db, const Schema::Table &table)
{
    // Callers prepare this once per table and reuse it for every row, so the SQL is not parsed
    // again for each insert.
    return db.prepare(Schema::insertRow(table).toUtf8(), QStringLiteral("insert into %1").arg(table.name));
}

} // namespace

void generate(const QString &path, const Size &size, quint64 seed)
{
    // The setup program's own cost: logging in to the library costs what it costs a desk.
    LibrarySetup::createEmbedded(path, userName(), password().toUtf8());

    Random random(seed);
    // Takes no part of the seed: identifiers come from the program's own sequence, while the seed
    // governs the contents of the rows.
    IdGenerator generator;
    // Declared before the statements prepared on it, so it is destroyed after them when the
    // function ends.
    const Sqlite::Database db(path, SQLITE_OPEN_READWRITE, QStringLiteral("library"));
    // Skips waiting for the disk. A crash could damage the file, which cachedLibrary() can bear
    // because the file still has its partial name then.
    db.run("PRAGMA synchronous=OFF;");
    // A negative value is a size in KiB: 262144 KiB is 256 MiB of page cache.
    db.run("PRAGMA cache_size=-262144;");
    // One transaction for everything: without it each insert would be committed by itself, a heavy
    // cost over a million rows.
    db.run("BEGIN;");

    // With exponent 1 the second surname is half as common as the first and the third a third as
    // common. The first names use 0.8, which spreads them more evenly.
    const Zipf surnames(count(Surnames), 1.0);
    const Zipf maleNames(count(MaleNames), 0.8);
    const Zipf femaleNames(count(FemaleNames), 0.8);

    const std::vector<std::string> readerIds = identifiers(size.readers, generator);
    Sqlite::Statement insertReader = insertInto(db, Schema::readers());
    for (int i = 0; i < size.readers; ++i) {
        const bool female = random.chance(0.55);
        const std::string name = female ? FemaleNames[femaleNames.pick(random)] : MaleNames[maleNames.pick(random)];
        // Uses the same flag as the first name, so both agree in gender.
        const std::string surname = surnameFor(Surnames[surnames.pick(random)], female);
        const std::string tel = phone(random);
        const std::string reg = date(random, 2000, 2024);
        insert(insertReader, {&readerIds[static_cast<size_t>(i)], &name, &surname, &tel, &reg});
    }

    // Authors: a pool with a few prolific ones and many who wrote a book or two.
    const int authorCount = std::max(200, size.books / 50);
    // The pool holds one author per 50 books but at least 200: 20000 books give 400 authors, and
    // anything under 10000 books gets 200. Names are not compared, so two entries may read alike.
    std::vector<std::string> authors;
    authors.reserve(static_cast<size_t>(authorCount));
    for (int i = 0; i < authorCount; ++i) {
        const bool female = random.chance(0.4);
        const std::string first = female ? FemaleNames[femaleNames.pick(random)] : MaleNames[maleNames.pick(random)];
        authors.push_back(first + " " + surnameFor(Surnames[surnames.pick(random)], female));
    }
    // The exponent shapes the few prolific authors: the tenth in the pool is picked about an
    // eighth as often as the first.
    const Zipf authorPick(authorCount, 0.9);
    const Zipf nounPick(count(Nouns), 0.7);
    const Zipf adjectivePick(count(Adjectives), 0.6);
    const Zipf tailPick(count(Tails), 0.8);
    const Zipf publisherPick(count(Publishers), 1.0);

    // Carries on with the generator where the readers' identifiers left it, so the order of the
    // two calls matters.
    const std::vector<std::string> bookIds = identifiers(size.books, generator);
    Sqlite::Statement insertBook = insertInto(db, Schema::books());
    for (int i = 0; i < size.books; ++i) {
        std::string title;
        // Drawn before the form of the title is chosen, since each form uses it and the adjective
        // needs its gender.
        const Noun &noun = Nouns[nounPick.pick(random)];
        // Three forms of title: 12% join two nouns, as in "Ліс і пісня"; 70% of the rest, about
        // 62% of all, put an adjective first, as in "Червона пісня"; the remaining 26% or so are a
        // single noun.
        if (random.chance(0.12)) {
            const Noun &other = Nouns[nounPick.pick(random)];
            title = capitalised(noun.word) + " і " + other.word;
        } else if (random.chance(0.7)) {
            title = capitalised(adjectiveFor(Adjectives[adjectivePick.pick(random)], noun.gender)) + " " + noun.word;
        } else {
            title = capitalised(noun.word);
        }
        // About 4 books in 20000 get the rare tail. It is tested first and excludes the common
        // tails, so a title has one tail at most; about 60% have none.
        if (random.chance(1.0 / 5000))
            title += std::string(" ") + RareTail;
        else if (random.chance(0.4))
            title += std::string(" ") + Tails[tailPick.pick(random)];
        const std::string &author = authors[static_cast<size_t>(authorPick.pick(random))];
        // Gives 1950 .. 2024, both included.
        const std::string year = std::to_string(1950 + random.below(75));
        const std::string publisher = Publishers[publisherPick.pick(random)];
        insert(insertBook, {&bookIds[static_cast<size_t>(i)], &title, &author, &year, &publisher});
    }

    // Open loans: each of distinct books, to readers picked at random.
    std::vector<int> lent(static_cast<size_t>(size.books));
    // Holds positions in bookIds, not identifiers; the loop below shuffles these.
    for (int i = 0; i < size.books; ++i)
        lent[static_cast<size_t>(i)] = i;
    // A book can be lent only once, so loans cannot exceed books. The cap also keeps the argument
    // of below() in the loop at 1 or more.
    const int loans = std::min(size.loans, size.books);
    Sqlite::Statement insertLoan = insertInto(db, Schema::loans());
    for (int i = 0; i < loans; ++i) {
        // A shuffle that stops after the needed number of steps: slots before i are already lent,
        // and j is picked from the rest. With 5 books, i = 0 and a draw of 3, book 3 moves to slot
        // 0 and slots 1 .. 4 stay open for the next loan.
        const int j = i + random.below(size.books - i);
        std::swap(lent[static_cast<size_t>(i)], lent[static_cast<size_t>(j)]);
        const std::string &book = bookIds[static_cast<size_t>(lent[static_cast<size_t>(i)])];
        // Readers are drawn with repetition, so one may hold several books. At least one reader
        // must exist when there are loans.
        const std::string &reader = readerIds[static_cast<size_t>(random.below(size.readers))];
        const std::string issued = date(random, 2023, 2024);
        insert(insertLoan, {&book, &reader, &issued});
    }

    Sqlite::Statement storeState = db.prepare("UPDATE vars SET sid=? WHERE id=1;", QStringLiteral("vars"));
    // Must follow both identifiers() calls, so that the saved state lies past the readers' and the
    // books' draws.
    storeState.bindInteger(1, generator.storedValue());
    storeState.step();

    db.run("COMMIT;");
    // Moves the contents of the write-ahead log into the main file and cuts the log to zero
    // length. It has to come after the commit, and cachedLibrary() depends on it, since it renames
    // the main file alone.
    db.run("PRAGMA wal_checkpoint(TRUNCATE);");
}

QString cachedLibrary(const QString &cacheDir, const Size &size, quint64 seed, double *seconds)
{
    *seconds = 0;
    // Each input that shapes the contents is part of the name, so a change to any of them leads to
    // a different file, not to a stale one.
    const QString path = QDir(cacheDir).filePath(QStringLiteral("library-%1-r%2-b%3-l%4-seed%5-v%6.sqlite")
                                                     .arg(size.name)
                                                     .arg(size.readers)
                                                     .arg(size.books)
                                                     .arg(size.loans)
                                                     .arg(seed)
                                                     .arg(GeneratorVersion));
    // Being there under the final name is the whole test; the file is not opened or checked here.
    if (QFileInfo(path).isFile())
        return path;
    if (!QDir().mkpath(cacheDir))
        throw std::runtime_error("cannot create " + cacheDir.toStdString());
    // Generated under a temporary name and renamed when complete: an interrupted run never
    // leaves a half-filled file that a later run would take for finished.
    const QString partial = path + QStringLiteral(".partial");
    // SQLite could apply an old log or journal to the new database of the same name, so these go
    // together with the partial file. A file that is not there is simply passed over.
    for (const QString &leftover : {partial, partial + QStringLiteral("-wal"), partial + QStringLiteral("-shm"),
                                    partial + QStringLiteral("-journal")})
        QFile::remove(leftover);
    QElapsedTimer timer;
    timer.start();
    try {
        generate(partial, size, seed);
    } catch (const DbError &error) {
        // Turns the engine's error into the exception type promised to callers.
        throw std::runtime_error(error.message().toStdString());
    }
    // generate() has closed its connection by now. A log that still holds bytes means rows may be
    // missing from the main file, and the rename would leave them behind.
    if (QFileInfo::exists(partial + QStringLiteral("-wal")) && QFileInfo(partial + QStringLiteral("-wal")).size() > 0)
        throw std::runtime_error("the generated file's journal was not folded in: " + partial.toStdString());
    QFile::remove(partial + QStringLiteral("-wal"));
    QFile::remove(partial + QStringLiteral("-shm"));
    // Both names are in the same directory. QFile::rename() does not overwrite, so if another run
    // has put the finished file there meanwhile, this throws.
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot rename " + partial.toStdString());
    *seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return path;
}

} // namespace BenchData
