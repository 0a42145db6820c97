#pragma once

#include "datasource/passwordhash.h"

#include <QString>
#include <stdexcept>

// Creates a new, empty library database with its one user. The window program itself
// creates no tables.
namespace LibrarySetup {

struct SetupError : std::runtime_error
{
    explicit SetupError(const QString &message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// Creates the embedded database file at path: the four tables, their indexes, the vars
// row and the stored login of user. Refuses an existing file, changing nothing; the new
// file is readable by its owner only. Throws SetupError.
void createEmbedded(const QString &path, const QString &user, const QByteArray &password,
                    PasswordHash::Cost cost = PasswordHash::Cost::Interactive);

} // namespace LibrarySetup
