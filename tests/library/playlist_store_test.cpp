// The playlist store and its file "playlists.json".

#include "library_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The extra text is pasted in behind the closing bracket of "songList", so it must be empty or
// begin with a comma. With songJson("/1") and an empty extra, the name One gives
// {"name":"One","songList":[{"trackName":"t","path":"/1"}]}, a playlist without a "type" key.
// Nothing is escaped: names must hold no quote or backslash.
QByteArray playlistJson(const char *name, const QByteArray &songs = {}, const char *extra = R"(,"type":"playlist")")
{
    return QByteArray(R"({"name":")") + name + R"(","songList":[)" + songs + "]" + extra + "}";
}

// Holds just the two keys a song cannot be read without. The title is "t" throughout, so a test
// can tell a song read from the file from one made with another title.
QByteArray songJson(const char *path)
{
    return QByteArray(R"({"trackName":"t","path":")") + path + R"("})";
}

QStringList names(const QList<PlaylistPtr> &playlists)
{
    QStringList out;
    for (const PlaylistPtr &p : playlists)
        out.append(p->name);
    return out;
}

class PlaylistStoreTest : public LibraryTest {
protected:
    QString path() const { return dataFile(PlaylistProvider::kFileName); }
    // Waits for every started save and decodes the file.
    rapidjson::Document savedFile()
    {
        // A timeout records a failure and goes on, so the parse below still runs on what the disk
        // holds at that moment and throws if that is not whole JSON.
        EXPECT_TRUE(waitUntil([this] { return !m_playlists->_isSaving(); }));
        return json::parse(readFile(path()));
    }
};

TEST_F(PlaylistStoreTest, FirstRunHasOnlyFavouritesAndTheFirstLikeWritesIt)
{
    // The capture must be in place before the store is made, because the message is printed during
    // the load.
    StderrCapture err;
    PlaylistProvider *store = loadPlaylists();
    EXPECT_TRUE(err.text().contains(QStringLiteral("No playlists file found at ") + path()));
    EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites"}));
    // The favourites of a first run live in memory only; loading by itself creates no file.
    EXPECT_FALSE(QFileInfo::exists(path()));

    store->toggleLike(makeSong("/m/a.mp3", "A"));
    const auto doc = savedFile();
    ASSERT_TRUE(doc.IsArray());
    ASSERT_EQ(doc.Size(), 1u);
    // Comparing the serialized text checks the order of the keys as well, which the lookups by
    // name below cannot show.
    EXPECT_TRUE(json::serialize(doc[0]).startsWith(R"({"name":"My Favorites","songList":[{"trackName":"A","artistNames")"));
    EXPECT_STREQ(doc[0]["type"].GetString(), "playlist");
    EXPECT_STREQ(doc[0]["songList"][0]["platform"].GetString(), "macos");
}

TEST_F(PlaylistStoreTest, FavouritesComeFirstAndTypesFallBack)
{
    // The favourites stand third in the file and must move to the front while One, Two and Three
    // keep their order. One has no "type" and Two an unknown one; both must read as a plain
    // playlist instead of failing the load.
    writeFile(path(), "[" + playlistJson("One", songJson("/1"), "") + "," +
                          playlistJson("Two", {}, R"(,"type":"nonsense")") + "," +
                          playlistJson("My Favorites", songJson("/fav")) + "," + playlistJson("Three") + "]");
    PlaylistProvider *store = loadPlaylists();
    EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites", "One", "Two", "Three"}));
    // Both must be the same object, not equal copies: a like changes favoritesPlaylist, and what
    // gets saved is the playlists list.
    EXPECT_EQ(store->favoritesPlaylist, store->playlists[0]);
    EXPECT_EQ(store->playlists[1]->type, PlaylistType::playlist);
    EXPECT_EQ(store->playlists[2]->type, PlaylistType::playlist);

    // Liking the stored copy's path after a restart removes it rather than adding another.
    EXPECT_TRUE(store->favoritesInclude(makeSong("/fav", "library copy")));
    store->toggleLike(makeSong("/fav", "library copy"));
    EXPECT_TRUE(store->favoritesPlaylist->songList->isEmpty());
    // Two separate song objects with the same path: the second call must undo the first, so a like
    // is matched by path and not by object.
    store->toggleLike(makeSong("/x", "x"));
    store->toggleLike(makeSong("/x", "x"));
    EXPECT_TRUE(store->favoritesPlaylist->songList->isEmpty());
    EXPECT_EQ(savedFile()[0]["songList"].Size(), 0u);
}

TEST_F(PlaylistStoreTest, UnreadableFileIsKeptAsideBeforeTheFirstSave)
{
    // The texts fail at different steps: parsing, the kind of the top-level value, and the
    // conversion of one playlist. In the third, "Mine" is well formed but is dropped too, since
    // one bad entry fails the whole load. The last is cut after 25 bytes, at
    // [{"name":"Mine","songList, in the middle of a key.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"not JSON", "{{{"},
        {"not an array", R"({"playlists":[]})"},
        {"playlist without songList", "[" + playlistJson("Mine") + R"(,{"name":"Broken"}])"},
        {"truncated", ("[" + playlistJson("Mine", songJson("/a"))).left(25)},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        // Removes the copy kept aside by the case before; otherwise the search below would find
        // two and the count of one would fail.
        for (const QString &f : QDir(dataDir()).entryList(QDir::Files))
            QFile::remove(dataFile(f));
        writeFile(path(), text);

        StderrCapture err;
        PlaylistProvider *store = loadPlaylists();
        EXPECT_TRUE(err.text().contains(QStringLiteral("Failed to load playlists: ")));
        EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites"}));
        EXPECT_EQ(readFile(path()), text); // nothing replaced it yet

        // A second capture, started after the load, so that the name of the kept file is looked
        // for in what the save prints.
        StderrCapture saveErr;
        ASSERT_TRUE(store->newPlaylist(QStringLiteral("New")));
        const auto doc = savedFile();
        EXPECT_EQ(doc.Size(), 2u);
        // The end of the kept file's name is not fixed, so it is found by pattern, and its real
        // name is then used to read it and to search the message.
        const QStringList aside = QDir(dataDir()).entryList({QStringLiteral("playlists.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dataFile(aside[0])), text);
        EXPECT_TRUE(saveErr.text().contains(aside[0]));

        // Later saves replace the new file; the kept one stays.
        store->newPlaylist(QStringLiteral("Another"));
        EXPECT_EQ(savedFile().Size(), 3u);
        EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("playlists.json.unreadable-*")}, QDir::Files), aside);
        // Drops the shared store so that the next case loads its own text from disk. The fixture's
        // pointer is cleared with it, as it would otherwise refer to the dropped store.
        PlaylistProvider::_resetForTests();
        m_playlists = nullptr;
    }
}

TEST_F(PlaylistStoreTest, CreateRemoveAndAddSongs)
{
    PlaylistProvider *store = loadPlaylists();
    // Names are trimmed before they are stored and compared, so "Road " is refused as a second
    // "Road". The comparison minds case, so "road" is a new playlist.
    EXPECT_TRUE(store->newPlaylist(QStringLiteral("  Road  ")));
    EXPECT_FALSE(store->newPlaylist(QStringLiteral("Road ")));
    EXPECT_TRUE(store->newPlaylist(QStringLiteral("road")));
    EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites", "Road", "road"}));

    store->addSongtoPlaylist(QStringLiteral("Road"), makeSong("/a", "a"));
    // No playlist has this name; the call must neither create one nor touch "Road", which stays at
    // one song.
    store->addSongtoPlaylist(QStringLiteral("Nowhere"), makeSong("/a", "a"));
    EXPECT_EQ(store->playlists[1]->songList->size(), 1);
    (void)savedFile();
    // Taken after the wait above: a save still running could change the time and the text later
    // and spoil the comparison.
    const QDateTime written = QFileInfo(path()).lastModified();
    const QByteArray before = readFile(path());
    store->addSongtoPlaylist(QStringLiteral("Road"), makeSong("/a", "same path, other record"));
    EXPECT_FALSE(store->_isSaving()); // a duplicate starts no save
    EXPECT_EQ(readFile(path()), before);
    // Equal text alone would also fit a rewrite with the same content; the unchanged time speaks
    // against one.
    EXPECT_EQ(QFileInfo(path()).lastModified(), written);

    store->removeSongFromPlaylist(makeSong("/a", "a"), store->playlists[1]);
    EXPECT_TRUE(store->playlists[1]->songList->isEmpty());
    store->removePlaylist(store->playlists[2]);
    EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites", "Road"}));
    EXPECT_EQ(savedFile().Size(), 2u);
}

// Removing "My Favorites" empties it: a new empty one takes its place at the end,
// and a like afterwards reaches the file (it would otherwise go to the removed
// playlist, which is no longer saved).
TEST_F(PlaylistStoreTest, RemovedFavouritesAreMadeAnewAndLikesAreSaved)
{
    PlaylistProvider *store = loadPlaylists();
    ASSERT_TRUE(store->newPlaylist(QStringLiteral("Road")));
    store->toggleLike(makeSong("/old", "old"));
    // Index 0 is still "My Favorites" here. The list then holds "Road" first, so the tests below
    // find the favourites at index 1.
    store->removePlaylist(store->playlists[0]);
    EXPECT_EQ(names(store->playlists), (QStringList{"Road", "My Favorites"}));
    EXPECT_FALSE(store->favoritesInclude(makeSong("/old", "old")));

    store->toggleLike(makeSong("/new", "new"));
    EXPECT_TRUE(store->favoritesInclude(makeSong("/new", "new")));
    const auto doc = savedFile();
    ASSERT_EQ(doc.Size(), 2u);
    EXPECT_STREQ(doc[1]["name"].GetString(), "My Favorites");
    ASSERT_EQ(doc[1]["songList"].Size(), 1u);
    EXPECT_STREQ(doc[1]["songList"][0]["path"].GetString(), "/new");
}

TEST_F(PlaylistStoreTest, MoveSongFollowsTheDragIndexRule)
{
    PlaylistProvider *store = loadPlaylists();
    store->newPlaylist(QStringLiteral("P"));
    const PlaylistPtr p = store->playlists[1];
    // moveSong takes two indexes and no playlist; it works on the one being shown, so this call
    // has to come first.
    store->showPlaylist(p);
    EXPECT_TRUE(store->isShowingPlaylist);
    struct Case {
        int from, to;
        QStringList expected;
    };
    // The target counts gaps in the list as it was before the song is taken out. Moving 0 to 3
    // removes S1 and puts it at index 2, giving S2, S3, S1, S4; moving up, as 3 to 0, needs no
    // such step back. Moving 1 to 2 names the gap just below the song itself and changes nothing.
    // With four songs 4 is the end, while 5, 9 and -1 are out of range and leave the order alone.
    const std::vector<Case> cases = {
        {0, 3, {"S2", "S3", "S1", "S4"}}, {3, 0, {"S4", "S1", "S2", "S3"}}, {1, 2, {"S1", "S2", "S3", "S4"}},
        {0, 4, {"S2", "S3", "S4", "S1"}}, {5, 0, {"S1", "S2", "S3", "S4"}}, {0, 9, {"S1", "S2", "S3", "S4"}},
        {-1, 0, {"S1", "S2", "S3", "S4"}},
    };
    for (const Case &c : cases) {
        *p->songList = {makeSong("/1", "S1"), makeSong("/2", "S2"), makeSong("/3", "S3"), makeSong("/4", "S4")};
        store->moveSong(c.from, c.to);
        EXPECT_EQ(titles(*p->songList), c.expected) << c.from << "->" << c.to;
    }
    // Hiding clears the flag but keeps the selection, so the playlist stays known after its view
    // is closed.
    store->hidePlaylist();
    EXPECT_FALSE(store->isShowingPlaylist);
    EXPECT_EQ(store->selectedPlaylist, p);
}

TEST_F(PlaylistStoreTest, NoFavouritesWhileLoadingAndEarlySavesWaitForTheLoad)
{
    // The file is a pipe, so the load stays under way until the test writes into it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    // i() returns while the load is still running, which lets the test act in between. m_playlists
    // is set by hand because savedFile() waits on it.
    PlaylistProvider *store = PlaylistProvider::i();
    m_playlists = store;
    // The wait is meant to time out: 300 ms without an end of loading show that the reader is held
    // up by the pipe.
    ASSERT_FALSE(waitUntil([&] { return !store->isLoading; }, 300));
    EXPECT_FALSE(store->favoritesInclude(makeSong("/fav", "f")));
    // A change made before the file has been read must not replace it with less.
    EXPECT_TRUE(store->newPlaylist(QStringLiteral("Early")));
    EXPECT_FALSE(store->_isSaving());

    // Opening a pipe for writing pairs up with the reader waiting at the other end. The text is
    // small enough for the pipe to take at once, and closing it gives the reader its end of file,
    // without which the load could not finish.
    const int writer = ::open(QFile::encodeName(path()).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const QByteArray text = "[" + playlistJson("My Favorites", songJson("/fav")) + "," + playlistJson("Kept") + "]";
    ASSERT_EQ(::write(writer, text.constData(), size_t(text.size())), text.size());
    ::close(writer);

    ASSERT_TRUE(waitUntil([&] { return !store->isLoading; }));
    EXPECT_TRUE(store->favoritesInclude(makeSong("/fav", "f")));
    const auto stored = savedFile();
    QStringList saved;
    for (const auto &p : stored.GetArray())
        saved.append(QString::fromUtf8(p["name"].GetString()));
    // The playlist made during the load is merged with those from the file: it comes after the
    // favourites and before "Kept", and the save that was held back writes all three.
    EXPECT_EQ(saved, (QStringList{"My Favorites", "Early", "Kept"}));
}

TEST_F(PlaylistStoreTest, RapidSavesLeaveOneWholeFileWithTheLastState)
{
    PlaylistProvider *store = loadPlaylists();
    // Sixty different paths, so no toggle undoes another. Titles of 2000 characters bring the
    // final file above 120000 bytes, which gives saves time to overlap; a mixed or older result
    // would fail to parse or hold fewer than 60 songs.
    for (int n = 0; n < 60; ++n)
        store->toggleLike(makeSong(QStringLiteral("/song/%1.mp3").arg(n), QString(2000, QLatin1Char('x'))));
    const auto doc = savedFile();
    ASSERT_TRUE(doc.IsArray());
    EXPECT_EQ(doc[0]["songList"].Size(), 60u);
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".tmp")));
}

TEST_F(PlaylistStoreTest, FailedSaveKeepsMemoryAndSaysWhy)
{
    PlaylistProvider *store = loadPlaylists();
    // Made after the load, so the load still sees a first run. The directory inside keeps the
    // outer one from being empty, and a file cannot be renamed over such a directory.
    QDir().mkpath(path() + QStringLiteral("/occupied")); // a directory where the file should be
    StderrCapture err;
    store->newPlaylist(QStringLiteral("P"));
    // Waits here without savedFile(), which would go on to read and parse a path that is now a
    // directory.
    EXPECT_TRUE(waitUntil([&] { return !store->_isSaving(); }));
    EXPECT_TRUE(err.text().contains(QStringLiteral("Failed to save playlists: ")));
    EXPECT_EQ(names(store->playlists), (QStringList{"My Favorites", "P"}));
    EXPECT_TRUE(QFileInfo(path() + QStringLiteral("/occupied")).isDir());
}

} // namespace
