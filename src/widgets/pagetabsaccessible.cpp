/*
 * Gives screen readers their own view of a tab control, in which keyboard focus is reported only
 * where it really is. The factory at the end picks an interface by class name: one for the
 * control, one for its tab bar. The bar's interface makes a child for each tab on request and
 * registers it with Qt's accessibility cache, keeping only the ids. A tab child stores the bar and
 * an index and reads caption, place and state from the bar at each call, so nothing has to be
 * updated when tabs change.
 */
#include "widgets/pagetabsaccessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTabBar>

namespace {

// One tab: its caption, place and state; its one action makes its page current.
class PageTab : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PageTab(QTabBar *bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    int index() const { return m_index; }

    // The child can outlive its tab or the bar itself, so the methods that read the tab check this
    // first. With three tabs, index 2 is valid; after one is removed it is not, until the bar has
    // three again.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        QString caption = m_bar->tabText(m_index);
        // The "&" that marks a shortcut letter is not to be read out: "&Loans" becomes "Loans".
        return caption.remove(QLatin1Char('&'));
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect tab = m_bar->tabRect(m_index);
        // tabRect() is in the bar's own coordinates, while accessibility clients expect screen
        // coordinates.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const bool current = m_index == m_bar->currentIndex();
        s.selectable = true;
        s.focusable = true;
        s.selected = current;
        // Being current is not enough: the bar must hold the keyboard focus too, or a tab would be
        // announced as focused while the user types elsewhere.
        s.focused = current && m_bar->hasFocus();
        s.disabled = !m_bar->isTabEnabled(m_index);
        s.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base class, so its address differs
        // from that of the object, and a void pointer carries no type to correct it later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// The tab bar: a list of page tabs, each made on first use and kept while the bar lives.
class PageTabList : public QAccessibleWidget
{
public:
    explicit PageTabList(QTabBar *bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }

    // The cache owns the registered tab interfaces, so they are deleted through it by id, not with
    // delete.
    ~PageTabList() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return tabBar()->count(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= tabBar()->count())
            return nullptr;
        // Registered once per index, so repeated calls return the same object. The entry belongs
        // to the position, not to a particular tab: after tabs move, it describes whichever tab
        // now stands there.
        if (!m_tabs.contains(index))
            m_tabs.insert(index, QAccessible::registerAccessibleInterface(new PageTab(tabBar(), index)));
        return QAccessible::accessibleInterface(m_tabs.value(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The role and parent tests come before the static_cast below, because the bar can have
        // other accessible children, such as its scroll buttons, which are not PageTab objects.
        if (!child || child->role() != QAccessible::PageTab || child->parent() != this)
            return -1;
        return static_cast<const PageTab *>(child)->index();
    }

private:
    QTabBar *tabBar() const { return static_cast<QTabBar *>(object()); }
    mutable QHash<int, QAccessible::Id> m_tabs;
};

// The tab control hands its focus on to its tab bar (its focus proxy), and Qt would report
// both as focused; the bar alone is.
class PageControl : public QAccessibleWidget
{
public:
    explicit PageControl(QWidget *control)
        : QAccessibleWidget(control)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // QWidget::hasFocus() follows the focus proxy and would be true for the control while its
        // bar has the focus; comparing with the application's focus widget does not follow it.
        s.focused = QApplication::focusWidget() == widget();
        return s;
    }
};

} // namespace

// Qt asks again with each base class name in turn, so subclasses of the two widgets are served as
// well. A null result lets Qt go on to other factories.
QAccessibleInterface *pageTabsAccessible(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QTabBar"))
        return new PageTabList(static_cast<QTabBar *>(object));
    if (className == QLatin1String("QTabWidget"))
        return new PageControl(static_cast<QWidget *>(object));
    return nullptr;
}
