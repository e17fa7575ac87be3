#pragma once

// A host that answers what a test tells it to. It records every call in order, answers
// asynchronously on a later turn of the event loop (as the real host does), and can
// call the system back ("songEnded").

#include "platform/channel/native_channel.h"

#include <QHash>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

class ScriptedHost : public NativeChannel {
    Q_OBJECT
public:
    struct Call {
        QString method;
        QVariantMap arguments;
    };
    // Computes the answer of one call; throw NativeChannelError to fail it.
    using Responder = std::function<QVariant(const QVariantMap &arguments)>;

    explicit ScriptedHost(QObject *parent = nullptr) : NativeChannel(parent) {}

    QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments = {}) override;

    // Every later call of `method` answers `answer` (an invalid QVariant is nothing).
    void answer(const QString &method, QVariant answer);
    // Every later call of `method` answers what `responder` computes.
    void respond(const QString &method, Responder responder);
    // Every later call of `method` fails with `message`.
    void fail(const QString &method, const QString &message);
    // The next calls of `method` answer these, one each, before the standing answer applies.
    void queueAnswers(const QString &method, QList<QVariant> answers);
    // Calls of `method` take this long to answer.
    void setLatency(const QString &method, std::chrono::milliseconds latency);

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> callsOf(const QString &method) const;
    QStringList methodsCalled() const;
    void clearCalls() { m_calls.clear(); }

    // The host calls the system, as at the end of a track.
    QCoro::Task<QVariant> callFromHost(const QString &method, const QVariantMap &arguments = {})
    {
        return deliverFromHost(method, arguments);
    }

signals:
    void called(const QString &method, const QVariantMap &arguments);

private:
    QList<Call> m_calls;
    QHash<QString, Responder> m_responders;
    QHash<QString, QList<QVariant>> m_queued;
    QHash<QString, std::chrono::milliseconds> m_latency;
};
