#pragma once

#include <QString>

namespace LibrarySetup {

// Fills a new embedded database with a small demo library: a few dozen readers, books
// and loans, named by the same identifier sequence the program continues from.
// Throws DbError.
void fillDemoLibrary(const QString &path);

} // namespace LibrarySetup
