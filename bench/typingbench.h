#pragma once

#include "results.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class QAbstractItemView;
class QLineEdit;
class QWidget;
class TForm1;
class TabSheet;

// Typing into the window's search boxes as a user does: each word from its first letter,
// every keystroke a real key event, each timed from the key to the list painted with the
// rows for the box's new text. Shared by the embedded and the server benchmark; each gives
// the engine's own time for what the window ran.

// One of the five search boxes, the page it is on and the list it fills.
struct SearchBox
{
    QString name;  // "Edit5"
    QString what;  // "книги"
    QLineEdit *edit;
    TabSheet *sheet;
    QAbstractItemView *list;
};
std::vector<SearchBox> searchBoxes(TForm1 &w);

// A word typed into a box, by the kind of text it is.
struct TypedWord
{
    QString kind;  // key part: "common", "rare", "latin", "percent", "underscore", "apostrophe", "none"
    QString title; // what the table calls the kind
    QString text;
};
// The words for a box: a common word, a rare one, one Latin letter (a wrong keyboard
// layout), pieces joined by %, a text with _, an apostrophe typed as ’ and a text that
// matches nothing.
std::vector<TypedWord> wordsFor(const SearchBox &box);

// The engine's own time for what the window ran during one keystroke: begin() just before
// the key, end() once the list has been painted, then replay the same statements on the
// engine directly.
class EngineFloor
{
public:
    virtual ~EngineFloor() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // Milliseconds the engine took for the same statements, the same values and rows.
    virtual double replayMs() = 0;
    // Rows the window read during the keystroke.
    virtual qint64 rows() const = 0;
    // Whether the engine is running a statement of the window's at this moment (between
    // begin() and end()), asked without waiting for it.
    virtual bool statementRunning() = 0;
};

// Types every word into every box, runs + 1 times (the first warms the caches up and is
// not counted), each word into an emptied box. One figure per keystroke, keyed
// "<prefix>keys.<box>.<kind>.<n>" (n from 1), with the window's time (from the key to the
// list painted with the rows of the box's text), the handler's (until the key's event was
// handled; a list read in the background is still being read then) and the engine's of
// every run.
QVector<Figure> typeEveryKeystroke(TForm1 &w, const QString &prefix, const QString &size, int runs, EngineFloor &floor);

// The window's answer to a key pressed while the previous key's search still runs: the
// first two letters of each word of the box, the second pressed as soon as the engine runs
// the first key's statement (within 5 ms of the first key, the window's events not run
// meanwhile, as keys a display server queued); timed from that press until its event was
// handled. The note says in how many of them the engine was still running the first key's
// statement when the second key came (on an engine that reads the lists on the window's
// thread, none: the search ended inside the first key's handler), and how long from the
// first key the rows of the two letters took to show. Keyed "<prefix>answer.<box>".
QVector<Figure> answerWhileSearching(TForm1 &w, const QString &prefix, const QString &size, int runs, EngineFloor &floor);

// Summary rows for the table from the keystroke figures of one box, one size and one
// engine: the worst keystroke (by its median over the runs) and the median keystroke.
struct KeystrokeSummary
{
    Figure worst;
    Figure median;
};
// keyPrefix is "keys.Edit5." or "mariadb.keys.Edit5."; figures of other keys are ignored.
KeystrokeSummary summarizeKeystrokes(const QVector<Figure> &figures, const QString &keyPrefix, const QString &size);

// Waits, letting the window work, until the list has shown the rows for what the window
// was last asked: no query of the window still reading in the background (Parts::settleLists,
// as the tests wait), the list's statement opened since arm(), and the list painted after
// its last change. Throws std::runtime_error after a minute.
class ListShown
{
public:
    // The queries watched are all the window's (DbQuery objects under the list's window).
    explicit ListShown(QAbstractItemView *list);
    ~ListShown();
    ListShown(const ListShown &) = delete;
    ListShown &operator=(const ListShown &) = delete;

    void arm();
    void wait(const QString &what);

private:
    class Watcher;
    QAbstractItemView *m_list;
    Watcher *m_watcher;
};

// The same for every list an action fills (a page of two lists).
class ListsShown
{
public:
    explicit ListsShown(const std::vector<QAbstractItemView *> &lists);
    void arm();
    void wait();

private:
    std::vector<QAbstractItemView *> m_lists;
    std::vector<std::unique_ptr<ListShown>> m_shown;
};
