#pragma once

// A library database that "biblioteka-setup migrate" is still filling, or that a killed
// migrate left half-made, holds this table: migrate makes it before any table of the
// library and drops it as its very last step, once every row is in, checked and indexed.
// Only its presence means unfinished: libraries made by init, or before the table
// existed, never hold it and are whole. The desk refuses a library that holds it; the next
// migrate to the same place takes such a library away and makes it anew.
namespace UnfinishedLibrary {

inline constexpr const char *MarkerTable = "unfinished_migration";

} // namespace UnfinishedLibrary
