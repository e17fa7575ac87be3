#include "view_models/accessible_enabled_state.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace accessible_enabled_state {

namespace {

// Set while Qt Quick makes the interface that ours wraps, so that the factory stays out
// of the way of that one lookup. Everything runs on the UI thread.
bool g_makingQuickInterface = false;

// Qt Quick's interface for the control, with the control's enabled state added.
class ControlInterface : public QAccessibleInterface {
public:
    ControlInterface(QQuickItem *item, QAccessibleInterface *quick) : m_item(item), m_quick(quick) {}

    ~ControlInterface() override
    {
        // Qt Quick's interface stays registered under its own id until it is removed;
        // it goes with this one (the control is gone, or this interface was dropped).
        if (const QAccessible::Id id = QAccessible::uniqueId(m_quick))
            QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = m_quick->state();
        if (m_item && !m_item->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    bool isValid() const override { return m_item && m_quick->isValid(); }
    QObject *object() const override { return m_quick->object(); }
    QWindow *window() const override { return m_quick->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_quick->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_quick->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_quick->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_quick->parent(); }
    QAccessibleInterface *child(int index) const override { return m_quick->child(index); }
    int childCount() const override { return m_quick->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_quick->indexOfChild(child); }
    QString text(QAccessible::Text type) const override { return m_quick->text(type); }
    void setText(QAccessible::Text type, const QString &text) override { m_quick->setText(type, text); }
    QRect rect() const override { return m_quick->rect(); }
    QAccessible::Role role() const override { return m_quick->role(); }
    QColor foregroundColor() const override { return m_quick->foregroundColor(); }
    QColor backgroundColor() const override { return m_quick->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_quick->interface_cast(type); }
    void virtual_hook(int id, void *data) override { m_quick->virtual_hook(id, data); }

private:
    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_quick;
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
    return quick ? new ControlInterface(item, quick) : nullptr;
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
