/*
 * Plays the native host from a script: a call is recorded and announced, then answered after its
 * method's delay. Queued answers go first, one per call, then the method's standing responder;
 * with neither, the answer is nothing. Fixed answers, computed answers and failures share one
 * responder slot per method, so the last one set wins.
 */
#include "platform/channel/scripted_host.h"

#include "utilities/async.h"

QCoro::Task<QVariant> ScriptedHost::invokeMethod(const QString &methodRef, const QVariantMap &argumentsRef)
{
    // The caller's method name and arguments may be gone once this task first
    // waits; keep copies.
    const QString method = methodRef;
    const QVariantMap arguments = argumentsRef;
    m_calls.append({method, arguments});
    // A directly connected slot runs before the lookup below, so it can still script this very
    // call.
    emit called(method, arguments);

    // Decide the answer at call time, so a later change of the script does not
    // alter a call already in flight.
    std::optional<QVariant> queued;
    // With 1 and 2 queued and a fixed answer 9, four calls give 1, 2, 9, 9.
    if (auto it = m_queued.find(method); it != m_queued.end() && !it->isEmpty())
        queued = it->takeFirst();
    Responder responder = m_responders.value(method);
    const auto latency = m_latency.value(method, std::chrono::milliseconds(0));

    co_await halvera::delay(latency);
    if (queued)
        co_return *queued;
    // Chosen before the delay but run after it; what it throws reaches the awaiting caller.
    if (responder)
        co_return responder(arguments);
    co_return QVariant();
}

void ScriptedHost::answer(const QString &method, QVariant value)
{
    m_responders[method] = [value](const QVariantMap &) { return value; };
}

void ScriptedHost::respond(const QString &method, Responder responder)
{
    m_responders[method] = std::move(responder);
}

void ScriptedHost::fail(const QString &method, const QString &message)
{
    m_responders[method] = [method, message](const QVariantMap &) -> QVariant {
        throw NativeChannelError(method, message);
    };
}

void ScriptedHost::queueAnswers(const QString &method, QList<QVariant> answers)
{
    // Appends, so answers not yet taken stay in front.
    m_queued[method] += answers;
}

void ScriptedHost::setLatency(const QString &method, std::chrono::milliseconds latency)
{
    m_latency[method] = latency;
}

QList<ScriptedHost::Call> ScriptedHost::callsOf(const QString &method) const
{
    QList<Call> out;
    for (const Call &c : m_calls)
        if (c.method == method)
            out.append(c);
    return out;
}

QStringList ScriptedHost::methodsCalled() const
{
    QStringList out;
    for (const Call &c : m_calls)
        out.append(c.method);
    return out;
}
