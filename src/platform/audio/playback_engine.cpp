#include "platform/audio/playback_engine.h"

#include "platform/audio/audio_output.h"
#include "platform/audio/loudness_tags.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <pthread.h>
#include <sched.h>

using engine::generationOf;
using engine::pack;
using engine::valueOf;

namespace {
// How much the decoder reads at a time, and how often it tops the ring up.
constexpr int kDecodeChunk = 4096;
constexpr int kDecodeIntervalMs = 10;
// How much is left for the output to read when the decoder decides whether the stream
// runs on into the next track: enough to ride out a busy machine, short enough that
// the next track can still be changed in the last seconds of the current one.
constexpr int kContinueLeadMs = 500;
// How often the output thread moves frames.
constexpr int kOutputIntervalMs = 10;
} // namespace

// ---- decoder thread ----

DecodeWorker::DecodeWorker(std::shared_ptr<EngineShared> shared)
    : m_shared(std::move(shared)), m_buffer(size_t(kDecodeChunk) * size_t(m_shared->format.channels))
{
}

DecodeWorker::~DecodeWorker() = default;

void DecodeWorker::start()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kDecodeIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &DecodeWorker::_tick);
    m_timer->start();
}

void DecodeWorker::wake()
{
    if (m_timer && !m_timer->isActive())
        m_timer->start();
}

void DecodeWorker::_tick()
{
    _fill();
    // Each fill reads as far as the ring has room. Without play the output reads
    // nothing, so nothing changes until the host sets playing (and wakes this thread)
    // or a load, seek or next track comes in; with nothing left to read, until the
    // latter.
    if (!m_current.decoder || m_endPublished || !m_shared->playing.load(std::memory_order_acquire))
        m_timer->stop();
}

void DecodeWorker::shutdown()
{
    delete m_timer;
    m_timer = nullptr;
    m_current = {};
    m_previous = {};
    m_next = {};
}

void DecodeWorker::_readGain(Track &track)
{
    const LevelTags tags = readLevelTags(track.path);
    track.gain[0] = float(levellingFactor(tags, Levelling::track));
    track.gain[1] = float(levellingFactor(tags, Levelling::album));
}

void DecodeWorker::_publishSession(uint16_t generation)
{
    m_shared->sessionGain[0].store(m_current.gain[0], std::memory_order_relaxed);
    m_shared->sessionGain[1].store(m_current.gain[1], std::memory_order_relaxed);
    m_generation = generation;
    m_endPublished = false;
    m_currentRead = false;
    m_sessionStart = m_shared->ring.writeIndex();
    m_shared->session.store(pack(generation, m_sessionStart), std::memory_order_release);
}

DecodeWorker::Loaded DecodeWorker::_openNext()
{
    Loaded result;
    m_next = {};
    if (m_nextId == 0 || m_nextPath.isEmpty())
        return result;
    auto decoder = std::make_unique<AudioDecoder>();
    result.ok = decoder->open(m_nextPath, m_shared->format, &result.error);
    if (result.ok) {
        result.durationFrames = decoder->durationFrames();
        m_next = {m_nextId, m_nextPath, std::move(decoder)};
        _readGain(m_next);
    } else {
        qWarning().noquote() << "Audio host: the next track cannot play:" << result.error;
    }
    return result;
}

void DecodeWorker::load(uint16_t generation, uint32_t track, const QString &path,
                        const std::function<void(Loaded)> &done)
{
    auto decoder = std::make_unique<AudioDecoder>();
    Loaded result;
    result.ok = decoder->open(path, m_shared->format, &result.error);
    m_previous = {};
    m_next = {};
    m_nextId = 0;
    m_nextPath.clear();
    if (result.ok) {
        result.durationFrames = decoder->durationFrames();
        m_current = {track, path, std::move(decoder)};
        _readGain(m_current);
        _publishSession(generation);
        _fill();
    } else {
        qWarning().noquote() << "Audio host:" << result.error;
        unload(generation);
    }
    wake();
    done(result);
}

void DecodeWorker::seek(uint16_t generation, uint32_t track, int64_t frame, const std::function<void()> &done)
{
    if (m_previous.decoder && m_previous.id == track) {
        // Back into the track before a junction that has not been heard: the track
        // after it starts over later, from a fresh opening.
        m_current = std::move(m_previous);
        if (m_nextId != 0 && !m_next.decoder)
            _openNext();
    }
    m_previous = {};
    if (m_current.decoder) {
        if (!m_current.decoder->seek(frame))
            qWarning().noquote() << "Audio host: seek failed:" << m_current.decoder->faultMessage();
        _publishSession(generation);
        _fill();
    }
    wake();
    done();
}

