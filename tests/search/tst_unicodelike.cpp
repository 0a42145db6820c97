// The case-insensitive LIKE that the embedded engine uses for every search.

#include "search/unicodelike.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// One piece of a generated text or pattern: its bytes, the characters the engine reads in
// them, and those characters folded as our LIKE compares them.
struct Unit
{
    QByteArray bytes;
    std::vector<char32_t> chars;
    std::vector<char32_t> folded;
    bool engineReadsOtherwise = false; // the engine's built-in LIKE reads another character
};

// Qt's case folding, with the apostrophe's three spellings (', ’ U+2019, ʼ U+02BC) as one.
char32_t referenceFold(char32_t c)
{
    return c == 0x2019 || c == 0x02BC ? U'\'' : QChar::toCaseFolded(c);
}

Unit valid(const QString &s)
{
    Unit u;
    u.bytes = s.toUtf8();
    for (const uint c : s.toUcs4()) {
        u.chars.push_back(c);
        u.folded.push_back(referenceFold(char32_t(c)));
    }
    return u;
}

// Bytes that are not well-formed UTF-8: one character, U+FFFD, as the lists show them (a
// byte from 0xC0 up with every continuation byte after it, or a continuation byte alone).
// The engine's built-in LIKE (sqlite3Utf8Read) reads U+FFFD only for an overlong form of
// ASCII, a surrogate, U+FFFE and U+FFFF; in the rest it reads the value the bits give
// (engineValue): there its answer is not ours.
Unit malformed(const QByteArray &bytes, char32_t engineValue = 0xFFFD)
{
    Unit u;
    u.bytes = bytes;
    u.chars = {0xFFFD};
    u.folded = {0xFFFD};
    u.engineReadsOtherwise = engineValue != 0xFFFD;
    return u;
}

// Groups of units that our LIKE takes for the same character, so a pattern made from a text
// can change one for another and still match; and characters that only look alike, so it
// must not.
const QList<QList<Unit>> &alphabet()
{
    static const QList<QList<Unit>> groups = [] {
        QList<QList<Unit>> g;
        const QStringList letters[] = {
            {"a", "A"}, {"z", "Z"}, {"7"},
            {"s", "S", "ſ"}, {"k", "K", "\u212A"}, // the long s and the Kelvin sign fold into ASCII
            {"і", "І"}, {"ї", "Ї"}, {"ґ", "Ґ"}, {"г", "Г"}, {"в", "В"},
            {"ß", "ẞ"},                 // sharp s: simple folding keeps one character
            {"σ", "ς", "Σ"},            // final sigma folds to sigma
            {"ａ", "Ａ"},                 // full-width, outside the two-byte range
            {"𐐨", "𐐀"},                 // Deseret: astral letters with case
            {"😀"}, {"İ"}, {"ǆ", "ǅ", "Ǆ"}, {"ⅻ", "Ⅻ"},
            {"%"}, {"_"}, {"!"}, {"\\"}, {" "},
            {"'", "’", "ʼ"}, {"`"}, {"‘"}}; // the apostrophe's spellings; look-alikes that are not one
        for (const QStringList &group : letters) {
            QList<Unit> units;
            for (const QString &l : group)
                units << valid(l);
            g << units;
        }
        g << QList<Unit>{valid(QStringLiteral("\uFFFD")),
                         malformed("\xD0"),                   // a start byte alone
                         malformed("\xFF"),                   // never a start byte
                         malformed("\xC1\x81"),               // "A" in two bytes
                         malformed("\xC0\xA5"),               // "%" in two bytes: no wildcard
                         malformed("\xC1\x9F"),               // "_" in two bytes: no wildcard
                         malformed("\xED\xA0\x80"),           // a surrogate
                         malformed("\xEF\xBF\xBE"),           // U+FFFE
                         malformed("\x80", 0x80),             // a continuation byte alone
                         malformed("\xE0\x82\x80", 0x80),     // U+0080 in three bytes
                         malformed("\xBF", 0xBF),
                         malformed("\xE2\x82", 0x82),         // three-byte cut short
                         malformed("\xF0\x9F\x98", 0x7D8),    // four-byte cut short
                         malformed("\xF4\x90\x80\x80", 0x110000)}; // beyond Unicode
        g << QList<Unit>{valid(QStringLiteral("\u0080"))};
        g << QList<Unit>{valid(QStringLiteral("¿"))};
        return g;
    }();
    return groups;
}

