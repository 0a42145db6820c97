#pragma once

// What the import and export tests share: the generator's first identifiers, the rows as
// the tests read them back, the texts of untouched masked fields, and files in and out.
// Used by tests/tools/tst_importexport.cpp and tests/server/tst_serverimport.cpp.

#include "db/idgenerator.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The first identifiers the generator draws from the state a new library stores (0).
inline QStringList draws(int count)
{
    IdGenerator generator;
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QString::number(generator.draw());
    return ids;
}

// The stored state after that many draws from a new library's state.
inline qint32 stateAfter(int count)
{
    IdGenerator generator;
    for (int i = 0; i < count; ++i)
        generator.draw();
    return generator.storedValue();
}

// Each row's identifier and texts in table order, joined by "|".
inline const char *rowsSql(const QString &kind)
{
    return kind == QLatin1String("books") ? "SELECT kniga, name, avtor, year, vudavnuk FROM books ORDER BY id;"
                                          : "SELECT klient, name, sename, phone, reg FROM user ORDER BY id;";
}

// What the add page stores for the phone and the date when nothing is typed in them.
inline const QString NoPhone = QStringLiteral("8 (   )    -  -  ");
inline const QString NoDate = QStringLiteral("    -  -  ");

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

inline QByteArray contentsOf(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(no file)");
}
