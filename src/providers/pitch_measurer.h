#pragma once

// Measures the concert pitch of every song of the library that has not been measured
// yet, in the background: after a scan, and at start for songs the last run did not
// reach. One file at a time on one thread of idle priority (SCHED_IDLE on Linux), so
// it never takes time from playback or the views. The results go into the songs, the
// metadata cache and the track database through the library's delayed, batched
// writes. A file that cannot be decoded is marked so, and is tried again only once it
// changes. Closing the program cancels the file under way; a measurement cut short
// (by a close or a kill) is simply made again at the next run.
//
// It holds back while the library scans and while the machine is busy (the one-minute
// load average above the number of cores, which a retuned copy being written by
// halvera-cli also raises).

#include "models/measured_pitch.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LibraryProvider;

class PitchMeasurer : public QObject {
    Q_OBJECT

public:
    // Measures the file at `path`; nothing when `cancel` was set before it finished.
    // Runs on the measuring thread.
    using Measure = std::function<std::optional<MeasuredPitch>(const QString &path, const std::atomic<bool> *cancel)>;
    // Whether the work is to hold back now (asked on the UI thread before each file).
    using HoldBack = std::function<bool()>;

    static constexpr std::chrono::milliseconds kSettle{3000};
    static constexpr std::chrono::milliseconds kHoldRetry{15000};

    PitchMeasurer(LibraryProvider *library, Measure measure, QObject *parent = nullptr);
    ~PitchMeasurer() override;

    // Replaces the check that decides when to hold back (the default: a scan under
    // way, or a busy machine).
    void setHoldBack(HoldBack holdBack) { m_holdBack = std::move(holdBack); }
    // Looks for unmeasured songs after `delay` (restarted by every call); called on
    // every change of the library.
    void scheduleCollect(std::chrono::milliseconds delay = kSettle);
    // Stops at once: the file under way is given up, nothing more is started.
    void cancel();

    // Files waiting, and whether one is being measured now.
    qsizetype queued() const { return m_queue.size(); }
    bool measuring() const { return m_running; }

    // The machine part of the default check: a load average above the core count.
    static bool machineBusy();

signals:
    // `path`'s song now carries its measurement.
    void measured(const QString &path);

private:
    struct Outcome {
        QString path;
        qint64 mtimeMs = 0;
        qint64 size = 0;
        bool exists = false;
        std::optional<MeasuredPitch> pitch;
    };

    void _collect();
    void _next();
    void _take(const Outcome &outcome);

    LibraryProvider *m_library;
    Measure m_measure;
    HoldBack m_holdBack;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    QStringList m_queue;
    QSet<QString> m_pending; // queued or under way
    bool m_running = false;
    bool m_cancelled = false;
    QTimer m_collectTimer;
    QTimer m_retryTimer;
};
