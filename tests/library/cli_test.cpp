// halvera-cli library, run as a user would run it, against files in private XDG dirs.

#include "library_test_support.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct CliRun {
    // Stays -1 until a run fills it in, so an unfilled result cannot look like success.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

class CliTest : public LibraryTest {
protected:
    // Puts "library" ahead of the arguments, so an empty list runs the plain command. The system
    // environment is copied and only the home and XDG data and config folders are replaced, which
    // keeps the run off the user's own library.
    CliRun runCli(const QStringList &arguments)
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(HALVERA_CLI_PATH), QStringList{QStringLiteral("library")} + arguments);
        // The exit code and both outputs are complete only once the process has ended, so this
        // wait comes before they are read.
        EXPECT_TRUE(cli.waitForFinished(60000));
        return {cli.exitCode(), cli.readAllStandardOutput(), QString::fromUtf8(cli.readAllStandardError())};
    }
};

TEST_F(CliTest, PrintsTheLoadedLibraryInItsOrders)
{
    // Stored with "bravo" ahead of "Alpha", so the title order expected below can only come from
    // sorting.
    storeTracks({makeSong("/m/b.mp3", "bravo", "Zed, Amy", "One", "(17)", 2000, 1),
                 makeSong("/m/a.mp3", "Alpha", "amy", "Two", "Jazz", 1000, 2)});
    writeFile(dataFile(PlaylistProvider::kFileName),
              R"([{"name":"Road","songList":[{"trackName":"bravo","path":"/m/b.mp3"}],"type":"playlist"},)"
              R"({"name":"My Favorites","songList":[],"type":"playlist"}])");

    const CliRun result = runCli({});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const rapidjson::Document doc = json::parse(result.out);
    ASSERT_TRUE(doc.IsObject());
    // Gathers the keys in the order they were printed, so the comparison checks their sequence as
    // well as their names.
    QStringList keys;
    for (const auto &member : doc.GetObject())
        keys.append(QString::fromUtf8(member.name.GetString()));
    EXPECT_EQ(keys, (QStringList{"songs", "albums", "artists", "genres", "playlists"}));

    ASSERT_EQ(doc["songs"].Size(), 2u);
    EXPECT_STREQ(doc["songs"][0]["trackName"].GetString(), "Alpha"); // title order
    // Compared as exact text: unknown values must be printed as null, not left out, and the order
    // of the fields counts.
    EXPECT_EQ(json::serialize(doc["songs"][1]),
              QByteArray(R"({"trackName":"bravo","artistNames":"Zed, Amy","albumName":"One","albumId":null,)"
                         R"x("trackNumber":1,"trackDuration":2000,"path":"/m/b.mp3","genre":"(17)","imageUrl":null,)x"
                         R"("smallImageUrl":null,"platform":"macos"})"));
    // "Zed, Amy" is split at the comma without trimming, so " Amy" keeps its space and stays apart
    // from "amy". The space sorts first, and "amy" precedes "Zed" only because case is ignored; by
    // character code "Z" would come before "a".
    EXPECT_EQ(json::serialize(doc["artists"]),
              QByteArray(R"([{"name":" Amy","imageUrl":null,"totalSongs":null},{"name":"amy","imageUrl":null,)"
                         R"("totalSongs":null},{"name":"Zed","imageUrl":null,"totalSongs":null}])"));
    // The genre "(17)" is passed on as stored, not turned into a name.
    EXPECT_EQ(json::serialize(doc["genres"]), QByteArray(R"x(["(17)","Jazz"])x"));
    ASSERT_EQ(doc["albums"].Size(), 2u);
    EXPECT_EQ(QByteArray(doc["albums"][0]["albumName"].GetString()) + doc["albums"][1]["albumName"].GetString(),
              "OneTwo"); // the database's row order, as met
    ASSERT_EQ(doc["playlists"].Size(), 2u);
    // The file lists "Road" first, so "My Favorites" must have been moved ahead of it.
    EXPECT_STREQ(doc["playlists"][0]["name"].GetString(), "My Favorites");
    EXPECT_STREQ(doc["playlists"][1]["songList"][0]["path"].GetString(), "/m/b.mp3");
}

TEST_F(CliTest, ErrorsGoToStderrWithANonZeroExit)
{
    CliRun result = runCli({QStringLiteral("--bogus")});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("takes no arguments"))) << result.err.toStdString();

    // 4096 bytes of "x" are no valid database, while the snapshot beside it is readable and holds
    // one song. That makes a partial load: an error and a non-zero exit, yet a complete JSON
    // document on stdout.
    writeFile(dataFile(LibraryDatabase::kFileName), QByteArray(4096, 'x'));
    writeFile(dataFile(LibraryProvider::kSnapshotFileName),
              R"({"allSongList":[{"trackName":"s","path":"/s"}],"artistList":[],"genres":[],"albums":[]})");
    result = runCli({});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains(QStringLiteral("could not be opened"))) << result.err.toStdString();
    const rapidjson::Document doc = json::parse(result.out); // what loaded is still printed
    ASSERT_EQ(doc["songs"].Size(), 1u);
    // The unreadable database must be left byte for byte as it was; replacing it with a new one
    // would destroy whatever could still be recovered.
    EXPECT_EQ(readFile(dataFile(LibraryDatabase::kFileName)), QByteArray(4096, 'x'));
}

} // namespace
