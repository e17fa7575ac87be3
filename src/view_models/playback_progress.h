#pragma once

// The playing bar's position: starts at the stored last position, then asks the
// player for the position every 300 ms while it plays (never while paused), and
// gives the slider and its two labels their numbers. During the first second after
// a track starts or ends the position shows as 0. A seek the player sent moves it at
// once, paused or not; another current song starts it again from 0.

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class PlayerProviderMacos;

class PlaybackProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The current song's length in milliseconds; 0 or less when unknown.
    Q_PROPERTY(double durationMs READ durationMs WRITE setDurationMs NOTIFY displayChanged)
    Q_PROPERTY(double position READ position NOTIFY displayChanged)
    Q_PROPERTY(double maximum READ maximum NOTIFY displayChanged)
    Q_PROPERTY(double value READ value NOTIFY displayChanged)
    Q_PROPERTY(bool seekable READ seekable NOTIFY displayChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY displayChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY displayChanged)
    Q_PROPERTY(QString spokenValue READ spokenValue NOTIFY displayChanged)

public:
    static constexpr int kPollMs = 300;

    explicit PlaybackProgress(QObject *parent = nullptr);
    ~PlaybackProgress() override;

    double durationMs() const { return m_durationMs; }
    void setDurationMs(double value);
    double position() const { return m_position; }
    double maximum() const;
    double value() const;
    bool seekable() const;
    QString elapsedText() const;
    QString remainingText() const;
    QString spokenValue() const;

    // The slider moved: the player seeks to the value's whole seconds (it lets one
    // seek through per 200 ms).
    Q_INVOKABLE void seek(double seconds);

signals:
    void displayChanged();

private:
    void _poll();
    // Polls only while the position can move: while the player plays, and in the second
    // after a track starts or ends, which ends without a notification. Paused or
    // stopped, the UI thread is not woken for it.
    void _pollWhileNeeded();
    void _rebuild();
    void _onSeeked(int seconds);
    // Resets the position when the player's current song is no longer the one it
    // belongs to.
    void _followCurrentSong();

    PlayerProviderMacos *m_player;
    QTimer m_timer;
    double m_durationMs = 0;
    double m_position = 0;
    QString m_positionPath; // the song m_position belongs to
    quint64 m_jumps = 0;    // seeks and song changes so far; a poll asked before one is dropped
    bool m_asking = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    struct Shown;
    std::unique_ptr<Shown> m_shown;
};
