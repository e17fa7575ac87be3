/*
 * Passes reads and changes of volume, mute and levelling straight to the player and keeps no copy
 * of them, so there is nothing here to fall out of step. A setter emits nothing itself: QML hears
 * of a change when the player emits its own signal, which the constructor forwards.
 */
#include "view_models/audio_level_view.h"

#include "providers/player_provider_macos.h"

#include <QQmlEngine>

AudioLevelView::AudioLevelView(PlayerProviderMacos *player, QObject *parent) : QObject(parent), m_player(player)
{
    // Mute has no signal of its own: both properties are read again when this one arrives.
    connect(m_player, &PlayerProviderMacos::volumeChanged, this, &AudioLevelView::volumeChanged);
    connect(m_player, &PlayerProviderMacos::levellingChanged, this, &AudioLevelView::replayGainModeChanged);
}

AudioLevelView *AudioLevelView::create(QQmlEngine *engine, QJSEngine *)
{
    return new AudioLevelView(PlayerProviderMacos::i(), engine);
}

double AudioLevelView::volume() const { return m_player->currentVolume(); }
bool AudioLevelView::muted() const { return m_player->isMuted(); }
int AudioLevelView::replayGainMode() const { return m_player->currentReplayGainMode(); }

QVariantList AudioLevelView::replayGainModes()
{
    // The number, not the place in the list, is what comes back through setReplayGainMode().
    auto mode = [](int value, const char *text) {
        return QVariantMap{{QStringLiteral("mode"), value}, {QStringLiteral("text"), QString::fromUtf8(text)}};
    };
    return {mode(0, "Off"), mode(1, "By track"), mode(2, "By album")};
}

void AudioLevelView::setVolume(double volume) { m_player->setVolume(volume); }
void AudioLevelView::stepVolume(int percent) { m_player->stepVolume(percent); }
void AudioLevelView::toggleMute() { m_player->toggleMute(); }
void AudioLevelView::setReplayGainMode(int mode) { m_player->setReplayGainMode(mode); }
