#pragma once

#include <QByteArray>

// Salted Argon2id password hashes (libsodium's crypto_pwhash_str format).
namespace PasswordHash {

enum class Cost {
    Interactive, // for real databases
    Minimal,     // only for the test suite: hashing in well under a millisecond
};

// Throws DbError when libsodium cannot hash (out of memory).
QByteArray make(const QByteArray &password, Cost cost = Cost::Interactive);
bool verify(const QByteArray &hash, const QByteArray &password);

} // namespace PasswordHash
