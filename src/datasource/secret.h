#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class QSqlDatabase;

// Overwriting a password's characters before its memory goes back to the allocator, which
// would otherwise keep them until it hands the memory out again.
namespace Wipe {

// Overwrites the characters and empties the text. A text that shares its characters with
// another copy is only emptied: those characters are the other copy's to wipe.
void overwrite(QString &text);
void overwrite(QByteArray &bytes);

// The server's client library keeps its own copy of the password in the connection, for
// reconnecting by itself and for changing the user, neither of which the program asks of
// it. Overwrites that copy; does nothing for a connection to another engine.
void serverClientCopy(const QSqlDatabase &db);

// Overwrites a text when the scope ends, however it ends.
template<typename Text>
class OnExit
{
public:
    explicit OnExit(Text &text) : m_text(text) {}
    ~OnExit() { overwrite(m_text); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

private:
    Text &m_text;
};

} // namespace Wipe

// A password kept for later, in memory of its own from libsodium: kept out of swap, closed
// to reading between uses, and overwritten when cleared or destroyed.
class Secret
{
public:
    Secret() = default;
    ~Secret();
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    void assign(QStringView text);
    void clear();
    bool isEmpty() const { return m_size == 0; }

    // A copy for an interface that takes nothing but a QString; overwrite it
    // (Wipe::overwrite) once it is used.
    QString toString() const;

private:
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
};
