// halvera-cli folders, scan of the stored folders and probe, and the quiet they keep:
// no sound server, FFmpeg's messages naming their file.

#include "cli/cli_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The paths of the songs `halvera-cli library` prints, sorted.
QStringList songPaths(const CliRun &run)
{
    // Output that is not JSON parses to a null document, which gives an empty object and an empty
    // array. A failed run therefore yields an empty list and no crash, and the caller's comparison
    // reports it.
    QStringList paths;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8());
    for (const QJsonValue &song : document.object().value(QStringLiteral("songs")).toArray())
        paths.append(song.toObject().value(QStringLiteral("path")).toString());
    // Callers compare with lists written in sorted order, so the order in which the library prints
    // its songs does not matter.
    paths.sort();
    return paths;
}

// One long session: each command is a new process that finds the folders and songs stored by the
// ones before, so the steps cannot be reordered or run alone.
TEST_F(CliTest, FoldersAreListedAndRemovedAndTheStoredOnesRescanned)
{
    const QString rock = path(QStringLiteral("Rock"));
    const QString jazz = path(QStringLiteral("Jazz"));
    copy(kScanFixtures + QStringLiteral("/tagged.mp3"), QStringLiteral("Rock/a.mp3"));
    copy(kScanFixtures + QStringLiteral("/tagged.flac"), QStringLiteral("Jazz/b.flac"));
    // Scanning a named folder also stores it, and everything below builds on that, so a failure
    // here ends the test.
    ASSERT_EQ(cli({QStringLiteral("scan"), rock}).status, 0);
    ASSERT_EQ(cli({QStringLiteral("scan"), QStringLiteral("Jazz")}).status, 0); // relative to where it runs

    CliRun run = cli({QStringLiteral("folders")});
    EXPECT_EQ(run.status, 0) << describe(run);
    // Folders are listed in the order they were scanned, Rock before Jazz, not by name. The folder
    // given as plain "Jazz" comes back as a full path, so it stays valid from any other working
    // folder.
    EXPECT_EQ(run.out, rock + QLatin1Char('\n') + jazz + QLatin1Char('\n'));
    EXPECT_TRUE(run.err.isEmpty()) << describe(run);
    EXPECT_EQ(cli({QStringLiteral("folders"), QStringLiteral("list")}).out, run.out);

    // A scan without folders scans the stored ones again and finds the new file.
    copy(kScanFixtures + QStringLiteral("/tagged.ogg"), QStringLiteral("Jazz/c.ogg"));
    // Only c.ogg is new. The two unchanged songs must still be in the library afterwards, so
    // skipping a file must not drop it.
    run = cli({QStringLiteral("scan"), QStringLiteral("--changed-only")});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(songPaths(cli({QStringLiteral("library")})),
              (QStringList{jazz + QStringLiteral("/b.flac"), jazz + QStringLiteral("/c.ogg"),
                           rock + QStringLiteral("/a.mp3")}));

    // Removing a folder (named with a trailing separator here) drops its songs at once.
    run = cli({QStringLiteral("folders"), QStringLiteral("remove"), rock + QLatin1Char('/')});
    EXPECT_EQ(run.status, 0) << describe(run);
    // The message names the folder without the separator that was typed, which shows that the path
    // is brought to its stored form before it is compared.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("removed %1 from the music folders\n").arg(rock))) << describe(run);
    EXPECT_EQ(cli({QStringLiteral("folders")}).out, jazz + QLatin1Char('\n'));
    EXPECT_EQ(songPaths(cli({QStringLiteral("library")})),
              (QStringList{jazz + QStringLiteral("/b.flac"), jazz + QStringLiteral("/c.ogg")}));

    // The same folder again is no longer stored. The command line is well formed, so the status is
    // 1 and not 2.
    run = cli({QStringLiteral("folders"), QStringLiteral("remove"), rock});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("is not one of the music folders"))) << describe(run);

    // The last folder: the list empties, the stored library stays for the next start.
    run = cli({QStringLiteral("folders"), QStringLiteral("remove"), jazz});
    EXPECT_EQ(run.status, 0) << describe(run);
    // An empty list is no failure: the status stays 0, stdout has no line that could be taken for
    // a folder, and the remark goes to stderr.
    run = cli({QStringLiteral("folders")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QStringLiteral("no music folders are stored"))) << describe(run);
    // The two Jazz songs are still there, unlike the Rock song, which went together with its
    // folder while another folder remained.
    EXPECT_EQ(songPaths(cli({QStringLiteral("library")})).size(), 2);
    // Listing no folders succeeds, but scanning none fails, because there is nothing the scan
    // could do.
    run = cli({QStringLiteral("scan")});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no music folders are stored yet"))) << describe(run);
}

