// Browsing at scale: the real program (its frame, providers and SQLite library) with
// the 100,000-song library of library-scale (10,000 albums, 5,000 artists), one
// artist given 1,000 of its songs and a playlist of 2,000 songs, in an X window of
// 1440x900, timed from the frames the window swaps.
//
//   browse-scale [--home DIR]   builds the library and its home (in DIR, kept and
//                               reused, or in a temporary folder), runs the
//                               measurements in a fresh process, prints RESULT lines
//   browse-scale --views ROOT   (internal) the measurements in one program
//
// "To the frame that shows X" is the first frame swapped after a scene-graph sync at
// which the view's delegates exist, show X and are laid out (the frame probe that
// ui-scale uses too). The sound goes to a scripted host that answers nothing. Without
// DISPLAY the run starts its own Xvfb, and without a session bus its own dbus-daemon.

#include "desktop_session.h"
#include "frame_probe.h"
#include "results.h"
#include "window_items.h"

#include "app_frame.h"
#include "platform/channel/scripted_host.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "providers/search_rules.h"
#include "theme/theme_provider.h"
#include "utilities/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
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

// The program runs as two processes. The parent prepares a home folder with a library and a
// playlist, starts a desktop session, and runs this same executable again with --views. There the
// real application is shown and one coroutine drives it scene by scene, bringing each view to a
// known state, sending mouse or key events, and waiting for the frame that proves the new content
// is drawn. The scenes share the application's theme and selected section, so each sets what it
// needs first. A step that fails ends the measuring process at once.
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;
// Repeats for the tab, artist and reorder figures. The search takes one sample per timed keystroke
// instead, and the scroll is a single recording.
constexpr int kRuns = 7;
constexpr int kThousand = 1000;
constexpr int kPlaylistSongs = 2000;
constexpr auto kScrollTime = 10s;
const QString kThousandArtist = QStringLiteral("Bench Thousand");
const QString kBenchPlaylist = QStringLiteral("Bench 2000");

// Reports a figure measured several times: every run, the median and the worst.
void report(const QString &name, const std::vector<double> &runs, double target)
{
    QStringList each;
    for (double ms : runs)
        each.append(QString::number(ms, 'f', 1));
    note(QStringLiteral("%1 runs (ms): %2").arg(name, each.join(QLatin1Char(' '))));
    result(name + QStringLiteral("_median_ms"), median(runs), "ms");
    result(name + QStringLiteral("_worst_ms"), worst(runs), "ms");
    // Median and worst are held to the same target, so one slow run among seven can miss the
    // second verdict while the first is met.
    verdict(name + QStringLiteral(" median"), median(runs), target, "ms");
    verdict(name + QStringLiteral(" worst"), worst(runs), target, "ms");
}

