// The main window at scale: the real program (its frame, providers and SQLite
// library) with the 100,000-song library of library-scale, in an X window of
// 1440x900, timed from the frames the window swaps.
//
//   ui-scale [--home DIR] [--only PART,...]
//       builds the library and a home for it (in DIR, kept and reused, or in a
//       temporary folder), runs the measurements in fresh processes, prints RESULT
//       lines. PART: start (the start runs), tabs, orders, scroll, idle.
//   ui-scale --first-frame ROOT T0   (internal) one start of the program; T0 is the
//                                    monotonic time in ns taken before the start
//   ui-scale --views ROOT PARTS      (internal) the other measurements in one program
//
// "To the frame that shows X" is the first frame swapped after a scene-graph sync at
// which the view's delegates for X exist, show X's songs and are laid out.
// The sound goes to a scripted host that answers nothing; no figure here plays sound.
// Without DISPLAY the run starts its own Xvfb, and without a session bus its own
// dbus-daemon, as a desktop session would have them.

#include "desktop_session.h"
#include "frame_probe.h"
#include "results.h"
#include "window_items.h"

#include "app_frame.h"
#include "platform/channel/scripted_host.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "theme/theme_provider.h"
#include "utilities/async.h"
#include "view_models/library_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace bench;

namespace {

constexpr int kSongs = 100000;
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
constexpr int kStartRuns = 5;
constexpr int kTabRuns = 7;
constexpr int kOrderRuns = 5;
// A flick that gets from the top of 100,000 rows to the bottom within a minute or so;
// each frame then brings in a whole new screen of rows.
constexpr double kFastFlickVelocity = 100000.0;
constexpr auto kUserFlickTime = 10s;
constexpr auto kIdleTime = 3s;
constexpr auto kWaitLimit = 60s;

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// ---------------------------------------------------------------------------------
// What the window shows. These run inside the probe's check, while the UI thread
// waits for the sync.

// Whether `view` (a ListView or GridView of song rows or cells) shows `songs`: its
// count is theirs, and every point of its visible area that a row of the list
// would cover holds a drawn delegate showing the title of that row's song.
bool showsSongs(QQuickItem *view, const SongList &songs, bool grid)
{
    if (!view || !view->isVisible() || view->width() <= 0 || view->height() <= 0)
        return false;
    if (view->property("count").toInt() != songs.size())
        return false;
    if (songs.isEmpty())
        return true;
    const qreal x0 = view->property("contentX").toReal();
    const qreal y0 = view->property("contentY").toReal();
    const qreal originY = view->property("originY").toReal();
    qreal rowHeight = 0;
    int columns = 1;
    qreal columnWidth = view->width();
    if (grid) {
        columnWidth = view->property("cellWidth").toReal();
        rowHeight = view->property("cellHeight").toReal();
        if (columnWidth <= 0 || rowHeight <= 0)
            return false;
        columns = std::max(1, int(std::floor(view->width() / columnWidth)));
    } else {
        const int top = indexAt(view, x0 + 1, y0 + 1);
        QQuickItem *topItem = top >= 0 ? itemAtIndex(view, top) : nullptr;
        if (!topItem || topItem->height() <= 0)
            return false;
        rowHeight = topItem->height();
    }
    const qreal step = std::max<qreal>(1, rowHeight / 3);
    for (qreal dy = 1; dy < view->height(); dy += step) {
        const qreal y = y0 + dy;
        for (int column = 0; column < columns; ++column) {
            const qreal x = x0 + columnWidth * (column + 0.5);
            const int expectedRow = int(std::floor((y - originY) / rowHeight));
            const qsizetype expected = qsizetype(expectedRow) * columns + column;
            const int index = indexAt(view, x, y);
            if (index < 0) {
                if (expected < songs.size())
                    return false; // a row of the list that has no delegate drawn there
                continue;
            }
            if (index >= songs.size())
                return false;
            QQuickItem *item = itemAtIndex(view, index);
            if (!item || !item->isVisible() || item->property("trackName").toString() != songs[index]->trackName)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------
// The measuring program's side.

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "ui_scale: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

class ViewsRun {
public:
    // `parts`: any of "tabs", "orders", "scroll", "idle"; empty for all.
    ViewsRun(MyWindowsApp &root, FrameProbe &probe, QStringList parts)
        : m_root(root), m_window(root.window()), m_probe(probe), m_parts(std::move(parts))
    {
    }

    QCoro::Task<void> run();

private:
    QCoro::Task<void> _queueShown();
    // One timed change: its whole time and where it went.
    struct Timing {
        double ms = 0;      // the change made to the frame that shows it swapped
        double actionMs = 0; // the change itself, on the UI thread
        double actionCpuMs = 0; // the processor time of the UI thread in it, whatever the machine's load
        double beganMs = 0;  // the change made to the start of that frame on the UI thread
        double polishMs = 0; // that frame's animations and polish (views laid out, delegates made)
        double renderMs = 0; // that frame's sync, render and swap
    };
    Timing _timing(qint64 startNs, qint64 actionDoneNs, qint64 actionCpuNs) const;
    QCoro::Task<Timing> _pressSongs();
    QCoro::Task<void> _measureOrders(const QString &form);
    QCoro::Task<Timing> _timedOrder(std::function<QCoro::Task<void>()> action, bool grid);
    QCoro::Task<void> _scroll(const QString &form, const QString &name, double velocity,
                              std::optional<std::chrono::milliseconds> duration);
    QCoro::Task<void> _idle(const QString &form);
    QQuickItem *_songsView() const;
    bool _grid() const { return !ThemeProvider::current()->isListView(); }
    static void _reportRuns(const QString &name, const std::vector<Timing> &runs, double target);
    bool _wants(const char *part) const { return m_parts.isEmpty() || m_parts.contains(QLatin1String(part)); }

    MyWindowsApp &m_root;
    QQuickWindow *m_window;
    FrameProbe &m_probe;
    QStringList m_parts;
};

QQuickItem *ViewsRun::_songsView() const
{
    return liveItem(m_window, _grid() ? QStringLiteral("songGrid") : QStringLiteral("songListViewList"));
}

ViewsRun::Timing ViewsRun::_timing(qint64 startNs, qint64 actionDoneNs, qint64 actionCpuNs) const
{
    const FrameProbe::Hit hit = m_probe.lastHit();
    auto ms = [](qint64 from, qint64 to) { return double(to - from) / 1e6; };
    return Timing{ms(startNs, hit.swappedNs),          ms(startNs, actionDoneNs),
                  double(actionCpuNs) / 1e6,           ms(startNs, hit.beganNs),
                  ms(hit.beganNs, hit.syncedNs),       ms(hit.syncedNs, hit.swappedNs)};
}

void ViewsRun::_reportRuns(const QString &name, const std::vector<Timing> &runs, double target)
{
    QStringList each;
    std::vector<double> ms, action, actionCpu, began, polish, render;
    for (const Timing &run : runs) {
        each.append(QString::number(run.ms, 'f', 1));
        ms.push_back(run.ms);
        action.push_back(run.actionMs);
        actionCpu.push_back(run.actionCpuMs);
        began.push_back(run.beganMs);
        polish.push_back(run.polishMs);
        render.push_back(run.renderMs);
    }
    note(QStringLiteral("%1 runs (ms): %2; medians: the change %3 (UI thread processor time %4), its frame "
                        "begun at %5, polish %6, sync+render+swap %7")
             .arg(name, each.join(QLatin1Char(' ')))
             .arg(median(action), 0, 'f', 1)
             .arg(median(actionCpu), 0, 'f', 1)
             .arg(median(began), 0, 'f', 1)
             .arg(median(polish), 0, 'f', 1)
             .arg(median(render), 0, 'f', 1));
    result(name + QStringLiteral("_first_ms"), ms.front(), "ms");
    result(name + QStringLiteral("_median_ms"), median(ms), "ms");
    result(name + QStringLiteral("_worst_ms"), worst(ms), "ms");
    verdict(name + QStringLiteral(" median"), median(ms), target, "ms");
    verdict(name + QStringLiteral(" worst"), worst(ms), target, "ms");
}

QCoro::Task<void> ViewsRun::_queueShown()
{
    QQuickWindow *window = m_window;
    const auto shown = co_await frameShowing(m_probe, [window]() {
        return showsSongs(liveItem(window, QStringLiteral("queueList")), *LibraryProvider::filteredSongList(), false);
    });
    if (!shown)
        fail(QStringLiteral("the Playing Queue did not show its rows"));
}

QCoro::Task<ViewsRun::Timing> ViewsRun::_pressSongs()
{
    MenuProvider::current()->setSelectedItem(MenuProvider::kPlayingQueue);
    co_await _queueShown();
    co_await QCoro::sleepFor(300ms);

    QQuickItem *tab = nullptr;
    for (QQuickItem *item : liveItems(m_window, QStringLiteral("sectionTab"))) {
        if (item->property("section").toString() == MenuProvider::kSongs)
            tab = item;
    }
    if (!tab)
        fail(QStringLiteral("no \"Songs\" tab"));
    const QPoint centre = centreOf(tab);
    const bool grid = _grid();
    const QString viewName = grid ? QStringLiteral("songGrid") : QStringLiteral("songListViewList");
    QQuickWindow *window = m_window;
    qint64 pressed = 0;
    qint64 released = 0;
    qint64 cpu = 0;
    // The press and release reach the window as the windowing system's events do.
    const auto shown = co_await frameShowing(
        m_probe,
        [window, viewName, grid]() {
            return showsSongs(liveItem(window, viewName), *LibraryProvider::filteredSongList(), grid);
        },
        [&]() {
            const qint64 cpuBefore = bench::threadCpuNs();
            pressed = bench::nowNs();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
            released = bench::nowNs();
            cpu = bench::threadCpuNs() - cpuBefore;
        });
    if (!shown)
        fail(QStringLiteral("the Songs section did not show its rows"));
    if (MenuProvider::current()->selectedItem() != MenuProvider::kSongs)
        fail(QStringLiteral("the click did not select \"Songs\""));
    co_return _timing(pressed, released, cpu);
}

QCoro::Task<ViewsRun::Timing> ViewsRun::_timedOrder(std::function<QCoro::Task<void>()> action, bool grid)
{
    QQuickWindow *window = m_window;
    const QString viewName = grid ? QStringLiteral("songGrid") : QStringLiteral("songListViewList");
    // The check holds only once the library has finished the change: before it, the
    // view shows the library's list as it was, which would match too.
    auto done = std::make_shared<std::atomic<bool>>(false);
    qint64 chosen = 0;
    qint64 returned = 0;
    qint64 cpu = 0;
    const auto shown = co_await frameShowing(
        m_probe,
        [window, viewName, grid, done]() {
            return done->load() &&
                   showsSongs(liveItem(window, viewName), *LibraryProvider::filteredSongList(), grid);
        },
        [&]() {
            const qint64 cpuBefore = bench::threadCpuNs();
            chosen = bench::nowNs();
            halvera::spawn([](std::function<QCoro::Task<void>()> act,
                              std::shared_ptr<std::atomic<bool>> flag) -> QCoro::Task<void> {
                co_await act();
                flag->store(true);
            }(action, done));
            returned = bench::nowNs();
            cpu = bench::threadCpuNs() - cpuBefore;
        });
    if (!shown)
        fail(QStringLiteral("the songs view did not show the new order"));
    co_return _timing(chosen, returned, cpu);
}

QCoro::Task<void> ViewsRun::_measureOrders(const QString &form)
{
    LibraryProvider *library = LibraryProvider::i();
    const bool grid = _grid();
    const QString genre = library->genres.value(7);
    auto sort = [library](QString value) {
        return [library, value]() { return LibraryView::applySort(library, value); };
    };
    auto filter = [library](QString name) {
        return [library, name]() { return library->filterByGenre(name); };
    };
    struct Step {
        QString name;
        std::function<QCoro::Task<void>()> action;
        std::vector<Timing> runs;
    };
    // Each change starts from the songs in title order, unfiltered, at the top.
    std::vector<Step> steps = {
        {QStringLiteral("sort_title_descending"), sort(QStringLiteral("title-descending")), {}},
        {QStringLiteral("sort_title_ascending"), sort(QStringLiteral("title-ascending")), {}},
        {QStringLiteral("sort_duration_descending"), sort(QStringLiteral("duration-descending")), {}},
        {QStringLiteral("sort_title_ascending_again"), sort(QStringLiteral("title-ascending")), {}},
        {QStringLiteral("filter_genre"), filter(genre), {}},
        {QStringLiteral("filter_all"), filter(LibraryProvider::kAllGenres), {}},
    };
    for (int round = 0; round < kOrderRuns; ++round) {
        for (Step &step : steps) {
            if (QQuickItem *view = _songsView())
                QMetaObject::invokeMethod(view, "positionViewAtBeginning");
            co_await QCoro::sleepFor(250ms);
            step.runs.push_back(co_await _timedOrder(step.action, grid));
        }
    }
    note(QStringLiteral("genre filtered on: \"%1\" (%2 songs)").arg(genre).arg([&] {
        qsizetype n = 0;
        for (const SongPtr &song : library->allSongList)
            n += song->genre == genre;
        return n;
    }()));
    std::vector<double> sorts, filters;
    for (const Step &step : steps) {
        _reportRuns(form + QLatin1Char('_') + step.name, step.runs, 100);
        auto &into = step.name.startsWith(QLatin1String("sort")) ? sorts : filters;
        for (const Timing &run : step.runs)
            into.push_back(run.ms);
    }
    result(form + QStringLiteral("_sort_to_frame_median_ms"), median(sorts), "ms");
    result(form + QStringLiteral("_sort_to_frame_worst_ms"), worst(sorts), "ms");
    result(form + QStringLiteral("_filter_to_frame_median_ms"), median(filters), "ms");
    result(form + QStringLiteral("_filter_to_frame_worst_ms"), worst(filters), "ms");
}

QCoro::Task<void> ViewsRun::_scroll(const QString &form, const QString &name, double velocity,
                                    std::optional<std::chrono::milliseconds> duration)
{
    QQuickItem *view = _songsView();
    if (!view)
        fail(QStringLiteral("no songs view to scroll"));
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    const double ownLimit = view->property("maximumFlickVelocity").toDouble();
    if (velocity <= 0)
        velocity = ownLimit; // as fast as a flick of this view goes
    else
        view->setProperty("maximumFlickVelocity", velocity);
    co_await QCoro::sleepFor(500ms);

    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 swapsBefore = m_probe.framesSwapped();
    m_probe.startRecording();
    int flicks = 0;
    bool reachedEnd = false;
    QElapsedTimer progress;
    progress.start();
    QElapsedTimer still;
    still.start();
    qreal lastPosition = -1;
    // A new flick whenever the last one has slowed to 60% of its speed, as a person
    // flicking again and again; the view stops at its end.
    while (true) {
        // At the end: the last pixel of the content is in view (atYEnd can stay false
        // by a fraction of a pixel there).
        const qreal bottom = view->property("contentY").toReal() + view->height();
        const qreal end = view->property("originY").toReal() + view->property("contentHeight").toReal();
        // Or it no longer moves however it is flicked (the grid's footer changes the
        // grid's height at the end).
        const qreal position = view->property("contentY").toReal();
        if (position != lastPosition) {
            lastPosition = position;
            still.restart();
        }
        if (elapsed.elapsed() > 100 &&
            (view->property("atYEnd").toBool() || bottom >= end - 1 || still.elapsed() > 1000)) {
            reachedEnd = true;
            break;
        }
        if (duration && elapsed.elapsed() >= duration->count())
            break;
        if (!duration && elapsed.elapsed() > 600000)
            fail(QStringLiteral("scrolling to the end took over 10 minutes"));
        if (progress.elapsed() >= 5000) {
            progress.restart();
            std::fprintf(stderr, "ui_scale: %s at %.0f px of %.0f (view %.0f high)\n",
                         qPrintable(form + QLatin1Char('_') + name), view->property("contentY").toReal(),
                         view->property("contentHeight").toReal(), view->height());
        }
        const double speed = std::abs(view->property("verticalVelocity").toDouble());
        if (!view->property("flicking").toBool() || speed < 0.6 * velocity) {
            QMetaObject::invokeMethod(view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -velocity));
            ++flicks;
        }
        co_await QCoro::sleepFor(8ms);
    }
    const FrameProbe::Frames frames = m_probe.stopRecording();
    view->setProperty("maximumFlickVelocity", ownLimit);
    QMetaObject::invokeMethod(view, "cancelFlick");
    const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
    const qreal travelled = view->property("contentY").toReal() - view->property("originY").toReal();
    const QString prefix = form + QLatin1Char('_') + name;
    note(QStringLiteral("%1: %2 flicks at %3 px/s, %4 px in %5 s (%6), %7 frames, %8 intervals over 25 ms")
             .arg(prefix)
             .arg(flicks)
             .arg(velocity)
             .arg(travelled, 0, 'f', 0)
             .arg(seconds, 0, 'f', 1)
             .arg(reachedEnd ? QStringLiteral("reached the end") : QStringLiteral("stopped by time"))
             .arg(m_probe.framesSwapped() - swapsBefore)
             .arg(std::count_if(frames.intervalsMs.begin(), frames.intervalsMs.end(),
                                [](double ms) { return ms > 25.0; })));
    result(prefix + QStringLiteral("_frame_interval_p50_ms"), percentile(frames.intervalsMs, 0.5), "ms");
    result(prefix + QStringLiteral("_frame_interval_p99_ms"), percentile(frames.intervalsMs, 0.99), "ms");
    result(prefix + QStringLiteral("_frame_interval_max_ms"), worst(frames.intervalsMs), "ms");
    result(prefix + QStringLiteral("_frame_work_p50_ms"), percentile(frames.workMs, 0.5), "ms");
    result(prefix + QStringLiteral("_frame_work_p99_ms"), percentile(frames.workMs, 0.99), "ms");
    verdict(prefix + QStringLiteral(" frame interval p99"), percentile(frames.intervalsMs, 0.99), 16.7, "ms");
    co_await QCoro::sleepFor(300ms);
}

QCoro::Task<void> ViewsRun::_idle(const QString &form)
{
    // Nothing moves; the window is asked for a new frame after every frame.
    QMetaObject::Connection again =
        QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window, &QQuickWindow::update, Qt::QueuedConnection);
    m_window->update();
    co_await QCoro::sleepFor(300ms);
    m_probe.startRecording();
    co_await QCoro::sleepFor(kIdleTime);
    const FrameProbe::Frames frames = m_probe.stopRecording();
    QObject::disconnect(again);
    const QString prefix = form + QStringLiteral("_still");
    note(QStringLiteral("%1: %2 frames in %3 s, the songs %4 standing still")
             .arg(prefix)
             .arg(frames.intervalsMs.size() + 1)
             .arg(std::chrono::duration<double>(kIdleTime).count())
             .arg(form));
    result(prefix + QStringLiteral("_frame_interval_p50_ms"), percentile(frames.intervalsMs, 0.5), "ms");
    result(prefix + QStringLiteral("_frame_interval_p99_ms"), percentile(frames.intervalsMs, 0.99), "ms");
    result(prefix + QStringLiteral("_frame_work_p50_ms"), percentile(frames.workMs, 0.5), "ms");
    result(prefix + QStringLiteral("_frame_work_p99_ms"), percentile(frames.workMs, 0.99), "ms");
}

QCoro::Task<void> ViewsRun::run()
{
    co_await _queueShown();
    note(QStringLiteral("render loop: %1; screen %2x%3; window %4x%5")
             .arg(m_probe.threadedRendering() ? QStringLiteral("threaded") : QStringLiteral("single-threaded"))
             .arg(m_window->screen()->size().width())
             .arg(m_window->screen()->size().height())
             .arg(m_window->width())
             .arg(m_window->height()));
    co_await QCoro::sleepFor(1s);
    ThemeProvider *theme = ThemeProvider::current();

    // "Songs" pressed, from the Playing Queue, in both forms.
    for (const bool list : {true, false}) {
        if (!_wants("tabs"))
            break;
        theme->setListView(list);
        std::vector<Timing> runs;
        for (int run = 0; run < kTabRuns; ++run)
            runs.push_back(co_await _pressSongs());
        _reportRuns(list ? QStringLiteral("songs_tab_list") : QStringLiteral("songs_tab_grid"), runs, 100);
    }

    if (MenuProvider::current()->selectedItem() != MenuProvider::kSongs) {
        MenuProvider::current()->setSelectedItem(MenuProvider::kSongs);
        theme->setListView(false);
    }
    // The grid is on screen now.
    co_await QCoro::sleepFor(1s);
    if (!liveItem(m_window, QStringLiteral("songGrid")))
        fail(QStringLiteral("the songs grid is not on screen"));
    const double resident = statusMb("VmRSS");
    result(QStringLiteral("resident_with_grid_mb"), resident, "MB");
    verdict(QStringLiteral("resident memory with the songs grid"), resident, 300, "MB");

    // Sorts and the genre filter, in both forms.
    for (const bool list : {true, false}) {
        if (!_wants("orders"))
            break;
        theme->setListView(list);
        co_await QCoro::sleepFor(300ms);
        if (!_songsView())
            fail(QStringLiteral("the songs view is not on screen"));
        co_await _measureOrders(list ? QStringLiteral("list") : QStringLiteral("grid"));
    }

    // Scrolling, then the same window standing still.
    for (const bool list : {true, false}) {
        if (!_wants("scroll") && !_wants("idle"))
            break;
        theme->setListView(list);
        co_await QCoro::sleepFor(500ms);
        const QString form = list ? QStringLiteral("list") : QStringLiteral("grid");
        if (_wants("scroll")) {
            co_await _scroll(form, QStringLiteral("scroll_top_to_bottom"), kFastFlickVelocity, std::nullopt);
            co_await _scroll(form, QStringLiteral("scroll_own_flick_speed"), 0, kUserFlickTime);
        }
        if (_wants("idle"))
            co_await _idle(form);
        if (!list && _wants("scroll"))
            result(QStringLiteral("resident_with_grid_after_scroll_mb"), statusMb("VmRSS"), "MB");
    }
    result(QStringLiteral("peak_resident_mb"), statusMb("VmHWM"), "MB");
    co_await m_root.onWindowClose();
}

std::shared_ptr<NativeChannel> silentHost()
{
    return std::make_shared<ScriptedHost>();
}

void placeWindow(QQuickWindow *window)
{
    window->setPosition(0, 0);
    window->resize(kWindowWidth, kWindowHeight);
}

// One start: from T0 (taken by the parent just before it started this process) to
// the first frame of the library screen with the Playing Queue's rows drawn.
int firstFrame(int argc, char **argv, qint64 t0)
{
    const qint64 entered = bench::nowNs();
    qint64 shownUp = 0;
    std::atomic<qint64> firstSwap{0};
    qint64 loaded = 0;
    std::unique_ptr<FrameProbe> probe;
    auto afterShow = [&](MyWindowsApp &root) {
        shownUp = bench::nowNs();
        QQuickWindow *window = root.window();
        placeWindow(window);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&firstSwap]() {
                qint64 none = 0;
                firstSwap.compare_exchange_strong(none, bench::nowNs());
            },
            Qt::DirectConnection);
        LibraryProvider *library = LibraryProvider::i();
        if (library->loaded)
            loaded = bench::nowNs();
        QObject::connect(library, &LibraryProvider::changed, library, [&loaded, library]() {
            if (library->loaded && loaded == 0)
                loaded = bench::nowNs();
        });
        probe = std::make_unique<FrameProbe>(window);
        QObject::connect(probe.get(), &FrameProbe::shown, window, [&, window, t0](qint64 swapNs) {
            auto since = [t0](qint64 ns) { return double(ns - t0) / 1e9; };
            note(QStringLiteral("main entered %1 s, window made %2 s, library loaded %3 s, first frame %4 s, "
                                "queue drawn %5 s (%6 songs, window %7x%8)")
                     .arg(since(entered), 0, 'f', 3)
                     .arg(since(shownUp), 0, 'f', 3)
                     .arg(since(loaded), 0, 'f', 3)
                     .arg(since(firstSwap.load()), 0, 'f', 3)
                     .arg(since(swapNs), 0, 'f', 3)
                     .arg(LibraryProvider::filteredSongList()->size())
                     .arg(window->width())
                     .arg(window->height()));
            result(QStringLiteral("first_frame_seconds"), since(swapNs), "s");
            halvera::spawn(root.onWindowClose());
        });
        probe->expect([window]() {
            return window->width() == kWindowWidth && window->height() == kWindowHeight &&
                   LibraryProvider::filteredSongList()->size() == kSongs &&
                   showsSongs(liveItem(window, QStringLiteral("queueList")), *LibraryProvider::filteredSongList(),
                              false);
        });
        QTimer::singleShot(kWaitLimit, window, []() { fail(QStringLiteral("the Playing Queue never showed")); });
    };
    return runHalvera(argc, argv, silentHost, afterShow);
}

