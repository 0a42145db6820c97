#include "datasource/secret.h"

#include "datasource/serverhandle.h"

#include <cstring>
#include <new>

#include <mysql.h>
#include <sodium.h>

namespace {

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::bad_alloc(); // its secure memory cannot be had
}

// The whole allocation behind a string, also what lies before its first character and
// after its last (left there by earlier, longer contents).
template<typename Text>
void overwriteAllocation(Text &text)
{
    auto &d = text.data_ptr();
    if (!d.isMutable() || d.isShared())
        return;
    auto *begin = d.data() - d.freeSpaceAtBegin();
    sodium_memzero(begin, sizeof(*begin) * static_cast<std::size_t>(d.constAllocatedCapacity()));
}

} // namespace

namespace Wipe {

void overwrite(QString &text)
{
    overwriteAllocation(text);
    text.clear();
}

void overwrite(QByteArray &bytes)
{
    overwriteAllocation(bytes);
    bytes.clear();
}

void serverClientCopy(const QSqlDatabase &db)
{
    MYSQL *connection = serverHandle(db);
    if (connection && connection->passwd)
        sodium_memzero(connection->passwd, std::strlen(connection->passwd));
}

} // namespace Wipe

Secret::~Secret()
{
    clear();
}

void Secret::assign(QStringView text)
{
    clear();
    if (text.isEmpty())
        return;
    ensureSodium();
    const std::size_t bytes = sizeof(char16_t) * static_cast<std::size_t>(text.size());
    m_data = static_cast<char16_t *>(sodium_malloc(bytes));
    if (!m_data)
        throw std::bad_alloc();
    std::memcpy(m_data, text.utf16(), bytes);
    m_size = text.size();
    sodium_mprotect_noaccess(m_data);
}

void Secret::clear()
{
    if (m_data)
        sodium_free(m_data); // overwrites it before giving it back
    m_data = nullptr;
    m_size = 0;
}

QString Secret::toString() const
{
    // An empty password rather than none: the client library would look for a missing one
    // in the environment.
    if (!m_data)
        return QStringLiteral("");
    sodium_mprotect_readonly(m_data);
    QString copy(reinterpret_cast<const QChar *>(m_data), m_size);
    sodium_mprotect_noaccess(m_data);
    return copy;
}