[[noreturn]] void fail(const QString &why)
{
    // _Exit runs no destructors and flushes no stdio buffers, so the program can end from inside a
    // coroutine without tearing down the live window. That is why stdout is flushed by hand:
    // RESULT lines still buffered for a pipe would be lost.
    std::fprintf(stderr, "browse_scale: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

// ---------------------------------------------------------------------------------
// What the window shows. These run inside the probe's check, while the UI thread
// waits for the sync.

// Whether `view` (a ListView or GridView) shows `texts`: its count is theirs, and
// every point of its visible area that a row of the list would cover holds a drawn
// delegate whose `property` is that row's text.
bool showsRows(QQuickItem *view, const QStringList &texts, bool grid, const char *property)
{
    // A null view counts as not shown, so callers can pass the outcome of liveItem straight in
    // while the view does not exist yet.
    if (!view || !view->isVisible() || view->width() <= 0 || view->height() <= 0)
        return false;
    // The cheap test comes first: until the model has the expected number of rows there is no
    // point in sampling delegates. An old list that happens to have the same count is caught by
    // the text comparison below.
    if (view->property("count").toInt() != texts.size())
        return false;
    // With a count of zero there is no delegate to look for, so a visible, laid-out, empty view is
    // already the right answer.
    if (texts.isEmpty())
        return true;
    const qreal x0 = view->property("contentX").toReal();
    const qreal y0 = view->property("contentY").toReal();
    // The content's top is not always at 0: Qt's item views may move the origin when rows are
    // added, removed or differ in size, so row positions are measured from originY.
    const qreal originY = view->property("originY").toReal();
    // Rows start below the list's header (an open artist's album strip), if it has one.
    const auto *header = view->property("headerItem").value<QQuickItem *>();
    const qreal headerHeight = header && header->isVisible() ? header->height() : 0;
    qreal rowHeight = 0;
    int columns = 1;
    qreal columnWidth = view->width();
    if (grid) {
        columnWidth = view->property("cellWidth").toReal();
        rowHeight = view->property("cellHeight").toReal();
        if (columnWidth <= 0 || rowHeight <= 0)
            return false;
        // Only whole cells fit in a row: a view 1000 wide with cells of 180 has floor(5.55) = 5
        // columns. A view narrower than one cell still counts as one column.
        columns = std::max(1, int(std::floor(view->width() / columnWidth)));
    } else {
        // A list has no cell height to ask for, so the row under the first visible pixel below the
        // header serves as the measure. No row there means the list is not laid out yet. This
        // height sets the sampling step and the expected index of empty points; a delegate that is
        // found is judged by its own index.
        const int top = indexAt(view, x0 + 1, std::max(y0, originY + headerHeight) + 1);
        QQuickItem *topItem = top >= 0 ? itemAtIndex(view, top) : nullptr;
        if (!topItem || topItem->height() <= 0)
            return false;
        rowHeight = topItem->height();
    }
    // A third of a row between samples means that each full row is hit about three times: rows of
    // 60 are probed at 1, 21, 41, 61 and so on. The lower bound of 1 keeps the loop advancing for
    // tiny rows.
    const qreal step = std::max<qreal>(1, rowHeight / 3);
    for (qreal dy = 1; dy < view->height(); dy += step) {
        const qreal y = y0 + dy;
        if (y < originY + headerHeight)
            continue;
        for (int column = 0; column < columns; ++column) {
            const qreal x = x0 + columnWidth * (column + 0.5);
            const int expectedRow = int(std::floor((y - originY - headerHeight) / rowHeight));
            // The index a regular layout would have at this point. With cells 200 high, 6 columns,
            // no header and origin 0, the point y = 450 in column 3 lies in row 2, giving 2 * 6 +
            // 3 = 15.
            const qsizetype expected = qsizetype(expectedRow) * columns + column;
            const int index = indexAt(view, x, y);
            // An empty point is fine past the end of the list, such as the unused cells of a
            // grid's last row. Inside the list it means a delegate has not been created yet, so
            // the frame does not count.
            if (index < 0) {
                if (expected >= 0 && expected < texts.size())
                    return false;
                continue;
            }
            // Keeps texts[index] below within range should the view answer with an index the
            // expected list does not have.
            if (index >= texts.size())
                return false;
            QQuickItem *item = itemAtIndex(view, index);
            if (!item || !item->isVisible() || item->property(property).toString() != texts[index])
                return false;
        }
    }
    return true;
}

// The three helpers below keep the order of their input, with duplicates and empty names, because
// showsRows matches text to delegate by index.
QStringList albumNames(const QList<Album> &albums)
{
    QStringList out;
    out.reserve(albums.size());
    for (const Album &album : albums)
        out.append(album.albumName);
    return out;
}

QStringList artistNames(const QList<Artist> &artists)
{
    QStringList out;
    out.reserve(artists.size());
    for (const Artist &artist : artists)
        out.append(artist.name);
    return out;
}

QStringList titles(const SongList &songs)
{
    QStringList out;
    out.reserve(songs.size());
    for (const SongPtr &song : songs)
        out.append(song->trackName);
    return out;
}

// ---------------------------------------------------------------------------------
// The measuring program's side.

class BrowseRun {
public:
    // The root and the probe are held by reference and the window by plain pointer, none of them
    // owned. All must outlive the coroutine started by run(), which uses them after every
    // suspension.
    BrowseRun(MyWindowsApp &root, FrameProbe &probe) : m_root(root), m_window(root.window()), m_probe(probe) {}
    QCoro::Task<void> run();

private:
    QQuickItem *_sectionTab(const QString &section) const;
    // Clicks and answers the time of the press (ns) and of the frame showing `check`.
    QCoro::Task<double> _clickToFrame(QPoint at, std::function<bool()> check, const QString &what);
    QCoro::Task<void> _tabs();
    QCoro::Task<void> _openArtist();
    QCoro::Task<void> _search();
    QCoro::Task<void> _reorder();
    QCoro::Task<void> _scrollAlbumGrid();
    QCoro::Task<void> _show(const QString &section, const QString &viewName);

    MyWindowsApp &m_root;
    QQuickWindow *m_window;
    FrameProbe &m_probe;
};

// Does not return null: a missing tab ends the process through fail, so callers use the pointer
// unchecked.
QQuickItem *BrowseRun::_sectionTab(const QString &section) const
{
    QList<QQuickItem *> tabs;
    collectItems(m_window->contentItem(), QStringLiteral("sectionTab"), tabs);
    for (QQuickItem *tab : tabs)
        if (tab->property("section").toString() == section)
            return tab;
    fail(QStringLiteral("no tab ") + section);
}

QCoro::Task<double> BrowseRun::_clickToFrame(QPoint at, std::function<bool()> check, const QString &what)
{
    // The result is in milliseconds, from just before the click to the frame that satisfies the
    // check. The clock is read inside the action so that delivering the click counts but setting
    // up the wait does not. A press at 5,000,000 ns and a frame at 47,300,000 ns give 42.3. The
    // variable pressed lives in the coroutine's frame, so the lambda's reference stays valid while
    // this function is suspended.
    QQuickWindow *window = m_window;
    qint64 pressed = 0;
    const auto shown = co_await frameShowing(m_probe, std::move(check), [&]() {
        pressed = bench::nowNs();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    });
    if (!shown)
        fail(what + QStringLiteral(" did not show"));
    co_return double(*shown - pressed) / 1e6;
}

QCoro::Task<void> BrowseRun::_show(const QString &section, const QString &viewName)
{
    // An untimed move to a known view. The sleeps hand control back to the event loop, without
    // which the view could not be created, and the last 300 ms let leftover work settle before the
    // next timed action.
    MenuProvider::current()->setSelectedItem(section);
    QElapsedTimer waited;
    waited.start();
    while (!liveItem(m_window, viewName)) {
        if (waited.elapsed() > 30000)
            fail(viewName + QStringLiteral(" never showed"));
        co_await QCoro::sleepFor(20ms);
    }
    co_await QCoro::sleepFor(300ms);
}

QCoro::Task<void> BrowseRun::_tabs()
{
    ThemeProvider *theme = ThemeProvider::current();
    LibraryProvider *library = LibraryProvider::i();
    QQuickWindow *window = m_window;
    for (const bool list : {true, false}) {
        theme->setListView(list);
        const QString form = list ? QStringLiteral("list") : QStringLiteral("grid");
        struct Tab {
            QString section, view;
            const char *property;
            std::function<QStringList()> texts;
        };
        const Tab tabs[] = {
            {MenuProvider::kAlbums, list ? QStringLiteral("albumRows") : QStringLiteral("albumGridView"),
             list ? "title" : "albumName", [library] { return albumNames(library->filteredAlbums); }},
            {MenuProvider::kArtists, list ? QStringLiteral("artistRows") : QStringLiteral("artistGridView"),
             list ? "title" : "artistName", [library] { return artistNames(library->filteredArtistList); }},
        };
        for (const Tab &tab : tabs) {
            // Read once, after the list or grid form is set, and reused for all runs of the tab.
            // The library's filtered lists must therefore stay as they are during the runs, or the
            // check stops matching.
            const QStringList texts = tab.texts();
            std::vector<double> runs;
            for (int run = 0; run < kRuns; ++run) {
                // Leaving for the queue first makes every click a real change of view. Otherwise,
                // from the second run on, the tab's content would already be on screen and the
                // check would pass at once.
                co_await _show(MenuProvider::kPlayingQueue, QStringLiteral("queueList"));
                const QString view = tab.view;
                const char *property = tab.property;
                const bool grid = !list;
                // Checks that capture lists are named before the co_await: GCC 12 destroys a
                // lambda temporary of a co_await expression twice.
                std::function<bool()> check = [window, view, texts, grid, property]() {
                    return showsRows(liveItem(window, view), texts, grid, property);
                };
                runs.push_back(co_await _clickToFrame(centreOf(_sectionTab(tab.section)), std::move(check), tab.section));
            }
            note(QStringLiteral("%1: %2 entries").arg(tab.section).arg(texts.size()));
            report(tab.section.toLower() + QStringLiteral("_tab_") + form, runs, 100);
        }
    }
}

QCoro::Task<void> BrowseRun::_openArtist()
{
    ThemeProvider *theme = ThemeProvider::current();
    LibraryProvider *library = LibraryProvider::i();
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    QQuickWindow *window = m_window;
    // The position in the filtered list is also the row or cell index in the view, in both forms,
    // so one lookup serves the list and the grid.
    const qsizetype at = artistNames(library->filteredArtistList).indexOf(kThousandArtist);
    if (at < 0)
        fail(QStringLiteral("no artist ") + kThousandArtist);
    for (const bool list : {true, false}) {
        theme->setListView(list);
        const QString viewName = list ? QStringLiteral("artistRows") : QStringLiteral("artistGridView");
        std::vector<double> runs;
        qsizetype songs = 0;
        for (int run = 0; run < kRuns; ++run) {
            // Closes the artist opened by the previous run, so that _show can find the view of all
            // artists again.
            library->stopShowingArtistSongs();
            co_await _show(MenuProvider::kArtists, viewName);
            QQuickItem *view = liveItem(window, viewName);
            // Mode 0 is Beginning, which puts the row at the top edge. Item views create delegates
            // only around the visible area, so without this jump and the pause after it
            // itemAtIndex could find nothing to click.
            QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, int(at)), Q_ARG(int, 0));
            co_await QCoro::sleepFor(300ms);
            QQuickItem *cell = itemAtIndex(view, int(at));
            if (!cell)
                fail(QStringLiteral("the artist's row is not drawn"));
            // This check captures just two raw pointers, so the rule in _tabs about naming checks
            // that capture lists does not apply to it.
            runs.push_back(co_await _clickToFrame(
                centreOf(cell),
                [window, player]() {
                    // The order of the tests matters: the pointer is checked before it is
                    // followed, and the name rules out another artist's playlist before the songs
                    // on screen are compared.
                    const PlaylistPtr &playlist = player->selectedArtistPlaylist;
                    return playlist && playlist->name == kThousandArtist &&
                           showsRows(liveItem(window, QStringLiteral("artistSongList")), titles(*playlist->songList),
                                     false, "trackName");
                },
                QStringLiteral("the artist's songs")));
            songs = player->selectedArtistPlaylist->songList->size();
        }
        note(QStringLiteral("%1 has %2 songs").arg(kThousandArtist).arg(songs));
        report(QStringLiteral("open_artist_1000_") + (list ? QStringLiteral("list") : QStringLiteral("grid")), runs, 100);
    }
    library->stopShowingArtistSongs();
}

