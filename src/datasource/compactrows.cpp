/*
 * Packs the values of rows into one byte buffer and reads them back by position. Each append
 * pushes the buffer's new end and a type after the bytes, so ends and types stay equally long and
 * a value begins where the one before it ends. No append changes rows: the caller counts a row in,
 * and value() answers only below that count.
 */
#include "datasource/compactrows.h"

#include "search/unicodelike.h"

#include <QString>

#include <cstring>
#include <limits>

void CompactRows::appendInteger(qint64 value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    ends.push_back(static_cast<quint32>(bytes.size()));
    types.push_back(Integer);
}

void CompactRows::appendFloat(double value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    ends.push_back(static_cast<quint32>(bytes.size()));
    types.push_back(Float);
}

void CompactRows::appendBytes(Type type, const char *data, size_t size)
{
    bytes.append(data, size);
    ends.push_back(static_cast<quint32>(bytes.size()));
    types.push_back(type);
}

void CompactRows::appendNull()
{
    // NULL adds no bytes; repeating the end gives it zero length and keeps the next value's start
    // right.
    ends.push_back(static_cast<quint32>(bytes.size()));
    types.push_back(Null);
}

bool CompactRows::overflowed() const
{
    return bytes.size() > std::numeric_limits<quint32>::max();
}

void CompactRows::truncateValues(size_t valueCount)
{
    if (valueCount >= types.size())
        return;
    // With ends 8, 13, 20 and valueCount 2, the buffer is cut to 13 bytes.
    bytes.resize(valueCount == 0 ? 0 : ends[valueCount - 1]);
    ends.resize(valueCount);
    types.resize(valueCount);
}

void CompactRows::clear()
{
    bytes = std::string();
    ends = std::vector<quint32>();
    types = std::vector<Type>();
    rows = 0;
}

QVariant CompactRows::value(int row, int column, int columns) const
{
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        return QVariant();
    // Values lie row by row: with 3 columns, row 2, column 1 is value 7.
    const size_t i = static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
    const quint32 begin = i == 0 ? 0 : ends[i - 1];
    const char *data = bytes.data() + begin;
    const qsizetype size = static_cast<qsizetype>(ends[i] - begin);
    switch (types[i]) {
    case Integer: {
        qlonglong n = 0;
        // Numbers follow text of any length and may be unaligned, so they are copied out.
        std::memcpy(&n, data, sizeof n);
        return n;
    }
    case Float: {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        return d;
    }
    case Blob:
        return QByteArray(data, size);
    case Text:
        return UnicodeLike::decoded(data, size);
    default: // NULL, which the driver also reads as a null text
        return QVariant(QMetaType::fromType<QString>());
    }
}
