// The library dialog and the scan estimate dialog at scale: the real program (its frame,
// providers, scan and dialogs) in an X window of 1440x900, timed from the frames the
// window swaps.
//
//   settings-scale [--work DIR]   makes a tree of 10,000 files to count and a folder of
//                                 2,000 real audio files to build a library from (in
//                                 DIR, kept and reused, or in a temporary folder), runs
//                                 the measurements in a fresh process on a fresh home,
//                                 prints RESULT lines
//   settings-scale --views ROOT   (internal) the measurements in one program
//
// The library dialog is opened from the settings drawer, as a user opens it. A folder
// chooser is installed that answers the benchmark's folder at once, so "Add folder"
// opens the scan estimate dialog for that folder; nothing was scanned before, so it has
// no estimate of an earlier scan and counts the folder live.
//
// The count: 10,000 files in 1,100 folders, 9,000 of them with the scan's extensions
// (so the count asks each one's size) and small contents, 1,000 pictures. Timed from
// the chooser's answer to the first frame that shows the count's progress line, and to
// the first frame that shows the finished count; each run also times
// `find TREE -type f | wc -l` in a shell on the same tree. The estimate is cancelled
// after each run, so the folder is never added.
//
// The rebuild: "Add folder" with the 2,000 audio files (copies of small templates made
// with ffmpeg, each tagged apart), the estimate confirmed: the folder is stored, the
// player cleared and the library rebuilt from scratch with the library dialog open.
// Every frame swapped meanwhile is checked for the counters the dialog shows ("Added
// P/T files" on its progress layer), and a 5 ms timer on the UI thread measures how late
// the thread answers (the lateness probe of the scan benchmark).
//
// Beside the figures with targets it prints where the time went, for a machine shared
// with other work: the same count without the dialog, the UI thread's processor time
// and its wait for a processor during each live count and during each late tick of the
// rebuild, and the frames meanwhile.
//
// The sound goes to a scripted host that answers nothing. Without DISPLAY the run
// starts its own Xvfb, and without a session bus its own dbus-daemon.

#include "desktop_session.h"
#include "frame_probe.h"
#include "music_fixture.h"
#include "results.h"
#include "window_items.h"

#include "app_frame.h"
#include "platform/channel/scripted_host.h"
#include "platform/folders/folder_chooser.h"
#include "providers/library_provider.h"
#include "utilities/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace bench;