int views(int argc, char **argv, QStringList parts)
{
    std::unique_ptr<FrameProbe> probe;
    std::unique_ptr<ViewsRun> run;
    auto afterShow = [&](MyWindowsApp &root) {
        placeWindow(root.window());
        probe = std::make_unique<FrameProbe>(root.window());
        run = std::make_unique<ViewsRun>(root, *probe, parts);
        halvera::spawn(run->run());
    };
    return runHalvera(argc, argv, silentHost, afterShow);
}

// ---------------------------------------------------------------------------------
// The parent: the home, the helpers of a desktop session, and the fresh processes.

// Runs `program` and answers what it printed, or nothing when it failed.
std::optional<QByteArray> runChild(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                                   qint64 *startedNs = nullptr, bool forward = false)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(forward ? QProcess::ForwardedChannels : QProcess::SeparateChannels);
    if (startedNs)
        *startedNs = bench::nowNs();
    QStringList arguments = args;
    if (startedNs)
        arguments.append(QString::number(*startedNs));
    child.start(program, arguments);
    if (!child.waitForFinished(30 * 60 * 1000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "ui_scale: %s %s failed (exit %d)\n%s\n", qPrintable(program),
                     qPrintable(args.join(QLatin1Char(' '))), child.exitCode(),
                     child.readAllStandardError().right(4000).constData());
        return std::nullopt;
    }
    return child.readAllStandardOutput();
}