QCoro::Task<void> BrowseRun::_search()
{
    ThemeProvider::current()->setListView(true);
    co_await _show(MenuProvider::kPlayingQueue, QStringLiteral("queueList"));
    QQuickWindow *window = m_window;
    QQuickItem *box = liveItem(window, QStringLiteral("searchBox"));
    if (!box)
        fail(QStringLiteral("no search box"));
    // Clicking the box and pressing Return comes before the wait for the field, which takes the
    // keystrokes that follow.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(box));
    co_await QCoro::sleepFor(100ms);
    QTest::keyClick(window, Qt::Key_Return);
    QElapsedTimer waited;
    waited.start();
    while (!liveItem(window, QStringLiteral("searchField")) && waited.elapsed() < 10000)
        co_await QCoro::sleepFor(20ms);
    co_await QCoro::sleepFor(500ms);

    // Twenty keystrokes, each leaving a query of two characters or more.
    const QStringList words = {QStringLiteral("love"), QStringLiteral("night"), QStringLiteral("river"),
                               QStringLiteral("golden"), QStringLiteral("shado")};
    LibraryProvider *library = LibraryProvider::i();
    // The first letter of each word is typed untimed, so words of 4, 5, 5, 6 and 5 letters give 3
    // + 4 + 4 + 5 + 4 = 20 samples.
    std::vector<double> runs;
    QStringList lengths;
    for (const QString &word : words) {
        // The field's text is selected, so the first letter replaces it.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, word.at(0).toLatin1());
        co_await QCoro::sleepFor(200ms);
        for (qsizetype length = 2; length <= word.size(); ++length) {
            const QString query = word.left(length);
            // The expected results come from the search rules themselves and are worked out before
            // the key is pressed, so their cost stays out of the measured time.
            const QList<Artist> artists = search_rules::matchArtists(library->artistList, query);
            const SongList songs = search_rules::matchSongs(*LibraryProvider::libraryPlaylist()->songList, query);
            // The flat rows of the results list: a heading before each group, and no heading for
            // an empty group. Two artists and three songs make 1 + 2 + 1 + 3 = 7 rows. A query
            // without matches leaves the list empty, which showsRows accepts for a visible view
            // with a count of zero.
            QStringList rows;
            if (!artists.isEmpty())
                rows << QStringLiteral("Artists") << artistNames(artists);
            if (!songs.isEmpty())
                rows << QStringLiteral("Songs") << titles(songs);
            qint64 typed = 0;
            const char letter = word.at(length - 1).toLatin1();
            std::function<bool()> check = [window, rows]() {
                return showsRows(liveItem(window, QStringLiteral("searchResultsList")), rows, false, "rowText");
            };
            const auto shown = co_await frameShowing(
                m_probe,
                std::move(check),
                [&]() {
                    typed = bench::nowNs();
                    QTest::keyClick(window, letter);
                });
            if (!shown)
                fail(QStringLiteral("the results for \"%1\" did not show").arg(query));
            runs.push_back(double(*shown - typed) / 1e6);
            // The number noted is of rows drawn, so it includes the group headings.
            lengths.append(QStringLiteral("%1 (%2 rows)").arg(query).arg(rows.size()));
            co_await QCoro::sleepFor(150ms);
        }
    }
    note(QStringLiteral("queries: ") + lengths.join(QStringLiteral(", ")));
    report(QStringLiteral("search_keystroke"), runs, 50);
    QTest::keyClick(window, Qt::Key_Escape);
    co_await QCoro::sleepFor(500ms);
}

