#pragma once

// Where retuned frames go: the desktop's sound server through QAudioSink, or, when the
// machine has no sound device, a null output that takes frames at the pace a device
// would. Both count the frames the listener has heard. Used on the output thread only.

#include "platform/audio/audio_decoder.h"

#include <QAudioDevice>
#include <QElapsedTimer>

#include <cstdint>
#include <memory>
#include <vector>

class QAudioSink;
class QIODevice;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Drops whatever was written and not yet heard; the next write starts a fresh
    // stream whose heard count starts at 0.
    virtual void reset() = 0;
    // Holds or lets go of playback, keeping what was written.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // How many frames can be written now without waiting.
    virtual int framesFree() = 0;
    // Writes frames (never more than framesFree answered).
    virtual void write(const float *frames, int count) = 0;
    // Drops the frames written after the first `keep` of the current stream, as far as
    // they have not been heard yet.
    virtual void truncate(int64_t keep) = 0;
    // Frames of the current stream the listener has heard so far.
    virtual int64_t framesHeard() = 0;
    // False once a device output has failed (the caller then changes to a null one).
    virtual bool healthy() const { return true; }
    virtual bool isNull() const { return false; }
};

// The output format for the device (its preferred rate, stereo unless it is mono).
AudioFormat preferredOutputFormat(const QAudioDevice &device);

class NullAudioOutput : public AudioOutput {
public:
    NullAudioOutput(AudioFormat format, int bufferFrames);
    void reset() override;
    void suspend() override;
    void resume() override;
    int framesFree() override;
    void write(const float *frames, int count) override;
    void truncate(int64_t keep) override;
    int64_t framesHeard() override;
    bool isNull() const override { return true; }

private:
    int64_t _clockFrames();
    AudioFormat m_format;
    int m_bufferFrames;
    QElapsedTimer m_clock;
    int64_t m_clockBase = 0;  // clock frames when the stream (re)started
    int64_t m_heardBase = 0;  // frames heard before that
    bool m_running = false;
    bool m_suspended = false;
    int64_t m_written = 0;
    int64_t m_heard = 0;
};

class DeviceAudioOutput : public AudioOutput {
public:
    DeviceAudioOutput(const QAudioDevice &device, AudioFormat format, int bufferFrames);
    ~DeviceAudioOutput() override;
    void reset() override;
    void suspend() override;
    void resume() override;
    int framesFree() override;
    void write(const float *frames, int count) override;
    void truncate(int64_t keep) override;
    int64_t framesHeard() override;
    bool healthy() const override { return m_healthy; }

private:
    bool _start();
    void _restartIfStalled();
    // Replaces the sink with a new one that plays frames [from, to) of the stream again,
    // taken from the history (`to` is the newest frame written so far, or older).
    void _replaceSink(int64_t from, int64_t to);
    void _writeToSink(const float *frames, int count);
    QAudioDevice m_device;
    AudioFormat m_format;
    int m_bufferFrames;
    bool m_float = true;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
    bool m_suspended = false;
    bool m_healthy = true;
    std::vector<int16_t> m_convert;
    std::vector<float> m_history; // the newest frames written, a ring
    int64_t m_historyEnd = 0;
    // Frames written to the current sink, and heard before it (earlier sinks of the
    // same stream, replaced after a stall).
    int64_t m_sinkWritten = 0;
    int64_t m_sinkLead = 0; // silence at the start of the current sink
    int64_t m_heardBefore = 0;
    int64_t m_lastHeard = -1;
    QElapsedTimer m_sinceProgress;
};
