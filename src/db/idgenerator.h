#pragma once

#include <QString>
#include <QtGlobal>

// The pseudo-random sequence that names new readers and books. Its state is shared
// through vars.sid, so the sequence goes on across runs and desks.
class IdGenerator
{
public:
    static constexpr quint32 Multiplier = 0x08088405u; // 134775813
    static constexpr quint32 Range = 32767;             // identifiers 0 .. 32766

    // The stored state is a signed 32-bit integer whose bits are the state.
    void load(qint32 stored) { m_state = static_cast<quint32>(stored); }

    // One step: the new state, and the identifier from the upper half of state x 32767.
    int draw()
    {
        m_state = m_state * Multiplier + 1u;
        return static_cast<int>((static_cast<quint64>(m_state) * Range) >> 32);
    }

    quint32 state() const { return m_state; }
    qint32 storedValue() const { return static_cast<qint32>(m_state); }
    QString storedText() const { return QString::number(storedValue()); }

private:
    quint32 m_state = 0;
};
