#pragma once

#include "engine/sqlite.h"

#include <QVariant>

#include <cstddef>
#include <string>
#include <vector>

// Rows kept as the engine gave them: each value's bytes one after another in one buffer
// (UTF-8 text, blobs, numbers in their binary form), its end offset and its type. A value
// becomes a QVariant only when read, so a long list costs little more than its text.
struct CompactRows
{
    // The embedded engine's storage classes, used for the server's values as well.
    using Type = Sqlite::StorageClass;
    static constexpr Type Integer = Type::Integer, Float = Type::Float, Text = Type::Text, Blob = Type::Blob,
                          Null = Type::Null;

    std::string bytes;
    std::vector<quint32> ends;
    std::vector<Type> types;
    int rows = 0; // whole rows counted in; values past them belong to rows still arriving

    void appendInteger(qint64 value);
    void appendFloat(double value);
    void appendBytes(Type type, const char *data, size_t size);
    void appendNull();

    // Offsets are 32-bit: true once the values no longer fit, and the last row must go.
    bool overflowed() const;
    // Takes back the values after the first valueCount (a row that did not fit or failed).
    void truncateValues(size_t valueCount);

    size_t memoryBytes() const { return bytes.size() + ends.size() * sizeof(quint32) + types.size(); }
    void clear();
    // Out of range reads as an invalid QVariant; NULL as a null text, as the driver reads it.
    QVariant value(int row, int column, int columns) const;
};
