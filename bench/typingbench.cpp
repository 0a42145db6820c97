#include "typingbench.h"

#include "app/unit1.h"
#include "model/querymodel.h"
#include "typing.h"
#include "windowbench.h"
#include "windowparts.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <thread>

std::vector<SearchBox> searchBoxes(TForm1 &w)
{
    return {
        {QStringLiteral("Edit1"), QStringLiteral("читачі"), Parts::edit(w, "Edit1"), Parts::page(w, "TabSheet1"), Parts::grid(w, "DBGrid1")},
        {QStringLiteral("Edit5"), QStringLiteral("книги"), Parts::edit(w, "Edit5"), Parts::page(w, "TabSheet3"), Parts::grid(w, "DBGrid3")},
        {QStringLiteral("Edit10"), QStringLiteral("видачі"), Parts::edit(w, "Edit10"), Parts::page(w, "TabSheet5"), Parts::grid(w, "DBGrid4")},
        {QStringLiteral("Edit11"), QStringLiteral("читачі"), Parts::edit(w, "Edit11"), Parts::page(w, "TabSheet6"), Parts::grid(w, "DBGrid5")},
        {QStringLiteral("Edit12"), QStringLiteral("книги"), Parts::edit(w, "Edit12"), Parts::page(w, "TabSheet6"), Parts::grid(w, "DBGrid6")},
    };
}

std::vector<TypedWord> wordsFor(const SearchBox &box)
{
    // The generated names and titles write the apostrophe as ' (Лук'яненко, пам'ять);
    // the box gets the typographic one a Ukrainian keyboard layout types.
    const bool books = box.name == QLatin1String("Edit5") || box.name == QLatin1String("Edit12");
    const bool loans = box.name == QLatin1String("Edit10");
    const QString common = books ? QStringLiteral("Шевченко") : QStringLiteral("Коваленко");
    const QString rare = books || loans ? QStringLiteral("Ґорґан") : QStringLiteral("Вернигор");
    const QString underscore = books ? QStringLiteral("с_рце") : QStringLiteral("Ков_ль");
    const QString apostrophe = books ? QStringLiteral("кам\u2019ян")
                             : loans ? QStringLiteral("пам\u2019ят")
                                     : QStringLiteral("Лук\u2019ян");
    return {
        {QStringLiteral("common"), QStringLiteral("часте слово"), common},
        {QStringLiteral("rare"), QStringLiteral("рідкісне слово"), rare},
        {QStringLiteral("latin"), QStringLiteral("латинська літера"), QStringLiteral("k")},
        {QStringLiteral("percent"), QStringLiteral("частини через %"), QStringLiteral("ко%енко")},
        {QStringLiteral("underscore"), QStringLiteral("з _"), underscore},
        {QStringLiteral("apostrophe"), QStringLiteral("з апострофом ’"), apostrophe},
        {QStringLiteral("none"), QStringLiteral("жодного рядка"), QStringLiteral("щюя")},
    };
}

namespace {

// The list's statement: the query its model shows.
DbQuery *queryOf(QAbstractItemView *list)
{
    auto *rows = QueryModel::behind(list->model());
    if (!rows || !rows->query())
        throw std::runtime_error("no query behind the list " + list->objectName().toStdString());
    return rows->query();
}

constexpr int WaitLimitMs = 60000;
constexpr int WakeEveryMs = 20; // a turn of the loop now and then, whatever the window does

} // namespace

class ListShown::Watcher : public QObject
{
public:
    explicit Watcher(QAbstractItemView *list)
        : m_viewport(list->viewport())
    {
        m_viewport->installEventFilter(this);
        QAbstractItemModel *model = list->model();
        auto changed = [this] { m_paintPending = true; };
        m_connections = {
            connect(model, &QAbstractItemModel::modelReset, this, changed),
            connect(model, &QAbstractItemModel::rowsInserted, this, changed),
            connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
            connect(model, &QAbstractItemModel::layoutChanged, this, changed),
            connect(model, &QAbstractItemModel::dataChanged, this, changed),
            connect(queryOf(list), &DbQuery::opened, this, [this] { m_opened = true; }),
        };
    }
    ~Watcher() override
    {
        m_viewport->removeEventFilter(this);
        for (const QMetaObject::Connection &c : m_connections)
            disconnect(c);
    }
    void arm()
    {
        m_opened = false;
        m_paintPending = false;
    }
    bool shown() const { return m_opened && !m_paintPending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Seen as the paint starts; the waiting loop looks again once the paint is done.
        if (watched == m_viewport && event->type() == QEvent::Paint)
            m_paintPending = false;
        return false;
    }

private:
    QWidget *m_viewport;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_opened = false;
    bool m_paintPending = false;
};

