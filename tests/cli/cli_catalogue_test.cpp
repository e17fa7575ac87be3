// halvera-cli catalogue and the scan's artwork fetch: the choice set from the command
// line, and a scan that asks the online catalogue (a loopback server here) only once
// the choice is "allowed".

#include "cli_test_support.h"

#include "support/catalogue_server.h"
#include "support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace halvera::test;
using namespace halvera::test::catalogue_answers;

namespace {

// Runs halvera-cli while this process's event loop keeps serving the loopback server.
CliRun cliServing(const QStringList &arguments, const QProcessEnvironment &env, const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(HALVERA_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted(30000));
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(300)));
    CliRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

TEST_F(CliTest, TheScanAsksTheOnlineCatalogueOnlyOnceAllowed)
{
    // Every album search finds its album with a front cover; no artist is found.
    CatalogueServer server([&server](const HttpRequest &request) {
        if (request.path == QLatin1String("/ws/2/artist"))
            return HttpResponse::json(artistSearch({}));
        return everyAlbumFound(request, server.address() + QStringLiteral("/img/7"));
    });
    QProcessEnvironment env = environment();
    for (const char *name : {"HALVERA_MUSICBRAINZ_URL", "HALVERA_COVERART_URL", "HALVERA_WIKIDATA_URL", "HALVERA_COMMONS_URL"})
        env.insert(QString::fromLatin1(name), server.address());
    copy(kScanFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"), QStringLiteral("Music/Folder Album/a.mp3"));

    CliRun run = cliServing({QStringLiteral("catalogue")}, env, m_root.path());
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("online artwork: not chosen yet"))) << describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("MusicBrainz: ") + server.address())) << describe(run);

    // Not chosen, then denied: the scan sends nothing.
    run = cliServing({QStringLiteral("scan"), path(QStringLiteral("Music"))}, env, m_root.path());
    EXPECT_EQ(run.status, 0) << describe(run);
    run = cliServing({QStringLiteral("catalogue"), QStringLiteral("deny")}, env, m_root.path());
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("online artwork: not allowed"))) << describe(run);
    run = cliServing({QStringLiteral("scan")}, env, m_root.path());
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(server.requests().empty());

    // Allowed: the next scan fetches the album's cover.
    run = cliServing({QStringLiteral("catalogue"), QStringLiteral("allow")}, env, m_root.path());
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("online artwork: allowed"))) << describe(run);
    run = cliServing({QStringLiteral("scan")}, env, m_root.path());
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/ws/2/release-group")).size(), 1u);
    QFile artworks(path(QStringLiteral("data/halvera/artwork_cache/artworks.json")));
    ASSERT_TRUE(artworks.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(artworks.readAll()).object(),
              (QJsonObject{{"Folder Album-Solo", server.address() + QStringLiteral("/img/7-500.jpg")}}));

    run = cliServing({QStringLiteral("catalogue"), QStringLiteral("maybe")}, env, m_root.path());
    EXPECT_EQ(run.status, 2) << describe(run);
}