void DecodeWorker::setNext(uint32_t track, const QString &path, const std::function<void(Loaded)> &opened)
{
    m_nextId = path.isEmpty() ? 0 : track;
    m_nextPath = path;
    wake();
    opened(_openNext());
}

void DecodeWorker::unload(uint16_t generation)
{
    m_current = {};
    m_previous = {};
    m_next = {};
    m_nextId = 0;
    m_nextPath.clear();
    _publishSession(generation);
    // An empty stream: it ends where it starts.
    m_endPublished = true;
    m_shared->trackEnd.store(pack(generation, m_shared->ring.writeIndex()), std::memory_order_release);
}

bool DecodeWorker::_atTrackEnd()
{
    FrameRing &ring = m_shared->ring;
    // The track before the last junction is done with once the junction is heard.
    if (m_previous.decoder) {
        const uint64_t crossed = m_shared->crossed.load(std::memory_order_acquire);
        if (generationOf(crossed) == m_generation && valueOf(crossed) >= m_junctionIndex - m_sessionStart)
            m_previous = {};
    }
    // Decide late, so that the next track can still be named or changed: when the
    // output has less than this left to read. A junction waits until the one before
    // it has been heard.
    const uint64_t unread = ring.capacity() - ring.freeFrames();
    if (unread > uint64_t(m_shared->format.sampleRate) * kContinueLeadMs / 1000 || m_previous.decoder)
        return false;
    if (m_next.decoder && m_next.id == m_nextId) {
        m_junctionIndex = ring.writeIndex();
        m_shared->junctionTrack.store(m_next.id, std::memory_order_relaxed);
        m_shared->junctionGain[0].store(m_next.gain[0], std::memory_order_relaxed);
        m_shared->junctionGain[1].store(m_next.gain[1], std::memory_order_relaxed);
        m_shared->junction.store(pack(m_generation, m_junctionIndex), std::memory_order_release);
        m_previous = std::move(m_current);
        m_current = std::move(m_next);
        m_currentRead = false;
        return true;
    }
    m_endPublished = true;
    m_shared->trackEnd.store(pack(m_generation, ring.writeIndex()), std::memory_order_release);
    return false;
}

void DecodeWorker::_fill()
{
    if (!m_current.decoder || m_endPublished)
        return;
    FrameRing &ring = m_shared->ring;
    for (;;) {
        if (m_currentRead && !_atTrackEnd())
            return;
        if (ring.freeFrames() < uint64_t(kDecodeChunk))
            return;
        AudioDecoder &decoder = *m_current.decoder;
        const int got = decoder.read(m_buffer.data(), kDecodeChunk);
        ring.write(m_buffer.data(), uint64_t(got));
        if (got < kDecodeChunk) {
            if (decoder.faulted())
                qWarning().noquote() << "Audio host: the track ends early:" << decoder.faultMessage();
            m_currentRead = true;
        }
    }
}

// ---- output thread ----

OutputWorker::OutputWorker(std::shared_ptr<EngineShared> shared, QAudioDevice device)
    : m_shared(std::move(shared)), m_device(std::move(device))
{
    const AudioFormat f = m_shared->format;
    m_retuner = std::make_unique<Retuner>(f.sampleRate, f.channels, m_shared->cents.load());
    m_spareRetuner = std::make_unique<Retuner>(f.sampleRate, f.channels, m_shared->cents.load());
    m_in.resize(size_t(Retuner::kMaxBlock) * size_t(f.channels));
    m_out.resize(size_t(Retuner::kMaxBlock) * size_t(f.channels));
    m_scaled.resize(size_t(Retuner::kMaxBlock) * size_t(f.channels));
    m_silence.assign(size_t(Retuner::kMaxBlock) * size_t(f.channels), 0.0f);
    m_rampFrames = std::max(1, f.sampleRate * kRampMs / 1000);
    m_shape.resize(size_t(m_rampFrames) + 1);
    for (int i = 0; i <= m_rampFrames; ++i)
        m_shape[size_t(i)] = float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / m_rampFrames));
    m_glideFrames = std::max(1, f.sampleRate * kVolumeGlideMs / 1000);
    m_null = m_device.isNull();
}

