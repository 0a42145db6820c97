// The case-insensitive LIKE that the embedded engine uses for every search.

#include "datasource/unicodelike.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// One piece of a generated text or pattern: its bytes, and the characters a reader of
// UTF-8 sees in them, folded the plain way (QString::toCaseFolded) or, for malformed
// bytes, one U+FFFD per byte that does not start a complete sequence.
struct Unit
{
    QByteArray bytes;
    std::vector<char32_t> folded;
    bool partial = false;      // ends inside an unfinished sequence
    bool continuation = false; // starts with a continuation byte
};

Unit valid(const QString &s)
{
    Unit u;
    u.bytes = s.toUtf8();
    const QList<uint> cps = s.toCaseFolded().toUcs4();
    u.folded.assign(cps.begin(), cps.end());
    return u;
}

Unit malformed(const QByteArray &bytes, int replacements, bool partial, bool continuation)
{
    Unit u;
    u.bytes = bytes;
    u.folded.assign(static_cast<size_t>(replacements), 0xFFFD);
    u.partial = partial;
    u.continuation = continuation;
    return u;
}

// Groups of characters that fold to the same thing, so a pattern made from a text can
// change case and still match; and characters that only look alike, so it must not.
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
            {"😀"}, {"İ"}, {"ǆ", "ǅ", "Ǆ"}, {"ⅻ", "Ⅻ"}, {"\uFFFD"},
            {"%"}, {"_"}, {"!"}, {"\\"}, {"'"}, {" "}};
        for (const QStringList &group : letters) {
            QList<Unit> units;
            for (const QString &l : group)
                units << valid(l);
            g << units;
        }
        // Malformed bytes, each read as U+FFFD per byte that does not start a whole sequence.
        g << QList<Unit>{malformed("\x80", 1, false, true), malformed("\xBF", 1, false, true)};
        g << QList<Unit>{malformed("\xD0", 1, true, false)};            // lead byte alone
        g << QList<Unit>{malformed("\xE2\x82", 2, true, false)};        // three-byte cut short
        g << QList<Unit>{malformed("\xF0\x9F\x98", 3, true, false)};    // four-byte cut short
        g << QList<Unit>{malformed("\xFF", 1, true, false)};
        return g;
    }();
    return groups;
}

struct Sample
{
    QByteArray bytes = QByteArray(""); // empty, not NULL, when bound
    std::vector<char32_t> folded;
};

// Joins units; where an unfinished sequence would meet a continuation byte (and so become
// a different character) a space goes between them.
Sample join(const QList<Unit> &units)
{
    Sample s;
    bool previousPartial = false;
    for (const Unit &u : units) {
        if (previousPartial && u.continuation) {
            s.bytes += ' ';
            s.folded.push_back(' ');
        }
        s.bytes += u.bytes;
        s.folded.insert(s.folded.end(), u.folded.begin(), u.folded.end());
        previousPartial = u.partial;
    }
    return s;
}

// The rules written as plainly as possible: escape (compared folded, like everything
// else) makes the next character literal and is literal itself at the very end, "%" any
// run, "_" any one character, everything else itself.
bool referenceMatch(const char32_t *p, const char32_t *pe, const char32_t *t, const char32_t *te, char32_t escape)
{
    if (p == pe)
        return t == te;
    if (escape && *p == escape && p + 1 < pe)
        return t < te && *t == p[1] && referenceMatch(p + 2, pe, t + 1, te, escape);
    if (*p == '%') {
        for (const char32_t *from = t;; ++from) {
            if (referenceMatch(p + 1, pe, from, te, escape))
                return true;
            if (from == te)
                return false;
        }
    }
    if (*p == '_')
        return t < te && referenceMatch(p + 1, pe, t + 1, te, escape);
    return t < te && *t == *p && referenceMatch(p + 1, pe, t + 1, te, escape);
}

bool referenceMatch(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text, char32_t escape)
{
    return referenceMatch(pattern.data(), pattern.data() + pattern.size(), text.data(), text.data() + text.size(), escape);
}

QString show(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" %_!'"));
}

} // namespace

class UnicodeLikeTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QVariant evaluate(const QString &sql, const QVariantList &values)
    {
        QSqlDatabase db = QSqlDatabase::database("like");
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
    }

    void cleanupTestCase()
    {
        QSqlDatabase::database("like").close();
        QSqlDatabase::removeDatabase("like");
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

    void engineUsesTheMatcherForLike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("expected");
        QTest::newRow("cyrillic_case") << "Іван" << "%іва%" << 1;
        QTest::newRow("no_match") << "Іван" << "%петр%" << 0;
        QTest::newRow("underscore") << "Олена" << "О_ена" << 1;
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
        const char32_t escapes[] = {0, '!', '\\', '%'};

        QSqlDatabase db = QSqlDatabase::database("like");
        QSqlQuery plain(db), escaped(db), q(db);
        QVERIFY(plain.prepare("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)"));
        QVERIFY(escaped.prepare("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT) ESCAPE ?"));
        QVERIFY(q.exec("CREATE TABLE pairs (t BLOB, p BLOB, expected INTEGER)"));
        QVERIFY(db.transaction());
        QVERIFY(q.prepare("INSERT INTO pairs VALUES (?, ?, ?)"));

        int matched = 0, viaContains = 0;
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
            const char32_t escape = escapes[random.bounded(4)];
            const bool expected = referenceMatch(pattern.folded, text.folded, escape);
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

        QVERIFY(q.exec("SELECT COUNT(*), SUM((CAST(t AS TEXT) LIKE CAST(p AS TEXT)) = expected) FROM pairs"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() > cases / 8); // the rows without an escape
        QCOMPARE(q.value(1).toInt(), q.value(0).toInt());
        QVERIFY(q.exec("DROP TABLE pairs"));
    }

    // Text that is not valid UTF-8 is read byte by byte where it breaks, the same way in
    // the pattern and in the text.
    void malformedBytesReadAsReplacementCharacters_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lone_continuation_is_one_char") << QByteArray("a_b") << QByteArray("a\x80" "b") << true;
        QTest::newRow("cut_sequence_is_one_char_per_byte") << QByteArray("a__b") << QByteArray("a\xE2\x82" "b") << true;
        QTest::newRow("cut_sequence_is_not_one_char") << QByteArray("a_b") << QByteArray("a\xE2\x82" "b") << false;
        QTest::newRow("cut_at_the_end") << QByteArray("%___") << QByteArray("x\xF0\x9F\x98") << true;
        QTest::newRow("replacement_char_matches_bad_byte") << QByteArray("%\xEF\xBF\xBD%") << QByteArray("ab\xFF" "cd") << true;
        QTest::newRow("bad_byte_in_pattern_matches_bad_byte") << QByteArray("\xD0%") << QByteArray("\xC3x") << true;
        QTest::newRow("bad_lead_then_letter") << QByteArray("_ї") << QByteArray("\xD0Ї") << true;
        QTest::newRow("ascii_is_never_inside_a_sequence") << QByteArray("%zz%") << QByteArray("\xE2z\xF0Z") << false;
        QTest::newRow("ascii_around_a_cut_sequence") << QByteArray("%z__z%") << QByteArray("\xE2z\xE2\x82Z") << true;
    }

    void malformedBytesReadAsReplacementCharacters()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(bool, matches);
        QCOMPARE(UnicodeLike::matchesUtf8(pattern, text), matches);
        QCOMPARE(evaluate("SELECT CAST(? AS TEXT) LIKE CAST(? AS TEXT)", {text, pattern}).toInt(), matches ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(UnicodeLikeTest)
#include "tst_unicodelike.moc"
