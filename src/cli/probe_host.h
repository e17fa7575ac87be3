#pragma once

// The native host of the commands that play nothing (scan, folders): it answers the
// duration probe and the music catalogue exactly as the player's audio host does (the
// catalogue's consent from the remembered choice, as there is no window to ask in),
// but opens no sound output, so these commands never reach the sound server. Calls
// that would play fail with NativeChannelError.

#include "platform/channel/native_channel.h"

#include <QThreadPool>

class ProbeHost : public NativeChannel {
    Q_OBJECT
public:
    explicit ProbeHost(QObject *parent = nullptr);
    ~ProbeHost() override;

    QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments = {}) override;

private:
    QCoro::Task<QVariant> _audioDuration(QString path);

    QThreadPool m_probePool;
};
