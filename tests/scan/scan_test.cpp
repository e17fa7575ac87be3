// The scan over a real folder of tagged files with a real track database: what a
// full rebuild makes, what a rescan touches, merged requests, folders that vanish,
// the metadata cache file and the statistics the estimate reads.

#include "scan_test_support.h"

#include "models/json.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using halvera::test::runTask;
using halvera::test::waitUntil;

namespace {
QSet<QString> pathsOf(const QList<DbTrack> &tracks)
{
    QSet<QString> out;
    for (const DbTrack &track : tracks)
        out.insert(track.song->path);
    return out;
}

void setModified(const QString &path, qint64 offsetMs)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addMSecs(offsetMs),
                                 QFileDevice::FileModificationTime));
}

// Gives an MP3 file a new title, as a tag editor would, with a modification time
// clearly later than the one the library knows.
void retitle(const QString &path, const char *title)
{
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag(true)->setTitle(TagLib::String(title));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    setModified(path, 10000);
}

std::optional<DbTrack> trackOf(const QList<DbTrack> &tracks, const QString &path)
{
    for (const DbTrack &track : tracks)
        if (track.song->path == path)
            return track;
    return std::nullopt;
}
} // namespace

TEST_F(ScanTest, FullRebuildMakesASongOfEverySupportedFile)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();

    const QStringList lines = console.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary start changedOnly=false folders=1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary cache cleared")));
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary scan done files=%1 scanned=%1 songs=%1").arg(kFixtureSongs)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary end songs=%1").arg(kFixtureSongs)));
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    EXPECT_EQ(library->folderCount, 1); // "Folder Album"; the root itself is not counted
    EXPECT_TRUE(library->loaded);
    EXPECT_FALSE(library->building);

    // Skipped: the empty file, the text file, the symbolic link.
    EXPECT_FALSE(songAt(QStringLiteral("empty.mp3")));
    EXPECT_FALSE(songAt(QStringLiteral("link.mp3")));
    ASSERT_TRUE(songAt(QStringLiteral(".hidden.mp3")));

    // Tags, including multi-valued artists and a format only FFmpeg opens.
    const SongPtr flac = songAt(QStringLiteral("tagged.flac"));
    ASSERT_TRUE(flac);
    EXPECT_EQ(flac->trackName, QStringLiteral("FLAC Title"));
    EXPECT_EQ(flac->artistNames, QStringLiteral("Artist One, Artist Two"));
    EXPECT_EQ(flac->albumName, QStringLiteral("Album FLAC"));
    EXPECT_EQ(flac->genre, QStringLiteral("Genre FLAC"));
    EXPECT_EQ(flac->platform, QStringLiteral("macos"));
    EXPECT_EQ(songAt(QStringLiteral("tagged.ogx"))->trackName, QStringLiteral("OGX Title"));
    // No duration in the container: the host's 0.25 s.
    EXPECT_EQ(songAt(QStringLiteral("tagged.oga"))->trackDuration, 250);
    // No album and an empty title: the folder's name and the file name.
    const SongPtr untagged = songAt(QStringLiteral("Folder Album/no.album.tags.mp3"));
    ASSERT_TRUE(untagged);
    EXPECT_EQ(untagged->albumName, QStringLiteral("Folder Album"));
    EXPECT_EQ(untagged->trackName, QStringLiteral("no.album.tags")); // only the last extension goes
    // Damaged files still become songs, from the fallback record, with a diagnostic.
    const SongPtr garbage = songAt(QStringLiteral("garbage.m4a"));
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->trackName, QStringLiteral("garbage"));
    EXPECT_EQ(garbage->artistNames, QStringLiteral("<unknown>"));
    EXPECT_EQ(garbage->albumName, QStringLiteral("<unknown>"));
    EXPECT_FALSE(console.linesStartingWith(QStringLiteral("Failed to read tags of ") + music +
                                           QStringLiteral("/garbage.m4a: "))
                     .isEmpty());

    // Derived lists: the two FLAC artists apart; the library sorted by title.
    QStringList artistNames;
    for (const Artist &artist : library->artistList)
        artistNames.append(artist.name.trimmed());
    EXPECT_TRUE(artistNames.contains(QStringLiteral("Artist One")));
    EXPECT_TRUE(artistNames.contains(QStringLiteral("Artist Two")));
    for (qsizetype i = 1; i < library->allSongList.size(); ++i)
        EXPECT_LE(library->allSongList[i - 1]->trackName.toLower(), library->allSongList[i]->trackName.toLower());

    // Stored: database rows, the cache file, the embedded cover, the statistics.
    EXPECT_EQ(storedTracks().size(), kFixtureSongs);
    const auto cache = json::readFile(LibraryProvider::metadataCacheFilePath());
    ASSERT_TRUE(cache.IsObject());
    EXPECT_EQ(cache.MemberCount(), rapidjson::SizeType(kFixtureSongs));
    // Covers were stored for the files that embed one, under their album artist.
    EXPECT_TRUE(ArtworkService::i()->artworks.contains(
        ArtworkService::_generateArtworkKey(QStringLiteral("Album MP3"), QStringLiteral("Band MP3"))));
    EXPECT_TRUE(ArtworkService::i()->artworks.contains(
        ArtworkService::_generateArtworkKey(QStringLiteral("Album OPUS"), QStringLiteral("Band OPUS"))));
    EXPECT_EQ(Preferences::lastScanFileCount(), kFixtureSongs);
    EXPECT_EQ(Preferences::lastScanFolderCount(), 1);
    EXPECT_EQ(Preferences::lastScanFolderHash(), music);
    ASSERT_TRUE(Preferences::scanMsPerFile().has_value());
    EXPECT_GT(*Preferences::scanMsPerFile(), 10.0); // at least the 10 ms between task starts
}

