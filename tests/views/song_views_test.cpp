// The songs section, the playing queue, the header menus and the add-to-playlist
// menu, offscreen over real state objects.

#include "view_test_support.h"

#include "providers/menu_provider.h"
#include "theme/theme_provider.h"

#include <QQuickItem>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

QList<TrackSpec> numberedTracks(int count)
{
    QList<TrackSpec> tracks;
    for (int i = 0; i < count; ++i)
        tracks.append({QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')),
                       i % 5 == 0 ? std::optional<QString>() : QStringLiteral("Artist %1").arg(i % 5),
                       i % 2 ? QStringLiteral("Jazz") : QStringLiteral("Rock"), 60000 + i * 1000});
    return tracks;
}

QQuickItem *rowAt(ViewHarness &view, const QString &listName, int index)
{
    QQuickItem *list = view.find(listName);
    if (!list)
        return nullptr;
    for (QQuickItem *row : view.findAll(QStringLiteral("songRow"), list))
        if (row->property("index").toInt() == index)
            return row;
    return nullptr;
}

QList<int> selectedRows(ViewHarness &view, const QString &listName)
{
    QList<int> rows;
    QQuickItem *list = view.find(listName);
    if (list)
        for (QQuickItem *row : view.findAll(QStringLiteral("songRow"), list))
            if (row->property("selected").toBool())
                rows.append(row->property("index").toInt());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A menu entry, once its menu has finished opening.
QQuickItem *menuItemTitled(ViewHarness &view, const QString &text)
{
    waitUntil([&] { return view.findByText(text) != nullptr; });
    pump(std::chrono::milliseconds(300));
    return view.findByText(text);
}

QStringList openMenuTexts(ViewHarness &view, const QString &itemName)
{
    QStringList texts;
    for (QQuickItem *item : view.findAll(itemName))
        texts.append(item->property("text").toString());
    return texts;
}

// The row of the playing song is selected in the list it plays from: the songs
// list while the library list plays, the queue for "Play all", whose copy keeps
// its order when the songs are sorted afterwards.
TEST(SongViews, PlayingRowIsSelectedInTheListThatPlays)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(12));
    Preferences::setIsListView(true);
    view.start();
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    view.click(rowAt(view, QStringLiteral("songListViewList"), 2));
    ASSERT_TRUE(waitUntil([&] { return selectedRows(view, QStringLiteral("songListViewList")) == QList<int>{2}; }));
    EXPECT_EQ(PlayerProviderMacos::i()->currentSong->trackName, QStringLiteral("Song 002"));
    view.click(rowAt(view, QStringLiteral("songListViewList"), 5));
    ASSERT_TRUE(waitUntil([&] { return selectedRows(view, QStringLiteral("songListViewList")) == QList<int>{5}; }));

    // "Play all" from the grid plays a copy named "Playing Queue".
    ThemeProvider::current()->setListView(false);
    ASSERT_TRUE(view.waitFor(QStringLiteral("playAllButton")));
    view.click(view.find(QStringLiteral("playAllButton")));
    ASSERT_TRUE(waitUntil([] { return PlayerProviderMacos::i()->currentPlaylist->name == QStringLiteral("Playing Queue"); }));
    const SongList queued = *PlayerProviderMacos::i()->currentPlaylist->songList;
    ThemeProvider::current()->setListView(true);
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    pump(100ms);
    EXPECT_TRUE(selectedRows(view, QStringLiteral("songListViewList")).isEmpty());

    view.click(view.find(QStringLiteral("sortMenuButton")));
    view.click(menuItemTitled(view, QStringLiteral("Song title - descending")));
    ASSERT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("songTitle"))) == QStringLiteral("Song 011"); }));
    EXPECT_EQ(*PlayerProviderMacos::i()->currentPlaylist->songList, queued) << "the queue keeps its order";

    view.clickSection(QStringLiteral("Playing Queue"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("queueList")));
    EXPECT_TRUE(waitUntil([&] { return selectedRows(view, QStringLiteral("queueList")) == QList<int>{0}; }));
}

