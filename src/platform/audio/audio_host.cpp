#include "platform/audio/audio_host.h"

#include "platform/audio/audio_output.h"
#include "platform/audio/loudness_tags.h"
#include "platform/audio/playback_engine.h"
#include "platform/catalogue/catalogue_methods.h"
#include "utilities/async.h"

#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

using engine::generationOf;
using engine::valueOf;

namespace {
const QString kError = QStringLiteral("error");
const QString kNotPlaying = QStringLiteral("not_playing");
// How far ahead the decoder reads.
constexpr int kReadAheadSeconds = 2;
// How often the host looks for the end of the track while playing.
constexpr int kEndPollMs = 20;
// The longest a pause or a stop waits for the sound to fade out.
constexpr int kQuietWaitMs = 1000;
// The longest the host waits for the sound to fade out when it closes.
constexpr int kCloseFadeWaitMs = 300;

QString pathArgument(const QString &method, const QVariantMap &arguments)
{
    const QVariant path = arguments.value(QStringLiteral("path"));
    if (!path.canConvert<QString>() || path.toString().isEmpty())
        throw NativeChannelError(method, QStringLiteral("a \"path\" is needed"));
    return path.toString();
}

double numberArgument(const QString &method, const QVariantMap &arguments, const QString &name)
{
    bool ok = false;
    const double value = arguments.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw NativeChannelError(method, QStringLiteral("a number \"%1\" is needed").arg(name));
    return value;
}
} // namespace

