#pragma once

#include <QAccessible>
#include <QObject>
#include <QStringList>
#include <QWidget>

// What a screen reader hears as focused: every object of the window's accessible tree that
// reports the focused state, widgets by their object names, other objects (a page tab) by
// their accessible names, a list's cells as "DBGrid5[row,column]". A focused list reports
// focus itself and at its current cell, as Qt's tables do.
namespace AccessibleTree {

inline QString describe(QAccessibleInterface *node)
{
    const QObject *object = node->object();
    return object ? object->objectName() : node->text(QAccessible::Name);
}

inline void collectFocused(QAccessibleInterface *node, QStringList &found)
{
    if (!node || !node->isValid())
        return;
    if (node->state().focused)
        found << describe(node);
    if (QAccessibleTableInterface *table = node->tableInterface()) {
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                QAccessibleInterface *cell = table->cellAt(row, column);
                if (cell && cell->state().focused)
                    found << QStringLiteral("%1[%2,%3]").arg(describe(node)).arg(row).arg(column);
            }
        }
        return; // the table's other children are its header cells
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectFocused(node->child(i), found);
}

inline QStringList focusedObjects(QWidget *window)
{
    QStringList found;
    collectFocused(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

} // namespace AccessibleTree
