#pragma once

#include <QByteArray>
#include <QVariant>

// How a value bound to a statement reaches the engine, the same for both engines and as
// Qt's drivers send it: no value as NULL, numbers as numbers, bytes as bytes, anything
// else as UTF-8 text.
namespace BoundValue {

enum class Kind { Null, Integer, Float, Bytes, Text };

Kind kindOf(const QVariant &value);
// The bytes of a Bytes value, or the UTF-8 text of a Text value.
QByteArray bytesOf(const QVariant &value);

} // namespace BoundValue
