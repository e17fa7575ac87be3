#pragma once

// The two threads behind the audio host.
//
// The decoder thread reads the track with FFmpeg into a ring of frames, a few seconds
// ahead. The output thread takes frames from the ring, retunes them and writes them to
// the output in small steps, keeping only a short buffer there so that a pitch change
// is heard at once. The host (on the UI thread) talks to them through the atomics of
// EngineShared and queued calls to the decoder; no thread ever waits for another.
//
// Both threads step on a short timer only while there is work: with nothing playing,
// once the ring is full (or there is nothing to read) and the output has been let go,
// each stops its timer and sleeps in its event loop until the host wakes it (play, a
// pause or a stop asked for) or, for the decoder, a queued call arrives.
//
// Every stream start (a track loaded, a jump, an unload) gets a new generation number;
// whatever is tagged with an older one is stale and dropped.
//
// A stream can run on from one track into the next without a break. The host names
// the track that follows the current one (its id and path); the decoder opens it ahead
// and, once the current track has been read to its end and the output is close to
// that end, writes the next track's frames right after it in the ring and marks the
// place (a junction). The output feeds the retuner straight through, so the retuned
// stream goes on with nothing inserted; when the next track has a shift of its own,
// the retuner is run out at the junction and a second one starts the next track at
// its shift from its first frame. The output tells the host when the junction has
// been heard. Until the first frame past the junction has been heard the host can
// still take the next track back: the output then ends the stream at the junction.

#include "platform/audio/audio_decoder.h"
#include "platform/audio/frame_ring.h"
#include "platform/audio/retuner.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class AudioOutput;
class QTimer;

namespace engine {
// A generation number and a frame count in one atomic word.
constexpr uint64_t kValueMask = (uint64_t(1) << 48) - 1;
constexpr uint64_t pack(uint16_t generation, uint64_t value)
{
    return (uint64_t(generation) << 48) | (value & kValueMask);
}
constexpr uint16_t generationOf(uint64_t word) { return uint16_t(word >> 48); }
constexpr uint64_t valueOf(uint64_t word) { return word & kValueMask; }
} // namespace engine

struct EngineShared {
    EngineShared(AudioFormat f, uint64_t ringFrames) : format(f), ring(f.channels, ringFrames) {}
    const AudioFormat format;
    FrameRing ring;
    // Set by the decoder: where in the ring the current stream starts, and where it ends
    // once the decoder has reached the end of the track.
    std::atomic<uint64_t> session{engine::pack(0, 0)};
    std::atomic<uint64_t> trackEnd{engine::pack(0xFFFF, 0)};
    // Set by the output: frames of the current stream heard so far, and the generation
    // whose last frame has been heard.
    std::atomic<uint64_t> heard{engine::pack(0, 0)};
    std::atomic<uint64_t> ended{engine::pack(0xFFFF, 0)};
    // Set by the decoder: the ring index where the next track's frames start, and that
    // track's id (stored before the index).
    std::atomic<uint64_t> junction{engine::pack(0xFFFF, 0)};
    std::atomic<uint32_t> junctionTrack{0};
    // Set by the decoder: the levelling factors (by track, by album) of the track a
    // stream starts with, stored before `session`, and of the track after the junction,
    // stored before `junction`.
    std::atomic<float> sessionGain[2]{1.0f, 1.0f};
    std::atomic<float> junctionGain[2]{1.0f, 1.0f};
    // Set by the output: the last junction heard, as the frame of the stream where the
    // next track starts, and that track's id (stored before the frame).
    std::atomic<uint64_t> crossed{engine::pack(0xFFFF, 0)};
    std::atomic<uint32_t> crossedTrack{0};
    // Set by the host.
    std::atomic<bool> playing{false};
    // The shift for what plays now; counted up after each new value, so that the output
    // takes a value only when the host sets one (after a junction it may play another).
    std::atomic<double> cents{0.0};
    std::atomic<uint32_t> centsSet{0};
    // The gain after the retuner, 0 to 1, and the levelling in force (a Levelling); the
    // output glides to a new product of the volume and the track's levelling factor.
    std::atomic<float> volume{1.0f};
    std::atomic<int> levelling{0};
    // The host counts its requests for quiet (a pause, a stop); the output answers with
    // the count it had seen once nothing audible is left in the output.
    std::atomic<uint32_t> quietAsked{0};
    std::atomic<uint32_t> quietGiven{0};
    // The id of the track that may follow the current one; 0 for none. Its own shift
    // (stored before the id), or NaN when the current shift runs on into it.
    std::atomic<uint32_t> nextAllowed{0};
    std::atomic<double> nextCents{std::numeric_limits<double>::quiet_NaN()};
};

