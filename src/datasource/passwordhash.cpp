/*
 * Hashes and checks passwords through libsodium, which each call initialises first; the salt and
 * cost limits travel inside the hash text, so checking needs no Cost.
 */
#include "datasource/passwordhash.h"

#include "engine/dberror.h"

#include <sodium.h>

namespace PasswordHash {

namespace {
void ensureSodium()
{
    // Returns 1 when already initialised, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw DbError(QStringLiteral("Не вдалося підготувати бібліотеку libsodium, якою перевіряються паролі."));
}
} // namespace

QByteArray make(const QByteArray &password, Cost cost)
{
    ensureSodium();
    const bool interactive = cost == Cost::Interactive;
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()),
                                     interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN,
                                     interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN);
    if (rc != 0)
        throw DbError(QStringLiteral("Забракло пам'яті, щоб обчислити хеш пароля."));
    // Copies up to the first NUL, leaving out the buffer's padding.
    return QByteArray(out);
}

bool verify(const QByteArray &hash, const QByteArray &password)
{
    ensureSodium();
    // The library reads the hash as a C string, so it must end in NUL.
    const QByteArray terminated = hash + '\0';
    // A malformed or empty hash gives false, like a wrong password.
    return crypto_pwhash_str_verify(terminated.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size()))
        == 0;
}

} // namespace PasswordHash
