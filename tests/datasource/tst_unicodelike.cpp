// The case-insensitive LIKE that the embedded engine uses for every search.

#include "datasource/unicodelike.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(UnicodeLikeTest)
#include "tst_unicodelike.moc"
