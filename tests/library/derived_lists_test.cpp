// Albums, artists, genres, the genre filter, the sorts and the songs of one album
// or artist, on a library loaded from a real database.

#include "library_test_support.h"

namespace {

// Stands in for the real player. It keeps the playlists handed to it and notes each request to
// play, so a test can tell a selection from a start of playback.
class RecordingPlayer : public PlayerProvider {
public:
    PlaylistPtr albumPlaylist, artistPlaylist;
    QList<std::pair<int, PlaylistPtr>> played;
    void loadLastPlayedSong() override {}
    void setSelectedAlbumPlaylist(PlaylistPtr p) override { albumPlaylist = std::move(p); }
    void setSelectedArtistPlaylist(PlaylistPtr p) override { artistPlaylist = std::move(p); }
    QCoro::Task<void> playFromPlaylist(int index, PlaylistPtr p) override
    {
        // A QCoro task starts running when it is called and nothing here suspends, so the entry is
        // in the list when the call returns.
        played.append({index, std::move(p)});
        co_return;
    }
};

// Joins name and artist as "Blue/A", so one text comparison covers both parts of an album's
// identity.
QStringList albumNames(const QList<Album> &albums)
{
    QStringList out;
    for (const Album &a : albums)
        out.append(a.albumName + QLatin1Char('/') + a.artistNames);
    return out;
}

class DerivedListsTest : public LibraryTest {
protected:
    // Not owned here: the provider is a singleton, which the base class resets after the test.
    LibraryProvider *library = nullptr;
    void load(const SongList &songs)
    {
        // The songs must be in the database before the library is created, because creating it
        // starts the load.
        storeTracks(songs);
        library = loadLibrary();
    }
};

TEST_F(DerivedListsTest, AlbumsGroupByTrimmedNameAndFirstArtist)
{
    load({
        makeSong("/1", "s1", "A", "Blue"),
        makeSong("/2", "s2", "A, B", "Blue"),
        makeSong("/3", "s3", "A", "  Blue  "),
        makeSong("/4", "s4", std::nullopt, "Blue"),
        makeSong("/5", "s5", "A", "   "),
        makeSong("/6", "s6", "A", "blue"),
        makeSong("/7", "s7", "A", std::nullopt),
    });
    QStringList albums = albumNames(library->albums);
    albums.sort();
    // Songs 1, 2 and 3 form Blue/A, since the name is trimmed and only the first artist counts.
    // Song 4 has no artist, and song 6 differs by case. Songs 5 and 7, with a blank or missing
    // album, form none.
    EXPECT_EQ(albums, (QStringList{"Blue/<unknown>", "Blue/A", "blue/A"}));
    EXPECT_EQ(library->albums.size(), library->filteredAlbums.size());
}

TEST_F(DerivedListsTest, AlbumsKeepTheOrderTheirFirstSongWasMet)
{
    // Album order follows allSongList as it stood at the rebuild.
    load({makeSong("/1", "x", "A", "Zeta"), makeSong("/2", "y", "A", "Alpha")});
    // The list is assigned directly, so the test makes the follow-up calls itself. Zeta before
    // Alpha shows that albums are not sorted by name.
    library->allSongList = {makeSong("/1", "x", "A", "Zeta"), makeSong("/2", "y", "A", "Alpha")};
    library->_songsChanged();
    library->_rebuildDerivedLists();
    EXPECT_EQ(albumNames(library->albums), (QStringList{"Zeta/A", "Alpha/A"}));
    EXPECT_TRUE(library->filteredAlbums.isEmpty()); // refilled by filterAlbumsByGenre only
    library->filterAlbumsByGenre();
    EXPECT_EQ(albumNames(library->filteredAlbums), (QStringList{"Zeta/A", "Alpha/A"}));
}

TEST_F(DerivedListsTest, ArtistsAreCommaPiecesWithTheirSpaces)
{
    load({makeSong("/1", "s1", "A, B"), makeSong("/2", "s2", "A,,B"), makeSong("/3", "s3", "C, "),
          makeSong("/4", "s4", "A")});
    QStringList names = artistNames(library->artistList);
    names.sort();
    // Pieces are not trimmed, so " B" from "A, B" and "B" from "A,,B" are two artists. Empty and
    // blank pieces are dropped, and A appears once though three songs have it.
    EXPECT_EQ(names, (QStringList{" B", "A", "B", "C"}));
}

TEST_F(DerivedListsTest, GenreFilterRestrictsSongsArtistsAndAlbums)
{
    load({
        makeSong("/1", "j1", "Solo", "Cool", "Jazz"),
        makeSong("/2", "j2", "Duo, Pair", "Cool", "Jazz"),
        makeSong("/3", "r1", "Rocker", "Loud", "Rock"),
        makeSong("/4", "l1", "Quiet", "Soft", "rock"),
        makeSong("/5", "n1", "Solo", "Other"),
    });
    // Genres differ by case, and the song without one adds no entry.
    EXPECT_EQ(library->genres, (QStringList{"Jazz", "Rock", "rock"}));

    int notified = 0;
    QObject::connect(library, &LibraryProvider::changed, [&] { ++notified; });
    run(library->filterByGenre(QStringLiteral("Jazz")));
    // Songs, artists and albums all change, yet listeners hear of it once.
    EXPECT_EQ(notified, 1);
    // The filter's state is static and is read through the class, not through one library object.
    EXPECT_TRUE(LibraryProvider::genreFilterActive);
    EXPECT_EQ(LibraryProvider::selectedGenre, "Jazz");
    EXPECT_EQ(titles(*LibraryProvider::filteredSongList()), (QStringList{"j1", "j2"}));
    // Only artists equal to a Jazz song's whole artistNames; "Duo" occurs only in a pair.
    QStringList artists = artistNames(library->filteredArtistList);
    artists.sort();
    EXPECT_EQ(artists, (QStringList{"Solo"}));
    // One album name gives two entries, because the first artists differ: Solo, and Duo from "Duo,
    // Pair".
    EXPECT_EQ(albumNames(library->filteredAlbums), (QStringList{"Cool/Solo", "Cool/Duo"}));

    // A rebuild (as after a scan) keeps the filter on the songs.
    library->_rebuildDerivedLists();
    EXPECT_EQ(titles(*LibraryProvider::filteredSongList()), (QStringList{"j1", "j2"}));
    // Unlike the songs, the artist list is full again after a rebuild, although the genre is still
    // selected.
    EXPECT_EQ(library->filteredArtistList.size(), library->artistList.size());

    // "All" is a reserved word that ends the filter, not a genre. The song without a genre comes
    // back too, which makes five.
    run(library->filterByGenre(QStringLiteral("All")));
    EXPECT_FALSE(LibraryProvider::genreFilterActive);
    EXPECT_FALSE(LibraryProvider::selectedGenre);
    EXPECT_EQ(LibraryProvider::filteredSongList()->size(), 5);
    EXPECT_EQ(library->filteredArtistList.size(), library->artistList.size());
    EXPECT_EQ(library->filteredAlbums.size(), library->albums.size());
}

TEST_F(DerivedListsTest, SortsAndTheSharedLibraryPlaylist)
{
    load({makeSong("/1", "b", "X", std::nullopt, std::nullopt, 300), makeSong("/2", "A", "X", std::nullopt, std::nullopt),
          makeSong("/3", "c", "X", std::nullopt, std::nullopt, 100)});
    const PlaylistPtr &libraryList = LibraryProvider::libraryPlaylist();
    EXPECT_EQ(libraryList->name, "LibraryPlaylist");
    EXPECT_EQ(libraryList->type, PlaylistType::all);
    // The playlist holds the same list object as the filter, not a copy, so each sort below shows
    // in it without a new assignment.
    EXPECT_EQ(libraryList->songList.get(), LibraryProvider::filteredSongList().get());

    library->sortTrackNameDescending();
    EXPECT_EQ(titles(*libraryList->songList), (QStringList{"c", "b", "A"}));
    EXPECT_EQ(titles(library->allSongList), (QStringList{"A", "b", "c"})); // only the filtered list
    library->sortDurationAscending();
    // A song without a duration counts as the shortest: first when ascending, last when
    // descending.
    EXPECT_EQ(titles(*libraryList->songList), (QStringList{"A", "c", "b"}));
    library->sortDurationDescending();
    EXPECT_EQ(titles(*libraryList->songList), (QStringList{"b", "c", "A"}));
    library->clearFilter(); // back to the library's title order
    EXPECT_EQ(titles(*libraryList->songList), (QStringList{"A", "b", "c"}));
}

TEST_F(DerivedListsTest, AlbumSongsByTrackNumberAreHandedToThePlayer)
{
    RecordingPlayer player;
    PlayerProvider::setInstance(&player);
    load({makeSong("/1", "three", "A, B", "Al", std::nullopt, 1, 3), makeSong("/2", "none", "A", " Al", std::nullopt, 1),
          makeSong("/3", "one", "A", "Al", std::nullopt, 1, 1), makeSong("/4", "other", "B", "Al", std::nullopt, 1, 2),
          makeSong("/d2/01", "2-1", "A", "Two", std::nullopt, 1, 1), makeSong("/d1/02", "1-2", "A", "Two", std::nullopt, 1, 2),
          makeSong("/d1/01", "1-1", "A", "Two", std::nullopt, 1, 1), makeSong("/z", "z", "A", "Two"),
          makeSong("/b", "b", "A", "Two")});
    library->showAlbumSongs(nullptr, Album{QStringLiteral("Al"), QStringLiteral("A"), std::nullopt, std::nullopt});
    ASSERT_TRUE(player.albumPlaylist);
    EXPECT_EQ(player.albumPlaylist->name, "Al");
    EXPECT_EQ(player.albumPlaylist->type, PlaylistType::album);
    // "three" belongs here through its first artist, A, and "none" through its trimmed album name.
    // "other" has B as first artist and is left out. A missing track number comes before 1.
    EXPECT_EQ(titles(*player.albumPlaylist->songList), (QStringList{"none", "one", "three"}));
    // The request to play may arrive later than the selection, so the test lets events run until
    // it does.
    ASSERT_TRUE(waitUntil([&] { return !player.played.isEmpty(); }));
    EXPECT_EQ(player.played[0].first, 0);
    EXPECT_EQ(player.played[0].second, player.albumPlaylist);
    EXPECT_TRUE(library->showingAlbumSongs);
    library->stopShowingAlbumSongs();
    EXPECT_FALSE(library->showingAlbumSongs);
    EXPECT_TRUE(library->selectedAlbum); // the selection stays

    // Equal numbers (two discs, missing numbers) keep the order of their paths,
    // whatever order the library holds them in.
    library->showAlbumSongs(nullptr, Album{QStringLiteral("Two"), QStringLiteral("A"), std::nullopt, std::nullopt});
    // The two songs without a number come first, /b before /z. Then come both number 1 tracks,
    // /d1/01 before /d2/01, and last the number 2.
    EXPECT_EQ(titles(*player.albumPlaylist->songList), (QStringList{"b", "z", "1-1", "2-1", "1-2"}));
}

TEST_F(DerivedListsTest, ArtistSongsMatchBySubstringWithoutPlaying)
{
    RecordingPlayer player;
    PlayerProvider::setInstance(&player);
    load({makeSong("/1", "a", "Ann"), makeSong("/2", "b", "X, Ann-Marie"), makeSong("/3", "c", "ann"),
          makeSong("/4", "d")});
    run(library->showArtistSongs(Artist{QStringLiteral("Ann"), std::nullopt, std::nullopt}));
    ASSERT_TRUE(player.artistPlaylist);
    EXPECT_EQ(player.artistPlaylist->type, PlaylistType::artist);
    EXPECT_EQ(player.artistPlaylist->name, "Ann");
    // "X, Ann-Marie" contains "Ann" and matches; "ann" does not, as case counts, and neither does
    // a song without artists.
    EXPECT_EQ(titles(*player.artistPlaylist->songList), (QStringList{"a", "b"}));
    EXPECT_TRUE(player.played.isEmpty());
    EXPECT_TRUE(library->showingArtistSongs);
}

TEST_F(DerivedListsTest, SongForPathFollowsSortsAndReplacements)
{
    load({makeSong("/b", "b"), makeSong("/a", "a"), makeSong("/c", "c")});
    EXPECT_EQ(library->_songForPath("/c")->trackName, "c");
    run(library->sortTrackNameAscending());
    // The list now runs c, b, a, and the library was not told. A lookup must therefore not rely on
    // positions it remembered from before.
    library->allSongList.swapItemsAt(0, 2);
    EXPECT_EQ(library->_songForPath("/a")->path, "/a");
    EXPECT_EQ(library->_songForPath("/c")->path, "/c");
    // Index 0 holds /c after the swap. The path stays the same but the song object is new, and the
    // lookup has to answer the new one.
    library->allSongList[0] = makeSong("/c", "replacement");
    EXPECT_EQ(library->_songForPath("/c")->trackName, "replacement");
    library->allSongList.append(makeSong("/d", "d"));
    EXPECT_EQ(library->_songForPath("/d")->trackName, "d");
    EXPECT_EQ(library->_songForPath("/zzz"), nullptr);
}

} // namespace
