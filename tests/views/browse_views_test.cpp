// The "Albums", "Artists" and "Playlists" sections offscreen over real state objects:
// what each shows in each state, opening and leaving an album or an artist, the
// artist's album strip, and playlists created, reordered and emptied as the file
// "playlists.json" then holds them.

#include "view_test_support.h"

#include "models/json.h"
#include "providers/menu_provider.h"
#include "theme/theme_provider.h"
#include "view_models/browse_view.h"

#include <QFile>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

TrackSpec track(const QString &title, const QString &artist, const QString &album, std::optional<qint64> number = {})
{
    TrackSpec made{title, artist};
    made.album = album;
    made.trackNumber = number;
    return made;
}

// The visible rows (or cells) named `rowName` under `listName`, by their index.
QStringList shownTexts(ViewHarness &view, const QString &listName, const QString &rowName, const char *property)
{
    QQuickItem *list = view.find(listName);
    QMap<int, QString> byIndex;
    if (list)
        for (QQuickItem *row : view.findAll(rowName, list))
            byIndex.insert(row->property("index").toInt(), row->property(property).toString());
    return byIndex.values();
}

QQuickItem *rowAt(ViewHarness &view, const QString &listName, const QString &rowName, int index)
{
    QQuickItem *list = view.find(listName);
    if (list)
        for (QQuickItem *row : view.findAll(rowName, list))
            if (row->property("index").toInt() == index)
                return row;
    return nullptr;
}

QQuickItem *cellNamed(ViewHarness &view, const QString &cellName, const QString &label)
{
    for (QQuickItem *cell : view.findAll(cellName))
        if (ViewHarness::accessibleName(cell) == label)
            return cell;
    return nullptr;
}

