#pragma once

// The one named method-call channel to the native host: decoding, output, retuning,
// position, duration probing and the music catalogue live behind it.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

// A call the host failed. Raised at the caller of invokeMethod.
class NativeChannelError : public std::runtime_error {
public:
    NativeChannelError(const QString &method, const QString &message)
        : std::runtime_error((method + QStringLiteral(": ") + message).toStdString()), m_method(method),
          m_message(message)
    {
    }
    QString method() const { return m_method; }
    QString message() const { return m_message; }

private:
    QString m_method;
    QString m_message;
};

namespace HostMethod {
inline const QString setPitch = QStringLiteral("setPitch");
inline const QString setVolume = QStringLiteral("setVolume");
inline const QString setLevelling = QStringLiteral("setLevelling");
inline const QString playWithLocalPath = QStringLiteral("playWithLocalPath");
inline const QString setSource = QStringLiteral("setSource");
inline const QString setNextSource = QStringLiteral("setNextSource");
inline const QString seek = QStringLiteral("seek");
inline const QString resume = QStringLiteral("resume");
inline const QString pause = QStringLiteral("pause");
inline const QString stop = QStringLiteral("stop");
inline const QString trackPosition = QStringLiteral("trackPosition");
inline const QString audioDuration = QStringLiteral("audioDuration");
inline const QString requestMusicAuthorization = QStringLiteral("requestMusicAuthorization");
inline const QString fetchAlbumArtwork = QStringLiteral("fetchAlbumArtwork");
inline const QString fetchArtistImages = QStringLiteral("fetchArtistImages");
// Called by the host.
inline const QString songEnded = QStringLiteral("songEnded");
} // namespace HostMethod

class NativeChannel : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<QVariant>(const QString &method, const QVariantMap &arguments)>;

    static inline const QString channelName = QStringLiteral("halvera/native_host");

    explicit NativeChannel(QObject *parent = nullptr) : QObject(parent) {}
    ~NativeChannel() override = default;

    // Calls a host method. The answer arrives asynchronously on the UI thread; an
    // invalid QVariant is "nothing". A failed call throws NativeChannelError.
    virtual QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments = {}) = 0;

    // Sets who handles calls from the host ("songEnded"); replaces any earlier handler.
    void setMethodCallHandler(Handler handler) { m_handler = std::move(handler); }

    // Delivers a call from the host to the handler. Without a handler, or for any
    // method the handler does not know, the answer is nothing.
    QCoro::Task<QVariant> deliverFromHost(const QString &method, const QVariantMap &arguments = {});

    // The channel the running program uses. Set once at start-up (tests set their own).
    static NativeChannel *i();
    static void setInstance(std::shared_ptr<NativeChannel> channel);

private:
    Handler m_handler;
};

// The host used until a real one exists on this system: every call fails with a
// clear error, so callers take their failure paths instead of waiting forever.
class UnavailableHost : public NativeChannel {
    Q_OBJECT
public:
    explicit UnavailableHost(QString reason, QObject *parent = nullptr)
        : NativeChannel(parent), m_reason(std::move(reason))
    {
    }
    QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments = {}) override;

private:
    QString m_reason;
};
