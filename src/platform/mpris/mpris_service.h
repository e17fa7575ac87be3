#pragma once

// Publishes the player on the session bus as an MPRIS2 media player, so media keys,
// desktop widgets and playerctl see what plays and can drive it. The commands go
// through the same player operations as the playing bar's buttons; the published
// state follows the player and the media session.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class LibraryProvider;
class PlayerProviderMacos;
class MprisPlayerAdaptor;
class MprisRootAdaptor;

class MprisService : public QObject {
    Q_OBJECT
public:
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.halvera");
    static inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
    static inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
    static inline const QString kDesktopEntry = QStringLiteral("halvera");
    static inline const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

    // Registers the player on the session bus and returns the service, which lives
    // until the program ends. Without a session bus it says so once on the console
    // and returns nullptr; the player works as before.
    static MprisService *start(PlayerProviderMacos *player);
    // The same on a given connection (tests use a private bus).
    static MprisService *start(PlayerProviderMacos *player, QDBusConnection bus);
    ~MprisService() override;

    QString busName() const { return m_busName; }

    // Follows the library, which sets the player's current song without the player
    // notifying (its start-up load, a scan's end, a rebuild from scratch): the desktop
    // is told the new song at once. Until the library's first load has ended there is
    // nothing to play; a Play or PlayPause from that time is kept and carried out when
    // it has loaded, and CanPlay says true meanwhile so that clients send it.
    void followLibrary(LibraryProvider *library);

    // The desktop (or a second start of the program) asks for the window.
    void raise() { emit raiseRequested(); }

signals:
    void raiseRequested();

public:
    // ---- What the adaptors publish ----
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds();
    bool canPlay() const;
    // Whether Next or Previous would change the track under the current play mode
    // (repeat-one restarts it, which counts).
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canSeek() const;
    QString loopStatus() const;
    bool shuffle() const;
    // The player's volume as its slider shows it, 0 to 1; 0 while muted.
    double volume() const;

    // ---- Commands ----
    void playPause();
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void seek(qlonglong offsetMicroseconds);
    void setPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds);
    void setLoopStatus(const QString &status);
    void setShuffle(bool on);
    void setVolume(double volume);

    // The track id of a song path: a valid object path, the same for the same path.
    static QDBusObjectPath trackIdFor(const QString &path);

private:
    MprisService(PlayerProviderMacos *player, QDBusConnection bus);
    bool _register();
    int _currentIndex() const;
    // Compares the published properties with the last ones sent and announces the
    // changed ones with PropertiesChanged.
    void _publishChanges();
    QVariantMap _playerProperties();
    void _onSeeked(int seconds);
    void _onLibraryChanged();
    void _onTrackStarted(const QString &path);
    void _refreshPosition();
    void _setPosition(double seconds);
    std::optional<double> _lengthSeconds() const;

    PlayerProviderMacos *m_player;
    QDBusConnection m_bus;
    QString m_busName;
    MprisRootAdaptor *m_root = nullptr;
    MprisPlayerAdaptor *m_playerAdaptor = nullptr;
    QVariantMap m_published; // comparable form of what was last announced

    // The position is kept here and advanced by a clock while playing, because a
    // property read must answer at once; the host's position corrects it.
    double m_positionBase = 0;
    QElapsedTimer m_positionClock;
    bool m_clockRunning = false;
    QString m_positionTrack;
    QElapsedTimer m_lastRefresh;
    quint64 m_jumps = 0; // seeks and restarts so far
    // Stopped from the desktop: the track is held at its start, and Play starts it from
    // there. Ends when anything plays or the track changes.
    bool m_stopped = false;
    bool m_stopHeld = false;
    QString m_stoppedTrack;
    // A track ended and the player has not yet decided what follows.
    bool m_betweenTracks = false;
    // The library followed; whether its first load is still running, and whether a
    // Play pressed meanwhile is kept for its end.
    QPointer<LibraryProvider> m_library;
    bool m_waitingForLibrary = false;
    bool m_playWhenLoaded = false;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const { return MprisService::kDesktopEntry; }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Brings the window to the front. It is not closed from outside (CanQuit is false).
    void Raise() { static_cast<MprisService *>(parent())->raise(); }
    void Quit() {}
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

    QString playbackStatus() const { return m_service->playbackStatus(); }
    QString loopStatus() const { return m_service->loopStatus(); }
    void setLoopStatus(const QString &status) { m_service->setLoopStatus(status); }
    // Playback always runs at normal speed: retuning keeps the tempo.
    double rate() const { return 1.0; }
    void setRate(double) {}
    bool shuffle() const { return m_service->shuffle(); }
    void setShuffle(bool on) { m_service->setShuffle(on); }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->volume(); }
    void setVolume(double volume) { m_service->setVolume(volume); }
    qlonglong position() const { return m_service->positionMicroseconds(); }
    bool canGoNext() const { return m_service->canGoNext(); }
    bool canGoPrevious() const { return m_service->canGoPrevious(); }
    bool canPlay() const { return m_service->canPlay(); }
    bool canSeek() const { return m_service->canSeek(); }
    bool canControl() const { return true; }

public slots:
    void Next() { m_service->next(); }
    void Previous() { m_service->previous(); }
    void Pause() { m_service->pause(); }
    void PlayPause() { m_service->playPause(); }
    void Stop() { m_service->stop(); }
    void Play() { m_service->play(); }
    void Seek(qlonglong offset) { m_service->seek(offset); }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position) { m_service->setPosition(trackId, position); }
    // Only the user's library plays here; outside addresses are not opened.
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    MprisService *m_service;
};