OutputWorker::~OutputWorker() = default;

void OutputWorker::start()
{
    // Ask for real-time scheduling where the system grants it (a desktop usually does
    // through its limits); otherwise the thread keeps its normal priority.
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    const AudioFormat f = m_shared->format;
    const int bufferFrames = f.sampleRate * kOutputBufferMs / 1000;
    if (m_device.isNull())
        m_output = std::make_unique<NullAudioOutput>(f, bufferFrames);
    else
        m_output = std::make_unique<DeviceAudioOutput>(m_device, f, bufferFrames);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kOutputIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &OutputWorker::_tick);
    m_timer->start();
}

void OutputWorker::wake()
{
    if (!m_timer || m_timer->isActive())
        return;
    m_timer->start();
    _tick();
}

void OutputWorker::shutdown()
{
    delete m_timer;
    m_timer = nullptr;
    m_output.reset();
}

void OutputWorker::_useNullOutput()
{
    qWarning() << "Audio host: the sound device failed; playing to a silent clock";
    const AudioFormat f = m_shared->format;
    m_output = std::make_unique<NullAudioOutput>(f, f.sampleRate * kOutputBufferMs / 1000);
    m_null = true;
    if (m_held)
        m_output->suspend();
    // The stream goes on from the position already heard.
    m_written = m_heard;
    m_outWritten = 0;
    m_outOffset = -m_heard;
    m_audibleEnd = 0;
}

void OutputWorker::_beginStream(uint64_t session)
{
    m_generation = generationOf(session);
    m_streamStart = valueOf(session);
    m_shared->ring.skipTo(m_streamStart);
    // A new stream plays at the host's shift, whatever a junction last switched to.
    m_centsSet = m_shared->centsSet.load(std::memory_order_acquire);
    m_retuner->setCents(m_shared->cents.load(std::memory_order_relaxed));
    m_retuner->reset();
    // The new stream follows whatever the output still plays of the one before (faded
    // out by now) in the same output: a new sound server stream at every jump would
    // start with a gap, and sometimes with a stall.
    m_outOffset = m_outWritten;
    m_ramp = 0;
    m_fed = m_written = m_heard = 0;
    m_finalSent = m_exhausted = m_endReported = false;
    m_junctionAhead = m_junctionFed = m_junctionWritten = m_junctionSplit = false;
    m_lastJunctionIndex = m_streamStart;
    m_gain[0] = m_shared->sessionGain[0].load(std::memory_order_relaxed);
    m_gain[1] = m_shared->sessionGain[1].load(std::memory_order_relaxed);
    // The stream before has faded out: the new one starts at its own level.
    m_levelJump = true;
    m_shared->heard.store(pack(m_generation, 0), std::memory_order_release);
}

void OutputWorker::_lookForJunction()
{
    if (m_junctionAhead || m_finalSent)
        return;
    const uint64_t word = m_shared->junction.load(std::memory_order_acquire);
    if (generationOf(word) != m_generation || valueOf(word) <= m_lastJunctionIndex)
        return;
    m_junctionAhead = true;
    m_junctionIndex = valueOf(word);
    m_junctionFrame = int64_t(m_junctionIndex - m_streamStart);
    m_junctionTrack = m_shared->junctionTrack.load(std::memory_order_relaxed);
    m_junctionGain[0] = m_shared->junctionGain[0].load(std::memory_order_relaxed);
    m_junctionGain[1] = m_shared->junctionGain[1].load(std::memory_order_relaxed);
    m_junctionFed = m_junctionWritten = false;
}

bool OutputWorker::_nextTrackAllowed() const
{
    return m_shared->nextAllowed.load(std::memory_order_acquire) == m_junctionTrack;
}

void OutputWorker::_endAtJunction()
{
    // Whatever the retuner holds past the junction belongs to a track that will not
    // play: the stream is over once the junction's last frame has been written.
    m_junctionAhead = m_junctionFed = m_junctionWritten = m_junctionSplit = false;
    m_fed = m_written;
    m_finalSent = m_exhausted = true;
}