QList<int> selectedRows(ViewHarness &view, const QString &listName, const QString &rowName)
{
    QList<int> rows;
    QQuickItem *list = view.find(listName);
    if (list)
        for (QQuickItem *row : view.findAll(rowName, list))
            if (row->property("selected").toBool())
                rows.append(row->property("index").toInt());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Until the popup has finished closing (its modal shade takes clicks until then).
bool waitClosed(ViewHarness &view, const QString &name)
{
    return waitUntil([&] {
        for (QObject *popup : view.window()->findChildren<QObject *>(name))
            if (popup->property("visible").toBool())
                return false;
        return true;
    });
}

QString playingTitle()
{
    const SongPtr &song = PlayerProviderMacos::i()->currentSong;
    return song ? song->trackName : QString();
}

// The titles of each playlist in the file, by name.
QMap<QString, QStringList> playlistsFile()
{
    QMap<QString, QStringList> out;
    PlaylistProvider *store = PlaylistProvider::i();
    waitUntil([store] { return !store->_isSaving(); });
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/playlists.json"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const auto doc = json::parse(file.readAll());
    for (const auto &playlist : doc.GetArray()) {
        QStringList titles;
        for (const auto &song : playlist["songList"].GetArray())
            titles.append(QString::fromUtf8(song["trackName"].GetString()));
        out.insert(QString::fromUtf8(playlist["name"].GetString()), titles);
    }
    return out;
}

// Opening an album plays it from its first track number and shows its songs under a
// header with the larger picture; "Back" returns to the overview while it plays on.
TEST(AlbumViews, OpeningPlaysTheAlbumAndBackLeavesItPlaying)
{
    ViewHarness view;
    view.storeLibrary({track("Second", "Ann", "Blue", 2), track("First", "Ann", "Blue", 1), track("Solo", "Bob", "Red"),
                       track("Third", "Ann", "Blue", 3)});
    view.start();
    const QString link = QStringLiteral("https://pictures.invalid/blue/480x480bb.jpg");
    ArtworkService::i()->artworks.insert(ArtworkService::_generateArtworkKey(QStringLiteral("Blue"), QStringLiteral("Ann")),
                                         link);
    view.clickSection(QStringLiteral("Albums"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumCell")));
    EXPECT_TRUE(view.find(QStringLiteral("playAllButton"))->isEnabled());
    QQuickItem *blue = cellNamed(view, QStringLiteral("albumCell"), QStringLiteral("Open album Blue by Ann"));
    ASSERT_NE(blue, nullptr);
    EXPECT_NE(cellNamed(view, QStringLiteral("albumCell"), QStringLiteral("Open album Red by Bob")), nullptr);
    EXPECT_EQ(blue->property("artworkSource").toUrl(), QUrl(link)) << "the card keeps the link as stored";

    view.click(blue);
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumPlayingView")));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("First"); }));
    EXPECT_EQ(view.host().callsOf(HostMethod::playWithLocalPath).size(), 1);
    ASSERT_TRUE(waitUntil([&] {
        return shownTexts(view, QStringLiteral("albumSongList"), QStringLiteral("songRow"), "trackName") ==
               QStringList({"First", "Second", "Third"});
    }));
    EXPECT_TRUE(waitUntil([&] { return selectedRows(view, QStringLiteral("albumSongList"), QStringLiteral("songRow")) == QList<int>{0}; }));
    EXPECT_EQ(view.find(QStringLiteral("albumHeaderName"))->property("text").toString(), QStringLiteral("Blue"));
    EXPECT_EQ(view.find(QStringLiteral("albumHeaderArtist"))->property("text").toString(), QStringLiteral("Ann"));
    EXPECT_EQ(view.find(QStringLiteral("albumHeaderArtwork"))->property("source").toUrl(),
              QUrl(QStringLiteral("https://pictures.invalid/blue/1080x1080bb.jpg")));
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("albumBackButton"))), QStringLiteral("Back"));

    // Another row plays the album from there.
    view.click(rowAt(view, QStringLiteral("albumSongList"), QStringLiteral("songRow"), 2));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Third"); }));
    EXPECT_EQ(PlayerProviderMacos::i()->currentPlaylist, PlayerProviderMacos::i()->selectedAlbumPlaylist);

    // The section keeps the open album while other sections show.
    view.clickSection(QStringLiteral("Songs"));
    view.clickSection(QStringLiteral("Albums"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumPlayingView")));

    view.click(view.find(QStringLiteral("albumBackButton")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("showAlbumCards")));
    pump(200ms);
    EXPECT_TRUE(PlayerProviderMacos::i()->isPlaying);
    EXPECT_EQ(playingTitle(), QStringLiteral("Third"));

    // The list form: one row per album, the artist under the name.
    ThemeProvider::current()->setListView(true);
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumRow")));
    EXPECT_TRUE(waitUntil([&] {
        return shownTexts(view, QStringLiteral("albumRows"), QStringLiteral("albumRow"), "title") ==
               QStringList({"Blue", "Red"});
    }));
    EXPECT_EQ(shownTexts(view, QStringLiteral("albumRows"), QStringLiteral("albumRow"), "subtitle"),
              (QStringList{"Ann", "Bob"}));
    // Keyboard: the list takes the focus, Down and Enter open the second album.
    view.find(QStringLiteral("albumRows"))->forceActiveFocus();
    view.key(Qt::Key_Down);
    view.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Solo"); }));
    EXPECT_TRUE(view.waitFor(QStringLiteral("albumPlayingView")));
}

// Opening an artist shows its songs without playing; its strip holds the albums
// listed under its name whatever the letter case; a tile opens that album in
// "Albums", where it plays, and "Artists" still shows the artist afterwards. The
// playing song's row is selected in the artist's list whichever list plays it.
TEST(ArtistViews, OpeningShowsSongsAndTheStripLeadsToTheAlbum)
{
    ViewHarness view;
    view.storeLibrary({track("Ann One", "Ann", "Blue", 1), track("Ann Two", "ann", "Green", 1),
                       track("Ann Duo", "Ann, Bob", "Duo", 1), track("Lee Song", "Ann Lee", "Other", 1),
                       track("Bob Song", "Bob", "Red", 1)});
    Preferences::setIsListView(true);
    view.start();
    view.clickSection(QStringLiteral("Artists"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("artistRow")));
    QStringList artists = shownTexts(view, QStringLiteral("artistRows"), QStringLiteral("artistRow"), "title");
    artists.sort();
    EXPECT_EQ(artists, (QStringList{" Bob", "Ann", "Ann Lee", "Bob", "ann"}));

    view.click(view.findWith(QStringLiteral("artistRow"), "title", QStringLiteral("Ann")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("artistPlayingView")));
    ASSERT_TRUE(waitUntil([&] {
        return shownTexts(view, QStringLiteral("artistSongList"), QStringLiteral("songRow"), "trackName") ==
               QStringList({"Ann Duo", "Ann One", "Lee Song"});
    }));
    EXPECT_EQ(view.text(view.find(QStringLiteral("artistTitleName"))), QStringLiteral("Ann"));
    EXPECT_TRUE(view.host().callsOf(HostMethod::playWithLocalPath).isEmpty()) << "opening an artist plays nothing";
    QStringList tiles;
    for (QQuickItem *tile : view.findAll(QStringLiteral("artistAlbumTile")))
        tiles.append(tile->property("albumName").toString());
    tiles.sort();
    EXPECT_EQ(tiles, (QStringList{"Blue", "Duo", "Green"})) << "not \"Other\" (by Ann Lee)";
    EXPECT_EQ(ViewHarness::accessibleName(view.findWith(QStringLiteral("artistAlbumTile"), "albumName", QStringLiteral("Green"))),
              QStringLiteral("Open album Green by ann"));

    // A song of the artist plays the artist's list from it.
    view.click(rowAt(view, QStringLiteral("artistSongList"), QStringLiteral("songRow"), 2));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Lee Song"); }));
    EXPECT_EQ(PlayerProviderMacos::i()->currentPlaylist, PlayerProviderMacos::i()->selectedArtistPlaylist);

    // The tile of "Blue": "Albums" with Blue open and playing.
    view.click(view.findWith(QStringLiteral("artistAlbumTile"), "albumName", QStringLiteral("Blue")));
    ASSERT_TRUE(waitUntil([] { return MenuProvider::current()->selectedItem() == QStringLiteral("Albums"); }));
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumPlayingView")));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Ann One"); }));

    view.clickSection(QStringLiteral("Artists"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("artistPlayingView")));
    EXPECT_TRUE(waitUntil([&] {
        return selectedRows(view, QStringLiteral("artistSongList"), QStringLiteral("songRow")) == QList<int>{1};
    })) << "the album plays, the artist's row of that song is selected";

    view.click(view.find(QStringLiteral("artistBackButton")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("showArtistList")));
    EXPECT_EQ(playingTitle(), QStringLiteral("Ann One"));

    // The grid form: cards named for a screen reader.
    ThemeProvider::current()->setListView(false);
    ASSERT_TRUE(view.waitFor(QStringLiteral("artistCell")));
    EXPECT_NE(cellNamed(view, QStringLiteral("artistCell"), QStringLiteral("Open artist Ann Lee")), nullptr);

    // While the library loads: a progress indicator for the artists, the overview
    // for the albums.
    LibraryProvider::i()->loaded = false;
    emit LibraryProvider::i()->changed();
    EXPECT_TRUE(view.waitFor(QStringLiteral("artistsProgress")));
    view.clickSection(QStringLiteral("Albums"));
    view.click(view.find(QStringLiteral("albumBackButton")));
    EXPECT_TRUE(view.waitFor(QStringLiteral("albumCell")));
    LibraryProvider::i()->loaded = true;
    emit LibraryProvider::i()->changed();
}

