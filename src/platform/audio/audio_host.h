#pragma once

// The native host on Linux: plays audio files retuned through the desktop's sound
// server (QAudioSink: PulseAudio, or PipeWire's pulse server), or through a silent
// real-time clock when there is no sound device, and probes durations.
//
// Methods and answers (each answer arrives asynchronously on the UI thread):
//   "setPitch" {"pitch": cents}   nothing; the shift applies to all playback from now
//                                 on, heard within a tenth of a second
//   "playWithLocalPath" {"path"}  true once the file plays from 0; "error" when it
//                                 cannot be opened or decoded (nothing is loaded then)
//   "setVolume" {"volume"}        nothing; the gain after the retuner, 0 to 1 (clamped),
//                                 glided to over a few tens of milliseconds
//   "setLevelling" {"mode"}       nothing; loudness levelling from the files' gain tags:
//                                 0 off, 1 by track, 2 by album (the album gain falling
//                                 back to the track gain). Applied with the volume after
//                                 the retuner, glided to like it; each track's own from
//                                 its first sample, also where one runs on into the next
//                                 (where both have the same gain the sound runs on
//                                 unchanged)
//   "setSource" {"path"}          true once loaded at 0, not playing; "error" as above
//   "setNextSource" {"path", "pitch"?}
//                                 true; the track to play when the current one ends by
//                                 itself ("" for none). Its first sample then follows
//                                 the current track's last one with nothing between.
//                                 Without "pitch" the shift runs on across the change;
//                                 with it (cents) the next track is heard at that shift
//                                 from its first sample, the current one at its own to
//                                 its last, and that shift is the current one from then
//                                 on. Given again whenever the choice or its shift
//                                 changes; forgotten when a track is loaded or stopped,
//                                 and once the next track has begun
//   "seek" {"seconds"}            true once the heard position moved there (clamped to
//                                 the track); "not_playing" when no track is loaded
//   "resume"                      true; after the track's end it starts again from 0;
//                                 "not_playing" when no track is loaded
//   "pause"                       true once the sound has faded out and what was queued
//                                 has been played; the position holds from then on
//   "stop"                        true once the sound has faded out; the track is unloaded
// Wherever the sound starts or stops (play, resume, a seek, another track, pause, stop)
// it rises or falls over a few milliseconds instead of starting or stopping dead; a
// stop takes effect once the output's short queue (about a tenth of a second) has
// played. The junction into a next track that runs on is left untouched.
//   "trackPosition"               the heard position in seconds; nothing when no track
//                                 is loaded
//   "audioDuration" {"path"}      the length in seconds from the file's headers;
//                                 nothing when unknown or unreadable
//   "requestMusicAuthorization", "fetchAlbumArtwork", "fetchArtistImages"
//                                 the online music catalogue, with the user's consent
//                                 (platform/catalogue/catalogue_methods.h)
// A call with a missing or wrong argument, or an unknown method, fails with
// NativeChannelError. The host calls "songEnded" once after the last sample of a track
// has been heard; never after "stop", "pause" or the start of another track. When the
// next track has run on from it, that track is playing from then on, and the position
// counts from its start: a "playWithLocalPath" of its path that comes before any other
// call that moves playback confirms it, answering true without starting it again.

#include "platform/audio/audio_decoder.h"
#include "platform/channel/native_channel.h"

#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <limits>
#include <memory>

struct EngineShared;
class DecodeWorker;
class OutputWorker;
class QThread;

class AudioHost : public NativeChannel {
    Q_OBJECT
public:
    explicit AudioHost(QObject *parent = nullptr);
    ~AudioHost() override;

    QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments = {}) override;

    // The format frames are played in; whether they go to a silent clock.
    AudioFormat outputFormat() const;
    bool usesNullOutput() const;

private:
    // The track the host names as the next one, or one it named before (kept until
    // its junction can no longer be heard).
    struct NextTrack {
        uint32_t id = 0;
        QString path;
        int64_t durationFrames = 0;
        // Its own shift in cents; NaN when the current shift runs on into it.
        double cents = std::numeric_limits<double>::quiet_NaN();
    };

    QCoro::Task<QVariant> _load(QString path, bool play);
    void _setNext(const QString &path, double cents);
    void _setCents(double cents);
    void _forgetNext();
    // A junction heard since the last look: the next track is the current one now.
    bool _takeCrossing();
    QCoro::Task<QVariant> _seek(double seconds);
    QCoro::Task<QVariant> _resume();
    QCoro::Task<QVariant> _audioDuration(QString path);
    QVariant _trackPosition() const;
    void _stop();
    // Waits until the output has faded out and played what it holds (bounded, should
    // the output thread be held up).
    QCoro::Task<> _quiet();
    void _setPlaying(bool playing);
    // The output thread steps at once (it rests while nothing plays).
    void _wakeOutput();
    void _checkEnd();

    std::shared_ptr<EngineShared> m_shared;
    std::unique_ptr<QThread> m_decodeThread;
    std::unique_ptr<QThread> m_outputThread;
    DecodeWorker *m_decoder = nullptr;
    OutputWorker *m_output = nullptr;
    QThreadPool m_probePool;
    QTimer m_endPoll;

    uint16_t m_generation = 0;
    uint32_t m_lastTrackId = 0;
    uint32_t m_trackId = 0;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_ended = false;
    // The track's frame at the start of the stream, and the stream's frame where the
    // track starts (after a junction).
    int64_t m_trackFrame0 = 0;
    int64_t m_trackStreamStart = 0;
    int64_t m_durationFrames = 0;
    NextTrack m_next;
    NextTrack m_replacedNext;
    // The track the stream ran on into, until a "playWithLocalPath" confirms it.
    QString m_continuedPath;
};