void OutputWorker::_enterJunction()
{
    m_junctionFed = true;
    // Stored before the next track was allowed, which the caller has just read.
    const double next = m_shared->nextCents.load(std::memory_order_relaxed);
    if (std::isnan(next) || next == m_retuner->cents())
        return; // the same shift runs on: the retuner carries the sound across unbroken
    // The retuner gives out the rest of the track before the junction at the shift it
    // was played at; the fresh one starts the next track aligned, at its own shift.
    m_retuner->process(nullptr, 0, true);
    m_spareRetuner->setCents(next);
    m_spareRetuner->reset();
    m_junctionSplit = true;
}

bool OutputWorker::_runOutToJunction(int &room, bool fadeOut)
{
    while (m_written < m_junctionFrame) {
        if (room <= 0 || (fadeOut && !_sounding()))
            return false;
        int want = int(std::min<int64_t>({room, Retuner::kMaxBlock, m_junctionFrame - m_written}));
        if (fadeOut)
            want = std::min(want, m_ramp);
        // After its last input the retuner has everything ready; frames it does not give
        // back are silence of the track's own, so the junction stays where it is.
        const int ready = m_retuner->available();
        if (ready <= 0) {
            _write(m_silence.data(), want, false);
        } else {
            want = m_retuner->retrieve(m_out.data(), std::min(want, ready));
            _write(m_out.data(), want, true);
        }
        m_written += want;
        room -= want;
    }
    std::swap(m_retuner, m_spareRetuner);
    m_junctionSplit = false;
    return true;
}

void OutputWorker::_tick()
{
    // Never inside itself, should anything below run this thread's event loop.
    if (m_ticking)
        return;
    m_ticking = true;
    _step();
    m_ticking = false;
    // Nothing to play and the output let go: every step from here would find the same,
    // so the thread sleeps until the host wakes it.
    if (m_timer && m_held && m_idle && !m_shared->playing.load(std::memory_order_acquire))
        m_timer->stop();
}

void OutputWorker::_write(const float *frames, int count, bool audible)
{
    const int channels = m_shared->format.channels;
    const float volume = std::clamp(m_shared->volume.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const int levelling = m_shared->levelling.load(std::memory_order_relaxed);
    const float target =
        volume * (levelling == int(Levelling::track) ? m_gain[0] : levelling == int(Levelling::album) ? m_gain[1] : 1.0f);
    if (m_levelJump && audible) {
        m_level = m_levelTarget = target;
        m_levelJump = false;
    } else if (target != m_levelTarget) {
        // Any change glides over the same short time, however far it goes.
        m_levelTarget = target;
        m_levelStep = std::max(std::abs(target - m_level) / float(m_glideFrames), 1e-6f);
    }
    // Fading out steps down from where the envelope is; otherwise it rises to full.
    const bool falling = m_fadingOut;
    float *out = m_scaled.data();
    for (int i = 0; i < count; ++i) {
        if (falling) {
            if (m_ramp > 0)
                --m_ramp;
        } else if (m_ramp < m_rampFrames) {
            ++m_ramp;
        }
        if (m_level < m_levelTarget)
            m_level = std::min(m_levelTarget, m_level + m_levelStep);
        else if (m_level > m_levelTarget)
            m_level = std::max(m_levelTarget, m_level - m_levelStep);
        const float gain = m_shape[size_t(m_ramp)] * m_level;
        const float *in = frames + size_t(i) * size_t(channels);
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * size_t(channels) + size_t(c)] = in[c] * gain;
    }
    m_output->write(m_scaled.data(), count);
    m_outWritten += count;
    if (audible)
        m_audibleEnd = m_outWritten;
}

bool OutputWorker::_starved()
{
    return m_output->framesHeard() >= m_outWritten;
}

void OutputWorker::_publishHeard()
{
    // Never back: after a resume the silence queued before it plays first.
    m_heard = std::max(m_heard, std::clamp<int64_t>(m_output->framesHeard() - m_outOffset, 0, m_written));
    m_shared->heard.store(pack(m_generation, uint64_t(m_heard)), std::memory_order_release);
    if (m_junctionWritten && m_heard >= m_junctionFrame) {
        // The first frame of the next track has been heard.
        m_shared->crossedTrack.store(m_junctionTrack, std::memory_order_relaxed);
        m_shared->crossed.store(pack(m_generation, uint64_t(m_junctionFrame)), std::memory_order_release);
        m_lastJunctionIndex = m_junctionIndex;
        m_junctionAhead = m_junctionFed = m_junctionWritten = false;
    }
    if (m_exhausted && !m_endReported && m_heard >= m_written) {
        // The last frame has been heard. The output is left to run dry rather than cut:
        // what it still holds is silence, or frames its clock already counted.
        m_endReported = true;
        m_shared->ended.store(pack(m_generation, 1), std::memory_order_release);
    }
}

