// Catalogue fetches through the scripted host: found, nothing found, failures and
// their cooldown, the permission, the three-slot queue, the pauses and a list that
// changes under a run.

#include "artwork_test_support.h"

#include <QElapsedTimer>

#include <vector>

namespace {

// The album and artist runs behave alike; this hides which one a test drives.
struct RunKind {
    const char *label;
    QString method;
    // The key in the host call's arguments under which the record's name is sent; namesAsked()
    // reads it back.
    QString nameArgument;
    QString failurePrefix;
    // The run pauses for the time below after this many records, counted whether or not the host
    // was asked for them.
    int perPause;
    std::chrono::milliseconds pause;
    // The cache key of a record named `name`.
    QString (*key)(const QString &name);
    // Runs over records named `names` (with `pictures` already set where given);
    // answers each record's picture afterwards.
    QList<std::optional<QString>> (*run)(ArtworkService *service, const QStringList &names,
                                         const QList<std::optional<QString>> &pictures, int *progress);
};

// The suffix matches runAlbums, which gives all its albums the artist "A": the album "Found" is
// cached as "Found-A".
QString albumKey(const QString &name)
{
    return name + "-A";
}
// Artists are cached under the bare name, with no second part.
QString artistKey(const QString &name)
{
    return name;
}

// The list of pictures may be shorter than the list of names, or empty: value(n) past its end
// gives nullopt, a record without a picture. The albums are local, which works because runTask
// returns only when the run has finished writing to them.
QList<std::optional<QString>> runAlbums(ArtworkService *service, const QStringList &names,
                                        const QList<std::optional<QString>> &pictures, int *progress)
{
    QList<Album> albums;
    for (qsizetype n = 0; n < names.size(); ++n)
        albums.append(makeAlbum(names[n], "A", pictures.value(n)));
    runTask(service->fetchAlbumsArtwork(albums, [progress] { ++*progress; }));
    QList<std::optional<QString>> out;
    for (const Album &album : albums)
        out.append(album.albumArt);
    return out;
}

// The same steps as runAlbums for artists, so that one test body can check both kinds through the
// same signature.
QList<std::optional<QString>> runArtists(ArtworkService *service, const QStringList &names,
                                         const QList<std::optional<QString>> &pictures, int *progress)
{
    QList<Artist> artists;
    for (qsizetype n = 0; n < names.size(); ++n)
        artists.append(makeArtist(names[n], pictures.value(n)));
    runTask(service->fetchArtistImages(artists, [progress] { ++*progress; }));
    QList<std::optional<QString>> out;
    for (const Artist &artist : artists)
        out.append(artist.imageUrl);
    return out;
}

// GoogleTest finds this by the argument's type and uses it to name the parameter in its messages;
// without it, it would print the bytes of the struct.
void PrintTo(const RunKind &kind, std::ostream *out)
{
    *out << kind.label;
}

// After 10 albums the run rests for 150 ms; artists below go 15 at a time with 250 ms between.
const RunKind kAlbums{"albums", HostMethod::fetchAlbumArtwork, "albumName",
                      "Error fetching album artwork (macOS): ", 10, std::chrono::milliseconds(150), albumKey,
                      runAlbums};
const RunKind kArtists{"artists", HostMethod::fetchArtistImages, "artistName",
                       "Error fetching artist images (macOS): ", 15, std::chrono::milliseconds(250), artistKey,
                       runArtists};

} // namespace

class FetchRunTest : public ArtworkTest, public ::testing::WithParamInterface<RunKind> {
protected:
    // Gives the names in the order of the calls and looks at this kind's method alone, so requests
    // for the permission never appear among them.
    QStringList namesAsked() const
    {
        QStringList out;
        for (const auto &call : host->callsOf(GetParam().method))
            out.append(call.arguments.value(GetParam().nameArgument).toString());
        return out;
    }
};