namespace {

constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
constexpr int kRuns = 7;

// The tree to count: artists x albums folders, each album with its music files and a
// picture.
constexpr int kArtists = 100;
constexpr int kAlbums = 10;
constexpr int kTracksPerAlbum = 9;
constexpr int kCountFolders = kArtists + kArtists * kAlbums;
constexpr int kCountSupported = kArtists * kAlbums * kTracksPerAlbum;
constexpr int kCountFiles = kCountSupported + kArtists * kAlbums;

constexpr int kMusicFiles = 2000;

// Targets.
constexpr double kFirstProgressMs = 200;
constexpr double kCountOverFind = 1.2;
constexpr double kCounterUpdatesPerSecond = 2;
constexpr double kLatenessMs = 50;

QString runsText(const std::vector<double> &runs)
{
    QStringList each;
    for (double value : runs)
        each.append(QString::number(value, 'f', 1));
    return each.join(QLatin1Char(' '));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
                                          QString::fromLatin1(fields.value(2)));
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "settings_scale: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

// ---------------------------------------------------------------------------------
// What the window shows. The checks run inside the probe's sync, while the UI thread
// waits for it.

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// Drawn at all: visible, and not fully transparent (a dialog fades in from nothing).
bool drawn(QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    qreal opacity = 1;
    for (QQuickItem *at = item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity > 0;
}

// Whether a popup with this objectName is on screen, its closing transition included.
bool popupShown(QQuickWindow *window, const QString &name)
{
    for (QObject *popup : window->findChildren<QObject *>(name))
        if (popup->property("visible").toBool())
            return true;
    return false;
}

bool popupOpened(QQuickWindow *window, const QString &name)
{
    for (QObject *popup : window->findChildren<QObject *>(name))
        if (popup->property("opened").toBool())
            return true;
    return false;
}

// The estimate dialog shows the live count's progress line.
bool showsEstimateProgress(QQuickWindow *window)
{
    QQuickItem *line = liveItem(window, QStringLiteral("estimateProgressLine"));
    return drawn(line) && textOf(line).startsWith(QStringLiteral("Scanning... "));
}

// The estimate dialog shows a finished count of these figures.
bool showsEstimate(QQuickWindow *window, int folders, int files, int supported)
{
    QQuickItem *musicFiles = liveItem(window, QStringLiteral("estimateMusicFiles"));
    return drawn(musicFiles) && textOf(musicFiles) == QString::number(supported) &&
           textOf(liveItem(window, QStringLiteral("estimateFiles"))) == QString::number(files) &&
           textOf(liveItem(window, QStringLiteral("estimateFolders"))) == QString::number(folders) &&
           !liveItem(window, QStringLiteral("estimateProgress"));
}

// Keeps what `sample` read at each frame's sync, with the time the frame was swapped,
// whenever it differs from what the frame before showed.
class ShownTexts {
public:
    struct Shown {
        qint64 swapNs;
        QString text;
    };

    ShownTexts(QQuickWindow *window, std::function<QString()> sample) : m_sample(std::move(sample))
    {
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, &m_context,
            [this]() {
                const QString text = m_sample();
                std::lock_guard lock(m_mutex);
                m_synced = text;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &m_context,
            [this]() {
                const qint64 now = bench::nowNs();
                std::lock_guard lock(m_mutex);
                if (m_recording && (m_shown.empty() || m_shown.back().text != m_synced))
                    m_shown.push_back({now, m_synced});
            },
            Qt::DirectConnection);
    }

    void start()
    {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
        m_recording = true;
    }

    std::vector<Shown> stop()
    {
        std::lock_guard lock(m_mutex);
        m_recording = false;
        return m_shown;
    }

private:
    QObject m_context;
    std::function<QString()> m_sample;
    std::mutex m_mutex;
    bool m_recording = false;
    QString m_synced;
    std::vector<Shown> m_shown;
};

// The calling thread's clocks: now, its processor time, its wait for a processor (the
// scheduler's run-queue wait, /proc/thread-self/schedstat), and the whole process's
// processor time (every thread: the render thread and the rasteriser's too).
struct ThreadSample {
    qint64 now = 0, cpu = 0, queued = 0, processCpu = 0;
};

ThreadSample sampleThread()
{
    ThreadSample sample;
    sample.now = bench::nowNs();
    sample.cpu = bench::threadCpuNs();
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (schedstat.open(QIODevice::ReadOnly))
        sample.queued = schedstat.readAll().split(' ').value(1).toLongLong();
    timespec process{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    sample.processCpu = qint64(process.tv_sec) * 1000000000LL + process.tv_nsec;
    return sample;
}

// The UI thread's lateness: how late a 5 ms timer fires, as in the scan benchmark. For
// every late tick it also keeps how the thread spent the time since the tick before:
// running (its processor time), waiting for a processor (the scheduler's run-queue
// wait of the thread, /proc/thread-self/schedstat), or neither: blocked, as the UI
// thread is while it waits for the render thread at a frame's sync.
class LatenessProbe {
public:
    struct Late {
        qint64 atNs = 0;
        double lateMs = 0, runningMs = 0, queuedMs = 0, blockedMs = 0;
    };

    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() { _tick(); });
    }

    void start()
    {
        m_last = sampleThread();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    double worstMs() const { return m_worst.lateMs; }

    void describe(qint64 zeroNs, const FrameProbe::Frames &frames) const
    {
        auto describeLate = [zeroNs](const Late &late) {
            return QStringLiteral("%1 ms late at %2 s (running %3 ms, waiting for a processor %4 ms, blocked %5 ms)")
                .arg(late.lateMs, 0, 'f', 1)
                .arg(double(late.atNs - zeroNs) / 1e9, 0, 'f', 2)
                .arg(late.runningMs, 0, 'f', 1)
                .arg(late.queuedMs, 0, 'f', 1)
                .arg(late.blockedMs, 0, 'f', 1);
        };
        note(QStringLiteral("UI lateness: %1 ticks, worst %2").arg(m_ticks).arg(describeLate(m_worst)));
        double running = 0, queued = 0, blocked = 0;
        for (const Late &late : m_late) {
            running += late.runningMs;
            queued += late.queuedMs;
            blocked += late.blockedMs;
        }
        note(QStringLiteral("UI lateness: %1 ticks over %2 ms late; their time: running %3 ms, waiting for a "
                            "processor %4 ms, blocked %5 ms")
                 .arg(m_late.size())
                 .arg(kLatenessMs)
                 .arg(running, 0, 'f', 0)
                 .arg(queued, 0, 'f', 0)
                 .arg(blocked, 0, 'f', 0));
        note(QStringLiteral("frames meanwhile: %1, interval p50 %2 ms, p99 %3 ms, max %4 ms; frame work p50 %5 ms, "
                            "p99 %6 ms")
                 .arg(frames.intervalsMs.size() + 1)
                 .arg(percentile(frames.intervalsMs, 0.5), 0, 'f', 1)
                 .arg(percentile(frames.intervalsMs, 0.99), 0, 'f', 1)
                 .arg(worst(frames.intervalsMs), 0, 'f', 1)
                 .arg(percentile(frames.workMs, 0.5), 0, 'f', 1)
                 .arg(percentile(frames.workMs, 0.99), 0, 'f', 1));
    }

private:
    void _tick()
    {
        const ThreadSample now = sampleThread();
        ++m_ticks;
        Late late;
        late.atNs = now.now;
        late.lateMs = double(now.now - m_last.now) / 1e6 - 5.0;
        late.runningMs = double(now.cpu - m_last.cpu) / 1e6;
        late.queuedMs = double(now.queued - m_last.queued) / 1e6;
        late.blockedMs = std::max(0.0, double(now.now - m_last.now) / 1e6 - late.runningMs - late.queuedMs);
        if (late.lateMs > m_worst.lateMs)
            m_worst = late;
        if (late.lateMs > kLatenessMs)
            m_late.push_back(late);
        m_last = now;
    }

    QTimer m_timer;
    ThreadSample m_last;
    int m_ticks = 0;
    Late m_worst;
    std::vector<Late> m_late;
};

// The folder chooser the benchmark installs: it answers `path` at once and notes when.
QCoro::Task<std::optional<QString>> answerFolder(QString path, std::shared_ptr<qint64> answeredNs)
{
    *answeredNs = bench::nowNs();
    co_return path;
}

void installChooser(const QString &path, const std::shared_ptr<qint64> &answeredNs)
{
    folder_chooser::install([path, answeredNs]() { return answerFolder(path, answeredNs); });
}

// `find TREE -type f | wc -l` in a shell: the wall time in ms and the count it printed.
std::pair<double, int> timeFind(const QString &tree)
{
    QProcess shell;
    QElapsedTimer wall;
    wall.start();
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f | wc -l"),
                                       QStringLiteral("sh"), tree});
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
        fail(QStringLiteral("find failed"));
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    return {ms, shell.readAllStandardOutput().trimmed().toInt()};
}