QCoro::Task<void> BrowseRun::_reorder()
{
    ThemeProvider::current()->setListView(true);
    PlaylistProvider *store = PlaylistProvider::i();
    PlaylistPtr playlist;
    for (const PlaylistPtr &candidate : store->playlists)
        if (candidate->name == kBenchPlaylist)
            playlist = candidate;
    // makeHome wrote this playlist with exactly this many songs; any other size would make the
    // figures, whose names say 2000, describe something else.
    if (!playlist || playlist->songList->size() != kPlaylistSongs)
        fail(QStringLiteral("no playlist of %1 songs").arg(kPlaylistSongs));
    // The playlist is opened before its section is selected, since _show waits for the playlist's
    // song list to appear.
    store->showPlaylist(playlist);
    co_await _show(MenuProvider::kPlaylists, QStringLiteral("playlistSongList"));
    QQuickWindow *window = m_window;
    QQuickItem *view = liveItem(window, QStringLiteral("playlistSongList"));
    std::vector<double> redrawn, saved, both;
    for (int run = 0; run < kRuns; ++run) {
        // Each run moves the current first song to index 3 and leaves it there, so the next run
        // drags a different one: A B C D becomes B C D A, then C D A B. After four runs the first
        // order is back.
        QMetaObject::invokeMethod(view, "positionViewAtBeginning");
        co_await QCoro::sleepFor(300ms);
        // Looked up anew in every run, because after a reorder a different delegate may stand at
        // the top.
        QQuickItem *row = itemAtIndex(view, 0);
        QList<QQuickItem *> handles;
        if (row)
            collectItems(row, QStringLiteral("dragHandle"), handles);
        if (handles.isEmpty())
            fail(QStringLiteral("no drag handle"));
        const SongPtr dragged = playlist->songList->first();
        const QPoint from = centreOf(handles.first());
        const int rowHeight = int(row->height());
        // Three rows down, in steps as a hand moves.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        // Six moves of half a row end three rows down: with rows of 50 the pointer goes 25, 50, up
        // to 150. Sleeping between moves lets the event loop handle each one before the next.
        for (int step = 1; step <= 6; ++step) {
            QTest::mouseMove(window, from + QPoint(0, step * rowHeight / 2));
            co_await QCoro::sleepFor(16ms);
        }
        qint64 released = 0;
        // The check watches this one list object, taken before the release, so it relies on the
        // move changing the list in place rather than putting a new one in the playlist.
        std::shared_ptr<SongList> songs = playlist->songList;
        std::function<bool()> check = [window, songs, dragged]() {
            // The size test guards the index. Comparing song pointers rather than titles means
            // that another song with the same title cannot pass for the dragged one.
            return songs->size() > 3 && (*songs)[3] == dragged &&
                   showsRows(liveItem(window, QStringLiteral("playlistSongList")), titles(*songs), false, "trackName");
        };
        const auto shown = co_await frameShowing(
            m_probe,
            std::move(check),
            [&]() {
                released = bench::nowNs();
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 3 * rowHeight));
            });
        if (!shown)
            fail(QStringLiteral("the reorder did not show"));
        // The save: started by the move, written by the writer thread.
        while (store->_isSaving())
            co_await QCoro::sleepFor(1ms);
        const qint64 savedAt = bench::nowNs();
        redrawn.push_back(double(*shown - released) / 1e6);
        saved.push_back(double(savedAt - released) / 1e6);
        // The later of the two ends is taken for each run: 30 ms to redraw and 45 ms to save count
        // as 45. The median of these can differ from the larger of the two medians.
        both.push_back(std::max(redrawn.back(), saved.back()));
    }
    report(QStringLiteral("playlist_2000_reorder_redrawn"), redrawn, 100);
    report(QStringLiteral("playlist_2000_reorder_saved"), saved, 100);
    report(QStringLiteral("playlist_2000_reorder_saved_and_redrawn"), both, 100);
    store->hidePlaylist();
}

