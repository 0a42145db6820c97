#pragma once

class QSqlDatabase;

// Filling the embedded grams index for a whole table, fast. The index's triggers spell
// every piece out with built-in functions (substr over a positions table, group_concat),
// so that any program writing the file keeps the index right; for a million rows that
// spelling costs most of a minute. gram_units(x) and gram_pairs(x) give, for one TEXT value,
// exactly the strings those expressions give (the same bytes: the engine's own reading of
// UTF-8, malformed bytes included), in a fraction of the time. SearchSchema::fillGramIndex() uses
// them for TEXT values and keeps the built-in spelling for every other type.
//
// Only a fill calls them: they are registered as direct-only, so no trigger or view can
// come to depend on a function that other programs do not have.
namespace GramFill {

// Registers both functions on the connection; false when the engine refused.
bool install(QSqlDatabase &db);

} // namespace GramFill