// ---------------------------------------------------------------------------------
// The measuring program's side.

class SettingsRun {
public:
    SettingsRun(MyWindowsApp &root, FrameProbe &probe, QString work)
        : m_root(root), m_window(root.window()), m_probe(probe), m_count(work + QStringLiteral("/count")),
          m_music(work + QStringLiteral("/music"))
    {
    }
    QCoro::Task<void> run();

private:
    QCoro::Task<void> _waitFor(std::function<bool()> condition, int limitMs, const char *what);
    void _click(const QString &name);
    QCoro::Task<void> _openLibraryDialog();
    QCoro::Task<void> _estimates();
    QCoro::Task<void> _rebuild();

    MyWindowsApp &m_root;
    QQuickWindow *m_window;
    FrameProbe &m_probe;
    QString m_count;
    QString m_music;
    std::unique_ptr<ShownTexts> m_counters;
};

QCoro::Task<void> SettingsRun::_waitFor(std::function<bool()> condition, int limitMs, const char *what)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMs)
            fail(QStringLiteral("waited in vain for ") + QLatin1String(what));
        co_await QCoro::sleepFor(10ms);
    }
}

void SettingsRun::_click(const QString &name)
{
    QQuickItem *item = liveItem(m_window, name);
    if (!item)
        fail(QStringLiteral("no ") + name + QStringLiteral(" on screen"));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

// As a user opens it: the settings button, then the drawer's "Library" entry.
QCoro::Task<void> SettingsRun::_openLibraryDialog()
{
    QQuickWindow *window = m_window;
    std::function<bool()> button = [window]() { return liveItem(window, QStringLiteral("settingsButton")) != nullptr; };
    co_await _waitFor(std::move(button), 30000, "the settings button");
    _click(QStringLiteral("settingsButton"));
    std::function<bool()> drawerOpen = [window]() { return popupOpened(window, QStringLiteral("settingsDrawer")); };
    co_await _waitFor(std::move(drawerOpen), 10000, "the settings drawer");
    co_await QCoro::sleepFor(200ms);
    _click(QStringLiteral("libraryEntry"));
    std::function<bool()> dialogOpen = [window]() {
        return popupOpened(window, QStringLiteral("editLibraryDialog")) &&
               !popupShown(window, QStringLiteral("settingsDrawer"));
    };
    co_await _waitFor(std::move(dialogOpen), 10000, "the library dialog");
    co_await QCoro::sleepFor(300ms);
}

QCoro::Task<void> SettingsRun::_estimates()
{
    QQuickWindow *window = m_window;
    // Both the count and find meet a tree whose folders the system has read before.
    const auto warm = timeFind(m_count);
    if (warm.second != kCountFiles)
        fail(QStringLiteral("find counted %1 files, not %2").arg(warm.second).arg(kCountFiles));
    note(QStringLiteral("count tree: %1 files (%2 with music extensions), %3 folders; find warmed in %4 ms")
             .arg(kCountFiles)
             .arg(kCountSupported)
             .arg(kCountFolders)
             .arg(warm.first, 0, 'f', 1));

    std::vector<double> firstProgress, liveCount, findCount;
    // Where the time of each live count went: the UI thread running, the UI thread
    // waiting for a processor, and the processor time of the whole program.
    std::vector<double> uiRunning, uiQueued, programCpu;
    int lateArmed = 0;
    m_probe.startRecording();
    for (int run = 0; run < kRuns; ++run) {
        auto answered = std::make_shared<qint64>(0);
        installChooser(m_count, answered);
        QQuickItem *add = liveItem(window, QStringLiteral("addFolderButton"));
        if (!add)
            fail(QStringLiteral("no \"Add folder\" button"));
        const QPoint at = centreOf(add);
        std::function<bool()> progress = [window]() { return showsEstimateProgress(window); };
        std::function<void()> press = [window, at]() {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        };
        const ThreadSample before = sampleThread();
        const std::optional<qint64> progressShown = co_await frameShowing(m_probe, std::move(progress), std::move(press));
        if (!progressShown || *answered == 0)
            fail(QStringLiteral("the estimate's progress did not show"));
        // Armed only now: a count that had already ended would be seen a frame late.
        if (showsEstimate(window, kCountFolders, kCountFiles, kCountSupported))
            ++lateArmed;
        std::function<bool()> finished = [window]() {
            return showsEstimate(window, kCountFolders, kCountFiles, kCountSupported);
        };
        const std::optional<qint64> finishedShown = co_await frameShowing(m_probe, std::move(finished));
        if (!finishedShown)
            fail(QStringLiteral("the finished count did not show"));
        const ThreadSample after = sampleThread();
        uiRunning.push_back(double(after.cpu - before.cpu) / 1e6);
        uiQueued.push_back(double(after.queued - before.queued) / 1e6);
        programCpu.push_back(double(after.processCpu - before.processCpu) / 1e6);
        firstProgress.push_back(double(*progressShown - *answered) / 1e6);
        liveCount.push_back(double(*finishedShown - *answered) / 1e6);

        co_await QCoro::sleepFor(300ms);
        _click(QStringLiteral("estimateCancelButton"));
        std::function<bool()> gone = [window]() { return !popupShown(window, QStringLiteral("scanEstimateDialog")); };
        co_await _waitFor(std::move(gone), 10000, "the estimate dialog to close");
        co_await QCoro::sleepFor(300ms);

        const auto found = timeFind(m_count);
        if (found.second != kCountFiles)
            fail(QStringLiteral("find counted %1 files").arg(found.second));
        findCount.push_back(found.first);
    }
    const FrameProbe::Frames frames = m_probe.stopRecording();
    if (!LibraryProvider::i()->folderPaths.filter(m_count).isEmpty())
        fail(QStringLiteral("a cancelled estimate added its folder"));

    // The same count without the dialog: the library's count alone, on the UI thread,
    // with nothing drawn meanwhile (the library dialog behind is still).
    std::vector<double> bare, bareRunning;
    int reportsMade = 0;
    for (int run = 0; run < 3; ++run) {
        auto token = std::make_shared<ScanEstimateCancelToken>();
        auto reports = std::make_shared<int>(0);
        std::function<void(const ScanEstimateProgress &)> onProgress = [reports](const ScanEstimateProgress &) {
            ++*reports;
        };
        const QStringList folders{m_count};
        const ThreadSample began = sampleThread();
        auto counting = LibraryProvider::i()->estimateScanForFolders(folders, token, std::move(onProgress));
        const ScanEstimate estimate = co_await std::move(counting);
        const ThreadSample ended = sampleThread();
        bare.push_back(double(ended.now - began.now) / 1e6);
        bareRunning.push_back(double(ended.cpu - began.cpu) / 1e6);
        reportsMade = *reports;
        if (estimate.totalFiles != kCountFiles || estimate.supportedFiles != kCountSupported ||
            estimate.folderCount != kCountFolders)
            fail(QStringLiteral("the count found %1 files, %2 music files, %3 folders")
                     .arg(estimate.totalFiles)
                     .arg(estimate.supportedFiles)
                     .arg(estimate.folderCount));
        co_await QCoro::sleepFor(100ms);
    }
    note(QStringLiteral("frames during the estimate runs: interval p50 %1 ms, p99 %2 ms")
             .arg(percentile(frames.intervalsMs, 0.5), 0, 'f', 1)
             .arg(percentile(frames.intervalsMs, 0.99), 0, 'f', 1));
    note(QStringLiteral("the count without the dialog (ms, %1 progress reports each): %2; the UI thread ran %3 ms")
             .arg(reportsMade)
             .arg(runsText(bare), runsText(bareRunning)));
    note(QStringLiteral("during each live count (ms): the UI thread ran %1; it waited for a processor %2; the "
                        "program used %3 of processor time")
             .arg(runsText(uiRunning), runsText(uiQueued), runsText(programCpu)));
    result(QStringLiteral("bare_count_median_ms"), median(bare), "ms");

    note(QStringLiteral("estimate first progress runs (ms): ") + runsText(firstProgress));
    note(QStringLiteral("estimate live count runs (ms): ") + runsText(liveCount));
    note(QStringLiteral("find | wc -l runs (ms): ") + runsText(findCount));
    if (lateArmed > 0)
        note(QStringLiteral("%1 counts had ended before their check was armed (their time is late)").arg(lateArmed));
    result(QStringLiteral("estimate_first_progress_median_ms"), median(firstProgress), "ms");
    result(QStringLiteral("estimate_first_progress_worst_ms"), worst(firstProgress), "ms");
    result(QStringLiteral("live_count_median_ms"), median(liveCount), "ms");
    result(QStringLiteral("live_count_worst_ms"), worst(liveCount), "ms");
    result(QStringLiteral("find_count_median_ms"), median(findCount), "ms");
    result(QStringLiteral("find_count_worst_ms"), worst(findCount), "ms");
    const double ratio = median(liveCount) / median(findCount);
    result(QStringLiteral("live_count_over_find"), ratio, "x");
    verdict(QStringLiteral("estimate first progress median"), median(firstProgress), kFirstProgressMs, "ms");
    verdict(QStringLiteral("estimate first progress worst"), worst(firstProgress), kFirstProgressMs, "ms");
    verdict(QStringLiteral("live count over find (medians)"), ratio, kCountOverFind, "x");
}

QCoro::Task<void> SettingsRun::_rebuild()
{
    QQuickWindow *window = m_window;
    LibraryProvider *library = LibraryProvider::i();
    int musicFiles = 0;
    for (QDirIterator it(m_music, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++musicFiles;
    int musicFolders = 0;
    for (QDirIterator it(m_music, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++musicFolders;

    auto answered = std::make_shared<qint64>(0);
    installChooser(m_music, answered);
    _click(QStringLiteral("addFolderButton"));
    std::function<bool()> counted = [window, musicFolders, musicFiles]() {
        return popupOpened(window, QStringLiteral("scanEstimateDialog")) &&
               showsEstimate(window, musicFolders, musicFiles, musicFiles);
    };
    co_await _waitFor(std::move(counted), 60000, "the estimate of the music folder");
    co_await QCoro::sleepFor(300ms);

    // The counters the library dialog shows: the progress layer's line over its status line.
    QPointer<QQuickItem> overlay = anyItem(window, QStringLiteral("libraryProgressLine"));
    QPointer<QQuickItem> status = anyItem(window, QStringLiteral("libraryStatusLine"));
    if (!overlay || !status)
        fail(QStringLiteral("the library dialog has no counters"));
    std::function<QString()> sample = [overlay, status]() {
        if (!overlay || !status)
            return QString();
        return (overlay->isVisible() ? overlay->property("text").toString() : QString()) + QLatin1Char('|') +
               status->property("text").toString();
    };
    m_counters = std::make_unique<ShownTexts>(window, std::move(sample));

    LatenessProbe lateness;
    // When the library first told its observers that it builds.
    qint64 buildingNs = 0;
    QMetaObject::Connection watch = QObject::connect(library, &LibraryProvider::changed, [&]() {
        if (library->building && buildingNs == 0)
            buildingNs = bench::nowNs();
    });
    const int startedBefore = library->scansStarted;
    const int endedBefore = library->scansEnded;
    m_counters->start();
    m_probe.startRecording();
    lateness.start();
    const qint64 confirmedNs = bench::nowNs();
    _click(QStringLiteral("estimateConfirmButton"));
    // When the scan began (seen within 10 ms).
    auto scanStartedNs = std::make_shared<qint64>(0);
    std::function<bool()> built = [library, startedBefore, endedBefore, scanStartedNs]() {
        if (*scanStartedNs == 0 && library->scansStarted > startedBefore)
            *scanStartedNs = bench::nowNs();
        return library->scansEnded > endedBefore && !library->building;
    };
    co_await _waitFor(std::move(built), 30 * 60 * 1000, "the rebuild to end");
    const qint64 endedNs = bench::nowNs();
    lateness.stop();
    QObject::disconnect(watch);
    const FrameProbe::Frames frames = m_probe.stopRecording();
    // The frame that shows the end: the progress layer gone.
    co_await QCoro::sleepFor(500ms);
    const std::vector<ShownTexts::Shown> shown = m_counters->stop();

    // The advances of "Added P/T files": frames that showed a larger P than the one before.
    static const QRegularExpression added(QStringLiteral("^Added (\\d+)/(\\d+) files\\|"));
    std::vector<qint64> advances;
    qint64 firstAddedNs = 0;
    int lastProcessed = -1;
    int total = 0;
    for (const ShownTexts::Shown &frame : shown) {
        const QRegularExpressionMatch match = added.match(frame.text);
        if (!match.hasMatch())
            continue;
        const int processed = match.captured(1).toInt();
        total = match.captured(2).toInt();
        if (firstAddedNs == 0)
            firstAddedNs = frame.swapNs;
        if (processed > lastProcessed && lastProcessed >= 0)
            advances.push_back(frame.swapNs);
        lastProcessed = processed;
    }
    const QString finalText = shown.empty() ? QString() : shown.back().text;
    if (advances.size() < 2)
        fail(QStringLiteral("the dialog's counters did not advance (last shown: %1)").arg(finalText));
    // Whole seconds from the first advance on, up to the last advance.
    int minPerSecond = std::numeric_limits<int>::max();
    const qint64 span = advances.back() - advances.front();
    const int windows = int(span / 1000000000LL);
    for (int w = 0; w < windows; ++w) {
        const qint64 from = advances.front() + qint64(w) * 1000000000LL;
        const qint64 to = from + 1000000000LL;
        const auto inWindow = std::count_if(advances.cbegin(), advances.cend(),
                                            [from, to](qint64 t) { return t >= from && t < to; });
        minPerSecond = std::min(minPerSecond, int(inWindow));
    }
    if (windows == 0)
        minPerSecond = int(advances.size());
    double gapMs = 0;
    for (std::size_t i = 1; i < advances.size(); ++i)
        gapMs = std::max(gapMs, double(advances[i] - advances[i - 1]) / 1e6);

    note(QStringLiteral("rebuild: %1 files in %2 folders; %3 scan(s) started, %4 song(s) after; render loop %5")
             .arg(musicFiles)
             .arg(musicFolders)
             .arg(library->scansStarted - startedBefore)
             .arg(library->songCount())
             .arg(m_probe.threadedRendering() ? QStringLiteral("threaded") : QStringLiteral("single-threaded")));
    note(QStringLiteral("counters: %1 frames with a new text, %2 advances of \"Added P/%3 files\" over %4 s "
                        "(%5 whole seconds), from %6 s to %7 s after the confirm; shown at the end: %8")
             .arg(shown.size())
             .arg(advances.size())
             .arg(total)
             .arg(double(span) / 1e9, 0, 'f', 2)
             .arg(windows)
             .arg(double(advances.front() - confirmedNs) / 1e9, 0, 'f', 2)
             .arg(double(advances.back() - confirmedNs) / 1e9, 0, 'f', 2)
             .arg(finalText));
    note(QStringLiteral("after the confirm: the scan began at %1 ms, the library first told its observers that it "
                        "builds at %2 ms, the dialog first showed \"Added\" at %3 ms")
             .arg(double(*scanStartedNs - confirmedNs) / 1e6, 0, 'f', 0)
             .arg(buildingNs > 0 ? double(buildingNs - confirmedNs) / 1e6 : -1.0, 0, 'f', 0)
             .arg(firstAddedNs > 0 ? double(firstAddedNs - confirmedNs) / 1e6 : -1.0, 0, 'f', 0));
    lateness.describe(confirmedNs, frames);
    result(QStringLiteral("rebuild_counter_updates_per_s_min"), minPerSecond, "updates/s");
    result(QStringLiteral("rebuild_counter_updates_per_s_mean"),
           span > 0 ? double(advances.size() - 1) / (double(span) / 1e9) : 0, "updates/s");
    result(QStringLiteral("rebuild_counter_gap_max_ms"), gapMs, "ms");
    result(QStringLiteral("rebuild_ui_lateness_max_ms"), lateness.worstMs(), "ms");
    result(QStringLiteral("rebuild_frame_interval_p99_ms"), percentile(frames.intervalsMs, 0.99), "ms");
    result(QStringLiteral("rebuild_wall_s"), double(endedNs - confirmedNs) / 1e9, "s");
    verdict(QStringLiteral("dialog counter updates per second (min over whole seconds)"), minPerSecond,
            kCounterUpdatesPerSecond, "updates/s", false);
    verdict(QStringLiteral("UI lateness during the rebuild"), lateness.worstMs(), kLatenessMs, "ms");
    if (library->songCount() != musicFiles)
        fail(QStringLiteral("the rebuilt library holds %1 songs, not %2").arg(library->songCount()).arg(musicFiles));
}

QCoro::Task<void> SettingsRun::run()
{
    LibraryProvider *library = LibraryProvider::i();
    std::function<bool()> loaded = [library]() { return library->loaded; };
    co_await _waitFor(std::move(loaded), 120000, "the library to load");
    co_await QCoro::sleepFor(500ms);
    note(QStringLiteral("window %1x%2; load average at start %3")
             .arg(m_window->width())
             .arg(m_window->height())
             .arg(loadAverage()));
    co_await _openLibraryDialog();
    co_await _estimates();
    co_await _rebuild();
    note(QStringLiteral("load average at the end %1").arg(loadAverage()));
    co_await m_root.onWindowClose();
}

int views(int argc, char **argv)
{
    const QString work = QString::fromLocal8Bit(argv[2]);
    std::unique_ptr<FrameProbe> probe;
    std::unique_ptr<SettingsRun> run;
    auto afterShow = [&](MyWindowsApp &root) {
        root.window()->setPosition(0, 0);
        root.window()->resize(kWindowWidth, kWindowHeight);
        probe = std::make_unique<FrameProbe>(root.window());
        run = std::make_unique<SettingsRun>(root, *probe, work);
        halvera::spawn(run->run());
    };
    return runHalvera(argc, argv, []() { return std::make_shared<ScriptedHost>(); }, afterShow);
}

// ---------------------------------------------------------------------------------
// The parent: the trees, the home, the helpers of a desktop session, the fresh process.

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The tree to count: small files, most with the scan's extensions.
bool makeCountTree(const QString &tree)
{
    static const char *const extensions[] = {"mp3", "flac", "ogg", "opus", "m4a", "wma", "wav", "aiff", "aac"};
    const QByteArray contents(64, 'x');
    for (int artist = 0; artist < kArtists; ++artist) {
        for (int album = 0; album < kAlbums; ++album) {
            const QString dir = tree + QStringLiteral("/Artist %1/Album %2").arg(artist, 3, 10, QLatin1Char('0')).arg(album);
            if (!QDir().mkpath(dir))
                return false;
            for (int track = 0; track < kTracksPerAlbum; ++track) {
                const QString name = QStringLiteral("%1 Track.%2").arg(track + 1, 2, 10, QLatin1Char('0'))
                                         .arg(QLatin1String(extensions[(artist + album + track) % 9]));
                if (!writeFile(dir + QLatin1Char('/') + name, contents))
                    return false;
            }
            if (!writeFile(dir + QStringLiteral("/cover.jpg"), contents))
                return false;
        }
    }
    return true;
}

// A listener past onboarding who has rated the program, with one empty music folder
// and an empty library: no dialog opens by itself at start.
bool makeHome(const QString &home, const QString &seed)
{
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/data/halvera"));
    return writeListenerHome(home, seed);
}

int parent(const QString &keptWork)
{
    QTemporaryDir temporary;
    const QDir root(keptWork.isEmpty() ? temporary.path() : keptWork);
    QDir().mkpath(root.path());
    QElapsedTimer making;
    making.start();
    const QString countDone = root.filePath(QStringLiteral("count.made"));
    if (!QFileInfo::exists(countDone)) {
        QDir(root.filePath(QStringLiteral("count"))).removeRecursively();
        if (!makeCountTree(root.filePath(QStringLiteral("count"))) || !writeFile(countDone, "")) {
            std::fprintf(stderr, "settings_scale: could not make the tree to count\n");
            return 1;
        }
    }
    const QString musicDone = root.filePath(QStringLiteral("music.made"));
    if (!QFileInfo::exists(musicDone)) {
        QDir(root.filePath(QStringLiteral("music"))).removeRecursively();
        if (!makeTaggedMusic("settings_scale", root.filePath(QStringLiteral("music")),
                             root.filePath(QStringLiteral("templates")), kMusicFiles) ||
            !writeFile(musicDone, "")) {
            std::fprintf(stderr, "settings_scale: could not make the music files\n");
            return 1;
        }
    }
    note(QStringLiteral("trees ready in %1 s").arg(making.elapsed() / 1000.0, 0, 'f', 1));
    const QString home = root.filePath(QStringLiteral("home"));
    if (!makeHome(home, root.filePath(QStringLiteral("seed"))))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    DesktopSession session("settings_scale", QSize(kWindowWidth, kWindowHeight));
    if (!session.start(env))
        return 1;
    env.insert(QStringLiteral("HOME"), home);
    useWindowedProgram(env, home);
    return runMeasuringProgram("settings_scale", env, {QStringLiteral("--views"), root.path()}) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--views") == 0)
        return views(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--work"))
        return parent(args[2]);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: settings-scale [--work DIR]\n");
        return 2;
    }
    return parent(QString());
}