QCoro::Task<void> BrowseRun::_scrollAlbumGrid()
{
    ThemeProvider::current()->setListView(false);
    LibraryProvider::i()->stopShowingAlbumSongs();
    co_await _show(MenuProvider::kAlbums, QStringLiteral("albumGridView"));
    QQuickItem *view = liveItem(m_window, QStringLiteral("albumGridView"));
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    // The recording should begin with a view at rest at the top, after the work of showing it has
    // died down.
    co_await QCoro::sleepFor(1s);
    const double velocity = view->property("maximumFlickVelocity").toDouble();
    QElapsedTimer elapsed;
    elapsed.start();
    m_probe.startRecording();
    int flicks = 0;
    // A new flick at the view's own top speed whenever the last one has slowed to 60%
    // of it, as a person flicking again and again, for ten seconds.
    while (elapsed.elapsed() < std::chrono::milliseconds(kScrollTime).count()) {
        const double speed = std::abs(view->property("verticalVelocity").toDouble());
        // The first pass finds the view at rest, so this condition also starts the first flick.
        // With a top speed of 2500 a new one follows once the speed is below 1500. The negative
        // velocity scrolls towards the end of the grid, and the speed is compared without its
        // sign.
        if (!view->property("flicking").toBool() || speed < 0.6 * velocity) {
            QMetaObject::invokeMethod(view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -velocity));
            ++flicks;
        }
        // Half a 60 Hz frame or so, which keeps the gap between slowing down and the next flick
        // short while leaving the event loop free to draw.
        co_await QCoro::sleepFor(8ms);
    }
    // Recording stops before the flick is cancelled, so the abrupt halt is not part of the
    // figures. Intervals lie between frames, hence one more frame than intervals in the note.
    const FrameProbe::Frames frames = m_probe.stopRecording();
    QMetaObject::invokeMethod(view, "cancelFlick");
    note(QStringLiteral("album grid: %1 flicks at %2 px/s, %3 px, %4 frames")
             .arg(flicks)
             .arg(velocity)
             .arg(view->property("contentY").toReal(), 0, 'f', 0)
             .arg(frames.intervalsMs.size() + 1));
    result(QStringLiteral("album_grid_scroll_frame_interval_p50_ms"), percentile(frames.intervalsMs, 0.5), "ms");
    result(QStringLiteral("album_grid_scroll_frame_interval_p99_ms"), percentile(frames.intervalsMs, 0.99), "ms");
    result(QStringLiteral("album_grid_scroll_frame_work_p99_ms"), percentile(frames.workMs, 0.99), "ms");
    // 1000 / 60 = 16.7 ms, the time of one frame at 60 Hz.
    verdict(QStringLiteral("album grid scroll frame interval p99"), percentile(frames.intervalsMs, 0.99), 16.7, "ms");
}

