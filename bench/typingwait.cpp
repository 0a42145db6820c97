// How long the window takes to answer a key while a search started by the key before it is
// still running in the background: a copy of a library is opened in the real window, a
// search box gets one key, and the next key's event is timed while the first search still
// reads. Also timed: from the first key until the rows of the box's last text are shown.
//
//     biblioteka-typing-bench LIBRARY.sqlite WORKDIR

#include "app/unit1.h"
#include "datagen.h"
#include "datasource/dbquery.h"
#include "windowparts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double ms(qint64 ns) { return double(ns) / 1e6; }

void press(QWidget *box, QChar ch)
{
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

struct Sample
{
    double secondKey = 0; // the second key's event, while the first search runs
    double rowsShown = 0; // first key until the rows of both letters show
    bool stillReading = false;
};

Sample typeTwo(TForm1 &form, const char *box, const QString &letters)
{
    QWidget *edit = Parts::edit(form, box);
    DbQuery *query = Parts::query(form, "Query1");
    Parts::edit(form, box)->clear();
    Parts::settleLists(form);
    QElapsedTimer clock;
    clock.start();
    press(edit, letters.at(0));
    Sample s;
    s.stillReading = query->isReading();
    const qint64 second = clock.nsecsElapsed();
    press(edit, letters.at(1));
    s.secondKey = ms(clock.nsecsElapsed() - second);
    query->settle();
    s.rowsShown = ms(clock.nsecsElapsed());
    return s;
}

void report(const char *title, std::vector<Sample> samples)
{
    std::vector<double> keys, rows;
    int reading = 0;
    for (const Sample &s : samples) {
        keys.push_back(s.secondKey);
        rows.push_back(s.rowsShown);
        reading += s.stillReading ? 1 : 0;
    }
    std::sort(keys.begin(), keys.end());
    std::sort(rows.begin(), rows.end());
    std::printf("%-28s second key: median %.2f ms, worst %.2f ms (first search still running %d of %zu); "
                "rows shown: median %.1f ms\n",
                title, keys[keys.size() / 2], keys.back(), reading, samples.size(), rows[rows.size() / 2]);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LIBRARY.sqlite WORKDIR\n", argv[0]);
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[2]);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work + QStringLiteral("/data")));
    QDir().mkpath(work + QStringLiteral("/data/biblioteka"));
    const QString copy = work + QStringLiteral("/data/biblioteka/lib.sqlite");
    QFile::remove(copy);
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), copy))
        return 1;
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    TForm1 form([](const QString &, const QString &) {
        return std::optional<Credentials>({BenchData::userName(), BenchData::password()});
    });
    form.show();
    struct Box { const char *title, *page, *box; QString letters; };
    const std::vector<Box> boxes = {
        {"loans «Ґо»", "TabSheet5", "Edit10", QStringLiteral("Ґо")},
        {"loans, Latin «ab»", "TabSheet5", "Edit10", QStringLiteral("ab")},
        {"books «Ґо»", "TabSheet3", "Edit5", QStringLiteral("Ґо")},
        {"readers «Ів»", "TabSheet1", "Edit1", QStringLiteral("Ів")},
    };
    // Read at once, as before the background reading, then in the background.
    for (const bool background : {false, true}) {
        Parts::query(form, "Query1")->setReadsInBackground(background);
        std::printf("%s\n", background ? "lists read in the background:" : "lists read on the window's thread:");
        for (const Box &b : boxes) {
            Parts::showPage(form, b.page);
            std::vector<Sample> samples;
            for (int i = 0; i < 5; ++i)
                samples.push_back(typeTwo(form, b.box, b.letters));
            report(b.title, samples);
        }
    }
    return 0;
}
