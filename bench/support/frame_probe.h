#pragma once

// Watches the frames of one window. A check armed with `expect` runs at every
// scene-graph sync, when the UI thread has finished its polish pass and waits for the
// render thread (or, with the single-threaded render loop, on the UI thread itself),
// so it may read the items. The first frame swapped after a sync at which the check
// held is reported with its swap time: the frame that shows what the check looked for.
//
// While recording, every swap is kept with its time and its work: from the moment
// the UI thread began the frame (animations advanced, then polish) to the swap.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace bench {
// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine.
std::int64_t nowNs();
// The calling thread's processor time in nanoseconds.
std::int64_t threadCpuNs();
} // namespace bench

class FrameProbe : public QObject {
    Q_OBJECT
public:
    explicit FrameProbe(QQuickWindow *window, QObject *parent = nullptr);

    // Replaces any armed check. `check` runs on the render thread while the UI thread
    // waits for the sync.
    void expect(std::function<bool()> check);
    void cancel();

    struct Frames {
        std::vector<double> intervalsMs; // between consecutive swaps
        std::vector<double> workMs;      // start of the frame on the UI thread to its swap
    };
    void startRecording();
    Frames stopRecording();

    // Whether frames were swapped on a thread other than the UI thread.
    bool threadedRendering() const { return m_threaded.load(); }
    std::int64_t framesSwapped() const { return m_swapCount.load(); }

    // The frame that showed what the armed check looked for: when the UI thread began
    // it (before polish), when its sync began and when it was swapped.
    struct Hit {
        std::int64_t beganNs = 0;
        std::int64_t syncedNs = 0;
        std::int64_t swappedNs = 0;
    };
    Hit lastHit() const { return m_lastHit; }

signals:
    // The frame that showed what the armed check looked for was swapped at `swapNs`.
    void shown(qint64 swapNs);

private:
    void _onAfterAnimating();
    void _onBeforeSynchronizing();
    void _onFrameSwapped();

    QPointer<QQuickWindow> m_window;
    std::mutex m_mutex;
    std::function<bool()> m_check;
    bool m_held = false;
    std::atomic<std::int64_t> m_frameBeganNs{0};
    std::int64_t m_syncedFrameBeganNs = 0;
    std::int64_t m_syncedNs = 0;
    Hit m_heldHit;
    Hit m_lastHit; // UI thread
    bool m_recording = false;
    std::vector<std::int64_t> m_swaps;
    std::vector<double> m_work;
    std::atomic<bool> m_threaded{false};
    std::atomic<std::int64_t> m_swapCount{0};
};

// Arms `check` on `probe`, runs `action` and answers the swap time of the frame that
// showed what the check looked for (nothing when no such frame came within a minute).
QCoro::Task<std::optional<qint64>> frameShowing(FrameProbe &probe, std::function<bool()> check,
                                                 std::function<void()> action = {});