TEST_P(FetchRunTest, FoundNothingFoundAndFailedFetches)
{
    const RunKind &kind = GetParam();
    host->answer(HostMethod::requestMusicAuthorization, true);
    // The name decides the outcome: a thrown error, a number where a text belongs, an empty
    // answer, or an address made from the name. The address carries the name so that a picture set
    // on the wrong record would be noticed.
    host->respond(kind.method, [&kind](const QVariantMap &arguments) -> QVariant {
        const QString name = arguments.value(kind.nameArgument).toString();
        if (name == "Fail")
            throw NativeChannelError(kind.method, "catalogue down");
        if (name == "Odd")
            return 42;
        if (name == "Nothing")
            return {};
        return "https://c/" + name + ".jpg";
    });
    start();
    int progress = 0;
    // Six records, of which "Has" comes with a picture and is passed over without a report,
    // leaving 5. The nameless one is reported but not sent to the host, so 4 calls remain.
    const QStringList names = {"Found", "Has", "Nothing", "Fail", "", "Odd"};
    const auto pictures = kind.run(service, names, {std::nullopt, "https://c/own.jpg"}, &progress);

    EXPECT_EQ(progress, 5) << "one report per record without a picture";
    EXPECT_EQ(pictures, (QList<std::optional<QString>>{"https://c/Found.jpg", "https://c/own.jpg", std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(namesAsked(), QStringList({"Found", "Nothing", "Fail", "Odd"}));
    if (kind.method == HostMethod::fetchAlbumArtwork) {
        EXPECT_EQ(host->callsOf(kind.method)[0].arguments,
                  (QVariantMap{{"albumName", "Found"}, {"artistName", "A"}}));
    }
    EXPECT_EQ(host->callsOf(HostMethod::requestMusicAuthorization).size(), 1);
    const ArtworkMap &map = kind.method == HostMethod::fetchAlbumArtwork ? service->artworks : service->artistImages;
    // Only what the host found is stored. The picture that "Has" brought along is not copied into
    // the map, and an empty answer leaves no entry that would stop a later request.
    EXPECT_EQ(keysOf(map), QStringList({kind.key("Found")}));
    // Two lines for two failures: an answer of the wrong type counts as one, just like an error,
    // while "Nothing" is an ordinary result and says nothing.
    ASSERT_EQ(diagnostics.size(), 2);
    EXPECT_EQ(diagnostics[0], kind.failurePrefix + kind.method + ": catalogue down");
    EXPECT_EQ(diagnostics[1], kind.failurePrefix + kind.method + " answered int instead of a text");

    // The next run asks again for what was not found, but not for what failed.
    host->clearCalls();
    kind.run(service, {"Nothing", "Fail", "Odd"}, {}, &progress);
    EXPECT_EQ(namesAsked(), QStringList({"Nothing"}));
    EXPECT_TRUE(host->callsOf(HostMethod::requestMusicAuthorization).isEmpty()) << "the permission is asked once";

    // Ten minutes on, the failed names are still held back; a moment later they are asked again.
    now += std::chrono::minutes(10);
    host->clearCalls();
    kind.run(service, {"Fail"}, {}, &progress);
    EXPECT_TRUE(namesAsked().isEmpty());
    now += std::chrono::milliseconds(1);
    kind.run(service, {"Fail", "Odd"}, {}, &progress);
    EXPECT_EQ(namesAsked(), QStringList({"Fail", "Odd"}));
}

TEST_P(FetchRunTest, PausesAfterEveryBatch)
{
    const RunKind &kind = GetParam();
    start();
    QStringList names;
    // Two records more than a batch, so that there is a report after the pause to measure against.
    // For albums that makes 12 records, at positions 0 to 11.
    for (int n = 0; n < kind.perPause + 2; ++n) {
        names.append(QStringLiteral("N%1").arg(n));
        // Known pictures: the run needs no host, so only the pause takes time.
        (kind.method == HostMethod::fetchAlbumArtwork ? service->artworks : service->artistImages)
            .insert(kind.key(names.last()), "https://c/known.jpg");
    }
    QList<Album> albums;
    QList<Artist> artists;
    for (const QString &name : names) {
        albums.append(makeAlbum(name, "A"));
        artists.append(makeArtist(name));
    }
    QElapsedTimer clock;
    clock.start();
    QList<qint64> reports;
    auto onProgress = [&] { reports.append(clock.elapsed()); };
    if (kind.method == HostMethod::fetchAlbumArtwork)
        runTask(service->fetchAlbumsArtwork(albums, onProgress));
    else
        runTask(service->fetchArtistImages(artists, onProgress));

    ASSERT_EQ(reports.size(), names.size());
    const qint64 pauseMs = kind.pause.count();
    // For albums this is the time between the tenth report and the eleventh, where the pause
    // falls; the next line takes the gap between the ninth and the tenth, where there must be
    // none.
    const qint64 afterBatch = reports[kind.perPause] - reports[kind.perPause - 1];
    const qint64 beforeBatchEnd = reports[kind.perPause - 1] - reports[kind.perPause - 2];
    // The pause is a coarse timer, which may end up to 5% early.
    EXPECT_GE(afterBatch, pauseMs * 94 / 100) << "no pause after the " << kind.perPause << "th record";
    EXPECT_LT(beforeBatchEnd, pauseMs / 2) << "a pause before the batch was complete";
    // Not even the permission was asked for, so no host delay is mixed into the measured times.
    EXPECT_TRUE(host->calls().isEmpty());
}

TEST_P(FetchRunTest, RefusedOrFailedPermissionCompletesTheRunWithoutFetching)
{
    const RunKind &kind = GetParam();
    // Only a real true counts as consent. The text "true" and the number 1 would both turn into
    // true if the QVariant were simply converted, so these two cases hold the service to checking
    // the type.
    const struct {
        const char *label;
        std::function<void(ScriptedHost &)> script; // null: no host set up at all
        QString diagnostic;
    } cases[] = {
        {"refused", [](ScriptedHost &h) { h.answer(HostMethod::requestMusicAuthorization, false); }, {}},
        {"nothing", [](ScriptedHost &h) { h.answer(HostMethod::requestMusicAuthorization, QVariant()); }, {}},
        {"text true", [](ScriptedHost &h) { h.answer(HostMethod::requestMusicAuthorization, "true"); }, {}},
        {"number 1", [](ScriptedHost &h) { h.answer(HostMethod::requestMusicAuthorization, 1); }, {}},
        {"failed",
         [](ScriptedHost &h) { h.fail(HostMethod::requestMusicAuthorization, "denied by the system"); },
         "Error requesting Apple Music authorization: requestMusicAuthorization: denied by the system"},
        {"no host", nullptr,
         "Error requesting Apple Music authorization: requestMusicAuthorization: audio host unavailable (no audio "
         "host has been set up)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new host for each case, so that the calls counted below start from zero.
        host = std::make_shared<ScriptedHost>();
        // The host would answer a fetch with a picture, so one that slipped through would show in
        // the records as well as in the call list.
        host->answer(kind.method, "https://c/never.jpg");
        if (c.script)
            c.script(*host);
        // For the last case the channel is given no host, while the variable still points to an
        // unused one, so the call checks below can run and find nothing.
        NativeChannel::setInstance(c.script ? host : nullptr);
        diagnostics.clear();
        start();
        (kind.method == HostMethod::fetchAlbumArtwork ? service->artworks : service->artistImages)
            .insert(kind.key("Cached"), "https://c/cached.jpg");

        int progress = 0;
        const auto pictures = kind.run(service, {"One", "Cached", "Two"}, {}, &progress);
        // Records that may not be fetched are still reported, so a caller counting progress
        // reaches the end. "Cached" gets its picture from the map, which needs no permission.
        EXPECT_EQ(progress, 3);
        EXPECT_EQ(pictures, (QList<std::optional<QString>>{std::nullopt, "https://c/cached.jpg", std::nullopt}));
        // A second run for a new name: the permission is not asked for again after a refusal or an
        // error, and the count of 1 below covers both runs.
        kind.run(service, {"Three"}, {}, &progress);
        EXPECT_TRUE(host->callsOf(kind.method).isEmpty());
        if (c.script) {
            EXPECT_EQ(host->callsOf(HostMethod::requestMusicAuthorization).size(), 1);
        }
        // The two runs together give at most one line. A refusal gives none, since it is an answer
        // and not an error.
        EXPECT_EQ(diagnostics, c.diagnostic.isEmpty() ? QStringList() : QStringList({c.diagnostic}));
        // A failed fetch holds its name back for ten minutes; a name that was not asked for
        // because of the permission must not be held back in that way.
        EXPECT_FALSE(service->failureCooldowns.contains(kind.key("One"))) << "a refusal is not a failure";
    }
}

// Runs each test above once for albums and once for artists, with the label as the last part of
// its name.
INSTANTIATE_TEST_SUITE_P(Kinds, FetchRunTest, ::testing::Values(kAlbums, kArtists),
                         [](const auto &info) { return std::string(info.param.label); });

class FetchQueueTest : public ArtworkTest {};

TEST_F(FetchQueueTest, OverlappingRunsKeepThreeRequestsInFlightInFirstComeOrder)
{
    host->answer(HostMethod::requestMusicAuthorization, true);
    // The delay keeps requests open long enough to overlap; with immediate answers the count in
    // flight might never reach the limit.
    host->setLatency(HostMethod::fetchAlbumArtwork, std::chrono::milliseconds(60));
    int inFlight = 0;
    int mostInFlight = 0;
    // The signal marks the start of a request and the scripted answer below its end, so the
    // difference between them is the number in flight.
    QObject::connect(host.get(), &ScriptedHost::called, host.get(), [&](const QString &method) {
        if (method == HostMethod::fetchAlbumArtwork)
            mostInFlight = std::max(mostInFlight, ++inFlight);
    });
    host->respond(HostMethod::fetchAlbumArtwork, [&](const QVariantMap &arguments) -> QVariant {
        // Counted down before the name is looked at, so that the request that throws also counts
        // as ended.
        --inFlight;
        const QString name = arguments.value("albumName").toString();
        if (name == "R4-1")
            throw NativeChannelError(HostMethod::fetchAlbumArtwork, "busy");
        return "https://c/" + name + ".jpg";
    });
    start();

    // Five runs started together, two albums each.
    QList<QList<Album>> lists;
    // The lists are all built before the first run starts, because the runs keep working on these
    // very elements while the test waits, and appending to the outer list could move them.
    for (int run = 1; run <= 5; ++run)
        lists.append({makeAlbum(QStringLiteral("R%1-1").arg(run), "A"), makeAlbum(QStringLiteral("R%1-2").arg(run), "A")});
    int finished = 0;
    // Started by a call and suspended inside the service, each drive goes on when the event loop
    // runs. The counter tells the test when all five are through, as no single task is waited for.
    auto drive = [&](QList<Album> &albums) -> QCoro::Task<void> {
        auto run = service->fetchAlbumsArtwork(albums, nullptr);
        co_await std::move(run);
        ++finished;
    };
    std::vector<QCoro::Task<void>> runs;
    for (QList<Album> &albums : lists)
        runs.push_back(drive(albums));
    ASSERT_TRUE(waitUntil([&] { return finished == 5; }));

    // Equality tests both sides: the limit is not passed, and it is really used. The zero below
    // shows that each request gave back its slot, including the one that failed.
    EXPECT_EQ(mostInFlight, 3);
    EXPECT_EQ(service->activeFetches, 0);
    EXPECT_TRUE(service->fetchQueue.empty());
    QStringList order;
    for (const auto &call : host->callsOf(HostMethod::fetchAlbumArtwork))
        order.append(call.arguments.value("albumName").toString());
    // Runs 1-3 take the slots; 4 and 5 wait in the order they came; each run's second
    // album queues behind them.
    ASSERT_EQ(order.size(), 10);
    // When R1-1 ends, R4-1 takes its slot, and only then does run 1 ask for R1-2, which goes
    // behind R5-1. The order of the second albums depends on which answers come first, so it is
    // not checked.
    EXPECT_EQ(order.mid(0, 5), QStringList({"R1-1", "R2-1", "R3-1", "R4-1", "R5-1"}));
    for (int run = 1; run <= 5; ++run) {
        const auto &albums = lists[run - 1];
        EXPECT_EQ(albums[1].albumArt, QStringLiteral("https://c/R%1-2.jpg").arg(run));
        // Run 4 lost its first picture to the error but went on to its second album: a failed
        // fetch costs one record and not the run.
        EXPECT_EQ(albums[0].albumArt.has_value(), run != 4);
    }
    EXPECT_EQ(diagnostics, QStringList({"Error fetching album artwork (macOS): fetchAlbumArtwork: busy"}));
}

TEST_F(FetchQueueTest, RunsStartedWhileThePermissionIsAskedWaitForTheAnswer)
{
    host->answer(HostMethod::requestMusicAuthorization, true);
    // Long enough for the album run to begin while the artist run's question is still open.
    host->setLatency(HostMethod::requestMusicAuthorization, std::chrono::milliseconds(200));
    host->answer(HostMethod::fetchAlbumArtwork, "https://c/album.jpg");
    host->answer(HostMethod::fetchArtistImages, "https://c/artist.jpg");
    start();
    // As after a scan: the artist run and the album run start side by side.
    QList<Artist> artists = {makeArtist("A"), makeArtist("B")};
    QList<Album> albums = {makeAlbum("X", "A"), makeAlbum("Y", "B")};
    // Both tasks are created before either is waited for. Running the loop for the first moves the
    // second along too, so they share one question and its answer, and neither takes the missing
    // answer for a refusal.
    auto artistRun = service->fetchArtistImages(artists, {});
    auto albumRun = service->fetchAlbumsArtwork(albums, {});
    runTask(std::move(artistRun));
    runTask(std::move(albumRun));
    EXPECT_EQ(host->callsOf(HostMethod::requestMusicAuthorization).size(), 1);
    EXPECT_EQ(host->callsOf(HostMethod::fetchArtistImages).size(), 2);
    EXPECT_EQ(host->callsOf(HostMethod::fetchAlbumArtwork).size(), 2);
    EXPECT_EQ(albums[0].albumArt, "https://c/album.jpg");
    EXPECT_EQ(artists[0].imageUrl, "https://c/artist.jpg");
}

TEST_F(FetchQueueTest, AListThatChangesUnderARunEndsItOrStopsAnAnswerGoingAstray)
{
    host->answer(HostMethod::requestMusicAuthorization, true);
    // The delay opens a gap between the request and its answer, in which the test can change the
    // list.
    host->setLatency(HostMethod::fetchAlbumArtwork, std::chrono::milliseconds(50));
    host->respond(HostMethod::fetchAlbumArtwork,
                  [](const QVariantMap &a) { return QVariant("https://c/" + a["albumName"].toString() + ".jpg"); });
    start();

    // The library rebuilt its albums with a different count: the run ends.
    QList<Album> albums = {makeAlbum("X", "A"), makeAlbum("Y", "A"), makeAlbum("Z", "A")};
    int progress = 0;
    auto run = service->fetchAlbumsArtwork(albums, [&] { ++progress; });
    // Waits until the request for X is out, so the change surely falls between that request and
    // its answer.
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::fetchAlbumArtwork).size() == 1; }));
    albums = {makeAlbum("P", "A")};
    runTask(std::move(run));
    // The list went from three records to one. The run notices this after X's answer and stops: P
    // is not asked for, and the single report is the one for X.
    EXPECT_EQ(host->callsOf(HostMethod::fetchAlbumArtwork).size(), 1);
    EXPECT_EQ(progress, 1);
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].startsWith("Error fetching album artwork: concurrent modification during iteration"))
        << diagnostics[0].toStdString();
    EXPECT_EQ(albums[0].albumArt, std::nullopt) << "X's picture was set on P";
    EXPECT_TRUE(service->artworks.contains("X-A")) << "what was found stays stored";

    // Rebuilt with the same count: the run goes on over the new records, and the
    // answer for the record that was replaced goes to no other.
    host->clearCalls();
    // K is in flight when both records are exchanged. Its answer is stored under "K-A" but not set
    // on M, which now has its place. The run then goes on to the second place, finds N there and
    // fetches N's picture.
    albums = {makeAlbum("K", "A"), makeAlbum("L", "A")};
    auto second = service->fetchAlbumsArtwork(albums, {});
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::fetchAlbumArtwork).size() == 1; }));
    albums = {makeAlbum("M", "A"), makeAlbum("N", "A")};
    runTask(std::move(second));
    EXPECT_EQ(albums[0].albumArt, std::nullopt);
    EXPECT_EQ(albums[1].albumArt, "https://c/N.jpg");
    EXPECT_TRUE(service->artworks.contains("K-A"));

    // The artist run ends the same way, with its own line.
    host->setLatency(HostMethod::fetchArtistImages, std::chrono::milliseconds(50));
    QList<Artist> artists = {makeArtist("A"), makeArtist("B")};
    auto third = service->fetchArtistImages(artists, {});
    ASSERT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::fetchArtistImages).size() == 1; }));
    // From two records to none: an emptied list counts as a change like any other.
    artists.clear();
    runTask(std::move(third));
    // One line from the first run and one from this one. The exchange with an equal count in
    // between added none.
    ASSERT_EQ(diagnostics.size(), 2);
    EXPECT_TRUE(diagnostics[1].startsWith("Error fetching artist images: concurrent modification during iteration"))
        << diagnostics[1].toStdString();
}
