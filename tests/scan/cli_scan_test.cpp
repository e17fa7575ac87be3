// halvera-cli scan, run as a user would run it, over the tagged fixtures in private
// XDG directories: what it leaves on disk when it exits, and its exit status.

#include "scan_test_support.h"

#include "models/json.h"

#include <QProcess>

namespace {
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The environment carries the test's private XDG directories (temp_home.h).
CliRun runCli(const QStringList &arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(HALVERA_CLI_PATH), arguments);
    EXPECT_TRUE(cli.waitForFinished(180000));
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, cli.readAllStandardOutput(),
            QString::fromUtf8(cli.readAllStandardError())};
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST_F(ScanTest, CliScanWritesEveryPendingSaveBeforeItExits)
{
    // The program's own data directory (the test process itself runs in test mode).
    const QString data = m_root.filePath(QStringLiteral("data/halvera"));
    CliRun result = runCli({QStringLiteral("scan"), music});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    // The artwork map names the embedded pictures, and each named file is there.
    const auto artworks = json::readFile(data + QStringLiteral("/artwork_cache/artworks.json"));
    ASSERT_TRUE(artworks.IsObject());
    EXPECT_TRUE(artworks.HasMember("Album MP3-Band MP3"));
    EXPECT_TRUE(artworks.HasMember("Album FLAC-Band FLAC"));
    for (const auto &member : artworks.GetObject())
        EXPECT_TRUE(QFileInfo::exists(QString::fromUtf8(member.value.GetString()))) << member.value.GetString();
    EXPECT_EQ(json::readFile(data + QStringLiteral("/metadata_cache.json")).MemberCount(),
              rapidjson::SizeType(kFixtureSongs));
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(data + QStringLiteral("/artwork_cache")).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    // The next start finds every song in the track database.
    result = runCli({QStringLiteral("library")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(json::parse(result.out)["songs"].Size(), rapidjson::SizeType(kFixtureSongs));

    // A track database that cannot be opened: nothing can be stored, and the scan says
    // so with a non-zero exit; the file is left as it was.
    const QString db = data + QStringLiteral("/library.db");
    const QByteArray junk(4096, 'x');
    {
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(junk);
    }
    result = runCli({QStringLiteral("scan"), QStringLiteral("--changed-only"), music});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("halvera-cli scan: the track database ") + db +
                                    QStringLiteral(" could not be opened")))
        << result.err.toStdString();
    EXPECT_EQ(contentsOf(db), junk);
}
