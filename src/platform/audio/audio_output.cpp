#include "platform/audio/audio_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

AudioFormat preferredOutputFormat(const QAudioDevice &device)
{
    if (device.isNull())
        return {48000, 2};
    const QAudioFormat preferred = device.preferredFormat();
    const int rate = preferred.sampleRate() > 0 ? preferred.sampleRate() : 48000;
    return {rate, preferred.channelCount() == 1 ? 1 : 2};
}

// ---- null output: a clock ----

NullAudioOutput::NullAudioOutput(AudioFormat format, int bufferFrames)
    : m_format(format), m_bufferFrames(bufferFrames)
{
    m_clock.start();
}

int64_t NullAudioOutput::_clockFrames()
{
    return m_clock.nsecsElapsed() * m_format.sampleRate / 1000000000;
}

void NullAudioOutput::reset()
{
    m_running = false;
    m_written = 0;
    m_heard = 0;
    m_heardBase = 0;
}

void NullAudioOutput::suspend()
{
    if (m_suspended)
        return;
    framesHeard();
    m_suspended = true;
}

void NullAudioOutput::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    m_clockBase = _clockFrames();
    m_heardBase = m_heard;
}

void NullAudioOutput::truncate(int64_t keep)
{
    m_written = std::max(framesHeard(), std::min(m_written, keep));
}

int64_t NullAudioOutput::framesHeard()
{
    if (m_running && !m_suspended) {
        // The clock runs on; a device that runs dry plays nothing, so heard never
        // passes what was written, and the clock is moved along with it.
        const int64_t now = _clockFrames();
        int64_t heard = m_heardBase + (now - m_clockBase);
        if (heard > m_written) {
            m_clockBase += heard - m_written;
            heard = m_written;
        }
        m_heard = heard;
    }
    return m_heard;
}

int NullAudioOutput::framesFree()
{
    if (m_suspended)
        return 0;
    return int(std::max<int64_t>(0, m_bufferFrames - (m_written - framesHeard())));
}

void NullAudioOutput::write(const float *, int count)
{
    if (!m_running) {
        m_running = true;
        m_clockBase = _clockFrames();
        m_heardBase = 0;
    }
    framesHeard();
    m_written += count;
}

// ---- the sound server ----

namespace {
// How long queued frames may go unplayed before the stream counts as stalled.
constexpr qint64 kStallMs = 150;
// The silence a new sound server stream starts with.
constexpr int kLeadMs = 20;

// Qt's PulseAudio sink runs the thread's event loop in its destructor (Qt 6.4), which
// would let a queued call or a timer of this thread run in the middle of whatever is
// replacing the sink, the host's shutdown included. So a sink is silenced at once and
// destroyed from the event loop, when nothing of ours is under way.
void discardSink(std::unique_ptr<QAudioSink> &sink)
{
    if (!sink)
        return;
    sink->stop();
    sink.release()->deleteLater();
}
} // namespace

DeviceAudioOutput::DeviceAudioOutput(const QAudioDevice &device, AudioFormat format, int bufferFrames)
    : m_device(device), m_format(format), m_bufferFrames(bufferFrames)
{
    QAudioFormat f;
    f.setSampleRate(format.sampleRate);
    f.setChannelCount(format.channels);
    f.setSampleFormat(QAudioFormat::Float);
    m_float = device.isFormatSupported(f);
    m_convert.resize(size_t(bufferFrames) * size_t(format.channels));
    m_history.assign(size_t(bufferFrames) * size_t(format.channels), 0.0f);
}

DeviceAudioOutput::~DeviceAudioOutput()
{
    discardSink(m_sink);
}

bool DeviceAudioOutput::_start()
{
    QAudioFormat f;
    f.setSampleRate(m_format.sampleRate);
    f.setChannelCount(m_format.channels);
    f.setSampleFormat(m_float ? QAudioFormat::Float : QAudioFormat::Int16);
    m_sink = std::make_unique<QAudioSink>(m_device, f);
    m_sink->setBufferSize(qsizetype(m_bufferFrames) * f.bytesPerFrame());
    m_io = m_sink->start();
    if (!m_io || m_sink->error() != QAudio::NoError) {
        m_healthy = false;
        discardSink(m_sink);
        m_io = nullptr;
        return false;
    }
    // A new stream on a sink that is already playing is mixed in as early as the server
    // can, which may take its first milliseconds back from what was already rendered
    // (seen as a cut-off start, the rise into the sound lost). A little silence first
    // keeps the sound itself whole; it is not counted as heard.
    m_sinkLead = m_format.sampleRate * kLeadMs / 1000;
    const QByteArray lead(qsizetype(m_sinkLead) * m_format.channels * (m_float ? 4 : 2), '\0');
    m_io->write(lead);
    if (m_suspended)
        m_sink->suspend();
    return true;
}