std::optional<double> resultIn(const QByteArray &output, const QByteArray &name)
{
    const QByteArray prefix = "RESULT " + name + '=';
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).split(' ').value(0).toDouble();
    }
    return std::nullopt;
}

void forwardComments(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("# "))
            std::printf("%s\n", line.constData());
    }
    std::fflush(stdout);
}

// The home a listener with this library has: onboarding done, a music folder that
// exists (else the screen asks for one at start), rated already (else the rate
// prompt may open on the 5th or 10th start), the list form, a song last played.
bool makeHome(const QString &root)
{
    const QString db = root + QStringLiteral("/data/halvera/library.db");
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {db, QStringLiteral("SELECT path FROM tracks ORDER BY path LIMIT 1 OFFSET 50000")});
    if (!sqlite.waitForFinished(60000) || sqlite.exitCode() != 0) {
        std::fprintf(stderr, "ui_scale: the sqlite3 tool did not read %s\n", qPrintable(db));
        return false;
    }
    const QString lastSong = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
    return writeListenerHome(root, root + QStringLiteral("/music"), {{QStringLiteral("lastSongPath"), lastSong}});
}

int parent(const QString &keptHome, QStringList only)
{
    QTemporaryDir temporary;
    if (keptHome.isEmpty() && !temporary.isValid()) {
        std::fprintf(stderr, "ui_scale: no temporary folder\n");
        return 1;
    }
    const QDir root(keptHome.isEmpty() ? temporary.path() : keptHome);
    const QString libraryScale = benchProgram(QStringLiteral(HALVERA_LIBRARY_SCALE), QStringLiteral("library-scale"));
    QElapsedTimer timer;
    timer.start();
    if (!QFileInfo::exists(root.filePath(QStringLiteral("data/halvera/library.db")))) {
        QProcess build;
        build.setProcessChannelMode(QProcess::ForwardedChannels);
        build.start(libraryScale, {QStringLiteral("--build"), root.path()});
        if (!build.waitForFinished(30 * 60 * 1000) || build.exitCode() != 0) {
            std::fprintf(stderr, "ui_scale: %s --build failed\n", qPrintable(libraryScale));
            return 1;
        }
        note(QStringLiteral("built the 100,000-song library in %1 s").arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    }
    if (!makeHome(root.path()))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    DesktopSession session("ui_scale", QSize(kWindowWidth, kWindowHeight), true);
    if (!session.start(env))
        return 1;
    useWindowedProgram(env, root.path());

    // Fresh processes, the program's start and the library's load alone in turn, so
    // both meet the same state of the machine.
    std::vector<double> starts, loads;
    const bool measureStart = only.isEmpty() || only.contains(QStringLiteral("start"));
    QStringList viewParts = only;
    viewParts.removeAll(QStringLiteral("start"));
    for (int run = 0; run < kStartRuns && measureStart; ++run) {
        const auto load = runChild(libraryScale, {QStringLiteral("--measure"), root.path()}, env);
        const auto loadSeconds = load ? resultIn(*load, "load_seconds") : std::nullopt;
        if (!loadSeconds)
            return 1;
        loads.push_back(*loadSeconds);
        qint64 started = 0;
        const auto start = runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-frame"), root.path()},
                                    env, &started);
        const auto startSeconds = start ? resultIn(*start, "first_frame_seconds") : std::nullopt;
        if (!startSeconds)
            return 1;
        starts.push_back(*startSeconds);
        forwardComments(*start);
        note(QStringLiteral("run %1: first frame %2 s, library load alone %3 s")
                 .arg(run + 1)
                 .arg(*startSeconds, 0, 'f', 3)
                 .arg(*loadSeconds, 0, 'f', 3));
    }
    if (!starts.empty()) {
        result(QStringLiteral("first_frame_median_seconds"), median(starts), "s");
        result(QStringLiteral("first_frame_worst_seconds"), worst(starts), "s");
        result(QStringLiteral("library_load_median_seconds"), median(loads), "s");
        result(QStringLiteral("first_frame_vs_library_load_ratio"), median(starts) / median(loads), "x");
        verdict(QStringLiteral("first frame median"), median(starts), 1.0, "s");
        verdict(QStringLiteral("first frame worst"), worst(starts), 1.0, "s");
    }
    if (!only.isEmpty() && viewParts.isEmpty())
        return 0;

    // The views' figures are printed as they come.
    const QString parts = viewParts.isEmpty() ? QStringLiteral("all") : viewParts.join(QLatin1Char(','));
    return runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--views"), root.path(), parts}, env,
                    nullptr, true)
               ? 0
               : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--first-frame") == 0)
        return firstFrame(argc, argv, QByteArray(argv[3]).toLongLong());
    if (argc >= 4 && qstrcmp(argv[1], "--views") == 0) {
        QStringList parts = QString::fromLatin1(argv[3]).split(QLatin1Char(','));
        parts.removeAll(QStringLiteral("all"));
        return views(argc, argv, parts);
    }
    QCoreApplication app(argc, argv);
    QString home;
    QStringList only;
    const QStringList known = {QStringLiteral("start"), QStringLiteral("tabs"), QStringLiteral("orders"),
                               QStringLiteral("scroll"), QStringLiteral("idle")};
    const QStringList args = QCoreApplication::arguments();
    bool usage = args.size() % 2 == 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--home")) {
            home = args[i + 1];
        } else if (args[i] == QLatin1String("--only")) {
            only = args[i + 1].split(QLatin1Char(','));
            for (const QString &part : std::as_const(only))
                usage = usage || !known.contains(part);
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: ui-scale [--home DIR] [--only PART,...]   PART: %s\n",
                     qPrintable(known.join(QLatin1Char(' '))));
        return 2;
    }
    return parent(home, only);
}