TEST_F(CliTest, FoldersNamesAStoredFolderThatIsGone)
{
    const QString gone = path(QStringLiteral("Gone"));
    copy(kScanFixtures + QStringLiteral("/tagged.mp3"), QStringLiteral("Gone/a.mp3"));
    ASSERT_EQ(cli({QStringLiteral("scan"), gone}).status, 0);
    // The folder has to be scanned first and deleted afterwards, so that it is stored but no
    // longer on disk.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const CliRun run = cli({QStringLiteral("folders")});
    // The vanished folder stays in the list on stdout, so whoever reads that list still gets every
    // stored folder. The advice goes to stderr.
    EXPECT_EQ(run.out, gone + QLatin1Char('\n'));
    // One call to arg fills both places, since it replaces every occurrence of the lowest-numbered
    // marker.
    EXPECT_EQ(run.err, QStringLiteral("halvera-cli folders: %1 no longer exists; remove it with 'halvera-cli folders "
                                      "remove %1'\n")
                           .arg(gone));
}

// Both streams are compared whole here. The cause is the text between the program's prefix and the
// file's path, and a null cause means that stderr must stay empty.
struct ProbeCase {
    QString file;
    int status;
    QString out;
    const char *cause;
};

TEST_F(CliTest, ProbeGivesTheLengthOrSaysWhyThereIsNone)
{
    // The target of the link is never created. The link itself exists, so it must be reported
    // differently from a file that is simply missing.
    const QString danglingLink = path(QStringLiteral("gone.mp3"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere.mp3")), danglingLink));
    // Every failure prints the word "nothing" on stdout with status 1, so stdout holds one line
    // whatever happens. The reason is found only on stderr.
    const ProbeCase cases[] = {
        {kAudioFixtures + QStringLiteral("/tone.mp3"), 0, QStringLiteral("1.044898\n"), nullptr},
        {path(QStringLiteral("missing.mp3")), 1, QStringLiteral("nothing\n"), "no length: no such file: "},
        {m_root.path(), 1, QStringLiteral("nothing\n"), "no length: a folder, not a file: "},
        {danglingLink, 1, QStringLiteral("nothing\n"), "no length: a link to nothing: "},
        {kAudioFixtures + QStringLiteral("/empty.ogg"), 1, QStringLiteral("nothing\n"),
         "no length: an empty file, not an audio file: "},
        {kAudioFixtures + QStringLiteral("/not_audio.flac"), 1, QStringLiteral("nothing\n"),
         "no length: not an audio file it can read: "},
        {kAudioFixtures + QStringLiteral("/streamed.flac"), 1, QStringLiteral("nothing\n"),
         "no length: an audio file that states no length: "},
    };
    for (const ProbeCase &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const CliRun run = cli({QStringLiteral("probe"), c.file});
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_EQ(run.out, c.out);
        // The path is appended exactly as it was given, and equality rules out a second line, such
        // as one from a decoding library.
        if (c.cause)
            EXPECT_EQ(run.err, QStringLiteral("halvera-cli probe: ") + QString::fromUtf8(c.cause) + c.file +
                                   QLatin1Char('\n'));
        else
            EXPECT_TRUE(run.err.isEmpty()) << describe(run);
    }
}

TEST_F(CliTest, CommandsThatPlayNothingStayQuiet)
{
    // No sound server is reached: one that cannot be reached would say so.
    QProcessEnvironment env = environment();
    // The variable is set only for the two child processes started below, and both must still
    // succeed with it.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/halvera-no-sound"));
    // The damaged file lies beside a good one, and the scan must still end with 0. Its path is
    // kept because FFmpeg's lines are expected to start with it.
    const QString damaged = copy(kScanFixtures + QStringLiteral("/garbage.m4a"), QStringLiteral("Music/garbage.m4a"));
    copy(kScanFixtures + QStringLiteral("/tagged.mp3"), QStringLiteral("Music/a.mp3"));
    const CliRun scan = cli({QStringLiteral("scan"), path(QStringLiteral("Music"))}, env);
    EXPECT_EQ(scan.status, 0) << describe(scan);
    const CliRun render = cli({QStringLiteral("render"), kAudioFixtures + QStringLiteral("/garbage_inside.mp3"),
                               QStringLiteral("out.flac")},
                              env);
    EXPECT_EQ(render.status, 0) << describe(render);
    // The last pattern is the way FFmpeg's default logging names its source, with a memory address
    // in brackets. Its absence shows that the messages pass through the program's own format.
    for (const CliRun *run : {&scan, &render}) {
        EXPECT_FALSE(run->err.contains(QStringLiteral("PulseAudio"), Qt::CaseInsensitive)) << describe(*run);
        EXPECT_FALSE(run->err.contains(QStringLiteral("pa_context"))) << describe(*run);
        EXPECT_FALSE(run->err.contains(QStringLiteral(" @ 0x"))) << describe(*run);
    }
    // FFmpeg's own lines name the file they are about.
    const QStringList ffmpegLines = scan.err.split(QLatin1Char('\n')).filter(QStringLiteral("FFmpeg"));
    // Without this the loop below would pass on an empty list, having checked nothing.
    ASSERT_FALSE(ffmpegLines.isEmpty()) << describe(scan);
    for (const QString &line : ffmpegLines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("FFmpeg: ") + damaged + QStringLiteral(": "))) << line.toStdString();
    // A render that worked despite damage says so in one line naming the file.
    EXPECT_EQ(render.err, QStringLiteral("halvera-cli render: warning: %1/garbage_inside.mp3: FFmpeg: Header missing\n")
                              .arg(kAudioFixtures))
        << describe(render);
}

} // namespace