TEST_F(ScanTest, RescansTouchOnlyWhatChanged)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    const SongPtr mp3Before = songAt(QStringLiteral("tagged.mp3"));
    const SongPtr flacBefore = songAt(QStringLiteral("tagged.flac"));

    // A full rebuild of an unchanged folder reads no tags and writes no row.
    int reads = tag_reader::readCount();
    QStringList statements;
    LibraryDatabase::i()->_setStatementObserver([&statements](const QString &sql) { statements.append(sql); });
    scan();
    EXPECT_EQ(tag_reader::readCount(), reads);
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    EXPECT_FALSE(statements.join(QLatin1Char(' ')).contains(QStringLiteral("INSERT")));
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("createLibrary scan done files=15 scanned=15")).size(), 2);

    // A changed-files scan after one file was touched re-reads that file only.
    setModified(music + QStringLiteral("/tagged.mp3"), 5000);
    reads = tag_reader::readCount();
    const SongPtr flacMid = songAt(QStringLiteral("tagged.flac"));
    scan(true);
    EXPECT_EQ(tag_reader::readCount(), reads + 1);
    EXPECT_NE(songAt(QStringLiteral("tagged.mp3")), mp3Before);
    EXPECT_EQ(songAt(QStringLiteral("tagged.mp3"))->trackName, QStringLiteral("MP3 Title"));
    EXPECT_EQ(songAt(QStringLiteral("tagged.flac")), flacMid); // untouched object
    EXPECT_EQ(library->allSongList.size(), kFixtureSongs);
    Q_UNUSED(flacBefore);

    // A deleted file loses its song, its cache entry and its row.
    const QString gone = music + QStringLiteral("/tagged.wav");
    ASSERT_TRUE(QFile::remove(gone));
    scan(true);
    EXPECT_FALSE(library->_songForPath(gone));
    for (const SongPtr &song : *LibraryProvider::filteredSongList())
        EXPECT_NE(song->path, gone);
    EXPECT_EQ(library->metadataCache.find(gone), nullptr);
    EXPECT_FALSE(pathsOf(storedTracks()).contains(gone));
    EXPECT_EQ(storedTracks().size(), kFixtureSongs - 1);

    // Forcing the tags reads every file again.
    reads = tag_reader::readCount();
    scan(true, true);
    EXPECT_EQ(tag_reader::readCount(), reads + kFixtureSongs - 1);
}

