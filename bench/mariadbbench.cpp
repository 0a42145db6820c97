#include "mariadbbench.h"

#include <QFile>

#ifdef BENCH_HAVE_MARIADB
#include <mysql.h>
#endif

QString checkMariaDb(const MariaDbBenchOptions &options, bool *measured)
{
    *measured = false;
#ifdef BENCH_HAVE_MARIADB
    MYSQL *db = mysql_init(nullptr);
    if (!db)
        return QStringLiteral("MariaDB: клієнтська бібліотека не ініціалізувалася.");
    const QByteArray socket = QFile::encodeName(options.socket);
    const QByteArray user = options.user.toUtf8();
    const QByteArray password = options.password.toUtf8();
    QString line;
    if (!mysql_real_connect(db, nullptr, user.constData(), password.isEmpty() ? nullptr : password.constData(), nullptr, 0,
                            socket.constData(), 0)) {
        line = QStringLiteral("MariaDB: не вдалося підключитися через %1: %2.").arg(options.socket, QString::fromUtf8(mysql_error(db)));
    } else {
        line = QStringLiteral("MariaDB: сервер %1 через %2 відповідає, але вимірювання вікна на ньому ще не зроблено "
                              "(у цій таблиці лише вбудована база).")
                   .arg(QString::fromUtf8(mysql_get_server_info(db)), options.socket);
    }
    mysql_close(db);
    return line;
#else
    (void)options;
    return QStringLiteral("MariaDB: програму зібрано без клієнтської бібліотеки (libmariadb-dev).");
#endif
}