ListShown::ListShown(QAbstractItemView *list)
    : m_list(list)
    , m_watcher(new Watcher(list))
{
}

ListShown::~ListShown()
{
    delete m_watcher;
}

void ListShown::arm()
{
    m_watcher->arm();
}

// The queries are settled without a turn of the event loop: the rows then shown are painted
// in the loop below, and a further turn would time a repaint that came after them.
void ListShown::wait(const QString &what)
{
    Parts::settleLists(m_list->window());
    QElapsedTimer limit;
    limit.start();
    QTimer wake;
    wake.start(WakeEveryMs);
    while (!m_watcher->shown()) {
        if (limit.elapsed() > WaitLimitMs)
            throw std::runtime_error("the list never showed the rows for " + what.toStdString());
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

ListsShown::ListsShown(const std::vector<QAbstractItemView *> &lists)
    : m_lists(lists)
{
    for (QAbstractItemView *list : lists)
        m_shown.push_back(std::make_unique<ListShown>(list));
}

void ListsShown::arm()
{
    for (const std::unique_ptr<ListShown> &shown : m_shown)
        shown->arm();
}

void ListsShown::wait()
{
    for (size_t i = 0; i < m_shown.size(); ++i)
        m_shown[i]->wait(m_lists[i]->objectName());
}

namespace {

void showPage(TForm1 &w, const SearchBox &box, ListShown &shown)
{
    if (Parts::pageControl(w)->currentWidget() == box.sheet)
        return;
    shown.arm();
    Parts::pageControl(w)->setCurrentWidget(box.sheet);
    shown.wait(QStringLiteral("the page of ") + box.name);
}

// The box emptied as a user deleting the text would leave it, its list shown again.
void emptyBox(const SearchBox &box, ListShown &shown)
{
    if (box.edit->text().isEmpty())
        return;
    shown.arm();
    box.edit->setText(QString());
    shown.wait(QStringLiteral("the emptied ") + box.name);
}

QString ordinalOf(int n, int of)
{
    return QStringLiteral("клавіша %1 з %2").arg(n).arg(of);
}

Figure keystrokeFigure(const QString &prefix, const QString &size, const SearchBox &box, const TypedWord &word, int n)
{
    Figure f;
    f.key = QStringLiteral("%1keys.%2.%3.%4").arg(prefix, box.name, word.kind).arg(n);
    f.title = QStringLiteral("%1 (%2): «%3» — %4 у «%5», %6")
                  .arg(box.name, box.what, word.text.left(n), ordinalOf(n, int(word.text.size())), word.text, word.title);
    f.size = size;
    f.unit = QStringLiteral("ms");
    return f;
}

struct Keystroke
{
    double window = 0;
    double handler = 0;
    double raw = 0;
    qint64 rows = 0;
};

// The moment a key's press was handled: a key is a press and a release, and the release
// reaches the box once the press and the handler it ran have returned (the typing helpers
// then wait for the lists, which is not the handler's time).
class KeyHandled : public QObject
{
public:
    KeyHandled(QWidget *box, const QElapsedTimer &clock)
        : m_box(box)
        , m_clock(clock)
    {
        m_box->installEventFilter(this);
    }
    ~KeyHandled() override { m_box->removeEventFilter(this); }
    double ms() const { return m_ns < 0 ? -1 : ::ms(m_ns); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::KeyRelease && m_ns < 0)
            m_ns = m_clock.nsecsElapsed();
        return false;
    }

private:
    QWidget *m_box;
    const QElapsedTimer &m_clock;
    qint64 m_ns = -1;
};

// The n-th character of the word typed into the box holding its first n - 1.
Keystroke typeOne(const SearchBox &box, const QString &word, int n, ListShown &shown, EngineFloor &floor)
{
    const QString expected = word.left(n);
    floor.begin();
    shown.arm();
    QElapsedTimer clock;
    const KeyHandled handled(box.edit, clock);
    clock.start();
    typeText(box.edit, QString(word.at(n - 1)));
    shown.wait(box.name + QStringLiteral(" «") + expected + QStringLiteral("»"));
    Keystroke k;
    k.handler = handled.ms();
    if (k.handler < 0)
        throw std::runtime_error("the key never reached " + box.name.toStdString());
    k.window = ms(clock.nsecsElapsed());
    floor.end();
    if (box.edit->text() != expected)
        throw std::runtime_error("the keystroke left " + box.edit->text().toStdString() + " in " + box.name.toStdString()
                                 + " where " + expected.toStdString() + " was typed");
    k.raw = floor.replayMs();
    k.rows = floor.rows();
    return k;
}

} // namespace

QVector<Figure> typeEveryKeystroke(TForm1 &w, const QString &prefix, const QString &size, int runs, EngineFloor &floor)
{
    QVector<Figure> out;
    for (const SearchBox &box : searchBoxes(w)) {
        ListShown shown(box.list);
        showPage(w, box, shown);
        const std::vector<TypedWord> words = wordsFor(box);
        const int first = int(out.size());
        for (const TypedWord &word : words)
            for (int n = 1; n <= word.text.size(); ++n)
                out << keystrokeFigure(prefix, size, box, word, n);
        std::vector<qint64> rows(size_t(out.size() - first), -1);
        for (int run = -1; run < runs; ++run) { // run -1 warms the caches up, not counted
            int at = first;
            for (const TypedWord &word : words) {
                emptyBox(box, shown);
                for (int n = 1; n <= word.text.size(); ++n, ++at) {
                    const Keystroke k = typeOne(box, word.text, n, shown, floor);
                    qint64 &seen = rows[size_t(at - first)];
                    if (seen >= 0 && seen != k.rows)
                        out[at].note = QStringLiteral("рядків від запуску до запуску: %1 і %2").arg(seen).arg(k.rows);
                    seen = k.rows;
                    if (run < 0)
                        continue;
                    out[at].window << k.window;
                    out[at].handler << k.handler;
                    out[at].raw << k.raw;
                }
            }
        }
        for (int at = first; at < out.size(); ++at)
            out[at].rows = number(rows[size_t(at - first)]);
        emptyBox(box, shown);
        const KeystrokeSummary s = summarizeKeystrokes(out, prefix + QStringLiteral("keys.") + box.name + QLatin1Char('.'), size);
        QTextStream(stderr) << "  " << size << ' ' << prefix << box.name << ": worst keystroke " << median(s.worst.window)
                            << " ms (engine " << median(s.worst.raw) << " ms), median keystroke " << median(s.median.window)
                            << " ms\n";
    }
    return out;
}

namespace {

// One key pressed and handled, without waiting for the lists: typeText waits after every
// key, and the key measured here must come while the search of the key before still runs.
// A key with its text, as typeText sends a character that is not ASCII.
void pressWithoutWaiting(QLineEdit *box, QChar ch)
{
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The second key comes as soon as the engine runs the first key's statement, or this long
// after the first key if it never is seen running (a search that was over by then, or one
// read on the window's thread, inside the first key's handler).
constexpr int SecondKeyWithinMs = 5;

bool engineStartsSearching(EngineFloor &floor, const QElapsedTimer &sinceFirstKey)
{
    while (sinceFirstKey.elapsed() < SecondKeyWithinMs) {
        if (floor.statementRunning())
            return true;
        std::this_thread::yield(); // a sleep would often outlast a search of a millisecond
    }
    return false;
}

struct Answer
{
    double secondKey = 0;  // the second key's event, handled
    double rowsShown = 0;  // from the first key to the rows of both letters on screen
    bool searching = false; // the engine was running the first key's statement
};

// The first two letters of a word into the emptied box, the second as soon as the engine
// runs the first one's statement.
Answer answerTwoKeys(const SearchBox &box, const QString &word, ListShown &shown, EngineFloor &floor)
{
    emptyBox(box, shown);
    floor.begin();
    QElapsedTimer clock;
    clock.start();
    pressWithoutWaiting(box.edit, word.at(0));
    Answer a;
    a.searching = engineStartsSearching(floor, clock);
    shown.arm(); // nothing of the first key can show before the second: the window has not run its events
    const qint64 second = clock.nsecsElapsed();
    pressWithoutWaiting(box.edit, word.at(1));
    a.secondKey = ms(clock.nsecsElapsed() - second);
    shown.wait(box.name + QStringLiteral(" «") + word.left(2) + QStringLiteral("»"));
    a.rowsShown = ms(clock.nsecsElapsed());
    floor.end();
    if (box.edit->text() != word.left(2))
        throw std::runtime_error("the two keys left " + box.edit->text().toStdString() + " in " + box.name.toStdString());
    return a;
}

} // namespace

QVector<Figure> answerWhileSearching(TForm1 &w, const QString &prefix, const QString &size, int runs, EngineFloor &floor)
{
    QVector<Figure> out;
    for (const SearchBox &box : searchBoxes(w)) {
        ListShown shown(box.list);
        showPage(w, box, shown);
        QStringList pairs;
        for (const TypedWord &word : wordsFor(box))
            if (word.text.size() >= 2)
                pairs << word.text.left(2);
        Figure f;
        f.key = prefix + QStringLiteral("answer.") + box.name;
        f.title = QStringLiteral("Відповідь вікна на другу клавішу в %1 (%2), натиснуту, щойно рушій почав пошук першої "
                                 "(не пізніше ніж за %3 мс після неї): «%4»")
                      .arg(box.name, box.what)
                      .arg(SecondKeyWithinMs)
                      .arg(pairs.join(QStringLiteral("», «")));
        f.size = size;
        f.unit = QStringLiteral("ms");
        QVector<double> rowsShown;
        int searching = 0;
        for (int run = -1; run < runs; ++run) { // run -1 warms the caches up, not counted
            for (const QString &pair : pairs) {
                const Answer a = answerTwoKeys(box, pair, shown, floor);
                if (run < 0)
                    continue;
                f.window << a.secondKey;
                rowsShown << a.rowsShown;
                searching += a.searching ? 1 : 0;
            }
        }
        emptyBox(box, shown);
        f.note = QStringLiteral("пошук першої клавіші ще йшов у рушії: %1 з %2; від першої клавіші до рядків двох літер на екрані — медіана %3 мс")
                     .arg(searching)
                     .arg(f.window.size())
                     .arg(QLocale(QLocale::Ukrainian, QLocale::Ukraine).toString(median(rowsShown), 'f', 1));
        QTextStream(stderr) << "  " << size << ' ' << f.key << ": " << median(f.window) << " ms, worst " << worst(f.window)
                            << " ms (engine still searching in " << searching << " of " << f.window.size() << ")\n";
        out << f;
    }
    return out;
}

KeystrokeSummary summarizeKeystrokes(const QVector<Figure> &figures, const QString &keyPrefix, const QString &size)
{
    std::vector<const Figure *> keys;
    for (const Figure &f : figures)
        if (f.size == size && f.key.startsWith(keyPrefix))
            keys.push_back(&f);
    if (keys.empty())
        throw std::runtime_error("no keystrokes for " + keyPrefix.toStdString());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Figure *a, const Figure *b) { return median(a->window) < median(b->window); });
    // The summary key names the engine and the box: "keys.Edit5." -> "typing.worst.Edit5".
    QString box = keyPrefix;
    box.chop(1);
    const int boxAt = int(box.lastIndexOf(QLatin1Char('.')));
    const QString engine = box.left(box.indexOf(QLatin1String("keys.")));
    const QString name = box.mid(boxAt + 1);
    KeystrokeSummary s;
    s.worst = *keys.back();
    s.worst.key = engine + QStringLiteral("typing.worst.") + name;
    s.worst.title = QStringLiteral("Найгірша клавіша з %1: %2").arg(keys.size()).arg(keys.back()->title);
    const Figure *middle = keys[(keys.size() - 1) / 2];
    s.median = *middle;
    s.median.key = engine + QStringLiteral("typing.median.") + name;
    s.median.title = QStringLiteral("Медіанна клавіша з %1: %2").arg(keys.size()).arg(middle->title);
    return s;
}