QCoro::Task<void> BrowseRun::run()
{
    QElapsedTimer waited;
    waited.start();
    // The library and the playlists finish loading separately, and the scenes need both: the tabs
    // read the library's lists and the reorder looks for its playlist.
    while (!LibraryProvider::i()->loaded || PlaylistProvider::i()->isLoading) {
        if (waited.elapsed() > 120000)
            fail(QStringLiteral("the library did not load"));
        co_await QCoro::sleepFor(50ms);
    }
    co_await _show(MenuProvider::kPlayingQueue, QStringLiteral("queueList"));
    LibraryProvider *library = LibraryProvider::i();
    note(QStringLiteral("%1 songs, %2 albums, %3 artists; render loop %4; window %5x%6")
             .arg(library->allSongList.size())
             .arg(library->albums.size())
             .arg(library->artistList.size())
             .arg(m_probe.threadedRendering() ? QStringLiteral("threaded") : QStringLiteral("single-threaded"))
             .arg(m_window->width())
             .arg(m_window->height()));
    // The scenes run strictly one after another, as they all send input to the same window and
    // change the same section and theme. Closing the window comes last, through the application's
    // own path.
    co_await _tabs();
    co_await _openArtist();
    co_await _search();
    co_await _reorder();
    co_await _scrollAlbumGrid();
    co_await m_root.onWindowClose();
}

