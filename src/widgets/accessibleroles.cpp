/*
 * Keeps a table of accessible roles by class name, which one factory reads when Qt asks for an
 * object's accessible interface.
 */
#include "widgets/accessibleroles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace {

// Filled on the window's thread, before the first widget of each class is made.
QHash<QString, QAccessible::Role> &rolesByClass()
{
    static QHash<QString, QAccessible::Role> roles;
    return roles;
}

QAccessibleInterface *widgetInItsRole(const QString &className, QObject *object)
{
    const auto role = rolesByClass().constFind(className);
    // Null sends Qt on to its other factories, then to the base class's name.
    if (role == rolesByClass().cend() || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), *role);
}

} // namespace

void announceClassAs(const QString &className, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(widgetInItsRole);
        return true;
    }();
    Q_UNUSED(installed);
    // Announcing a class again replaces its role, but interfaces already made keep the old one.
    rolesByClass().insert(className, role);
}
