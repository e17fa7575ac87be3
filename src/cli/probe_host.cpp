#include "cli/probe_host.h"

#ifdef HALVERA_HAVE_AUDIO_HOST

#include "platform/audio/audio_decoder.h"
#include "platform/catalogue/catalogue_methods.h"
#include "utilities/async.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

ProbeHost::ProbeHost(QObject *parent) : NativeChannel(parent)
{
    m_probePool.setMaxThreadCount(2);
}

ProbeHost::~ProbeHost()
{
    m_probePool.waitForDone();
}

QCoro::Task<QVariant> ProbeHost::invokeMethod(const QString &method, const QVariantMap &arguments)
{
    // Arguments are taken into locals before any co_await: temporaries inside co_await
    // expressions are destroyed twice by this compiler (g++ 12).
    QVariant answer;
    std::optional<NativeChannelError> refused;
    if (method == HostMethod::audioDuration) {
        const QVariant path = arguments.value(QStringLiteral("path"));
        if (path.canConvert<QString>() && !path.toString().isEmpty()) {
            const QString file = path.toString();
            answer = co_await _audioDuration(file);
            co_return answer;
        }
        refused.emplace(method, QStringLiteral("a \"path\" is needed"));
    } else if (catalogue_methods::handles(method)) {
        // Without a window the remembered choice answers ("halvera-cli catalogue").
        auto catalogue = catalogue_methods::answer(method, arguments);
        answer = co_await std::move(catalogue);
    } else {
        refused.emplace(method, QStringLiteral("halvera-cli plays nothing"));
    }
    // Answers come on a later turn of the event loop, as from any host.
    co_await halvera::delay(std::chrono::milliseconds(0));
    if (refused)
        throw *refused;
    co_return answer;
}

QCoro::Task<QVariant> ProbeHost::_audioDuration(QString path)
{
    QFuture<std::optional<double>> probe =
        QtConcurrent::run(&m_probePool, [path] { return probeDurationSeconds(path); });
    const std::optional<double> seconds = co_await probe;
    if (seconds)
        co_return *seconds;
    co_return QVariant();
}
#endif