int views(int argc, char **argv)
{
    // Declared outside the callback so that both live until runHalvera returns; the spawned
    // coroutine keeps using them long after afterShow has ended. Destruction runs in reverse
    // order, so the run goes before the probe it refers to.
    std::unique_ptr<FrameProbe> probe;
    std::unique_ptr<BrowseRun> run;
    auto afterShow = [&](MyWindowsApp &root) {
        root.window()->setPosition(0, 0);
        root.window()->resize(kWindowWidth, kWindowHeight);
        probe = std::make_unique<FrameProbe>(root.window());
        run = std::make_unique<BrowseRun>(root, *probe);
        halvera::spawn(run->run());
    };
    return runHalvera(argc, argv, []() { return std::make_shared<ScriptedHost>(); }, afterShow);
}

// ---------------------------------------------------------------------------------
// The parent: the home, the helpers of a desktop session, the fresh process.

std::optional<QByteArray> sqlite(const QString &db, const QStringList &args)
{
    QProcess tool;
    // The options must stand before the database name on the command line. Closing the write
    // channel gives the shell an end of input, so it exits after the -cmd statement instead of
    // waiting for more.
    tool.start(QStringLiteral("sqlite3"), QStringList{args} << db);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "browse_scale: sqlite3 failed on %s: %s\n", qPrintable(db),
                     tool.readAllStandardError().constData());
        // No value means failure, while an empty byte array is a success: the UPDATE in makeHome
        // prints nothing.
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

