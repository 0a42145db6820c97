#pragma once

#include <QString>
#include <QtGlobal>

// Library databases of a given size for the benchmark: the schema and indexes of the
// setup program, then readers, books and open loans with Ukrainian names, titles,
// authors, publishers, phones and dates drawn from a fixed seed. The same size and seed
// always give the same file.
namespace BenchData {

struct Size
{
    QString name;
    int readers;
    int books;
    int loans;
};

Size smallLibrary();
Size largeLibrary();

// The login stored in every generated library.
QString userName();
QString password();

// Bump when the generator's output changes (4: the search index; 5: the login hashed at
// the setup program's cost; 6: the grams search index in place of the trigram one):
// cached files of older versions are not reused.
constexpr int GeneratorVersion = 6;

// The file for size and seed under cacheDir, generated when it is not there yet.
// seconds receives the generation time, or 0 when the cached file was used.
// Throws std::runtime_error.
QString cachedLibrary(const QString &cacheDir, const Size &size, quint64 seed, double *seconds);

// Generates into path (which must not exist). Throws std::runtime_error.
void generate(const QString &path, const Size &size, quint64 seed);

} // namespace BenchData