void OutputWorker::_keepFed()
{
    // Topped up to a few tens of milliseconds of silence: the stream neither runs dry
    // nor holds much that a resume would have to play first.
    const int64_t want = m_shared->format.sampleRate * 40 / 1000;
    const int64_t queued = m_outWritten - m_output->framesHeard();
    if (queued >= want)
        return;
    const int n = int(std::min<int64_t>({m_output->framesFree(), want - queued, Retuner::kMaxBlock}));
    if (n > 0)
        _write(m_silence.data(), n, false);
}

void OutputWorker::_quieten(uint64_t writeIndex, uint32_t asked)
{
    if (!m_idle) {
        if (_sounding()) {
            _fillOutput(writeIndex, true, ~uint64_t(0));
            if (!m_output->healthy()) {
                _useNullOutput();
                return;
            }
            _publishHeard();
            if (_sounding() && !_starved())
                return;
            m_ramp = 0;
        }
        // Faded: what is queued plays out to the end of the fade, with silence behind it.
        _keepFed();
        _publishHeard();
        if (m_output->framesHeard() < m_audibleEnd)
            return;
        m_ramp = 0;
        m_idle = true;
        m_idleSince.start();
    }
    m_shared->quietGiven.store(asked, std::memory_order_release);
    // The stream runs on with silence for a while, so that a resume or the next track
    // goes on in it without a restart, which the sound server mixes in by taking back
    // what it had already rendered (the rise into the sound can be lost, leaving a
    // click). A long hold lets the sound server rest.
    if (m_held)
        return;
    if (m_idleSince.elapsed() < kKeepRunningMs) {
        _keepFed();
    } else {
        m_output->suspend();
        m_held = true;
    }
}

void OutputWorker::_step()
{
    // The write index first: the session and junction read after it cover every frame
    // up to it. The count of requests for quiet comes before whether to play: a request
    // seen is followed by the play flag it came with.
    const uint64_t writeIndex = m_shared->ring.publishedWriteIndex();
    const uint64_t session = m_shared->session.load(std::memory_order_acquire);
    const uint32_t quietAsked = m_shared->quietAsked.load(std::memory_order_acquire);

    if (generationOf(session) != m_generation) {
        // A jump, another track or a stop: the stream heard so far fades out first, from
        // its own frames up to where the new stream starts in the ring.
        if (_sounding()) {
            m_fadingOut = true;
            _fillOutput(writeIndex, true, valueOf(session));
            if (!m_output->healthy()) {
                _useNullOutput();
                return;
            }
            _publishHeard();
            if (_sounding() && !_starved())
                return;
        }
        _beginStream(session);
    }
    _lookForJunction();

    // A shift set by the host glides in; between two settings the retuner keeps the one
    // it has, which after a junction is the next track's own.
    const uint32_t centsSet = m_shared->centsSet.load(std::memory_order_acquire);
    if (centsSet != m_centsSet) {
        m_centsSet = centsSet;
        const double cents = m_shared->cents.load(std::memory_order_relaxed);
        if (cents != m_retuner->cents())
            m_retuner->setCents(cents);
    }

    const bool playing = m_shared->playing.load(std::memory_order_acquire);
    if (!playing || m_endReported) {
        m_fadingOut = true;
        _quieten(writeIndex, quietAsked);
        return;
    }
    m_fadingOut = false;
    if (m_idle) {
        // The stream goes on after the silence still queued; after a long hold, after a
        // little more, as the start of a stream may be mixed in early.
        const bool held = m_held;
        if (m_held) {
            m_output->resume();
            m_held = false;
        }
        if (held && !m_output->isNull()) {
            const int lead = std::min({m_output->framesFree(), m_shared->format.sampleRate * kLeadMs / 1000,
                                       Retuner::kMaxBlock});
            if (lead > 0)
                _write(m_silence.data(), lead, false);
        }
        m_outOffset = m_outWritten - m_written;
        m_idle = false;
    }

    // The next track was taken back after its first frames went out: they are dropped
    // before they are heard.
    if (m_junctionWritten && m_heard < m_junctionFrame && !_nextTrackAllowed()) {
        m_output->truncate(m_outOffset + m_junctionFrame);
        m_outWritten = m_outOffset + m_junctionFrame;
        m_audibleEnd = std::min(m_audibleEnd, m_outWritten);
        m_written = m_junctionFrame;
        _endAtJunction();
    }

    _fillOutput(writeIndex, false, ~uint64_t(0));
    if (!m_output->healthy()) {
        _useNullOutput();
        return;
    }
    _publishHeard();
}