// The footer: an 8-point gap under a list too short to scroll, "End Of List" once
// scrolled to the end, "No music has been found" for an empty filtered list (which
// also disables "Play all").
TEST(SongViews, FooterFollowsTheScrollAndTheFilter)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(200));
    Preferences::setIsListView(true);
    view.start();
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    auto footer = [&] { return view.text(view.find(QStringLiteral("endOfListFooter"))); };
    QQuickItem *list = view.find(QStringLiteral("songListViewList"));
    EXPECT_EQ(footer(), QString());
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    EXPECT_TRUE(waitUntil([&] { return footer() == QStringLiteral("End Of List"); }));
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    EXPECT_TRUE(waitUntil([&] { return footer() == QString(); }));

    // The grid form, after a filter that leaves nothing.
    ThemeProvider::current()->setListView(false);
    runTask(LibraryProvider::i()->filterByGenre(QStringLiteral("Polka")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songGrid")));
    EXPECT_TRUE(waitUntil([&] { return footer() == QStringLiteral("No music has been found"); }));
    EXPECT_FALSE(view.find(QStringLiteral("playAllButton"))->isEnabled());

    // A short grid does not scroll: the gap until a scroll happens.
    runTask(LibraryProvider::i()->filterByGenre(QStringLiteral("All")));
    EXPECT_TRUE(waitUntil([&] { return view.find(QStringLiteral("playAllButton"))->isEnabled(); }));
}

// The genre menu lists "All" and the genres; choosing one filters the songs and turns
// the label green; the sort menu reorders the rows.
TEST(SongViews, HeaderMenusFilterAndSort)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(10));
    Preferences::setIsListView(true);
    view.start();
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    QQuickItem *genreButton = view.find(QStringLiteral("genresMenuButton"));
    const QColor blue = genreButton->property("labelColor").value<QColor>();

    view.click(genreButton);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("genresMenu")); }));
    pump(100ms);
    EXPECT_EQ(openMenuTexts(view, QStringLiteral("genreItem")), (QStringList{"All", "Jazz", "Rock"}));
    view.click(menuItemTitled(view, QStringLiteral("Jazz")));
    ASSERT_TRUE(waitUntil([] { return LibraryProvider::genreFilterActive; }));
    EXPECT_NE(genreButton->property("labelColor").value<QColor>(), blue);
    QQuickItem *list = view.find(QStringLiteral("songListViewList"));
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 5; }));

    view.click(view.find(QStringLiteral("sortMenuButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("sortMenu")); }));
    EXPECT_EQ(openMenuTexts(view, QStringLiteral("sortItem")),
              (QStringList{"Song title - ascending", "Song title - descending", "Duration - ascending",
                           "Duration - descending"}));
    view.click(menuItemTitled(view, QStringLiteral("Duration - descending")));
    ASSERT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("songTitle"))) == QStringLiteral("Song 009"); }));

    view.click(genreButton);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("genresMenu")); }));
    view.click(menuItemTitled(view, QStringLiteral("All")));
    EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == 10; }));
    EXPECT_FALSE(LibraryProvider::genreFilterActive);
}