TEST_F(ScanTest, RequestsDuringAScanMergeIntoOneChangedFilesScan)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    auto startsSoFar = [this] { return console.linesStartingWith(QStringLiteral("createLibrary start")); };

    // A full rebuild and a changed-files request during a scan: one changed-files scan.
    halvera::spawn(library->createLibrary(false));
    ASSERT_TRUE(library->building);
    halvera::spawn(library->createLibrary(false));
    halvera::spawn(library->createLibrary(true));
    runTask(library->waitForScanWork(), std::chrono::seconds(60));
    QStringList starts = startsSoFar();
    ASSERT_EQ(starts.size(), 2) << starts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(starts[1], QStringLiteral("createLibrary start changedOnly=true folders=1"));

    // A change on disk during a scan starts no timer; one changed-files scan follows.
    halvera::spawn(library->createLibrary(false));
    library->_onFolderEvent(music);
    EXPECT_TRUE(library->rescanPending);
    EXPECT_TRUE(!library->folderEventTimer || !library->folderEventTimer->isActive());
    runTask(library->waitForScanWork(), std::chrono::seconds(60));
    starts = startsSoFar();
    ASSERT_EQ(starts.size(), 4) << starts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(starts[3], QStringLiteral("createLibrary start changedOnly=true folders=1"));
    EXPECT_EQ(library->songCount(), kFixtureSongs);
}

TEST_F(ScanTest, AScanThatFindsNothingKeepsTheSongsAndTheDatabase)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    ASSERT_EQ(storedTracks().size(), kFixtureSongs);

    // The drive goes away: the stored permission no longer resolves.
    const QString away = m_root.filePath(QStringLiteral("Unmounted"));
    ASSERT_TRUE(QDir().rename(music, away));
    int notified = 0;
    QObject::connect(library, &LibraryProvider::changed, [&notified] { ++notified; });
    scan(true);

    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to resolve bookmark: ")).size(), 1);
    EXPECT_TRUE(library->folderAccessLost());
    EXPECT_TRUE(library->needsFolderPrompt());
    EXPECT_EQ(library->allSongList.size(), kFixtureSongs);
    EXPECT_EQ(library->metadataCache.size(), kFixtureSongs);
    EXPECT_EQ(storedTracks().size(), kFixtureSongs);
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("createLibrary found no files")).size(), 1);
    EXPECT_GT(notified, 0);
    // The bookmarks that failed are kept while no folder resolves.
    EXPECT_EQ(Preferences::bookmarks().size(), 1);

    // The access message is asked for once per run.
    library->folderPrompt = false;
    scan(true);
    EXPECT_FALSE(library->needsFolderPrompt());

    // Back again: the next scan finds the files and the library is whole.
    ASSERT_TRUE(QDir().rename(away, music));
    scan(true);
    EXPECT_FALSE(library->folderAccessLost());
    EXPECT_EQ(library->songCount(), kFixtureSongs);
}

TEST_F(ScanTest, CorruptCacheFileIsReportedAndTheTagsAreRead)
{
    for (const QByteArray &bad : {QByteArray("{\"truncated"), QByteArray("[1, 2]")}) {
        QFile file(LibraryProvider::metadataCacheFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();
        if (!library) {
            startLibrary();
            runTask(library->addFolderPath(music));
        } else {
            library->metadataCache.clear(); // as at the start of a new run
        }
        const int reads = tag_reader::readCount();
        scan();
        EXPECT_EQ(tag_reader::readCount(), reads + kFixtureSongs) << bad.constData();
        EXPECT_EQ(library->songCount(), kFixtureSongs);
    }
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Failed to load metadata cache: ")).size(), 2);
    // What each bad file held was kept aside before the new cache replaced it.
    const QFileInfo cacheFile(LibraryProvider::metadataCacheFilePath());
    QSet<QByteArray> keptAside;
    for (const QFileInfo &aside : QDir(cacheFile.absolutePath())
                                      .entryInfoList({cacheFile.fileName() + QStringLiteral(".unreadable-*")})) {
        QFile file(aside.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        keptAside.insert(file.readAll());
    }
    EXPECT_EQ(keptAside, (QSet<QByteArray>{"{\"truncated", "[1, 2]"}));
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("The unreadable metadata cache was kept as ")).size(), 2);
    // The scan wrote a whole new cache file.
    EXPECT_EQ(json::readFile(LibraryProvider::metadataCacheFilePath()).MemberCount(),
              rapidjson::SizeType(kFixtureSongs));
}