void OutputWorker::_fillOutput(uint64_t writeIndex, bool fadeOut, uint64_t cap)
{
    FrameRing &ring = m_shared->ring;
    const uint64_t endWord = m_shared->trackEnd.load(std::memory_order_acquire);
    const bool endKnown = generationOf(endWord) == m_generation;
    const uint64_t limit = std::min(cap, endKnown ? std::min(writeIndex, valueOf(endWord)) : writeIndex);
    // The stream's frames run out at the cap: the retuner gives out the rest there.
    const bool endsAtCap = cap != ~uint64_t(0);

    m_fadingOut = fadeOut;
    int room = m_output->framesFree();
    while (room > 0) {
        // A fade stops where it reaches silence.
        if (fadeOut && !_sounding())
            return;
        if (m_junctionSplit && !_runOutToJunction(room, fadeOut))
            return;
        const int ready = m_exhausted ? 0 : m_retuner->available();
        if (ready > 0) {
            int want = std::min({ready, room, Retuner::kMaxBlock});
            if (fadeOut)
                want = std::min(want, m_ramp);
            // Stop at a junction: whether the next track's frames go out is decided there.
            const bool toJunction = m_junctionAhead && !m_junctionWritten;
            if (toJunction && m_written + want > m_junctionFrame)
                want = int(m_junctionFrame - m_written);
            if (want == 0) {
                if (_nextTrackAllowed()) {
                    // From here on the next track's frames: its levelling applies from
                    // its first frame (gliding there when it differs).
                    m_junctionWritten = true;
                    m_gain[0] = m_junctionGain[0];
                    m_gain[1] = m_junctionGain[1];
                } else {
                    _endAtJunction();
                }
                continue;
            }
            const int got = m_retuner->retrieve(m_out.data(), want);
            // Never more frames out than went in: the stream keeps the track's length.
            const int keep = int(std::min<int64_t>(got, m_fed - m_written));
            if (keep > 0) {
                _write(m_out.data(), keep, true);
                m_written += keep;
                room -= keep;
            }
            if (got > 0)
                continue;
        }
        if (m_finalSent) {
            m_exhausted = true;
            if (fadeOut)
                return;
            // Whatever the engine did not give back is silence of the track's own...
            const int64_t owed = m_fed - m_written;
            const int n = int(std::min<int64_t>({room, Retuner::kMaxBlock, owed > 0 ? owed : Retuner::kMaxBlock}));
            _write(m_silence.data(), n, false);
            room -= n;
            if (owed > 0)
                m_written += n;
            // ...and after the last frame, silence lets the device play out what it holds.
            continue;
        }
        const uint64_t readIndex = ring.readIndex();
        if (m_junctionAhead && !m_junctionFed && readIndex == m_junctionIndex) {
            // The retuner runs on into the next track, or the stream ends here.
            if (_nextTrackAllowed()) {
                _enterJunction();
                continue;
            } else {
                m_junctionAhead = m_junctionFed = m_junctionWritten = false;
                m_retuner->process(nullptr, 0, true);
                m_finalSent = true;
                continue;
            }
        }
        if (readIndex < limit) {
            const int wanted = m_retuner->framesWanted();
            uint64_t n = std::min<uint64_t>({limit - readIndex, uint64_t(Retuner::kMaxBlock),
                                             uint64_t(wanted > 0 ? wanted : Retuner::kMaxBlock)});
            if (m_junctionAhead && !m_junctionFed)
                n = std::min(n, m_junctionIndex - readIndex);
            ring.read(readIndex, m_in.data(), n);
            m_fed += int64_t(n);
            const bool final = endKnown && readIndex + n == valueOf(endWord);
            m_retuner->process(m_in.data(), int(n), final);
            m_finalSent = final;
            continue;
        }
        if ((endKnown && readIndex >= valueOf(endWord)) || (endsAtCap && readIndex >= cap)) {
            m_retuner->process(nullptr, 0, true);
            m_finalSent = true;
            continue;
        }
        break; // the decoder has not caught up yet
    }
}
