#include "model/rowheader.h"

#include <QString>

// Qt's header cell reads the shown text to a screen reader whenever the accessible text
// is empty, so every row has a name.
QVariant RowHeader::data(int section, int role, int current, int rowCount)
{
    const bool isCurrent = section == current;
    if (role == Qt::DisplayRole)
        return isCurrent ? QString::fromUtf16(Marker) : QString();
    if (role != Qt::AccessibleTextRole || section < 0 || section >= rowCount)
        return QVariant();
    const QString name = QStringLiteral("Рядок %1").arg(section + 1);
    return isCurrent ? name + QStringLiteral(", поточний") : name;
}