// The library of library-scale with 1,000 of its songs given to one artist, a
// playlist of 2,000 of its songs, and the preferences of a listener who has been
// through onboarding and rated the program.
bool makeHome(const QString &root)
{
    // This runs on every start, also over a kept home. Ordering by path picks the same rows each
    // time, so repeating it changes nothing further. Counting from 0, the artist gets rows 20000
    // to 20999 and the playlist rows 40000 to 41999, so the two sets do not overlap.
    const QString db = root + QStringLiteral("/data/halvera/library.db");
    if (!sqlite(db, {QStringLiteral("-cmd"),
                     QStringLiteral("UPDATE tracks SET artistNames = '%1' WHERE path IN "
                                    "(SELECT path FROM tracks ORDER BY path LIMIT %2 OFFSET 20000);")
                         .arg(kThousandArtist)
                         .arg(kThousand),
                     QStringLiteral("-batch")}))
        return false;
    const auto rows = sqlite(db, {QStringLiteral("-json"), QStringLiteral("-cmd"),
                                  QStringLiteral("SELECT trackName, path FROM tracks ORDER BY path LIMIT %1 OFFSET 40000;")
                                      .arg(kPlaylistSongs)});
    if (!rows)
        return false;
    QJsonArray songs;
    for (const QJsonValue &row : QJsonDocument::fromJson(*rows).array()) {
        QJsonObject song = row.toObject();
        song.insert(QStringLiteral("platform"), QStringLiteral("macos"));
        songs.append(song);
    }
    // Catches a library with fewer than 42,000 tracks, and also output that is not valid JSON,
    // which parses to an empty array.
    if (songs.size() != kPlaylistSongs) {
        std::fprintf(stderr, "browse_scale: %lld songs for the playlist\n", qlonglong(songs.size()));
        return false;
    }
    // Opening for writing truncates the file, so a kept home loses the reordering of an earlier
    // run and starts from the same order again.
    QFile playlists(root + QStringLiteral("/data/halvera/playlists.json"));
    const QJsonArray file{QJsonObject{{QStringLiteral("name"), kBenchPlaylist},
                                      {QStringLiteral("songList"), songs},
                                      {QStringLiteral("type"), QStringLiteral("playlist")}}};
    if (!playlists.open(QIODevice::WriteOnly) || playlists.write(QJsonDocument(file).toJson()) < 0)
        return false;
    playlists.close();

    return writeListenerHome(root, root + QStringLiteral("/music"));
}

int parent(const QString &keptHome)
{
    // The temporary folder and all that was built in it are removed when this function returns.
    // With --home the library is built once and found again by its database file on later starts.
    QTemporaryDir temporary;
    const QDir root(keptHome.isEmpty() ? temporary.path() : keptHome);
    if (!QFileInfo::exists(root.filePath(QStringLiteral("data/halvera/library.db")))) {
        QProcess build;
        build.setProcessChannelMode(QProcess::ForwardedChannels);
        build.start(benchProgram(QStringLiteral(HALVERA_LIBRARY_SCALE), QStringLiteral("library-scale")),
                    {QStringLiteral("--build"), root.path()});
        if (!build.waitForFinished(30 * 60 * 1000) || build.exitCode() != 0) {
            std::fprintf(stderr, "browse_scale: library-scale --build failed\n");
            return 1;
        }
    }
    if (!makeHome(root.path()))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The session must last as long as the measuring program. As a local it is destroyed after
    // runMeasuringProgram has returned, and before the temporary folder declared above it.
    DesktopSession session("browse_scale", QSize(kWindowWidth, kWindowHeight));
    if (!session.start(env))
        return 1;
    useWindowedProgram(env, root.path());
    return runMeasuringProgram("browse_scale", env, {QStringLiteral("--views"), root.path()}) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Tested before the QCoreApplication below is made: Qt allows one application object per
    // process, and the measuring program hands argc and argv to runHalvera instead.
    if (argc >= 3 && qstrcmp(argv[1], "--views") == 0)
        return views(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--home"))
        return parent(args[2]);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: browse-scale [--home DIR]\n");
        return 2;
    }
    return parent(QString());
}
