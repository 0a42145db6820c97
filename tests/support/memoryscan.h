#pragma once

// Looking for a password in this process's own memory, for the tests that check that no
// copy of it outlives its use. The test's password is written in the source backwards, and
// the forms looked for are held masked (each byte XOR Mask), so that neither the source nor
// the search puts a plain copy in memory: the one plain copy is the one handed to the code
// under test.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

class TestSecret
{
public:
    static constexpr unsigned char Mask = 0xa5;

    // Characters of the Basic Multilingual Plane only, last one first.
    explicit TestSecret(const QString &backwards) : m_backwards(backwards) {}

    // The password, as typed.
    QString text() const
    {
        const qsizetype n = m_backwards.size();
        QString out(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = m_backwards.at(n - 1 - i);
        return out;
    }

    // The password as UTF-8, in an array with room for more bytes after it: growing, it
    // would leave a copy behind.
    QByteArray utf8(qsizetype room = 0) const { return encode(0, room); }

    // The forms to look for, masked.
    QByteArray maskedUtf8() const { return encode(Mask); }
    QByteArray maskedUtf16() const
    {
        QByteArray out;
        for (qsizetype i = m_backwards.size() - 1; i >= 0; --i) {
            const char16_t c = m_backwards.at(i).unicode();
            out.append(char((c & 0xff) ^ Mask)).append(char((c >> 8) ^ Mask)); // little-endian, as QString holds it
        }
        return out;
    }

private:
    QByteArray encode(unsigned char mask, qsizetype room = 0) const
    {
        QByteArray out;
        out.reserve(3 * m_backwards.size() + room);
        const auto put = [&](unsigned value) { out.append(char(value ^ mask)); };
        for (qsizetype i = m_backwards.size() - 1; i >= 0; --i) {
            const char16_t c = m_backwards.at(i).unicode();
            if (c < 0x80) {
                put(c);
            } else if (c < 0x800) {
                put(0xc0 | (c >> 6));
                put(0x80 | (c & 0x3f));
            } else {
                put(0xe0 | (c >> 12));
                put(0x80 | ((c >> 6) & 0x3f));
                put(0x80 | (c & 0x3f));
            }
        }
        return out;
    }

    QString m_backwards;
};

// True when the masked bytes, unmasked, occur anywhere in the process's private writable
// memory: the heap, anonymous mappings, the libraries' data. The main thread's stack is
// left out: calls leave their locals there until later calls overwrite them.
//
// The memory is read through /proc/self/mem, not through pointers: the mappings change
// while we look (the allocator gives the top of the heap back after a free, another
// thread maps and unmaps), and a page gone by then is a failed read to skip, not a crash.
// The window the pages are read into is mapped after the list of mappings was taken, so
// it is not searched itself, and is wiped and unmapped at the end.
inline bool foundInMemory(const QByteArray &masked)
{
    const std::size_t length = static_cast<std::size_t>(masked.size());
    if (length == 0)
        return false;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    struct Range { quintptr begin, end; };
    QList<Range> ranges;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(1) != "rw-p")
            continue;
        const QByteArray name = fields.value(5);
        if (name == "[stack]" || name == "[vvar]" || name == "[vsyscall]")
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        ranges.append({range.at(0).toULongLong(nullptr, 16), range.at(1).toULongLong(nullptr, 16)});
    }

    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    constexpr std::size_t Window = 1 << 20;
    void *mapped = ::mmap(nullptr, Window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        ::close(mem);
        return false;
    }
    auto *window = static_cast<unsigned char *>(mapped);
    const auto *needle = reinterpret_cast<const unsigned char *>(masked.constData());
    const int first = needle[0] ^ TestSecret::Mask;
    const auto occursIn = [&](const unsigned char *at, const unsigned char *end) {
        while (at + length <= end) {
            at = static_cast<const unsigned char *>(std::memchr(at, first, static_cast<std::size_t>(end - at) - length + 1));
            if (!at)
                return false;
            std::size_t matched = 1;
            while (matched < length && (at[matched] ^ TestSecret::Mask) == needle[matched])
                ++matched;
            if (matched == length)
                return true;
            ++at;
        }
        return false;
    };

    bool found = false;
    for (const Range &range : ranges) {
        // Consecutive windows overlap by one byte less than the needle, so that a copy
        // across their border is seen.
        for (quintptr from = range.begin; !found && from + length <= range.end;) {
            const std::size_t want = std::min<std::size_t>(Window, range.end - from);
            const ssize_t got = ::pread(mem, window, want, static_cast<off_t>(from));
            if (got <= 0) {
                from += std::min<std::size_t>(want, 4096); // gone since the list was taken
                continue;
            }
            found = occursIn(window, window + got);
            if (static_cast<std::size_t>(got) < length)
                break;
            from += static_cast<std::size_t>(got) - (length - 1);
            if (static_cast<std::size_t>(got) < want)
                break;
        }
        if (found)
            break;
    }
    std::memset(window, 0, Window);
    ::munmap(mapped, Window);
    ::close(mem);
    return found;
}