AudioHost::AudioHost(QObject *parent) : NativeChannel(parent)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    const AudioFormat format = preferredOutputFormat(device);
    m_shared = std::make_shared<EngineShared>(format, uint64_t(format.sampleRate) * kReadAheadSeconds);

    m_decodeThread = std::make_unique<QThread>();
    m_decodeThread->setObjectName(QStringLiteral("audio decoder"));
    m_decoder = new DecodeWorker(m_shared);
    m_decoder->moveToThread(m_decodeThread.get());

    m_outputThread = std::make_unique<QThread>();
    m_outputThread->setObjectName(QStringLiteral("audio output"));
    m_output = new OutputWorker(m_shared, device);
    m_output->moveToThread(m_outputThread.get());

    m_decodeThread->start();
    m_outputThread->start(QThread::TimeCriticalPriority);
    QMetaObject::invokeMethod(m_decoder, [d = m_decoder] { d->start(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_output, [o = m_output] { o->start(); }, Qt::QueuedConnection);

    m_probePool.setMaxThreadCount(2);
    m_endPoll.setInterval(kEndPollMs);
    connect(&m_endPoll, &QTimer::timeout, this, &AudioHost::_checkEnd);
}

AudioHost::~AudioHost()
{
    // The sound fades out rather than being cut, when the output is there to do it.
    m_shared->playing.store(false);
    const uint32_t asked = m_shared->quietAsked.fetch_add(1) + 1;
    _wakeOutput();
    for (int waited = 0; waited < kCloseFadeWaitMs && m_shared->quietGiven.load() - asked > 0x7FFFFFFFu; waited += 5)
        QThread::msleep(5);
    QMetaObject::invokeMethod(m_decoder, [d = m_decoder] { d->shutdown(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(m_output, [o = m_output] { o->shutdown(); }, Qt::BlockingQueuedConnection);
    m_decodeThread->quit();
    m_outputThread->quit();
    m_decodeThread->wait();
    m_outputThread->wait();
    delete m_decoder;
    delete m_output;
    m_probePool.waitForDone();
}

AudioFormat AudioHost::outputFormat() const
{
    return m_shared->format;
}

bool AudioHost::usesNullOutput() const
{
    return m_output->usesNullOutput();
}

void AudioHost::_setPlaying(bool playing)
{
    m_playing = playing;
    m_shared->playing.store(playing, std::memory_order_release);
    if (playing) {
        m_endPoll.start();
        // The threads rest while nothing plays.
        QMetaObject::invokeMethod(m_decoder, [d = m_decoder] { d->wake(); }, Qt::QueuedConnection);
        _wakeOutput();
    } else {
        m_endPoll.stop();
    }
}

void AudioHost::_wakeOutput()
{
    QMetaObject::invokeMethod(m_output, [o = m_output] { o->wake(); }, Qt::QueuedConnection);
}

void AudioHost::_checkEnd()
{
    if (!m_playing)
        return;
    // A junction heard: the track before it ended, and the next one plays on.
    const uint16_t generation = m_generation;
    if (_takeCrossing())
        halvera::spawn(deliverFromHost(HostMethod::songEnded));
    const uint64_t ended = m_shared->ended.load(std::memory_order_acquire);
    if (!m_playing || m_ended || generation != m_generation || generationOf(ended) != m_generation
        || valueOf(ended) != 1)
        return;
    m_ended = true;
    _setPlaying(false);
    halvera::spawn(deliverFromHost(HostMethod::songEnded));
}

bool AudioHost::_takeCrossing()
{
    const uint64_t word = m_shared->crossed.load(std::memory_order_acquire);
    if (!m_loaded || generationOf(word) != m_generation || int64_t(valueOf(word)) <= m_trackStreamStart)
        return false;
    const uint32_t track = m_shared->crossedTrack.load(std::memory_order_relaxed);
    const NextTrack entered = track == m_next.id ? m_next : track == m_replacedNext.id ? m_replacedNext : NextTrack{};
    m_trackId = track;
    m_trackStreamStart = int64_t(valueOf(word));
    m_trackFrame0 = 0;
    m_durationFrames = entered.durationFrames;
    m_continuedPath = entered.path;
    // The output switched to the track's own shift at the junction; the host's shift
    // follows, so that it stays there.
    if (!std::isnan(entered.cents))
        _setCents(entered.cents);
    // The next track has begun: the one after it is named anew.
    _forgetNext();
    QMetaObject::invokeMethod(
        m_decoder, [decoder = m_decoder] { decoder->setNext(0, QString(), [](DecodeWorker::Loaded) {}); },
        Qt::QueuedConnection);
    return true;
}

void AudioHost::_forgetNext()
{
    m_next = {};
    m_replacedNext = {};
    m_shared->nextAllowed.store(0, std::memory_order_release);
    m_shared->nextCents.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
}

void AudioHost::_setCents(double cents)
{
    m_shared->cents.store(cents, std::memory_order_relaxed);
    m_shared->centsSet.fetch_add(1, std::memory_order_release);
}

void AudioHost::_setNext(const QString &path, double cents)
{
    if (path == m_next.path) {
        // The same track at another shift: it is taken at the junction.
        m_next.cents = cents;
        m_shared->nextCents.store(cents, std::memory_order_relaxed);
        return;
    }
    // A junction the decoder has already written for the track named before may still
    // be heard before the output learns of the change.
    if (m_next.id != 0)
        m_replacedNext = m_next;
    m_next = {};
    if (!path.isEmpty())
        m_next = {++m_lastTrackId, path, 0, cents};
    // The shift first: the output reads it once it sees the track allowed.
    m_shared->nextCents.store(m_next.cents, std::memory_order_relaxed);
    m_shared->nextAllowed.store(m_next.id, std::memory_order_release);
    QMetaObject::invokeMethod(
        m_decoder,
        [decoder = m_decoder, id = m_next.id, path, host = this] {
            decoder->setNext(id, path, [id, host](DecodeWorker::Loaded opened) {
                QMetaObject::invokeMethod(
                    host,
                    [host, id, opened] {
                        if (opened.ok && host->m_next.id == id)
                            host->m_next.durationFrames = opened.durationFrames;
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

QCoro::Task<QVariant> AudioHost::invokeMethod(const QString &method, const QVariantMap &arguments)
{
    // Arguments are taken into locals before any co_await: temporaries inside co_await
    // expressions are destroyed twice by this compiler (g++ 12).
    QVariant answer;
    bool answered = false;
    std::optional<NativeChannelError> refused;
    try {
        if (method == HostMethod::setPitch) {
            _setCents(numberArgument(method, arguments, QStringLiteral("pitch")));
        } else if (method == HostMethod::playWithLocalPath || method == HostMethod::setSource) {
            const QString path = pathArgument(method, arguments);
            const bool play = method == HostMethod::playWithLocalPath;
            answer = co_await _load(path, play);
            answered = true;
        } else if (method == HostMethod::setNextSource) {
            const QVariant path = arguments.value(QStringLiteral("path"));
            if (path.typeId() != QMetaType::QString)
                throw NativeChannelError(method, QStringLiteral("a \"path\" text is needed (\"\" for none)"));
            // Its own shift is optional: without one the current shift runs on into it.
            double cents = std::numeric_limits<double>::quiet_NaN();
            if (arguments.contains(QStringLiteral("pitch")))
                cents = numberArgument(method, arguments, QStringLiteral("pitch"));
            _setNext(path.toString(), cents);
            answer = true;
        } else if (method == HostMethod::seek) {
            const double seconds = numberArgument(method, arguments, QStringLiteral("seconds"));
            answer = co_await _seek(seconds);
            answered = true;
        } else if (method == HostMethod::resume) {
            answer = co_await _resume();
            answered = true;
        } else if (method == HostMethod::setVolume) {
            const double volume = numberArgument(method, arguments, QStringLiteral("volume"));
            m_shared->volume.store(float(std::clamp(volume, 0.0, 1.0)));
        } else if (method == HostMethod::setLevelling) {
            const double mode = numberArgument(method, arguments, QStringLiteral("mode"));
            if (mode != std::floor(mode) || mode < int(Levelling::off) || mode > int(Levelling::album))
                throw NativeChannelError(method, QStringLiteral("\"mode\" is 0, 1 or 2"));
            m_shared->levelling.store(int(mode));
        } else if (method == HostMethod::pause) {
            _setPlaying(false);
            co_await _quiet();
            answer = true;
            answered = true;
        } else if (method == HostMethod::stop) {
            _stop();
            co_await _quiet();
            answer = true;
            answered = true;
        } else if (method == HostMethod::trackPosition) {
            answer = _trackPosition();
        } else if (method == HostMethod::audioDuration) {
            const QString path = pathArgument(method, arguments);
            answer = co_await _audioDuration(path);
            answered = true;
        } else if (catalogue_methods::handles(method)) {
            auto catalogue = catalogue_methods::answer(method, arguments);
            answer = co_await std::move(catalogue);
        } else {
            throw NativeChannelError(method, QStringLiteral("the audio host has no such method"));
        }
    } catch (const NativeChannelError &error) {
        refused = error;
    }
    // A refused call fails on a later turn of the event loop too, like every answer.
    if (refused) {
        co_await halvera::delay(std::chrono::milliseconds(0));
        throw *refused;
    }
    // Answers come on a later turn of the event loop, as from any host.
    if (!answered)
        co_await halvera::delay(std::chrono::milliseconds(0));
    co_return answer;
}

QCoro::Task<QVariant> AudioHost::_load(QString path, bool play)
{
    // The track the stream ran on into is already playing from its start.
    if (play && m_loaded && !m_ended && !m_continuedPath.isEmpty() && path == m_continuedPath) {
        m_continuedPath.clear();
        if (!m_playing)
            _setPlaying(true);
        co_await halvera::delay(std::chrono::milliseconds(0));
        co_return true;
    }

    const uint16_t generation = ++m_generation;
    const uint32_t track = ++m_lastTrackId;
    _setPlaying(false);
    m_loaded = false;
    m_ended = false;
    m_continuedPath.clear();
    _forgetNext();

    halvera::OneShot<DecodeWorker::Loaded> reply;
    QMetaObject::invokeMethod(
        m_decoder,
        [decoder = m_decoder, generation, track, path, reply, host = this] {
            decoder->load(generation, track, path, [reply, host](DecodeWorker::Loaded result) {
                QMetaObject::invokeMethod(host, [reply, result] { reply.resolve(result); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
    const DecodeWorker::Loaded result = co_await reply;
    if (generation != m_generation) // a later call took over
        co_return result.ok ? QVariant(true) : QVariant(kError);
    if (!result.ok)
        co_return kError;
    m_loaded = true;
    m_trackId = track;
    m_trackFrame0 = 0;
    m_trackStreamStart = 0;
    m_durationFrames = result.durationFrames;
    if (play)
        _setPlaying(true);
    co_return true;
}

QCoro::Task<QVariant> AudioHost::_seek(double seconds)
{
    if (!m_loaded) {
        co_await halvera::delay(std::chrono::milliseconds(0));
        co_return kNotPlaying;
    }
    // A junction heard since the last look counts first: the seek is within the track
    // that is heard.
    if (_takeCrossing())
        halvera::spawn(deliverFromHost(HostMethod::songEnded));
    int64_t frame = std::max<int64_t>(0, std::llround(seconds * m_shared->format.sampleRate));
    if (m_durationFrames > 0)
        frame = std::min(frame, m_durationFrames);
    const uint16_t generation = ++m_generation;
    const uint32_t track = m_trackId;
    m_trackFrame0 = frame;
    m_trackStreamStart = 0;
    m_ended = false;
    m_continuedPath.clear();

    halvera::OneShot<bool> done;
    QMetaObject::invokeMethod(
        m_decoder,
        [decoder = m_decoder, generation, track, frame, done, host = this] {
            decoder->seek(generation, track, frame, [done, host] {
                QMetaObject::invokeMethod(host, [done] { done.resolve(true); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
    co_await done;
    co_return true;
}

QCoro::Task<QVariant> AudioHost::_resume()
{
    if (!m_loaded) {
        co_await halvera::delay(std::chrono::milliseconds(0));
        co_return kNotPlaying;
    }
    // Play after the end of the track starts it again.
    if (m_ended) {
        const double start = 0.0;
        co_await _seek(start);
    }
    _setPlaying(true);
    co_await halvera::delay(std::chrono::milliseconds(0));
    co_return true;
}

QCoro::Task<> AudioHost::_quiet()
{
    const uint32_t asked = m_shared->quietAsked.fetch_add(1, std::memory_order_acq_rel) + 1;
    _wakeOutput();
    QElapsedTimer waited;
    waited.start();
    // Counts wrap: "given is at least asked" is a difference below half the range.
    while (m_shared->quietGiven.load(std::memory_order_acquire) - asked > 0x7FFFFFFFu && waited.elapsed() < kQuietWaitMs)
        co_await halvera::delay(std::chrono::milliseconds(5));
}

void AudioHost::_stop()
{
    const uint16_t generation = ++m_generation;
    _setPlaying(false);
    m_loaded = false;
    m_ended = false;
    m_continuedPath.clear();
    _forgetNext();
    QMetaObject::invokeMethod(
        m_decoder, [decoder = m_decoder, generation] { decoder->unload(generation); }, Qt::QueuedConnection);
}

QVariant AudioHost::_trackPosition() const
{
    if (!m_loaded)
        return {};
    const uint64_t heard = m_shared->heard.load(std::memory_order_acquire);
    const int64_t frames = generationOf(heard) == m_generation ? int64_t(valueOf(heard)) : 0;
    // A junction heard but not looked at yet: the next track's position already.
    const uint64_t crossed = m_shared->crossed.load(std::memory_order_acquire);
    const int64_t trackStart = generationOf(crossed) == m_generation
            && int64_t(valueOf(crossed)) > m_trackStreamStart && frames >= int64_t(valueOf(crossed))
        ? int64_t(valueOf(crossed))
        : m_trackStreamStart;
    const int64_t frame0 = trackStart == m_trackStreamStart ? m_trackFrame0 : 0;
    return double(frame0 + std::max<int64_t>(0, frames - trackStart)) / m_shared->format.sampleRate;
}

QCoro::Task<QVariant> AudioHost::_audioDuration(QString path)
{
    QFuture<std::optional<double>> probe =
        QtConcurrent::run(&m_probePool, [path] { return probeDurationSeconds(path); });
    const std::optional<double> seconds = co_await probe;
    if (seconds)
        co_return *seconds;
    co_return QVariant();
}
