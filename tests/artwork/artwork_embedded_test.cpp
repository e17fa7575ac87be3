// Pictures embedded in audio files: written once under "embedded", recorded as the
// album's artwork, never anywhere else whatever the names hold.

#include "artwork_test_support.h"

#include <QDirIterator>

namespace {

// Every file below `root`, as paths relative to it.
QStringList allFilesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    // QDirIterator promises no order, so the paths are sorted to let callers compare whole lists.
    out.sort();
    return out;
}

} // namespace

class EmbeddedArtTest : public ArtworkTest {};

// One missing name is enough to refuse the picture. The answer is nullopt and not an exception,
// and the folder made at the start stays empty.
TEST_F(EmbeddedArtTest, EmptyNamesStoreNothing)
{
    start();
    EXPECT_EQ(runTask(service->registerEmbeddedAlbumArt("", "A", "pic")), std::nullopt);
    EXPECT_EQ(runTask(service->registerEmbeddedAlbumArt("X", "", "pic")), std::nullopt);
    EXPECT_TRUE(service->artworks.isEmpty());
    EXPECT_TRUE(QDir(service->embeddedDir).isEmpty());
}

TEST_F(EmbeddedArtTest, ReplacesACatalogueReferenceAndIsWrittenOnce)
{
    writeFile(artworksPath(), R"({"X-A":"https://c/x.jpg"})");
    start();
    // A NUL stands inside these bytes too, so the length comes from the array and not from a
    // search for the terminator.
    static const char raw[] = "\xff\xd8\xff\xe0 jpeg \0 bytes";
    const QByteArray picture(raw, sizeof raw - 1);
    const auto path = runTask(service->registerEmbeddedAlbumArt("X", "A", picture));
    ASSERT_TRUE(path);
    // The file name depends on the album and artist and not on the picture: X by A has this name
    // throughout these tests, whatever bytes are registered.
    EXPECT_EQ(*path, service->embeddedDir + "/WC1B.art");
    EXPECT_EQ(readFile(*path), picture);
    EXPECT_EQ(service->artworks.value("X-A"), *path);

    // Registered again (another track of the album): the same path, nothing written.
    const QDateTime written = QFileInfo(*path).lastModified();
    // Other bytes are passed on purpose. The content check catches a write of the new bytes, and
    // the time check a repeated write of the old ones.
    EXPECT_EQ(runTask(service->registerEmbeddedAlbumArt("X", "A", "different bytes")), path);
    EXPECT_EQ(readFile(*path), picture);
    EXPECT_EQ(QFileInfo(*path).lastModified(), written);
}

TEST_F(EmbeddedArtTest, AnExistingPictureFileIsLeftUnchanged)
{
    // The map lost its entry (pruned) but the picture from an earlier run is still there.
    start();
    // Written after start(), which sets embeddedDir and makes the folder. Finding the file is
    // enough for the service to record its path, so the new bytes are dropped.
    writeFile(service->embeddedDir + "/WC1B.art", "earlier picture");
    const auto path = runTask(service->registerEmbeddedAlbumArt("X", "A", "new picture"));
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(*path), "earlier picture");
    EXPECT_EQ(service->artworks.value("X-A"), *path);
}

TEST_F(EmbeddedArtTest, TracksOfOneAlbumArrivingTogetherWriteOneFile)
{
    start();
    QList<std::optional<QString>> answers;
    // The lambda has to outlive its coroutines, because the captured references live in the lambda
    // object and not in the coroutine frame. The bytes are taken by value, so each coroutine keeps
    // its own.
    auto one = [&](QByteArray bytes) -> QCoro::Task<void> {
        auto registering = service->registerEmbeddedAlbumArt(QStringLiteral("X"), QStringLiteral("A"), bytes);
        answers.append(co_await std::move(registering));
    };
    // All three are started before the event loop runs again, so they overlap. The first one's
    // bytes are kept, and the others get the same path.
    auto a = one("first");
    auto b = one("second");
    auto c = one("third");
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(allFilesBelow(service->embeddedDir), QStringList({"WC1B.art"}));
    EXPECT_EQ(readFile(service->embeddedDir + "/WC1B.art"), "first");
    for (const auto &answer : answers)
        EXPECT_EQ(answer, service->embeddedDir + "/WC1B.art");
}

TEST_F(EmbeddedArtTest, HostileNamesNeverPlaceAFileOutsideEmbedded)
{
    start();
    countSaves();
    const QString dataRoot = m_root.path();
    const QString longName(300, QLatin1Char('L'));
    // Separators, parent steps, a NUL inside a name, and names of 300 characters, longer than
    // common filesystems take for one file. The two long cases differ only in the artist, so a
    // name that was simply cut short would put both in one file.
    const struct {
        QString album;
        QString artist;
    } cases[] = {
        {"../../../../outside", "A"},
        {"..", ".."},
        {"/", "/"},
        {"/etc/passwd", "root"},
        {"X", "../../x"},
        {"a\\b", "c:d"},
        {QStringLiteral("nul\u0000byte"), "A"},
        {longName, "A"},
        {longName, "B"},
    };
    QStringList expected;
    for (const auto &c : cases) {
        // Each pair of names gets bytes of its own. As an existing picture is left unchanged, two
        // albums sharing a file would show here: the second would read back the first one's bytes.
        const QByteArray bytes = (c.album + "|" + c.artist).toUtf8();
        const auto path = runTask(service->registerEmbeddedAlbumArt(c.album, c.artist, bytes));
        ASSERT_TRUE(path);
        EXPECT_EQ(QFileInfo(*path).absolutePath(), service->embeddedDir) << path->toStdString();
        EXPECT_EQ(readFile(*path), bytes) << "one album's picture stands for another's";
        expected.append("data/halvera/artwork_cache/embedded/" + QFileInfo(*path).fileName());
    }
    // The map file is part of the expected tree, so its delayed save must be over before the files
    // are listed.
    ASSERT_TRUE(waitUntil([&] { return !saves.isEmpty(); }));
    expected.append("data/halvera/artwork_cache/artworks.json");
    expected.sort();
    EXPECT_EQ(allFilesBelow(dataRoot), expected) << "a file was written outside the embedded directory";
}

TEST_F(EmbeddedArtTest, AFailedWriteReachesTheCallerAndRecordsNothing)
{
    start();
    // The directory is swapped for a plain file only after the start has made it, so the failure
    // falls on the write of the picture itself.
    QDir(service->embeddedDir).removeRecursively();
    writeFile(service->embeddedDir, "a file where the directory should be");
    EXPECT_THROW(runTask(service->registerEmbeddedAlbumArt("X", "A", "pic")), std::runtime_error);
    // The entry is made only once the file is written; otherwise the map would hand out a path
    // with no picture behind it.
    EXPECT_FALSE(service->artworks.contains("X-A"));
}
