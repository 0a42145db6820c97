#pragma once

#include <QVariant>

// The vertical header of a list's model: the marker on the current row, and for a screen
// reader the row's number instead of it («Рядок 5, поточний»). The row itself is held by
// the selection every view of the list shares; the model says where it is.
namespace RowHeader {

inline constexpr auto Marker = u"\u25B6";

// The header's data for the section of a model of rowCount rows whose current row is current
// (-1 for none).
QVariant data(int section, int role, int current, int rowCount);

} // namespace RowHeader
