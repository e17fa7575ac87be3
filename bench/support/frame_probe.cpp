/*
 * Times the frames of a QQuickWindow through its signals and reports when the first frame that
 * meets a condition has been swapped. A frame's start is stored after animating, paired with the
 * scene at synchronizing, and turned into intervals and work times at the swap. With a threaded
 * render loop the last two steps run on the render thread, so the shared state is kept under
 * m_mutex or in atomics. frameShowing() wraps the arming, the action and the wait in one
 * coroutine.
 */
#include "frame_probe.h"

#include <QElapsedTimer>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>

#include <QThread>

#include <time.h>

std::int64_t bench::nowNs()
{
    // The monotonic clock ignores changes to the wall clock, so differences are true durations: 2
    // s and 5 ns give 2000000005.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::int64_t bench::threadCpuNs()
{
    // Counts only CPU time of the calling thread, so it must be called on the thread being
    // measured.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

FrameProbe::FrameProbe(QQuickWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    // afterAnimating comes on the UI thread at the start of each frame, before polish.
    connect(window, &QQuickWindow::afterAnimating, this, &FrameProbe::_onAfterAnimating, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeSynchronizing, this, &FrameProbe::_onBeforeSynchronizing,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameProbe::_onFrameSwapped, Qt::DirectConnection);
}

void FrameProbe::expect(std::function<bool()> check)
{
    {
        // Arming again replaces the earlier check and drops a hit still waiting for its swap.
        std::lock_guard lock(m_mutex);
        m_check = std::move(check);
        m_held = false;
    }
    // A frame must follow even when nothing else asks for one.
    if (m_window)
        m_window->update();
}

void FrameProbe::cancel()
{
    std::lock_guard lock(m_mutex);
    m_check = {};
    m_held = false;
}

void FrameProbe::startRecording()
{
    std::lock_guard lock(m_mutex);
    m_swaps.clear();
    m_work.clear();
    m_recording = true;
}

FrameProbe::Frames FrameProbe::stopRecording()
{
    std::lock_guard lock(m_mutex);
    m_recording = false;
    Frames frames;
    // Starts at 1, so no swaps or a single one give no interval; swaps at 0, 16000000 and 33000000
    // ns give 16 and 17 ms.
    for (std::size_t i = 1; i < m_swaps.size(); ++i)
        frames.intervalsMs.push_back(double(m_swaps[i] - m_swaps[i - 1]) / 1e6);
    frames.workMs = m_work;
    return frames;
}

void FrameProbe::_onAfterAnimating()
{
    m_frameBeganNs.store(bench::nowNs());
}

void FrameProbe::_onBeforeSynchronizing()
{
    const std::int64_t now = bench::nowNs();
    std::lock_guard lock(m_mutex);
    // Copied here because the UI thread may begin the next frame, and overwrite m_frameBeganNs,
    // before this one is swapped.
    m_syncedFrameBeganNs = m_frameBeganNs.load();
    m_syncedNs = now;
    // The UI thread is blocked during synchronizing, so the check can read its objects. Once a hit
    // is held, the check isn't run again.
    if (m_check && !m_held && m_check()) {
        m_held = true;
        m_heldHit = Hit{m_syncedFrameBeganNs, now, 0};
    }
}

void FrameProbe::_onFrameSwapped()
{
    // Read before taking the lock, so waiting for the mutex adds nothing to the swap time.
    const std::int64_t now = bench::nowNs();
    m_swapCount.fetch_add(1);
    if (QThread::currentThread() != thread())
        m_threaded.store(true);
    std::lock_guard lock(m_mutex);
    if (m_recording) {
        m_swaps.push_back(now);
        if (m_syncedFrameBeganNs > 0)
            m_work.push_back(double(now - m_syncedFrameBeganNs) / 1e6);
    }
    // Clearing the check makes each expect() report at most one hit.
    if (m_held) {
        m_held = false;
        m_check = {};
        // Reported on the UI thread, where the waiting code runs.
        Hit hit = m_heldHit;
        hit.swappedNs = now;
        QMetaObject::invokeMethod(
            this,
            [this, hit]() {
                m_lastHit = hit;
                emit shown(hit.swappedNs);
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<std::optional<qint64>> frameShowing(FrameProbe &probe, std::function<bool()> check,
                                                 std::function<void()> action)
{
    using namespace std::chrono_literals;
    // Shared with the lambda, so the result lives as long as either needs it.
    auto shown = std::make_shared<std::optional<qint64>>();
    QMetaObject::Connection connection =
        QObject::connect(&probe, &FrameProbe::shown, &probe, [shown](qint64 ns) { *shown = ns; });
    // Armed before the action, so that the first frame the action causes can't be missed.
    probe.expect(std::move(check));
    if (action)
        action();
    // Gives up after 60 seconds with an empty result. Each sleep returns to the event loop, which
    // delivers the queued report.
    QElapsedTimer waited;
    waited.start();
    // The swap time is taken by the probe; this only notices it.
    while (!*shown && waited.elapsed() < 60000)
        co_await QCoro::sleepFor(2ms);
    QObject::disconnect(connection);
    probe.cancel();
    co_return *shown;
}