void DeviceAudioOutput::reset()
{
    discardSink(m_sink);
    m_io = nullptr;
    m_sinkWritten = 0;
    m_heardBefore = 0;
    m_lastHeard = -1;
}

// Qt's PulseAudio stream can be left waiting for the server's first refill request
// with its frames stuck in the server (seen against an otherwise idle sink): nothing
// plays and nothing more may be written. When written frames stop being played and no
// room opens for a while, the stream is replaced and the frames that may not have been
// played yet are written to the new one.
void DeviceAudioOutput::_restartIfStalled()
{
    if (!m_sink || m_suspended)
        return;
    const int64_t heard = m_sink->processedUSecs() * m_format.sampleRate / 1000000;
    if (heard != m_lastHeard || m_sinkWritten == 0 || m_sink->bytesFree() > 0) {
        m_lastHeard = heard;
        m_sinceProgress.start();
        return;
    }
    if (m_sinceProgress.elapsed() < kStallMs)
        return;
    const int64_t written = m_heardBefore + m_sinkWritten;
    _replaceSink(written - std::min<int64_t>(m_sinkWritten, m_bufferFrames), written);
    m_sinceProgress.start();
}

void DeviceAudioOutput::_replaceSink(int64_t from, int64_t to)
{
    const size_t ch = size_t(m_format.channels);
    const int64_t capacity = int64_t(m_history.size() / ch);
    const int64_t written = m_heardBefore + m_sinkWritten;
    from = std::clamp<int64_t>(from, std::max<int64_t>(0, written - capacity), to);
    // The history's newest frame becomes `to`.
    m_historyEnd = ((m_historyEnd - (written - to)) % capacity + capacity) % capacity;
    discardSink(m_sink);
    m_io = nullptr;
    m_heardBefore = from;
    m_sinkWritten = 0;
    m_lastHeard = -1;
    if (!_start())
        return;
    const int64_t replay = to - from;
    for (int64_t i = 0; i < replay;) {
        const int64_t at = (m_historyEnd - replay + i + capacity) % capacity;
        const int64_t run = std::min(replay - i, capacity - at);
        _writeToSink(m_history.data() + size_t(at) * ch, int(run));
        i += run;
    }
}

void DeviceAudioOutput::truncate(int64_t keep)
{
    const int64_t written = m_heardBefore + m_sinkWritten;
    if (!m_sink || keep >= written)
        return;
    _replaceSink(framesHeard(), std::max(keep, framesHeard()));
    m_sinceProgress.start();
}

void DeviceAudioOutput::suspend()
{
    m_suspended = true;
    if (m_sink)
        m_sink->suspend();
}

void DeviceAudioOutput::resume()
{
    m_suspended = false;
    m_sinceProgress.start();
    if (m_sink)
        m_sink->resume();
}

int DeviceAudioOutput::framesFree()
{
    if (m_suspended)
        return 0;
    _restartIfStalled();
    if (!m_sink && !_start())
        return 0;
    if (m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError) {
        m_healthy = false;
        return 0;
    }
    const int bpf = m_format.channels * (m_float ? 4 : 2);
    return int(std::min<qsizetype>(m_sink->bytesFree() / bpf, m_bufferFrames));
}

void DeviceAudioOutput::write(const float *frames, int count)
{
    if (!m_io)
        return;
    // Keep the newest frames, to write again if the stream has to be replaced.
    const size_t ch = size_t(m_format.channels);
    const int64_t capacity = int64_t(m_history.size() / ch);
    for (int64_t i = 0; i < count;) {
        const int64_t run = std::min<int64_t>(count - i, capacity - m_historyEnd);
        std::memcpy(m_history.data() + size_t(m_historyEnd) * ch, frames + size_t(i) * ch,
                    size_t(run) * ch * sizeof(float));
        m_historyEnd = (m_historyEnd + run) % capacity;
        i += run;
    }
    _writeToSink(frames, count);
}

void DeviceAudioOutput::_writeToSink(const float *frames, int count)
{
    const size_t values = size_t(count) * size_t(m_format.channels);
    m_sinkWritten += count;
    if (m_float) {
        m_io->write(reinterpret_cast<const char *>(frames), qint64(values * sizeof(float)));
        return;
    }
    for (size_t i = 0; i < values; ++i)
        m_convert[i] = int16_t(std::lrint(std::clamp(frames[i], -1.0f, 1.0f) * 32767.0f));
    m_io->write(reinterpret_cast<const char *>(m_convert.data()), qint64(values * sizeof(int16_t)));
}

int64_t DeviceAudioOutput::framesHeard()
{
    if (!m_sink)
        return m_heardBefore;
    const int64_t heard = m_sink->processedUSecs() * m_format.sampleRate / 1000000 - m_sinkLead;
    return m_heardBefore + std::clamp<int64_t>(heard, 0, m_sinkWritten);
}