TEST_F(ScanTest, FolderChangesStartOneChangedFilesScan)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan(false, false, true);
    ASSERT_EQ(library->watcherSubscriptions.size(), 1);

    // A burst of changes, including a folder made after the watch started.
    QDir().mkpath(music + QStringLiteral("/New Album/CD1"));
    halvera::test::pump(std::chrono::milliseconds(100));
    QStringList seen;
    QObject::connect(library->watcherSubscriptions.first(), &FolderWatcher::folderEvent,
                     [&seen, this](const QString &path) { seen.append(path + (library->building ? " (building)" : "")); });
    for (int i = 0; i < 5; ++i) {
        QFile::copy(kFixtures + QStringLiteral("/tagged.ogg"),
                    music + QStringLiteral("/New Album/CD1/track%1.ogg").arg(i));
        halvera::test::pump(std::chrono::milliseconds(100));
    }
    const QString added = music + QStringLiteral("/New Album/CD1/track4.ogg");
    ASSERT_TRUE(waitUntil([&] { return library->_songForPath(added) != nullptr; }, std::chrono::seconds(15)));
    runTask(library->waitForScanWork(), std::chrono::seconds(30));
    const QStringList starts = console.linesStartingWith(QStringLiteral("createLibrary start"));
    ASSERT_EQ(starts.size(), 2) << starts.join(QLatin1Char('\n')).toStdString() << seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(starts[1], QStringLiteral("createLibrary start changedOnly=true folders=1"));
    EXPECT_EQ(library->songCount(), kFixtureSongs + 5);
}

TEST_F(ScanTest, CurrentSongFollowsTheRescannedFile)
{
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    startLibrary();
    runTask(library->addFolderPath(music));
    scan(); // the first scan of the run hands nothing to the host
    ASSERT_TRUE(player->currentSong); // the first song of the list
    EXPECT_TRUE(host->callsOf(HostMethod::setSource).isEmpty());

    const QString path = music + QStringLiteral("/tagged.opus");
    player->currentSong = library->_songForPath(path);
    const SongPtr before = player->currentSong;
    setModified(path, 7000);
    scan(true);
    ASSERT_TRUE(player->currentSong);
    EXPECT_NE(player->currentSong, before);
    EXPECT_EQ(player->currentSong, library->_songForPath(path));
    const auto calls = host->callsOf(HostMethod::setSource);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments.value(QStringLiteral("path")).toString(), path);
}

TEST_F(ScanTest, LargeFileWithABigPictureIsReadInTheBackground)
{
    const QString path = music + QStringLiteral("/big cover.mp3");
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.mp3"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QByteArray picture(10 * 1024 * 1024, 'p');
    picture.replace(0, 4, "\x89PNG");
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        auto *tag = file.ID3v2Tag(true);
        tag->removeFrames("APIC");
        tag->setAlbum(TagLib::String("Big Album"));
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setPicture(TagLib::ByteVector(picture.constData(), unsigned(picture.size())));
        tag->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    ASSERT_GT(QFileInfo(path).size(), tag_reader::kWorkerThreshold);

    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    const SongPtr song = library->_songForPath(path);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->trackName, QStringLiteral("MP3 Title"));
    EXPECT_EQ(song->albumName, QStringLiteral("Big Album"));
    const auto stored = ArtworkService::i()->artworks.value(
        ArtworkService::_generateArtworkKey(QStringLiteral("Big Album"), QStringLiteral("Band MP3")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QFileInfo(*stored).size(), picture.size());
    // The cache entry carries no picture: the file stays small.
    EXPECT_LT(QFileInfo(LibraryProvider::metadataCacheFilePath()).size(), 64 * 1024);
}

