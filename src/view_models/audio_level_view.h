#pragma once

// What the views read of the player's loudness: the volume with its mute, and the
// levelling from the files' gain tags; with the actions that change them. The player
// is handed in; QML gets the one made for the player in use.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PlayerProviderMacos;
class QQmlEngine;
class QJSEngine;

class AudioLevelView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioLevel)
    QML_SINGLETON
    // The volume as the slider shows it, 0 to 1 (kept while muted).
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY volumeChanged)
    // Levelling: 0 off, 1 by track, 2 by album.
    Q_PROPERTY(int replayGainMode READ replayGainMode NOTIFY replayGainModeChanged)
    // [{mode, text}] in menu order.
    Q_PROPERTY(QVariantList replayGainModes READ replayGainModes CONSTANT)

public:
    explicit AudioLevelView(PlayerProviderMacos *player, QObject *parent = nullptr);
    static AudioLevelView *create(QQmlEngine *engine, QJSEngine *);

    double volume() const;
    bool muted() const;
    int replayGainMode() const;
    static QVariantList replayGainModes();

    Q_INVOKABLE void setVolume(double volume);
    // Up or down by `percent` points of the slider.
    Q_INVOKABLE void stepVolume(int percent);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setReplayGainMode(int mode);

signals:
    void volumeChanged();
    void replayGainModeChanged();

private:
    PlayerProviderMacos *m_player;
};
