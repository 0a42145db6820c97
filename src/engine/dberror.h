#pragma once

#include <QString>
#include <stdexcept>

// The one failure type of the data-source layer, carrying the engine's own message and
// what happened, so that a caller can tell a refusal it expects from trouble.
// Handlers let it travel up to the window's guard, which shows it in the error box.
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Failure,          // the engine refused the statement
        UniqueViolation,  // a unique index refused an insert
        ConnectionLost,   // the server went away
        Busy,             // another desk held the lock the statement waited for, longer than it waits
        ReadOnly,         // the database takes no changes (a read-only file, a server in read-only mode)
    };

    explicit DbError(const QString &message, Kind kind = Kind::Failure)
        : std::runtime_error(message.toStdString()), m_message(message), m_kind(kind)
    {
    }

    QString message() const { return m_message; }
    Kind kind() const { return m_kind; }

private:
    QString m_message;
    Kind m_kind;
};

// How the desk words an engine's failure: its own sentence, saying what became of the
// action and what to do, then the engine's text in brackets for whoever looks into it.
inline QString withEngineText(const QString &wording, const QString &engineText)
{
    return QStringLiteral("%1 (%2)").arg(wording, engineText);
}