TEST_F(ScanTest, ARenamedFileRetaggedLaterGetsItsNewTags)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    // A changed-files scan that replaces a song, then one that sees a rename (the
    // list keeps its length: one song in, one out), then one after the renamed file
    // was re-tagged: all in one run.
    retitle(music + QStringLiteral("/Folder Album/no.album.tags.mp3"), "Edited Once");
    scan(true);
    const QString renamed = music + QStringLiteral("/renamed.mp3");
    ASSERT_TRUE(QFile::rename(music + QStringLiteral("/tagged.mp3"), renamed));
    scan(true);
    ASSERT_EQ(library->allSongList.size(), kFixtureSongs);
    retitle(renamed, "Edited After Rename");
    scan(true);

    const SongPtr song = library->_songForPath(renamed);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->trackName, QStringLiteral("Edited After Rename"));
    int inView = 0;
    for (const SongPtr &shown : *LibraryProvider::filteredSongList()) {
        if (shown->path == renamed) {
            ++inView;
            EXPECT_EQ(shown, song);
        }
    }
    EXPECT_EQ(inView, 1);
    const std::optional<DbTrack> row = trackOf(storedTracks(), renamed);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->song->trackName, QStringLiteral("Edited After Rename"));
    EXPECT_EQ(row->mtimeMs, QFileInfo(renamed).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(library->metadataCache.find(renamed)->trackName, QStringLiteral("Edited After Rename"));

    // The next start shows the new title too.
    restartLibrary();
    ASSERT_TRUE(library->_songForPath(renamed));
    EXPECT_EQ(library->_songForPath(renamed)->trackName, QStringLiteral("Edited After Rename"));
}

TEST_F(ScanTest, AChangedFilesScanOfAnEmptyLibraryBringsEverySongBackAndStoresIt)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    ASSERT_EQ(storedTracks().size(), kFixtureSongs);

    // The track database is lost between runs; the metadata cache file stays.
    const QString dbFile = LibraryDatabase::i()->path();
    restartLibrary([&] { ASSERT_TRUE(QFile::remove(dbFile)); });
    ASSERT_TRUE(library->allSongList.isEmpty());

    const int reads = tag_reader::readCount();
    scan(true);
    EXPECT_EQ(tag_reader::readCount(), reads); // every file from the cache
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("createLibrary scan done")).last(),
              QStringLiteral("createLibrary scan done files=%1 scanned=%1 songs=%1").arg(kFixtureSongs));
    EXPECT_EQ(library->songCount(), kFixtureSongs);
    EXPECT_EQ(storedTracks().size(), kFixtureSongs);

    restartLibrary();
    EXPECT_EQ(library->songCount(), kFixtureSongs);
}

TEST_F(ScanTest, NamesThatAreNotUtf8AreReportedPerRoot)
{
    // Latin-1 names: a music file, a folder holding one, and a text file (not music,
    // not counted).
    const QByteArray base = QFile::encodeName(music);
    auto copyTo = [](const QString &from, const QByteArray &to) {
        QFile in(from);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        FILE *out = std::fopen(to.constData(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
        std::fclose(out);
    };
    copyTo(kFixtures + QStringLiteral("/tagged.mp3"), base + "/caf\xe9.mp3");
    ASSERT_EQ(::mkdir((base + "/Alb\xfcm").constData(), 0755), 0);
    copyTo(kFixtures + QStringLiteral("/tagged.ogg"), base + "/Alb\xfcm/track.ogg");
    copyTo(kFixtures + QStringLiteral("/tagged.ogg"), base + "/notes \xe9.txt");

    startLibrary();
    runTask(library->addFolderPath(music));
    int notified = 0;
    QObject::connect(library, &LibraryProvider::changed, [&notified] { ++notified; });
    scan();
    const QString line = QStringLiteral("Skipped 2 entries with names that are not valid UTF-8 below ") + music;
    EXPECT_EQ(console.linesStartingWith(QStringLiteral("Skipped ")), QStringList{line});
    EXPECT_EQ(library->skippedNameCount(), 2);
    EXPECT_EQ(library->property("skippedNamesMessage").toString(), line);
    EXPECT_GT(notified, 0);
    EXPECT_EQ(library->songCount(), kFixtureSongs); // the rest of the folder is whole
    // The estimate leaves out what the scan cannot take.
    const ScanEstimate estimate = runTask(library->estimateScanForFolders({music}, nullptr, {}));
    EXPECT_EQ(estimate.supportedFiles, kFixtureSongs);
}