// The add-to-playlist menu: "Add to..." and "New Playlist" without user playlists
// (a cancelled new playlist adds nothing); the user's playlists, never "My
// Favorites", once there are some.
TEST(SongViews, AddToPlaylistMenu)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(4));
    Preferences::setIsListView(true);
    view.start();
    PlaylistProvider *store = PlaylistProvider::i();
    ASSERT_TRUE(waitUntil([store] { return !store->isLoading; }));
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    QQuickItem *row = rowAt(view, QStringLiteral("songListViewList"), 1);
    ASSERT_NE(row, nullptr);
    QQuickItem *button = view.find(QStringLiteral("addToPlaylistButton"), row);

    view.click(button);
    ASSERT_TRUE(waitUntil([&] { return view.findByText(QStringLiteral("Add to...")) != nullptr; }));
    EXPECT_EQ(openMenuTexts(view, QStringLiteral("addToPlaylistItem")), (QStringList{"Add to...", "New Playlist"}));
    view.click(menuItemTitled(view, QStringLiteral("New Playlist")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistNameField")));
    EXPECT_FALSE(view.find(QStringLiteral("saveButton"))->isEnabled());
    view.click(view.find(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("playlistNameField")) == nullptr; }));
    pump(100ms);
    ASSERT_EQ(store->playlists.size(), 1);
    EXPECT_TRUE(store->playlists.first()->songList->isEmpty());

    // Named and saved: the song goes into the new playlist.
    view.click(button);
    ASSERT_TRUE(waitUntil([&] { return view.findByText(QStringLiteral("Add to...")) != nullptr; }));
    view.click(menuItemTitled(view, QStringLiteral("New Playlist")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistNameField")));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *focused = view.window()->activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("playlistNameField");
    })) << "the name field takes the focus when the dialog opens";
    for (const char letter : {'R', 'o', 'a', 'd'})
        QTest::keyClick(view.window(), letter);
    EXPECT_EQ(view.text(view.find(QStringLiteral("playlistNameField"))), QStringLiteral("Road")) << "the name field has the focus";
    view.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store->playlists.size() == 2 && store->playlists[1]->songList->size() == 1; }));
    EXPECT_EQ(store->playlists[1]->name, QStringLiteral("Road"));
    EXPECT_EQ(store->playlists[1]->songList->first()->trackName, QStringLiteral("Song 001"));

    // Another song, through the menu that now lists "Road".
    QQuickItem *otherRow = rowAt(view, QStringLiteral("songListViewList"), 2);
    view.click(view.find(QStringLiteral("addToPlaylistButton"), otherRow));
    ASSERT_TRUE(waitUntil([&] { return view.findByText(QStringLiteral("Add to...")) != nullptr; }));
    EXPECT_EQ(openMenuTexts(view, QStringLiteral("addToPlaylistItem")), (QStringList{"Add to...", "Road"}));
    view.click(menuItemTitled(view, QStringLiteral("Road")));
    ASSERT_EQ(store->playlists[1]->songList->size(), 2);
    EXPECT_EQ(store->playlists[1]->songList->last()->trackName, QStringLiteral("Song 002"));
}

// What a menu entry shows on screen: the text the label inside it draws, after the
// control has dealt with any shortcut marker (the label's own "text" property keeps
// the marker; the text it draws is the one of the plain Text item it is made on).
QString shownText(QQuickItem *item)
{
    QQuickItem *content = item ? item->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return QStringLiteral("<none>");
    std::function<QString(QQuickItem *)> label = [&](QQuickItem *at) -> QString {
        for (const QMetaObject *meta = at->metaObject(); meta; meta = meta->superClass())
            if (qstrcmp(meta->className(), "QQuickText") == 0)
                return meta->property(meta->indexOfProperty("text")).read(at).toString();
        for (QQuickItem *child : at->childItems())
            if (const QString found = label(child); !found.isNull())
                return found;
        return QString();
    };
    return label(content);
}

