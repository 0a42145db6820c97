#pragma once

// Helpers of the tests under crash/: a connection of their own, a file's bytes, garbage.

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

// Runs statements on a connection of its own that is closed again at once, so that the
// engine folds its WAL back into the file and no lock of this process stays on it. Returns
// the first column of every row, and "failed: ..." for a statement that failed.
inline QStringList onOwnConnection(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("own-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            out << QStringLiteral("open failed: ") + db.lastError().text();
        } else {
            for (const QString &sql : statements) {
                QSqlQuery query(db);
                if (!query.exec(sql)) {
                    out << QStringLiteral("failed: ") + query.lastError().text();
                    continue;
                }
                while (query.next())
                    out << query.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Writes length bytes of seeded garbage into the file at offset.
inline bool overwriteWithGarbage(const QString &path, qint64 offset, qint64 length, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    QRandomGenerator random(seed);
    QByteArray garbage(length, Qt::Uninitialized);
    for (char &c : garbage)
        c = char(random.bounded(256));
    return file.write(garbage) == length;
}
