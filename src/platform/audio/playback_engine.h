#pragma once

// The two threads behind the audio host.
//
// The decoder thread reads the track with FFmpeg into a ring of frames, a few seconds
// ahead. The output thread takes frames from the ring, retunes them and writes them to
// the output in small steps, keeping only a short buffer there so that a pitch change
// is heard at once. The host (on the UI thread) talks to them through the atomics of
// EngineShared and queued calls to the decoder; no thread ever waits for another.
//
// Every stream start (a track loaded, a jump, an unload) gets a new generation number;
// whatever is tagged with an older one is stale and dropped.

#include "platform/audio/audio_decoder.h"
#include "platform/audio/frame_ring.h"
#include "platform/audio/retuner.h"

#include <QAudioDevice>
#include <QObject>

#include <atomic>
#include <functional>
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
    // Set by the host.
    std::atomic<bool> playing{false};
    std::atomic<double> cents{0.0};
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
    void load(uint16_t generation, const QString &path, const std::function<void(Loaded)> &done);
    void seek(uint16_t generation, int64_t frame, const std::function<void()> &done);
    void unload(uint16_t generation);
    void start();
    void shutdown();

private:
    void _publishSession(uint16_t generation);
    void _fill();

    std::shared_ptr<EngineShared> m_shared;
    std::unique_ptr<AudioDecoder> m_decoder;
    uint16_t m_generation = 0;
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
    // True when frames go to the null output (no device, or the device failed).
    bool usesNullOutput() const { return m_null.load(); }

    // Frames kept written ahead in the output: enough to ride out scheduling hiccups,
    // short enough that a pitch change is heard within a tenth of a second.
    static constexpr int kOutputBufferMs = 90;

private:
    void _tick();
    void _beginStream(uint64_t session);
    void _fillOutput(uint64_t writeIndex);
    void _useNullOutput();

    std::shared_ptr<EngineShared> m_shared;
    QAudioDevice m_device;
    std::unique_ptr<AudioOutput> m_output;
    std::atomic<bool> m_null{false};
    std::unique_ptr<Retuner> m_retuner;
    QTimer *m_timer = nullptr;
    std::vector<float> m_in;
    std::vector<float> m_out;
    std::vector<float> m_silence;

    // The current stream.
    uint16_t m_generation = 0xFFFF;
    bool m_suspended = true;
    int64_t m_fed = 0;      // frames given to the retuner
    int64_t m_written = 0;  // retuned frames written to the output
    bool m_finalSent = false;
    bool m_exhausted = false;
    bool m_endReported = false;
    int64_t m_heard = 0;
    int64_t m_heardBase = 0; // heard before the output was replaced
};