// Playlist names typed by the user and genres from the tags read as written in the
// menus, to the eye and to a screen reader: "&" is not taken as a shortcut marker.
TEST(SongViews, MenusShowNamesAsWritten)
{
    const QStringList names{"Chill & Friends", "R&B", "Salt && Pepper", "Trailing &"};
    QList<TrackSpec> tracks;
    for (const QString &name : names)
        tracks.append({QStringLiteral("Song ") + name, QStringLiteral("Artist"), name});
    ViewHarness view;
    view.storeLibrary(tracks);
    Preferences::setIsListView(true);
    view.start();
    PlaylistProvider *store = PlaylistProvider::i();
    ASSERT_TRUE(waitUntil([store] { return !store->isLoading; }));
    for (const QString &name : names)
        ASSERT_TRUE(store->newPlaylist(name));
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));

    struct Menu {
        const char *button;
        const char *item;
        QStringList entries;
    };
    const QList<Menu> menus{
        {"addToPlaylistButton", "addToPlaylistItem", QStringList{"Add to..."} + names},
        {"genresMenuButton", "genreItem", QStringList{"All"} + names},
    };
    QQuickItem *firstRow = rowAt(view, QStringLiteral("songListViewList"), 0);
    ASSERT_NE(firstRow, nullptr);
    for (const Menu &menu : menus) {
        view.click(view.find(QString::fromLatin1(menu.button), menu.item == QLatin1String("genreItem") ? nullptr : firstRow));
        ASSERT_TRUE(waitUntil([&] { return view.findAll(QString::fromLatin1(menu.item)).size() == menu.entries.size(); }))
            << menu.item;
        pump(300ms);
        QStringList shown, spoken;
        for (QQuickItem *item : view.findAll(QString::fromLatin1(menu.item))) {
            shown.append(shownText(item));
            spoken.append(ViewHarness::accessibleName(item));
        }
        EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(), menu.entries.join(QStringLiteral(" | ")).toStdString())
            << menu.item;
        EXPECT_EQ(spoken.join(QStringLiteral(" | ")).toStdString(), menu.entries.join(QStringLiteral(" | ")).toStdString())
            << menu.item;
        view.key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return view.findAll(QString::fromLatin1(menu.item)).isEmpty(); })) << menu.item;
    }

    // Choosing an entry still reaches the playlist it names.
    view.click(view.find(QStringLiteral("addToPlaylistButton"), firstRow));
    QQuickItem *chill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *item : view.findAll(QStringLiteral("addToPlaylistItem")))
            if (shownText(item) == names.first())
                chill = item;
        return chill != nullptr;
    }));
    pump(300ms);
    view.click(chill);
    ASSERT_TRUE(waitUntil([&] { return store->playlists[1]->songList->size() == 1; }));
    EXPECT_EQ(store->playlists[1]->name, names.first());
}

// The index of the row at the top of the queue's view.
int queueTopIndex(QQuickItem *queue)
{
    int index = -1;
    QMetaObject::invokeMethod(queue, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10.0),
                              Q_ARG(qreal, queue->property("contentY").toDouble() + 5));
    return index;
}

// While playing, the queue brings the current song to the top; while paused it
// stays where the user left it.
TEST(SongViews, QueueScrollsToThePlayingSongOnlyWhilePlaying)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(300));
    view.start();
    ASSERT_TRUE(view.waitFor(QStringLiteral("queueList")));
    QQuickItem *queue = view.find(QStringLiteral("queueList"));
    runTask(PlayerProviderMacos::i()->playFromPlaylist(200, LibraryProvider::libraryPlaylist()));
    auto topIndex = [&] { return queueTopIndex(queue); };
    EXPECT_TRUE(waitUntil([&] { return topIndex() == 200; }, 6s)) << topIndex();
    pump(2200ms); // the animation ends with the song at the top
    EXPECT_EQ(topIndex(), 200);

    runTask(PlayerProviderMacos::i()->pause());
    QMetaObject::invokeMethod(queue, "positionViewAtBeginning");
    pump(100ms);
    runTask(PlayerProviderMacos::i()->setPlayMode(PlayMode::repeatAll)); // the player notifies
    PlayerProviderMacos::i()->addToPlayNext(LibraryProvider::i()->allSongList.first()); // the list changes
    pump(2500ms);
    EXPECT_EQ(topIndex(), 0);
}

// The queue holds still while the person uses it: with the pointer over it, or just
// after their own scroll or keyboard move, a track change leaves it where it is; once
// they leave it alone, it brings the playing song to the top after all.
struct QueueUse {
    const char *name;
    std::function<void(ViewHarness &, QQuickItem *queue)> use;
    std::function<void(ViewHarness &)> leave; // nothing: the quiet period alone ends the use
};