// Whether the engine's built-in LIKE (sqlite3Utf8Read) reads a character other than ours
// somewhere in the bytes: for a malformed group it reads the value its bits give, and
// U+FFFD only where that is below U+0080, a surrogate, U+FFFE or U+FFFF; a continuation
// byte alone is the code point of its own value.
bool engineReadsOtherwise(const QByteArray &bytes)
{
    const QString ours = UnicodeLike::decoded(bytes.constData(), bytes.size());
    qsizetype at = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = uchar(bytes.at(i++));
        char32_t engine = lead;
        if (lead >= 0xC0) {
            engine = lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead < 0xF8 ? lead & 0x07 : lead < 0xFC ? lead & 0x03 : lead < 0xFE ? lead & 0x01 : 0;
            while (i < bytes.size() && (uchar(bytes.at(i)) & 0xC0) == 0x80)
                engine = (engine << 6) + (uchar(bytes.at(i++)) & 0x3F);
            if (engine < 0x80 || (engine & 0xFFFFF800u) == 0xD800 || (engine & 0xFFFFFFFEu) == 0xFFFE)
                engine = 0xFFFD;
        }
        const char32_t mine = QChar::isHighSurrogate(ours.at(at).unicode())
            ? QChar::surrogateToUcs4(ours.at(at), ours.at(at + 1)) : ours.at(at).unicode();
        at += mine >= 0x10000 ? 2 : 1;
        if (mine != engine)
            return true;
    }
    return false;
}

struct Sample
{
    QByteArray bytes = QByteArray(""); // empty, not NULL, when bound
    std::vector<char32_t> chars;
    std::vector<char32_t> folded;
    bool engineReadsOtherwise = false;
};

// Joins units; where a character that is not ASCII would meet a continuation byte (and so
// take it in, becoming another character) a space goes between them.
Sample join(const QList<Unit> &units)
{
    Sample s;
    for (const Unit &u : units) {
        const bool wouldMerge = !s.bytes.isEmpty() && uchar(s.bytes.back()) >= 0x80 && !u.bytes.isEmpty()
                             && (uchar(u.bytes.front()) & 0xC0) == 0x80;
        if (wouldMerge) {
            s.bytes += ' ';
            s.chars.push_back(' ');
            s.folded.push_back(' ');
        }
        s.bytes += u.bytes;
        s.engineReadsOtherwise = s.engineReadsOtherwise || u.engineReadsOtherwise;
        s.chars.insert(s.chars.end(), u.chars.begin(), u.chars.end());
        s.folded.insert(s.folded.end(), u.folded.begin(), u.folded.end());
    }
    return s;
}

// The engine's rules written as plainly as possible, with our folding: the escape character,
// compared as written, makes the next character literal and at the very end matches
// nothing; "%" is any run and "_" any one character, unless that character is the escape;
// everything else is itself, folded.
bool referenceMatch(const Sample &p, size_t pi, const std::vector<char32_t> &t, size_t ti, char32_t escape)
{
    if (pi == p.chars.size())
        return ti == t.size();
    const char32_t c = p.chars[pi];
    if (escape && c == escape) {
        return pi + 1 < p.chars.size() && ti < t.size() && t[ti] == p.folded[pi + 1]
            && referenceMatch(p, pi + 2, t, ti + 1, escape);
    }
    if (c == '%') {
        for (size_t from = ti;; ++from) {
            if (referenceMatch(p, pi + 1, t, from, escape))
                return true;
            if (from == t.size())
                return false;
        }
    }
    if (c == '_')
        return ti < t.size() && referenceMatch(p, pi + 1, t, ti + 1, escape);
    return ti < t.size() && t[ti] == p.folded[pi] && referenceMatch(p, pi + 1, t, ti + 1, escape);
}

bool referenceMatch(const Sample &pattern, const Sample &text, char32_t escape)
{
    return referenceMatch(pattern, 0, text.folded, 0, escape);
}

QString show(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" %_!'"));
}

const QString Ours = QStringLiteral("like");
const QString Engines = QStringLiteral("engine");

} // namespace

class UnicodeLikeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // One value of a statement on our connection (Ours) or on one with nothing registered,
    // where LIKE is the engine's own (Engines).
    static QVariant evaluate(const QString &sql, const QVariantList &values, const QString &connection = Ours)
    {
        QSqlDatabase db = QSqlDatabase::database(connection);
        QSqlQuery query(db);
        if (!query.prepare(sql))
            return QStringLiteral("prepare failed: ") + query.lastError().text();
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec() || !query.next())
            return QStringLiteral("failed: ") + query.lastError().text();
        return query.value(0);
    }

private slots:
    void initTestCase()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "like");
        db.setDatabaseName(dir.filePath("like.sqlite"));
        QVERIFY(db.open());
        QVERIFY(UnicodeLike::install(db));
        QSqlDatabase engine = QSqlDatabase::addDatabase("QSQLITE", Engines);
        engine.setDatabaseName(":memory:");
        QVERIFY(engine.open());
    }

    void cleanupTestCase()
    {
        for (const QString &name : {Ours, Engines}) {
            QSqlDatabase::database(name).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    void matcherFoldsCaseAndKeepsWildcards_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("cyrillic_lower_finds_upper") << "%іван%" << "Іван" << true;
        QTest::newRow("cyrillic_upper_finds_mixed") << "%ПЕТР%" << "Петренко" << true;
        QTest::newRow("ukrainian_letters_fold") << "%ЇЖАК ҐАНОК ЄВА%" << "їжак ґанок єва" << true;
        QTest::newRow("ukrainian_letters_stay_distinct") << "%ї%" << "і" << false;
        QTest::newRow("ghe_with_upturn_is_not_ghe") << "ґ" << "г" << false;
        QTest::newRow("latin_folds_too") << "abc" << "ABC" << true;
        QTest::newRow("no_wildcards_means_whole_text") << "іван" << "Іваненко" << false;
        QTest::newRow("percent_alone_matches_empty") << "%" << "" << true;
        QTest::newRow("empty_matches_only_empty") << "" << "" << true;
        QTest::newRow("empty_does_not_match_text") << "" << "а" << false;
        QTest::newRow("double_percent") << "%%" << "будь-що" << true;
        QTest::newRow("underscore_is_one_char") << "к_т" << "кіт" << true;
        QTest::newRow("underscore_is_exactly_one") << "к_т" << "кит кот" << false;
        QTest::newRow("underscore_takes_a_cyrillic_char") << "_" << "ї" << true;
        QTest::newRow("backtracking_after_percent") << "%аба%" << "ааабааба" << true;
        QTest::newRow("suffix_after_percent") << "%ко" << "Петренко" << true;
        QTest::newRow("suffix_must_be_at_end") << "%ко" << "Петренкова" << false;
        QTest::newRow("apostrophe_is_plain") << "%д'ар%" << "Д'Артаньян" << true;
        QTest::newRow("quotation_mark_finds_typewriter_apostrophe") << "%сім’я%" << "Сім'я" << true;
        QTest::newRow("typewriter_apostrophe_finds_modifier_letter") << "%сім'я%" << "СІМʼЯ" << true;
        QTest::newRow("modifier_letter_finds_quotation_mark") << "сімʼя" << "сім’я" << true;
        QTest::newRow("apostrophe_needle_first") << "%’я%" << "м'я" << true;
        QTest::newRow("apostrophe_then_wildcards") << "_’%" << "мʼякий" << true;
        QTest::newRow("underscore_takes_an_apostrophe") << "сім_я" << "сім’я" << true;
        QTest::newRow("one_apostrophe_is_one_character") << "сім'я" << "сім''я" << false;
        QTest::newRow("backtick_is_no_apostrophe") << "%сім'я%" << "сім`я" << false;
        QTest::newRow("left_quotation_mark_is_no_apostrophe") << "%сім’я%" << "сім‘я" << false;
        QTest::newRow("hyphen_is_no_apostrophe") << "%сім'я%" << "сім-я" << false;
        QTest::newRow("emoji_is_one_char") << "a_b" << "a😀b" << true;
        QTest::newRow("final_sigma_folds_to_sigma") << "%σοσ%" << "ΣΟΣ ος" << true;
        QTest::newRow("final_sigma_found_by_capital") << "%Σ" << "λόγος" << true;
        QTest::newRow("sharp_s_stays_one_letter") << "strasse" << "Straße" << false;
        QTest::newRow("capital_sharp_s_folds") << "%ß%" << "GROẞ" << true;
        QTest::newRow("full_width_folds") << "%ｆｕｌｌ%" << "ＦＵＬＬ" << true;
        QTest::newRow("full_width_is_not_ascii") << "full" << "ｆｕｌｌ" << false;
        QTest::newRow("astral_letters_fold") << "%𐐨%" << "x𐐀y" << true;
        QTest::newRow("contains_needs_whole_needle") << "%іванн%" << "Іван" << false;
        QTest::newRow("contains_retries_after_partial") << "%ііа%" << "ііііа" << true;
        QTest::newRow("kelvin_sign_is_k") << "%k%" << "5 \u212A" << true;
        QTest::newRow("long_s_is_s") << "%ss%" << "Maſſe" << true;
        QTest::newRow("ascii_needle_across_words") << "%zzzzzzzz%" << "abcdefgzZzZzZz" << false;
        QTest::newRow("ascii_needle_after_word_start") << "%zzzzzzz9%" << "abcdefgzZzZzZzZ9" << true;
    }

    void matcherFoldsCaseAndKeepsWildcards()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(UnicodeLike::matches(pattern, text), matches);
    }

    // The matcher (its ASCII byte scan) and the search index look for letters with case
    // only below UnicodeLike::CasedEnd: a Qt that gives case to a character beyond it, or
    // folds one into it, must fail here.
    void caseStaysBelowCasedEnd()
    {
        QStringList beyond;
        for (char32_t c = 1; c <= QChar::LastValidCodePoint; ++c) {
            const char32_t f = UnicodeLike::folded(c);
            if (f != c && (c >= UnicodeLike::CasedEnd || f >= UnicodeLike::CasedEnd))
                beyond << QString::number(uint(c), 16);
        }
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond.join(", ")));
    }

    void engineUsesTheMatcherForLike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("expected");
        QTest::newRow("cyrillic_case") << "Іван" << "%іва%" << 1;
        QTest::newRow("no_match") << "Іван" << "%петр%" << 0;
        QTest::newRow("underscore") << "Олена" << "О_ена" << 1;
        QTest::newRow("apostrophes") << "Сімʼя" << "%сім’я%" << 1;
    }

    void engineUsesTheMatcherForLike()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(int, expected);
        QCOMPARE(evaluate("SELECT ? LIKE ?", {text, pattern}).toInt(), expected);
    }

    void nullGivesNull()
    {
        QVERIFY(evaluate("SELECT NULL LIKE ?", {"%"}).isNull());
        QVERIFY(evaluate("SELECT ? LIKE NULL", {"а"}).isNull());
        QVERIFY(evaluate("SELECT ? LIKE ? ESCAPE NULL", {"а", "а"}).isNull());
    }

    void escapeMakesWildcardsLiteral()
    {
        QCOMPARE(evaluate("SELECT ? LIKE ? ESCAPE '!'", {"100%", "100!%"}).toInt(), 1);
        QCOMPARE(evaluate("SELECT ? LIKE ? ESCAPE '!'", {"1000", "100!%"}).toInt(), 0);
        QCOMPARE(evaluate("SELECT ? LIKE ? ESCAPE '!'", {"a_b", "a!_b"}).toInt(), 1);
        QCOMPARE(evaluate("SELECT ? LIKE ? ESCAPE '!'", {"axb", "a!_b"}).toInt(), 0);
        QVERIFY(evaluate("SELECT ? LIKE ? ESCAPE '!!'", {"a", "a"}).toString().startsWith("failed"));
    }

    void searchOverATableUsesOneBoundPattern()
    {
        QSqlDatabase db = QSqlDatabase::database("like");
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE names (n TEXT)"));
        for (const char *n : {"Іван", "ІВАНЕНКО", "Петро", "іванна"}) {
            q.prepare("INSERT INTO names VALUES (?)");
            q.addBindValue(QString::fromUtf8(n));
            QVERIFY(q.exec());
        }
        QCOMPARE(evaluate("SELECT COUNT(*) FROM names WHERE n LIKE ?", {"%іван%"}).toInt(), 3);
    }

    // The matcher against the plain reference above, on seeded random texts and patterns:
    // case variants, look-alikes, astral and full-width letters, malformed bytes handed to
    // the engine as they are, "%", "_" and escapes; many patterns are cut from their text so
    // that matches are common. Checked directly, through one prepared statement reused
    // for every pattern, and through a table where every row has a pattern of its own.
    // Where no character of the text or the pattern changes in folding, the engine's own
    // LIKE (which folds only ASCII) must give the same answer too.
    void agreesWithAPlainReference()
    {
        const QList<QList<Unit>> &groups = alphabet();
        QRandomGenerator random(20240611);
        auto anyUnit = [&] {
            const QList<Unit> &g = groups[random.bounded(groups.size())];
            return g[random.bounded(g.size())];
        };
        // The same character in another case (or itself), from its group.
        auto variantOf = [&](const Unit &u) {
            for (const QList<Unit> &g : groups)
                for (const Unit &v : g)
                    if (v.bytes == u.bytes)
                        return g[random.bounded(g.size())];
            return u;
        };
        const Unit anyRun = valid("%"), oneChar = valid("_");
        const char32_t escapes[] = {0, '!', '\\', '%', 'a'};

        QSqlDatabase db = QSqlDatabase::database("like");
        QSqlQuery plain(db), escaped(db), q(db);
        QVERIFY(plain.prepare("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)"));
        QVERIFY(escaped.prepare("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT) ESCAPE ?"));
        QVERIFY(q.exec("CREATE TABLE pairs (t BLOB, p BLOB, expected INTEGER)"));
        QVERIFY(db.transaction());
        QVERIFY(q.prepare("INSERT INTO pairs VALUES (?, ?, ?)"));

        int matched = 0, viaContains = 0, againstEngine = 0;
        const int cases = 3000;
        for (int i = 0; i < cases; ++i) {
            QList<Unit> textUnits;
            for (int n = random.bounded(13); n > 0; --n)
                textUnits << anyUnit();
            QList<Unit> patternUnits;
            if (random.bounded(3) > 0 && !textUnits.isEmpty()) {
                // A piece of the text, some characters in another case, some replaced by
                // "_", a "%" here and there, often "%" on both sides as a search box does.
                const int from = random.bounded(textUnits.size());
                const int to = from + random.bounded(textUnits.size() - from + 1);
                for (int k = from; k < to; ++k) {
                    const int roll = random.bounded(10);
                    if (roll == 0)
                        patternUnits << oneChar;
                    else if (roll == 1)
                        patternUnits << anyRun;
                    else if (roll == 2)
                        patternUnits << anyUnit();
                    else
                        patternUnits << variantOf(textUnits[k]);
                }
                if (random.bounded(2)) {
                    patternUnits.prepend(anyRun);
                    patternUnits.append(anyRun);
                }
            } else {
                for (int n = random.bounded(7); n > 0; --n) {
                    const int roll = random.bounded(4);
                    patternUnits << (roll == 0 ? anyRun : roll == 1 ? oneChar : anyUnit());
                }
            }
            const Sample text = join(textUnits);
            const Sample pattern = join(patternUnits);
            const char32_t escape = escapes[random.bounded(5)];
            const bool expected = referenceMatch(pattern, text, escape);
            const QString what = QStringLiteral("'%1' LIKE '%2' escape %3")
                                     .arg(show(text.bytes), show(pattern.bytes))
                                     .arg(uint(escape));
            matched += expected ? 1 : 0;
            viaContains += pattern.bytes.startsWith('%') && pattern.bytes.endsWith('%') ? 1 : 0;

            QVERIFY2(UnicodeLike::matchesUtf8(pattern.bytes, text.bytes, escape) == expected, qPrintable(what));

            QSqlQuery &sql = escape ? escaped : plain;
            sql.addBindValue(text.bytes);
            sql.addBindValue(pattern.bytes);
            if (escape)
                sql.addBindValue(QString(QChar(char16_t(escape))));
            QVERIFY2(sql.exec() && sql.next(), qPrintable(sql.lastError().text()));
            QVERIFY2(sql.value(0).toInt() == (expected ? 1 : 0), qPrintable(what + QStringLiteral(" (SQL)")));
            sql.finish();

            if (text.chars == text.folded && pattern.chars == pattern.folded && !text.engineReadsOtherwise
                && !pattern.engineReadsOtherwise) {
                ++againstEngine;
                const QString escapeClause = escape ? QStringLiteral(" ESCAPE ?") : QString();
                QVariantList values{text.bytes, pattern.bytes};
                if (escape)
                    values << QString(QChar(char16_t(escape)));
                const QVariant engine = evaluate("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)" + escapeClause, values, Engines);
                QVERIFY2(engine.toString() == (expected ? "1" : "0"), qPrintable(what + " (the engine's LIKE: " + engine.toString() + ")"));
            }

            if (!escape) {
                q.addBindValue(text.bytes);
                q.addBindValue(pattern.bytes);
                q.addBindValue(expected ? 1 : 0);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
        }
        QVERIFY(db.commit());
        // The generator must give both outcomes in fair numbers, or the loop proves little.
        QVERIFY2(matched > cases / 5 && matched < cases * 4 / 5, qPrintable(QString::number(matched)));
        QVERIFY(viaContains > cases / 5);
        QVERIFY2(againstEngine > cases / 10, qPrintable(QString::number(againstEngine)));

        QVERIFY(q.exec("SELECT COUNT(*), SUM((CAST(t AS TEXT) LIKE CAST(p AS TEXT)) = expected) FROM pairs"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() > cases / 8); // the rows without an escape
        QCOMPARE(q.value(1).toInt(), q.value(0).toInt());
        QVERIFY(q.exec("DROP TABLE pairs"));
    }

    // Random ASCII texts and patterns from a fixed seed, where our LIKE and the engine's own
    // must agree exactly: folding ASCII letters is all that either does there. Mostly
    // characters that make matches likely, now and then any ASCII byte, NUL included (a text
    // ends at its first NUL); escapes include letters, "%" and "_" (which then are no
    // wildcards), often written before a character of the pattern and now and then at its end.
    void agreesWithTheEnginesOwnLikeOnAscii()
    {
        QRandomGenerator random(20250117);
        const QByteArray common = "aAbBzZ01 %_!\\";
        const auto anyByte = [&] {
            return random.bounded(8) == 0 ? char(random.bounded(128)) : common.at(random.bounded(common.size()));
        };
        const char escapes[] = {0, '!', '\\', 'a', 'A', '%', '_', 'z'};
        int matched = 0, escaped = 0;
        const int cases = 4000;
        for (int i = 0; i < cases; ++i) {
            QByteArray text(""), pattern(""); // empty, not NULL, when bound
            for (int n = random.bounded(12); n > 0; --n)
                text += anyByte();
            const char escape = escapes[random.bounded(int(sizeof escapes))];
            if (random.bounded(3) > 0 && !text.isEmpty()) {
                // A piece of the text, some letters in the other case, some characters
                // replaced by "_" or "%" or escaped, often "%" on both sides.
                const int from = random.bounded(text.size());
                const int to = from + random.bounded(text.size() - from + 1);
                for (int k = from; k < to; ++k) {
                    const int roll = random.bounded(10);
                    const char c = text.at(k);
                    if (roll == 0)
                        pattern += '_';
                    else if (roll == 1)
                        pattern += '%';
                    else if (roll == 2 && escape)
                        pattern += QByteArray(1, escape) + c;
                    else if (roll == 3)
                        pattern += char(QChar::isLetter(char32_t(uchar(c))) ? c ^ 0x20 : c);
                    else
                        pattern += c;
                }
                if (random.bounded(2))
                    pattern = '%' + pattern + '%';
            } else {
                for (int n = random.bounded(7); n > 0; --n)
                    pattern += anyByte();
            }
            if (escape && random.bounded(10) == 0)
                pattern += escape;

            const QString what = QStringLiteral("'%1' LIKE '%2' escape '%3'")
                                     .arg(show(text), show(pattern), show(QByteArray(1, escape)));
            const QString escapeClause = escape ? QStringLiteral(" ESCAPE CAST(? AS TEXT)") : QString();
            QVariantList values{text, pattern};
            if (escape)
                values << QByteArray(1, escape);
            const QString sql = "SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)" + escapeClause;
            const QVariant engine = evaluate(sql, values, Engines);
            QVERIFY2(engine.toString() == "0" || engine.toString() == "1", qPrintable(what + ": " + engine.toString()));
            const bool expected = engine.toInt() == 1;
            matched += expected ? 1 : 0;
            escaped += escape ? 1 : 0;

            QVERIFY2(UnicodeLike::matchesUtf8(pattern, text, char32_t(escape)) == expected,
                     qPrintable(what + " (the engine's LIKE: " + engine.toString() + ")"));
            const QVariant ours = evaluate(sql, values);
            QVERIFY2(ours == engine, qPrintable(what + " (SQL: " + ours.toString() + ", the engine's LIKE: " + engine.toString() + ")"));
        }
        QVERIFY2(matched > cases / 5 && matched < cases * 4 / 5, qPrintable(QString::number(matched)));
        QVERIFY(escaped > cases / 2);
    }

    // Text that is not well-formed UTF-8, in the text and in the pattern, read as the engine
    // reads it (see malformed() above); a NUL byte ends a text or a pattern. Each row's result
    // is what the engine's own LIKE gives, and the test checks that it still does: none of the
    // rows holds a letter that our LIKE folds and the engine's does not (only ASCII letters
    // have case here, and the engine folds those as we do), so the engine's answer is ours.
    void malformedTextReadsAsTheListShowsIt_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<uint>("escape"); // 0: none
        QTest::addColumn<bool>("matches");
        const QByteArray overlongA("bc\xC1\x81");
        QTest::newRow("overlong_a_is_no_a") << QByteArray("%a%") << overlongA << 0u << false;
        QTest::newRow("overlong_a_is_no_a_at_the_end") << QByteArray("%a") << overlongA << 0u << false;
        QTest::newRow("overlong_a_is_no_a_after_text") << QByteArray("%bca%") << overlongA << 0u << false;
        QTest::newRow("overlong_a_is_a_replacement_char") << QByteArray("bc\xEF\xBF\xBD") << overlongA << 0u << true;
        QTest::newRow("overlong_a_is_one_char") << QByteArray("bc_") << overlongA << 0u << true;
        QTest::newRow("overlong_percent_is_no_wildcard") << QByteArray("a\xC0\xA5") << QByteArray("abc") << 0u << false;
        QTest::newRow("overlong_percent_matches_a_bad_char") << QByteArray("a\xC0\xA5") << QByteArray("a\xFF") << 0u << true;
        QTest::newRow("overlong_underscore_is_no_wildcard") << QByteArray("a\xC1\x9F") << QByteArray("ab") << 0u << false;
        QTest::newRow("surrogate_is_a_replacement_char") << QByteArray("%\xEF\xBF\xBD%") << QByteArray("x\xED\xA0\x80y") << 0u << true;
        QTest::newRow("two_surrogates_read_alike") << QByteArray("\xED\xB0\x80") << QByteArray("\xED\xA0\x81") << 0u << true;
        QTest::newRow("u_fffe_is_a_replacement_char") << QByteArray("\xEF\xBF\xBD") << QByteArray("\xEF\xBF\xBE") << 0u << true;
        QTest::newRow("beyond_unicode_is_kept") << QByteArray("\xF4\x90\x80\x80") << QByteArray("\xF4\x90\x80\x80") << 0u << true;
        QTest::newRow("beyond_unicode_is_a_replacement_char") << QByteArray("\xEF\xBF\xBD") << QByteArray("\xF4\x90\x80\x80") << 0u << true;
        QTest::newRow("beyond_unicode_values_read_alike") << QByteArray("\xF4\x90\x80\x81") << QByteArray("\xF4\x90\x80\x80") << 0u << true;
        QTest::newRow("five_bytes_are_one_char") << QByteArray("a_b") << QByteArray("a\xF8\x88\x80\x80\x80" "b") << 0u << true;
        QTest::newRow("lone_continuation_is_no_u0080") << QByteArray("%\xC2\x80%") << QByteArray("a\x80" "b") << 0u << false;
        QTest::newRow("lone_continuation_is_a_replacement_char") << QByteArray("%\xEF\xBF\xBD%") << QByteArray("a\x80" "b") << 0u << true;
        QTest::newRow("overlong_u0080_is_no_u0080") << QByteArray("\xC2\x80") << QByteArray("\xE0\x82\x80") << 0u << false;
        QTest::newRow("extra_continuations_join_the_char") << QByteArray("_") << QByteArray("\xC3\xA9\xA9") << 0u << true;
        QTest::newRow("extra_continuations_are_no_second_char") << QByteArray("__") << QByteArray("\xC3\xA9\xA9") << 0u << false;
        QTest::newRow("extra_continuations_are_a_replacement_char") << QByteArray("\xEF\xBF\xBD") << QByteArray("\xC3\xA9\xA9") << 0u << true;
        QTest::newRow("extra_continuations_are_not_their_bits") << QByteArray("\xE3\xA9\xA9") << QByteArray("\xC3\xA9\xA9") << 0u << false;
        QTest::newRow("stray_byte_takes_the_letter_before") << QByteArray("%іва%") << QByteArray("Іва\x80н") << 0u << false;
        QTest::newRow("stray_byte_leaves_the_letters_before") << QByteArray("%ів%") << QByteArray("Іва\x80н") << 0u << true;
        QTest::newRow("stray_byte_and_letter_as_shown") << QByteArray("%ів\xEF\xBF\xBDн%") << QByteArray("Іва\x80н") << 0u << true;
        QTest::newRow("cut_sequence_is_not_its_bits") << QByteArray("a\xC2\x82" "b") << QByteArray("a\xE2\x82" "b") << 0u << false;
        QTest::newRow("cut_sequence_is_a_replacement_char") << QByteArray("a\xEF\xBF\xBD" "b") << QByteArray("a\xE2\x82" "b") << 0u << true;
        QTest::newRow("cut_sequence_is_one_char") << QByteArray("a_b") << QByteArray("a\xE2\x82" "b") << 0u << true;
        QTest::newRow("start_byte_alone") << QByteArray("_z") << QByteArray("\xD0z") << 0u << true;
        QTest::newRow("ascii_is_never_inside_a_sequence") << QByteArray("%zz%") << QByteArray("\xE2z\xF0Z") << 0u << false;
        QTest::newRow("ascii_after_a_start_byte") << QByteArray("%z") << QByteArray("\xE2z") << 0u << true;
        QTest::newRow("nul_ends_the_text") << QByteArray("%cd") << QByteArray("ab\0cd", 5) << 0u << false;
        QTest::newRow("text_before_nul") << QByteArray("ab") << QByteArray("ab\0cd", 5) << 0u << true;
        QTest::newRow("nul_ends_the_pattern") << QByteArray("ab\0zz", 5) << QByteArray("ab") << 0u << true;
        QTest::newRow("escape_as_written_not_folded") << QByteArray("A%") << QByteArray("Abc") << uint('a') << true;
        QTest::newRow("escaped_letter_still_folds") << QByteArray("aa") << QByteArray("A") << uint('a') << true;
        QTest::newRow("trailing_escape_matches_nothing") << QByteArray("a!") << QByteArray("a!") << uint('!') << false;
        QTest::newRow("trailing_escape_not_even_without_it") << QByteArray("a!") << QByteArray("a") << uint('!') << false;
        QTest::newRow("trailing_escape_after_percent") << QByteArray("%!") << QByteArray("x!") << uint('!') << false;
        QTest::newRow("percent_as_escape_is_no_wildcard") << QByteArray("100%") << QByteArray("1000") << uint('%') << false;
        QTest::newRow("percent_as_escape_escapes_itself") << QByteArray("100%%") << QByteArray("100%") << uint('%') << true;
        QTest::newRow("underscore_as_escape_is_no_wildcard") << QByteArray("a_b") << QByteArray("axb") << uint('_') << false;
        QTest::newRow("underscore_as_escape_escapes_a_letter") << QByteArray("a_b") << QByteArray("ab") << uint('_') << true;
    }

    void malformedTextReadsAsTheListShowsIt()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(uint, escape);
        QFETCH(bool, matches);
        QString sql = QStringLiteral("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)");
        QVariantList values{text, pattern};
        if (escape) {
            sql += QStringLiteral(" ESCAPE ?");
            values << QString(QChar(char16_t(escape)));
        }
        // Where the engine's built-in LIKE reads another character in the bytes, its answer
        // is not ours; everywhere else it must be.
        if (!engineReadsOtherwise(text) && !engineReadsOtherwise(pattern))
            QCOMPARE(evaluate(sql, values, Engines).toString(), QString(matches ? "1" : "0"));
        QCOMPARE(evaluate(sql, values).toString(), QString(matches ? "1" : "0"));
        QCOMPARE(UnicodeLike::matchesUtf8(pattern, text, escape), matches);
    }
};

QTEST_GUILESS_MAIN(UnicodeLikeTest)
#include "tst_unicodelike.moc"