// Lives on the decoder thread.
class DecodeWorker : public QObject {
    Q_OBJECT
public:
    struct Loaded {
        bool ok = false;
        QString error;
        int64_t durationFrames = 0;
    };

    explicit DecodeWorker(std::shared_ptr<EngineShared> shared);
    ~DecodeWorker() override;

    // These run on the decoder thread (queued from the host); `done` is called there.
    // A loaded track starts a new stream and forgets the next track.
    void load(uint16_t generation, uint32_t track, const QString &path, const std::function<void(Loaded)> &done);
    // Moves within `track`: the current track, or the one before a junction that has
    // not been heard yet (the track after it is then opened again from its start).
    void seek(uint16_t generation, uint32_t track, int64_t frame, const std::function<void()> &done);
    // The track that follows the current one (track 0 or an empty path: none). `opened`
    // tells whether it could be opened, with its length.
    void setNext(uint32_t track, const QString &path, const std::function<void(Loaded)> &opened);
    void unload(uint16_t generation);
    void start();
    void shutdown();
    // Steps again after a rest (the host has set playing).
    void wake();

private:
    struct Track {
        uint32_t id = 0;
        QString path;
        std::unique_ptr<AudioDecoder> decoder;
        // Its levelling factors, by track and by album, from its gain tags.
        float gain[2] = {1.0f, 1.0f};
    };
    static void _readGain(Track &track);

    void _publishSession(uint16_t generation);
    void _tick();
    void _fill();
    // Once the current track has been read to its end: runs on into the next track, or
    // ends the stream, when the output is close enough to the end.
    bool _atTrackEnd();
    Loaded _openNext();

    std::shared_ptr<EngineShared> m_shared;
    Track m_current;  // being read into the ring
    Track m_previous; // before a junction not heard yet
    Track m_next;     // opened ahead
    uint32_t m_nextId = 0;
    QString m_nextPath;
    uint16_t m_generation = 0;
    uint64_t m_sessionStart = 0;
    uint64_t m_junctionIndex = 0;
    bool m_currentRead = false; // the current track has given its last frame
    bool m_endPublished = true;
    QTimer *m_timer = nullptr;
    std::vector<float> m_buffer;
};

// Lives on the output thread.
class OutputWorker : public QObject {
    Q_OBJECT
public:
    OutputWorker(std::shared_ptr<EngineShared> shared, QAudioDevice device);
    ~OutputWorker() override;

    void start();
    void shutdown();
    // Steps at once and goes on stepping after a rest (the host has set playing or asked
    // for quiet).
    void wake();
    // True when frames go to the null output (no device, or the device failed).
    bool usesNullOutput() const { return m_null.load(); }