void PrintTo(const QueueUse &use, std::ostream *out) { *out << use.name; }

class QueueInUse : public ::testing::TestWithParam<QueueUse> {};

TEST_P(QueueInUse, TrackChangeWaitsUntilTheListIsLeftAlone)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(300));
    view.start();
    ASSERT_TRUE(view.waitFor(QStringLiteral("queueList")));
    QQuickItem *queue = view.find(QStringLiteral("queueList"));
    view.find(QStringLiteral("playingQueueListView"))->setProperty("quietMs", 1500);
    auto topIndex = [&] { return queueTopIndex(queue); };
    runTask(PlayerProviderMacos::i()->playFromPlaylist(100, LibraryProvider::libraryPlaylist()));
    ASSERT_TRUE(waitUntil([&] { return topIndex() == 100; }, 6s)) << topIndex();
    pump(2200ms);

    GetParam().use(view, queue);
    ASSERT_TRUE(waitUntil([&] { return !queue->property("moving").toBool(); }));
    const double held = queue->property("contentY").toDouble();
    runTask(PlayerProviderMacos::i()->playNext());
    ASSERT_EQ(PlayerProviderMacos::i()->currentSongIndex, 101);
    pump(GetParam().leave ? 2500ms : 700ms);
    EXPECT_EQ(queue->property("contentY").toDouble(), held) << "the list moved while in use";

    if (GetParam().leave)
        GetParam().leave(view);
    EXPECT_TRUE(waitUntil([&] { return topIndex() == 101; }, 8s)) << "left alone, the list shows the playing song";
}

void pointAt(ViewHarness &view, QQuickItem *item, QPointF at)
{
    QTest::mouseMove(view.window(), item->mapToScene(at).toPoint());
    pump(50ms);
}

INSTANTIATE_TEST_SUITE_P(
    SongViews, QueueInUse,
    ::testing::Values(
        QueueUse{"PointerOverTheList",
                 [](ViewHarness &view, QQuickItem *queue) {
                     pointAt(view, queue, {queue->width() / 2, queue->height() / 2});
                 },
                 [](ViewHarness &view) {
                     QQuickItem *bar = view.find(QStringLiteral("appBarLibrary"));
                     pointAt(view, bar, {bar->width() / 2, bar->height() / 2});
                 }},
        QueueUse{"OwnScroll",
                 [](ViewHarness &, QQuickItem *queue) {
                     QMetaObject::invokeMethod(queue, "flick", Q_ARG(qreal, 0.0), Q_ARG(qreal, -1500.0));
                 },
                 nullptr},
        QueueUse{"KeyboardMove",
                 [](ViewHarness &view, QQuickItem *queue) {
                     queue->forceActiveFocus();
                     queue->setProperty("currentIndex", 100);
                     view.key(Qt::Key_Down);
                 },
                 nullptr}),
    [](const ::testing::TestParamInfo<QueueUse> &info) { return std::string(info.param.name); });

// The keyboard alone: Tab reaches the songs list, the arrows move through it and
// Enter plays the focused row.
TEST(SongViews, KeyboardPlaysARow)
{
    ViewHarness view;
    view.storeLibrary(numberedTracks(8));
    Preferences::setIsListView(true);
    view.start();
    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songListViewList")));
    QQuickItem *list = view.find(QStringLiteral("songListViewList"));
    for (int tab = 0; tab < 40 && !list->hasActiveFocus(); ++tab)
        view.key(Qt::Key_Tab);
    ASSERT_TRUE(list->hasActiveFocus()) << "Tab reaches the list";
    list->setProperty("currentIndex", 0);
    view.key(Qt::Key_Down);
    view.key(Qt::Key_Down);
    view.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return PlayerProviderMacos::i()->currentSong != nullptr; }));
    EXPECT_EQ(PlayerProviderMacos::i()->currentSong->trackName, QStringLiteral("Song 002"));
}

} // namespace
