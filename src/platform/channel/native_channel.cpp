#include "platform/channel/native_channel.h"

#include "utilities/async.h"

namespace {
std::shared_ptr<NativeChannel> g_channel;
}

QCoro::Task<QVariant> NativeChannel::deliverFromHost(const QString &method, const QVariantMap &arguments)
{
    if (!m_handler)
        co_return QVariant();
    co_return co_await m_handler(method, arguments);
}

NativeChannel *NativeChannel::i()
{
    if (!g_channel)
        g_channel = std::make_shared<UnavailableHost>(QStringLiteral("no audio host has been set up"));
    return g_channel.get();
}

void NativeChannel::setInstance(std::shared_ptr<NativeChannel> channel)
{
    g_channel = std::move(channel);
}

QCoro::Task<QVariant> UnavailableHost::invokeMethod(const QString &methodRef, const QVariantMap &)
{
    const QString method = methodRef; // the caller's text may be gone after the wait
    // Answer on a later turn of the event loop, as a real host would.
    co_await halvera::delay(std::chrono::milliseconds(0));
    throw NativeChannelError(method, QStringLiteral("audio host unavailable (") + m_reason + QStringLiteral(")"));
}
