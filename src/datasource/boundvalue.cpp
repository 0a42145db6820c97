/*
 * Sorts a QVariant into the kind of value an engine is given and makes the bytes for it. kindOf()
 * tests for null first and then goes by the stored type. bytesOf() makes no null test and suits
 * only Bytes and Text, so kindOf() has to be asked first.
 */
#include "datasource/boundvalue.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace BoundValue {

namespace {

// A value the drivers send as NULL: no value, or a null text, bytes or date.
bool isNull(const QVariant &value)
{
    if (value.isNull())
        return true;
    // In Qt 6 a QVariant holding a null QString or QDate is not null itself, so the held value is
    // asked too. An empty text that is not null stays a text.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(value.constData())->isNull();
    default:
        return false;
    }
}

} // namespace

Kind kindOf(const QVariant &value)
{
    if (isNull(value))
        return Kind::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Float;
    case QMetaType::QByteArray:
        return Kind::Bytes;
    default:
        // Dates, times and any type not listed above go as text.
        return Kind::Text;
    }
}

QByteArray bytesOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
    case QMetaType::QTime:
        // The milliseconds are written even when zero, as in 09:05:00.000, so these texts have one
        // width and sort in time order.
        return value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")).toUtf8();
    default:
        return value.toString().toUtf8();
    }
}

} // namespace BoundValue