    // Frames kept written ahead in the output: enough to ride out scheduling hiccups,
    // short enough that a pitch change is heard within a tenth of a second.
    static constexpr int kOutputBufferMs = 90;
    // How long the sound takes to rise where it starts and to fall where it stops.
    static constexpr int kRampMs = 6;
    // The silence written ahead of the sound when the output starts again after a hold.
    static constexpr int kLeadMs = 20;
    // How long the output runs on with silence after the sound stopped before it is held.
    static constexpr int kKeepRunningMs = 3000;
    // How long the level (volume times levelling) takes to glide to a new value.
    static constexpr int kVolumeGlideMs = 40;

private:
    void _tick();
    void _step();
    void _beginStream(uint64_t session);
    void _lookForJunction();
    bool _nextTrackAllowed() const;
    // The stream ends at the junction: the next track was taken back.
    void _endAtJunction();
    // At the junction, once its frames have all been fed: the retuner runs on into the
    // next track, or hands over to a fresh one when the next track has its own shift.
    void _enterJunction();
    // While the retuner before a split runs out: writes what it still owes up to the
    // junction and hands over there. False while it has nothing more to give yet.
    bool _runOutToJunction(int &room, bool fadeOut);
    // Moves retuned frames to the output. Rising to full level (`fadeOut` false) or, with
    // `fadeOut`, falling to silence and stopping there; `cap` is the ring index the
    // stream's frames end at (a newer stream starts there).
    void _fillOutput(uint64_t writeIndex, bool fadeOut, uint64_t cap);
    // Writes frames to the output through the envelope and the volume. `audible` is
    // false for padding that is silence whatever the gain.
    void _write(const float *frames, int count, bool audible);
    // The stream's frames last written still sound: a stop here would be a cut.
    bool _sounding() const { return m_ramp > 0 && !m_exhausted; }
    // Everything written has been played and nothing more could be written (the decoder
    // or the sound server is held up): there is nothing left to fade, the sound has
    // already stopped.
    bool _starved();
    // Without play: the sound fades, what is queued plays out, and the output is let go.
    void _quieten(uint64_t writeIndex, uint32_t asked);
    void _publishHeard();
    void _keepFed();
    void _useNullOutput();

    std::shared_ptr<EngineShared> m_shared;
    QAudioDevice m_device;
    std::unique_ptr<AudioOutput> m_output;
    std::atomic<bool> m_null{false};
    std::unique_ptr<Retuner> m_retuner;
    // Takes over at a junction into a track with another shift: the retuner before it is
    // run out to the junction's last frame and this one starts fresh with the next
    // track's first, so that neither track is heard at the other's shift.
    std::unique_ptr<Retuner> m_spareRetuner;
    uint32_t m_centsSet = 0;
    QTimer *m_timer = nullptr;
    bool m_ticking = false;
    std::vector<float> m_in;
    std::vector<float> m_out;
    std::vector<float> m_silence;
    std::vector<float> m_scaled;
    // The envelope: m_ramp runs from 0 (silent) to m_rampFrames (full level), one step a
    // frame, and m_shape holds the gain of each step (a raised cosine, whose spectrum
    // keeps clear of the high frequencies a straight line or a cut would splash).
    int m_rampFrames = 0;
    int m_ramp = 0;
    bool m_fadingOut = false;
    std::vector<float> m_shape;
    // The level the frames are multiplied by, gliding to m_levelTarget by m_levelStep a
    // frame; m_levelJump: the next frames start a stream from silence, so the level
    // is taken at once.
    float m_level = 1.0f;
    float m_levelTarget = 1.0f;
    float m_levelStep = 0.0f;
    bool m_levelJump = true;
    int m_glideFrames = 1;
    // The levelling factors of the track being written, and of the one after the
    // junction ahead.
    float m_gain[2] = {1.0f, 1.0f};
    float m_junctionGain[2] = {1.0f, 1.0f};
    // Frames written to the output since it last started, the output frame where the
    // current stream's frame 0 went, and the end of the last audible frame written.
    int64_t m_outWritten = 0;
    int64_t m_outOffset = 0;
    int64_t m_audibleEnd = 0;
    // Quiet: nothing audible is queued; held: the output has been stopped as well.
    bool m_idle = true;
    bool m_held = true;
    QElapsedTimer m_idleSince;

    // The current stream.
    uint16_t m_generation = 0xFFFF;
    uint64_t m_streamStart = 0; // ring index of the stream's first frame
    int64_t m_fed = 0;      // frames given to the retuner
    int64_t m_written = 0;  // retuned frames written to the output
    bool m_finalSent = false;
    bool m_exhausted = false;
    bool m_endReported = false;
    int64_t m_heard = 0;

    // The junction ahead in the stream, if any.
    bool m_junctionAhead = false;
    uint64_t m_junctionIndex = 0; // in the ring
    int64_t m_junctionFrame = 0;  // in the stream
    uint32_t m_junctionTrack = 0;
    bool m_junctionFed = false;     // frames past it went into the retuner
    bool m_junctionWritten = false; // frames past it went to the output
    bool m_junctionSplit = false;   // the retuner is running out at it (another shift follows)
    uint64_t m_lastJunctionIndex = 0;
};