// A playlist made with the floating button, opened, reordered with the keyboard and
// by dragging its handle, a song removed after "Accept" and kept after "Cancel", then
// the playlist itself removed from the list form: each step is in the file.
TEST(PlaylistViews, CreateReorderAndRemoveAsTheFileHoldsThem)
{
    ViewHarness view;
    QList<TrackSpec> tracks;
    for (const char *title : {"A", "B", "C", "D"})
        tracks.append(TrackSpec{QString::fromLatin1(title), QStringLiteral("Ann")});
    view.storeLibrary(tracks);
    view.start();
    PlaylistProvider *store = PlaylistProvider::i();
    ASSERT_TRUE(waitUntil([store] { return !store->isLoading; }));
    view.clickSection(QStringLiteral("Playlists"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("newPlaylistButton")));
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("newPlaylistButton"))), QStringLiteral("New playlist"));

    view.click(view.find(QStringLiteral("newPlaylistButton")));
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistNameField")));
    ASSERT_TRUE(waitUntil([&] { return view.window()->activeFocusItem() == view.find(QStringLiteral("playlistNameField")); }));
    for (const char letter : {'R', 'o', 'a', 'd'})
        QTest::keyClick(view.window(), letter);
    view.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("playlistNameField")) == nullptr; }));
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistCell")));
    QQuickItem *road = cellNamed(view, QStringLiteral("playlistCell"), QStringLiteral("Open playlist Road"));
    ASSERT_NE(road, nullptr);
    for (const SongPtr &song : std::as_const(LibraryProvider::i()->allSongList))
        store->addSongtoPlaylist(QStringLiteral("Road"), song);
    EXPECT_EQ(playlistsFile().value(QStringLiteral("Road")), (QStringList{"A", "B", "C", "D"}));

    view.click(road);
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistSongsView")));
    EXPECT_EQ(view.text(view.find(QStringLiteral("playlistTitleName"))), QStringLiteral("Road"));
    auto order = [&] { return shownTexts(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow"), "trackName"); };
    ASSERT_TRUE(waitUntil([&] { return order() == QStringList({"A", "B", "C", "D"}); }));

    // Ctrl+Down moves the focused row.
    view.find(QStringLiteral("playlistSongList"))->forceActiveFocus();
    view.key(Qt::Key_Down, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return order() == QStringList({"B", "A", "C", "D"}); }));
    EXPECT_EQ(playlistsFile().value(QStringLiteral("Road")), (QStringList{"B", "A", "C", "D"}));

    // The handle of the first row dragged down past two rows: it lands third.
    QQuickItem *handle = view.find(QStringLiteral("dragHandle"),
                                   rowAt(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow"), 0));
    ASSERT_NE(handle, nullptr);
    QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    QTest::mousePress(view.window(), Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(view.window(), at + QPoint(0, step * 10));
        pump(10ms);
    }
    QTest::mouseRelease(view.window(), Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 120));
    ASSERT_TRUE(waitUntil([&] { return order() == QStringList({"A", "C", "B", "D"}); })) << order().join(',').toStdString();
    EXPECT_EQ(playlistsFile().value(QStringLiteral("Road")), (QStringList{"A", "C", "B", "D"}));

    // Delete on the focused row asks first: "Cancel" keeps the song, "Accept" removes it.
    view.find(QStringLiteral("playlistSongList"))->forceActiveFocus();
    view.find(QStringLiteral("playlistSongList"))->setProperty("currentIndex", 1);
    view.key(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("confirmRemoveSongDialog")); }));
    view.click(view.find(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("confirmRemoveSongDialog")); }));
    EXPECT_EQ(order(), (QStringList{"A", "C", "B", "D"}));
    view.key(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("confirmRemoveSongDialog")); }));
    pump(300ms);
    view.click(view.find(QStringLiteral("acceptButton")));
    ASSERT_TRUE(waitUntil([&] { return order() == QStringList({"A", "B", "D"}); }));
    ASSERT_TRUE(waitClosed(view, QStringLiteral("confirmRemoveSongDialog")));
    EXPECT_EQ(playlistsFile().value(QStringLiteral("Road")), (QStringList{"A", "B", "D"}));

    // A row plays the playlist from it and shows as selected.
    view.click(rowAt(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow"), 1));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("B"); }));
    EXPECT_TRUE(waitUntil([&] {
        return selectedRows(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow")) == QList<int>{1};
    }));

    // Back, then the list form: swiping a row asks; "Cancel" springs it back.
    view.click(view.find(QStringLiteral("playlistBackButton")));
    ThemeProvider::current()->setListView(true);
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistRow")));
    QQuickItem *row = view.findWith(QStringLiteral("playlistRow"), "playlistName", QStringLiteral("Road"));
    ASSERT_NE(row, nullptr);
    const QPoint start = row->mapToScene(QPointF(row->width() - 20, row->height() / 2)).toPoint();
    QTest::mousePress(view.window(), Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(view.window(), start - QPoint(step * 40, 0));
        pump(10ms);
    }
    QTest::mouseRelease(view.window(), Qt::LeftButton, Qt::NoModifier, start - QPoint(800, 0));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("confirmRemovePlaylistDialog")); }));
    pump(300ms);
    view.click(view.find(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitClosed(view, QStringLiteral("confirmRemovePlaylistDialog")));
    ASSERT_TRUE(waitUntil([&] { return row->property("swipe").value<QObject *>()->property("position").toDouble() == 0; }));
    EXPECT_TRUE(playlistsFile().contains(QStringLiteral("Road")));

    // Delete on the focused row, "Accept": the playlist is gone from the list and the file.
    view.find(QStringLiteral("playlistRows"))->forceActiveFocus();
    view.find(QStringLiteral("playlistRows"))->setProperty("currentIndex", 1);
    view.key(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("confirmRemovePlaylistDialog")); }));
    pump(300ms);
    view.click(view.find(QStringLiteral("acceptButton")));
    ASSERT_TRUE(waitUntil([&] { return view.findWith(QStringLiteral("playlistRow"), "playlistName", QStringLiteral("Road")) == nullptr; }));
    EXPECT_EQ(playlistsFile().keys(), (QStringList{"My Favorites"}));
}

