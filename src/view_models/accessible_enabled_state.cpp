#include "view_models/accessible_enabled_state.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace accessible_enabled_state {

namespace {

// Set while Qt Quick makes the interface that ours wraps, so that the factory stays out
// of the way of that one lookup. Everything runs on the UI thread.
bool g_makingQuickInterface = false;

// Qt Quick's interface for the control, with the control's enabled state added. Qt's
// cache owns both interfaces and may delete them in any order (at exit it deletes all
// of them), so Qt Quick's is looked up by its id at each use rather than held.
class ControlInterface : public QAccessibleInterface {
public:
    ControlInterface(QQuickItem *item, QAccessible::Id quickId) : m_item(item), m_quickId(quickId) {}

    ~ControlInterface() override
    {
        // Qt Quick's interface stays registered under its own id until it is removed;
        // it goes with this one.
        if (QAccessible::accessibleInterface(m_quickId))
            QAccessible::deleteAccessibleInterface(m_quickId);
    }

    QAccessible::State state() const override
    {
        QAccessibleInterface *quick = this->quick();
        QAccessible::State state = quick ? quick->state() : QAccessible::State();
        if (m_item && !m_item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    bool isValid() const override
    {
        QAccessibleInterface *quick = this->quick();
        return m_item && quick && quick->isValid();
    }
    QObject *object() const override { return m_item.data(); }
    QWindow *window() const override { return quick() ? quick()->window() : nullptr; }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return quick() ? quick()->relations(match) : QList<QPair<QAccessibleInterface *, QAccessible::Relation>>();
    }
    QAccessibleInterface *focusChild() const override { return quick() ? quick()->focusChild() : nullptr; }
    QAccessibleInterface *childAt(int x, int y) const override { return quick() ? quick()->childAt(x, y) : nullptr; }
    QAccessibleInterface *parent() const override { return quick() ? quick()->parent() : nullptr; }
    QAccessibleInterface *child(int index) const override { return quick() ? quick()->child(index) : nullptr; }
    int childCount() const override { return quick() ? quick()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return quick() ? quick()->indexOfChild(child) : -1;
    }
    QString text(QAccessible::Text type) const override { return quick() ? quick()->text(type) : QString(); }
    void setText(QAccessible::Text type, const QString &text) override
    {
        if (QAccessibleInterface *quick = this->quick())
            quick->setText(type, text);
    }
    QRect rect() const override { return quick() ? quick()->rect() : QRect(); }
    QAccessible::Role role() const override { return quick() ? quick()->role() : QAccessible::NoRole; }
    QColor foregroundColor() const override { return quick() ? quick()->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return quick() ? quick()->backgroundColor() : QColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return quick() ? quick()->interface_cast(type) : nullptr;
    }
    void virtual_hook(int id, void *data) override
    {
        if (QAccessibleInterface *quick = this->quick())
            quick->virtual_hook(id, data);
    }

private:
    QAccessibleInterface *quick() const { return QAccessible::accessibleInterface(m_quickId); }

    QPointer<QQuickItem> m_item;
    QAccessible::Id m_quickId;
};

QAccessibleInterface *controlFactory(const QString &className, QObject *object)
{
    // Asked once per class of the object's hierarchy, most derived first: answer for
    // the most derived one only.
    if (g_makingQuickInterface || !object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !object->inherits("QQuickControl"))
        return nullptr;
    g_makingQuickInterface = true;
    QAccessibleInterface *quick = QAccessible::queryAccessibleInterface(object);
    g_makingQuickInterface = false;
    // Qt Quick makes none for a control that is not (yet) part of the accessible tree.
    return quick ? new ControlInterface(item, QAccessible::uniqueId(quick)) : nullptr;
}

} // namespace

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(controlFactory);
}

} // namespace accessible_enabled_state
