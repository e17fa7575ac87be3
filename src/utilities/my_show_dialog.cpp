/*
 * Keeps the open messages as a stack, each with a one-shot that show awaits and closeTop resolves.
 */
#include "utilities/my_show_dialog.h"

DialogBridge *DialogBridge::i()
{
    static DialogBridge *bridge = new DialogBridge();
    return bridge;
}

QStringList DialogBridge::messages() const
{
    QStringList out;
    for (const Open &o : m_open)
        out.append(o.message);
    return out;
}

QCoro::Task<void> DialogBridge::show(const QString &message)
{
    halvera::OneShot<bool> closed;
    m_open.push_back({message, closed});
    emit changed();
    co_await closed;
}

void DialogBridge::closeTop()
{
    if (m_open.empty())
        return;
    // Taken off the stack before it is resolved, so a caller that resumes and opens another dialog
    // finds m_open already settled.
    Open top = std::move(m_open.back());
    m_open.pop_back();
    emit changed();
    top.closed.resolve(true);
}

QCoro::Task<void> myShowDialog(const QString &message)
{
    return DialogBridge::i()->show(message);
}