// A song saved on another device is drawn red and, tapped, is named as such and
// handed to the player all the same. A song without a platform that the library
// holds is taken as this system's, and the file is rewritten with it.
TEST(PlaylistViews, SongsOfOtherDevices)
{
    ViewHarness view;
    view.storeLibrary({TrackSpec{QStringLiteral("Here"), QStringLiteral("Ann")}});
    const QString herePath = view.musicDir() + QStringLiteral("/000000.flac");
    const QString file = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/playlists.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral(R"([{"name":"Mixed","songList":[)"
                             R"({"trackName":"Elsewhere","path":"/other/device.mp3","platform":"windows"},)"
                             R"({"trackName":"Here","path":"%1"}],"type":"playlist"}])")
                  .arg(herePath)
                  .toUtf8());
    out.close();
    view.start();
    PlaylistProvider *store = PlaylistProvider::i();
    ASSERT_TRUE(waitUntil([store] { return !store->isLoading; }));
    store->showPlaylist(store->playlists[0]);
    view.clickSection(QStringLiteral("Playlists"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("playlistSongRow")));
    QQuickItem *elsewhere = rowAt(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow"), 0);
    QQuickItem *here = rowAt(view, QStringLiteral("playlistSongList"), QStringLiteral("playlistSongRow"), 1);
    ASSERT_TRUE(elsewhere && here);
    const QColor red = elsewhere->property("textColor").value<QColor>();
    EXPECT_EQ(red, QColor(QStringLiteral("#EF5350"))) << "the dark theme's red";
    EXPECT_EQ(here->property("textColor").value<QColor>(), red) << "no platform yet";

    view.click(elsewhere);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("notPlatformSongDialog")); }));
    EXPECT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Elsewhere"); }));
    view.click(view.findByText(QStringLiteral("Close")));
    ASSERT_TRUE(waitClosed(view, QStringLiteral("notPlatformSongDialog")));

    view.click(here);
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Here"); }));
    EXPECT_FALSE(view.isOpen(QStringLiteral("notPlatformSongDialog")));
    EXPECT_TRUE(waitUntil([&] { return here->property("playable").toBool(); }));
    waitUntil([store] { return !store->_isSaving(); });
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const auto doc = json::parse(saved.readAll());
    EXPECT_STREQ(doc[0]["songList"][1]["platform"].GetString(), "macos");
    EXPECT_STREQ(doc[0]["songList"][0]["platform"].GetString(), "windows");
}

} // namespace
