// The online music catalogue against a loopback server that answers like MusicBrainz,
// the Cover Art Archive and Wikidata: what is looked up, what is answered, how the
// services are treated (pacing, busy answers, time limits, the disk cache), bad
// answers, and the user's consent.

#include "platform/audio/audio_host.h"
#include "platform/catalogue/catalogue_consent.h"
#include "platform/catalogue/catalogue_methods.h"
#include "platform/catalogue/music_catalogue.h"
#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"
#include "services/artwork_service.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace halvera::test;
using namespace halvera::test::catalogue_answers;
using namespace std::chrono_literals;

namespace {

// The ids are stand-alone constants because the loopback answers only have to be consistent with
// themselves: a search answer hands the id out, and the follow-up request is routed by the start
// of its path, whatever id follows.
const QString kGroupId = QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001");
const QString kArtistId = QStringLiteral("b10bbbfc-cf9e-42e0-be17-e2c3e1d2600d");

// What a fetch came to, in three forms: an address in found, a failure's text in error, or both
// empty when the services answered but nothing suitable was there. Tests check both fields to tell
// that last form from a failure.
struct Outcome {
    std::optional<QString> found;
    QString error;
};

// The variables that redirect the catalogue to other hosts. All of them get the address of the one
// loopback server, which tells the services apart by path. A variable missing from this list would
// be neither redirected in SetUp nor cleared in TearDown.
const char *const kEnvironment[] = {"HALVERA_MUSICBRAINZ_URL", "HALVERA_COVERART_URL", "HALVERA_WIKIDATA_URL",
                                    "HALVERA_COMMONS_URL"};

// Gives each test a temporary home, a loopback server and a new catalogue with short timings. A
// test usually installs its replies with answer(), looks something up, and then checks both the
// outcome and the requests the server recorded.
class CatalogueTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        useTemporaryHome(root);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        // The addresses are in place before newRun() makes the catalogue, so it finds the loopback
        // server whether it reads them when created or at the first fetch.
        for (const char *name : kEnvironment)
            qputenv(name, server.address().toUtf8());
        newRun();
    }

    // The singletons outlive a test, so they are reset here, while the fixture's server and folder
    // still exist. The artwork service goes before the channel it was set up with, and the
    // variables are cleared last so that the next fixture starts without them.
    void TearDown() override
    {
        ArtworkService::_resetForTests();
        NativeChannel::setInstance(nullptr);
        MusicCatalogue::_resetForTests();
        CatalogueConsent::i()->setPromptAvailable(false);
        for (const char *name : kEnvironment)
            qunsetenv(name);
    }

    // A new run of the program: a new catalogue over the same disk cache.
    MusicCatalogue *newRun()
    {
        MusicCatalogue::_resetForTests();
        // Fields not set here, such as busyRetries, keep their defaults. The values keep the tests
        // quick yet distinguishable: the 100 ms busy wait is longer than the 50 ms pacing
        // interval, and the 5 s ceiling leaves room for a Retry-After of one second.
        MusicCatalogue::Timings timings;
        timings.musicBrainzInterval = 50ms;
        timings.requestTimeout = 2000ms;
        timings.busyWait = 100ms;
        timings.longestBusyWait = 5000ms;
        MusicCatalogue::i()->setTimingsForTests(timings);
        return MusicCatalogue::i();
    }

    // Runs the event loop until the task ends, for at most 20 seconds. If it throws, the
    // assignment to found never happens, so found stays empty and only error is filled.
    static Outcome outcomeOf(QCoro::Task<std::optional<QString>> task)
    {
        Outcome outcome;
        try {
            outcome.found = runTask(std::move(task), 20s);
        } catch (const std::exception &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    }
    Outcome lookUpAlbum(const QString &name, const QString &artist)
    {
        return outcomeOf(MusicCatalogue::i()->fetchAlbumArtwork(name, artist));
    }
    Outcome lookUpArtist(const QString &name) { return outcomeOf(MusicCatalogue::i()->fetchArtistImage(name)); }

    // Routes the services' paths to the test's answers.
    struct Answers {
        // By default the searches succeed with no results and the other routes answer 404. A test
        // therefore replaces just the steps it is about, and a step it forgot cannot supply a
        // picture by accident.
        std::function<HttpResponse(const HttpRequest &)> albumSearch = [](const HttpRequest &) {
            return HttpResponse::json(releaseGroupSearch({}));
        };
        std::function<HttpResponse()> cover = [] { return HttpResponse::notFound(); };
        std::function<HttpResponse()> artists = [] { return HttpResponse::json(catalogue_answers::artistSearch({})); };
        std::function<HttpResponse()> relations = [] { return HttpResponse::notFound(); };
        std::function<HttpResponse()> wikidata = [] { return HttpResponse::notFound(); };
    };
    void answer(Answers answers)
    {
        // The handler keeps its own copy of the answers, because it is called long after the
        // caller's object may be gone. Changes made to an Answers object after this call have no
        // effect; call answer() again to install them.
        server.setHandler([answers](const HttpRequest &request) {
            if (request.path == QLatin1String("/ws/2/release-group"))
                return answers.albumSearch(request);
            if (request.path.startsWith(QLatin1String("/release-group/")))
                return answers.cover();
            if (request.path == QLatin1String("/ws/2/artist"))
                return answers.artists();
            // The trailing slash separates a lookup by id from the search at /ws/2/artist, which
            // is compared exactly above. The same holds for album searches and the archive's
            // /release-group/ paths, which lack the /ws/2 prefix.
            if (request.path.startsWith(QLatin1String("/ws/2/artist/")))
                return answers.relations();
            if (request.path == QLatin1String("/w/api.php"))
                return answers.wikidata();
            return HttpResponse::notFound();
        });
    }
    // The answers of a confident album match with a front cover.
    Answers confidentAlbum(const QString &title = QStringLiteral("Revolver"),
                           const QString &credit = QStringLiteral("The Beatles"))
    {
        Answers answers;
        // The answer ignores the query and gives the same album every time, so whether it is
        // accepted depends on the catalogue comparing title and artist with what was asked for.
        answers.albumSearch = [title, credit](const HttpRequest &) {
            return HttpResponse::json(releaseGroupSearch({releaseGroup(kGroupId, title, credit, 100)}));
        };
        // The base address leaves out the size suffix: /img/1 here becomes the expected
        // /img/1-500.jpg in the tests. Nothing is served under /img/, as the tests compare
        // addresses and not pictures.
        const QString base = server.address() + QStringLiteral("/img/1");
        answers.cover = [base] { return HttpResponse::json(coverArt(base)); };
        return answers;
    }

    QTemporaryDir root;
    CatalogueServer server;
};

// ---- Albums ----

TEST_F(CatalogueTest, AlbumLookups)
{
    const QString image = server.address() + QStringLiteral("/img/1-500.jpg");
    // One row is one lookup. It starts from the confident match and change alters part of it; a
    // row without a change leaves the match in place. coverRequests shows how far the lookup got:
    // 0 means it ended before the cover archive was asked.
    struct Case {
        const char *name;
        QString album, artist;
        std::function<void(Answers &)> change;
        std::optional<QString> found;
        const char *error; // part of the failure's text; nullptr: no failure
        size_t coverRequests;
    };
    // Spaces before an object are valid JSON, so this body of 5,242,882 bytes would parse. The
    // expected failure can therefore come only from its size.
    const HttpResponse huge = HttpResponse::json(QByteArray(5 * 1024 * 1024, ' ') + "{}");
    const std::vector<Case> cases = {
        {"confident match, names folded", "Sgt. Pepper's Lonely Hearts Club Band", "the beatles",
         [](Answers &a) {
             // The request has a straight apostrophe and a lower-case artist, the answer a
             // typographic apostrophe and capitals. The row passes only if both differences are
             // folded before comparing.
             a.albumSearch = [](const HttpRequest &) {
                 return HttpResponse::json(releaseGroupSearch(
                     {releaseGroup(kGroupId, QStringLiteral("Sgt. Pepper’s Lonely Hearts Club Band"), "The Beatles", 100)}));
             };
         },
         image, nullptr, 1},
        {"the archive's http address is given as https", "Revolver", "The Beatles",
         [](Answers &a) {
             a.cover = [] { return HttpResponse::json(coverArt("http://coverartarchive.org/release/r/2")); };
         },
         QStringLiteral("https://coverartarchive.org/release/r/2-500.jpg"), nullptr, 1},
        {"weak score refused", "Revolver", "The Beatles",
         [](Answers &a) {
             // A score of 62 is refused although title and artist match exactly, while 100 is
             // accepted elsewhere. The rows do not pin the threshold between the two.
             a.albumSearch = [](const HttpRequest &) {
                 return HttpResponse::json(releaseGroupSearch({releaseGroup(kGroupId, "Revolver", "The Beatles", 62)}));
             };
         },
         std::nullopt, nullptr, 0},
        {"another artist's album refused", "Revolver", "The Beatles",
         [](Answers &a) {
             // The full score does not help here: the credited artist differs, and the expected
             // count of 0 means the match is dropped before any cover is requested.
             a.albumSearch = [](const HttpRequest &) {
                 return HttpResponse::json(releaseGroupSearch({releaseGroup(kGroupId, "Revolver", "Tribute Band", 100)}));
             };
         },
         std::nullopt, nullptr, 0},
        {"no cover art at all", "Revolver", "The Beatles", [](Answers &a) { a.cover = [] { return HttpResponse::notFound(); }; },
         std::nullopt, nullptr, 1},
        {"only a back image", "Revolver", "The Beatles",
         [](Answers &a) { a.cover = [] { return HttpResponse::json(coverArt("https://c.example/1", false)); }; },
         std::nullopt, nullptr, 1},
        {"file: picture address", "Revolver", "The Beatles",
         [](Answers &a) { a.cover = [] { return HttpResponse::json(coverArt("file:///etc/passwd")); }; }, std::nullopt,
         "not an http or https address", 1},
        {"data: picture address", "Revolver", "The Beatles",
         [](Answers &a) { a.cover = [] { return HttpResponse::json(coverArt("data:image/png;base64,AAAA")); }; },
         std::nullopt, "not an http or https address", 1},
        {"search answer not JSON", "Revolver", "The Beatles",
         [](Answers &a) { a.albumSearch = [](const HttpRequest &) { return HttpResponse{200, "<html>busy</html>"}; }; },
         std::nullopt, "not JSON", 0},
        {"search answer of the wrong shape", "Revolver", "The Beatles",
         [](Answers &a) {
             // This is valid JSON with a string where a list belongs, so it must be reported
             // differently from an answer that cannot be parsed.
             a.albumSearch = [](const HttpRequest &) { return HttpResponse::json(R"({"release-groups":"none"})"); };
         },
         std::nullopt, "unexpected shape", 0},
        {"huge search answer", "Revolver", "The Beatles",
         [huge](Answers &a) { a.albumSearch = [huge](const HttpRequest &) { return huge; }; }, std::nullopt, "larger than", 0},
        {"cover answer not JSON", "Revolver", "The Beatles", [](Answers &a) { a.cover = [] { return HttpResponse{200, "{"}; }; },
         std::nullopt, "not JSON", 1},
        {"redirect to a local file", "Revolver", "The Beatles",
         [](Answers &a) {
             a.albumSearch = [](const HttpRequest &) {
                 return HttpResponse{302, "", {{"Location", "file:///etc/passwd"}}};
             };
         },
         std::nullopt, "", 0},
        {"server error", "Revolver", "The Beatles",
         [](Answers &a) { a.albumSearch = [](const HttpRequest &) { return HttpResponse{500, "oops"}; }; }, std::nullopt,
         "HTTP 500", 0},
        {"unknown album", "<unknown>", "The Beatles", {}, std::nullopt, nullptr, 0},
        {"unknown artist", "Revolver", "<unknown>", {}, std::nullopt, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Most rows ask for the same album and artist, so an answer cached by an earlier row would
        // hide the one under test. Removing the cache folder and starting a new run clears what is
        // on disk and in memory; clearing the server makes the counts below belong to this row
        // alone.
        QDir(MusicCatalogue::cacheDirectory()).removeRecursively();
        newRun();
        server.clear();
        Answers answers = confidentAlbum();
        if (c.change)
            c.change(answers);
        // Installed only after the row's change, since answer() copies what it is given.
        answer(answers);

        const Outcome outcome = lookUpAlbum(c.album, c.artist);
        EXPECT_EQ(outcome.found, c.found);
        if (c.error) {
            EXPECT_TRUE(!outcome.error.isEmpty() && outcome.error.contains(QLatin1String(c.error)))
                << outcome.error.toStdString();
        } else {
            EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        }
        EXPECT_EQ(server.requestsTo(QStringLiteral("/release-group/")).size(), c.coverRequests);
        // Placeholder names must stop the lookup before the search as well. The cover count alone
        // would not show that, because a refused search result also leaves it at 0.
        if (c.album == MusicCatalogue::kUnknown || c.artist == MusicCatalogue::kUnknown) {
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(CatalogueTest, AlbumSearchAsksForAlbumAndArtistAsAUserAgentNamingTheProgram)
{
    answer(confidentAlbum(QStringLiteral("Say \"Hi\" & Go"), QStringLiteral("AC/DC")));
    EXPECT_TRUE(lookUpAlbum(QStringLiteral("Say \"Hi\" & Go"), QStringLiteral("AC/DC")).found);

    const auto searches = server.requestsTo(QStringLiteral("/ws/2/release-group"));
    ASSERT_EQ(searches.size(), 1u);
    const HttpRequest &search = searches.front();
    // Two layers are checked at once. The quotes inside the title must be escaped with backslashes
    // for the search syntax, and the ampersand must be percent-encoded in the URL, or it would end
    // the query item early and the decoded value would stop after the word Hi.
    EXPECT_EQ(search.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded),
              QStringLiteral("releasegroup:\"Say \\\"Hi\\\" & Go\" AND artist:\"AC/DC\""));
    EXPECT_EQ(search.query.queryItemValue(QStringLiteral("fmt")), QStringLiteral("json"));
    const QByteArray agent = search.headers.value("user-agent");
    EXPECT_TRUE(agent.startsWith("Halvera/") && agent.contains("https://")) << agent.toStdString();
}

// ---- Artists ----

TEST_F(CatalogueTest, ArtistChain)
{
    // The expected address is built from the file name in the first row, with underscores for its
    // spaces and a width of 500 asked of the server that stands for Wikimedia Commons.
    const QString picture =
        server.address() + QStringLiteral("/wiki/Special:FilePath/Beatles_ad_1965_just_the_beatles_crop.jpg?width=500");
    // The chain runs from artist search to relations to Wikidata item to image name. Each row
    // breaks it at a different link or not at all, and wikidataRequests tells whether the item was
    // reached.
    struct Case {
        const char *name;
        int score;
        QString wikidataItem; // none: no Wikidata relation
        QString imageFile;    // none: the item has no image
        std::optional<QString> found;
        size_t wikidataRequests;
    };
    const std::vector<Case> cases = {
        {"relation and image", 100, "Q1299", "Beatles ad 1965 just the beatles crop.jpg", picture, 1},
        {"no Wikidata relation", 100, "", "", std::nullopt, 0},
        {"an item without an image", 100, "Q1299", "", std::nullopt, 1},
        {"weak artist match", 55, "Q1299", "x.jpg", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(MusicCatalogue::cacheDirectory()).removeRecursively();
        newRun();
        server.clear();
        Answers answers;
        // Every link gets an answer, even in rows where the chain should stop earlier. In the weak
        // match row, accepting the score of 55 would lead on to x.jpg and so fail the test.
        answers.artists = [c] {
            return HttpResponse::json(catalogue_answers::artistSearch({catalogue_answers::artist(kArtistId, QStringLiteral("The Beatles"), c.score)}));
        };
        answers.relations = [c] { return HttpResponse::json(artistWithRelations(kArtistId, "The Beatles", c.wikidataItem)); };
        answers.wikidata = [c] { return HttpResponse::json(wikidataEntity(c.wikidataItem, c.imageFile)); };
        answer(answers);

        const Outcome outcome = lookUpArtist(QStringLiteral("the beatles"));
        EXPECT_EQ(outcome.found, c.found);
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_EQ(server.requestsTo(QStringLiteral("/w/api.php")).size(), c.wikidataRequests);
        if (c.wikidataRequests == 1) {
            const HttpRequest request = server.requestsTo(QStringLiteral("/w/api.php")).front();
            EXPECT_EQ(request.query.queryItemValue(QStringLiteral("ids")), c.wikidataItem);
        }
    }
}

// ---- Care for the services ----

TEST_F(CatalogueTest, BusyAnswersAreWaitedOutAndAskedAgain)
{
    struct Case {
        int status;
        QByteArray retryAfter;
        qint64 leastGapMs;
    };
    // The least gaps sit just under the expected waits: 950 ms for a Retry-After of one second,
    // and 90 ms for the 100 ms busyWait set in newRun(). Both exceed the 50 ms pacing interval, so
    // ordinary pacing alone cannot satisfy them.
    for (const Case &c : {Case{503, "1", 950}, Case{429, "", 90}}) {
        SCOPED_TRACE(c.status);
        QDir(MusicCatalogue::cacheDirectory()).removeRecursively();
        newRun();
        server.clear();
        Answers answers = confidentAlbum();
        auto ok = answers.albumSearch;
        // Shared because the handler is copied when it is stored: every copy must see the same
        // flag, or more than one request could count as the first.
        auto busy = std::make_shared<bool>(true);
        answers.albumSearch = [ok, busy, c](const HttpRequest &request) {
            // The exchange returns the old value and leaves false behind, so the first search gets
            // the busy status and later ones the normal answer.
            if (!std::exchange(*busy, false)) return ok(request);
            HttpResponse response{c.status, "busy"};
            if (!c.retryAfter.isEmpty()) response.headers.append({"Retry-After", c.retryAfter});
            return response;
        };
        answer(answers);

        const Outcome outcome = lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles"));
        EXPECT_TRUE(outcome.found) << outcome.error.toStdString();
        const auto searches = server.requestsTo(QStringLiteral("/ws/2/release-group"));
        ASSERT_EQ(searches.size(), 2u);
        EXPECT_GE(searches[1].arrivedMs - searches[0].arrivedMs, c.leastGapMs);
    }
}

TEST_F(CatalogueTest, AServiceThatStaysBusyOrSilentFailsTheFetch)
{
    MusicCatalogue::Timings timings = MusicCatalogue::i()->timings();
    timings.requestTimeout = 300ms;
    timings.busyRetries = 1;
    MusicCatalogue::i()->setTimingsForTests(timings);

    Answers silent = confidentAlbum();
    // The server takes the request but never replies, so only the 300 ms request timeout can end
    // it.
    silent.albumSearch = [](const HttpRequest &) { HttpResponse r; r.never = true; return r; };
    answer(silent);
    QElapsedTimer clock;
    clock.start();
    Outcome outcome = lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles"));
    EXPECT_FALSE(outcome.found);
    EXPECT_TRUE(outcome.error.contains(QLatin1String("no answer within 300 ms"))) << outcome.error.toStdString();
    EXPECT_LT(clock.elapsed(), 3000);

    server.clear();
    Answers busy = confidentAlbum();
    // A Retry-After of zero keeps the repeat from slowing the test. With busyRetries at 1 the
    // fetch gives up after the second busy answer.
    busy.albumSearch = [](const HttpRequest &) { return HttpResponse{503, "", {{"Retry-After", "0"}}}; };
    answer(busy);
    outcome = lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles"));
    EXPECT_TRUE(outcome.error.contains(QLatin1String("busy"))) << outcome.error.toStdString();
    // The same album failed just before, and the cache was not removed in between. Two new
    // requests therefore also show that the earlier failure was not stored as an answer.
    EXPECT_EQ(server.requests().size(), 2u); // the first asking and one more
}

TEST_F(CatalogueTest, MusicBrainzIsAskedAtMostOncePerIntervalUnderThreeParallelCallers)
{
    MusicCatalogue::Timings timings = MusicCatalogue::i()->timings();
    timings.musicBrainzInterval = 400ms;
    MusicCatalogue::i()->setTimingsForTests(timings);
    // Each search finds its artist, whose lookup shows no Wikidata relation.
    server.setHandler([](const HttpRequest &request) {
        if (request.path != QLatin1String("/ws/2/artist"))
            return HttpResponse::json(artistWithRelations(kArtistId, "A", ""));
        // Takes the name out of the quoted search term: from a query ending in a quoted B, the
        // text after the first quote is B and the closing quote, and chopping one character leaves
        // B. Echoing it back gives each caller a match for its own name.
        QString name = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        name = name.mid(name.indexOf(QLatin1Char('"')) + 1).chopped(1);
        return HttpResponse::json(catalogue_answers::artistSearch({catalogue_answers::artist(kArtistId, name, 100)}));
    });

    int finished = 0;
    // The captured reference lives in the lambda object, not in the coroutine's frame, so this
    // lambda must stay alive until the coroutines have finished. The name is taken by value for
    // the same reason: parameters are copied into the frame.
    const auto one = [&finished](QString name) -> QCoro::Task<void> {
        auto fetching = MusicCatalogue::i()->fetchArtistImage(name);
        co_await std::move(fetching);
        ++finished;
    };
    // QCoro tasks start running when they are called, so all three fetches are under way before
    // the event loop is next served. That is what makes them compete for the same interval.
    auto a = one(QStringLiteral("A"));
    auto b = one(QStringLiteral("B"));
    auto c = one(QStringLiteral("C"));
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }, 10s));

    const auto &requests = server.requests();
    ASSERT_EQ(requests.size(), 6u); // a search and a lookup each
    // The requests leave one interval apart; their arrival here also carries the
    // loopback connection's set-up, which varies by some tens of milliseconds under
    // a loaded sanitizer build.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].arrivedMs - requests[i - 1].arrivedMs, 330) << "request " << i;
    // Six requests have five gaps, so the whole span must be at least 1960 ms. This is stricter
    // than the check on single gaps, where five gaps of 330 ms would pass with only 1650 ms.
    EXPECT_GE(requests.back().arrivedMs - requests.front().arrivedMs, 5 * 400 - 40);
}

TEST_F(CatalogueTest, ASecondRunAsksAgainOnlyForWhatFailed)
{
    Answers answers = confidentAlbum();
    auto ok = answers.albumSearch;
    answers.albumSearch = [ok](const HttpRequest &request) {
        if (request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).contains(QLatin1String("Broken")))
            return HttpResponse{500, "oops"};
        return ok(request);
    };
    answer(answers);
    EXPECT_TRUE(lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles")).found);
    EXPECT_FALSE(lookUpAlbum(QStringLiteral("Broken"), QStringLiteral("The Beatles")).error.isEmpty());
    // A search and a cover request for Revolver, and one search for Broken. The 500 answer is thus
    // not repeated the way a busy one is.
    EXPECT_EQ(server.requests().size(), 3u);

    // The cache folder is deliberately left in place here, unlike in the table tests, so that the
    // new catalogue can answer from what the first run stored.
    newRun();
    server.clear();
    EXPECT_EQ(lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles")).found,
              server.address() + QStringLiteral("/img/1-500.jpg"));
    EXPECT_FALSE(lookUpAlbum(QStringLiteral("Broken"), QStringLiteral("The Beatles")).error.isEmpty());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests().front().query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded)
                    .contains(QLatin1String("Broken")));
}

TEST_F(CatalogueTest, AnAddressThatIsNotTheWebFailsWithoutARequest)
{
    // Replaces the address from SetUp, and newRun() follows so that no catalogue made with the old
    // one remains. TearDown clears the variable again.
    qputenv("HALVERA_MUSICBRAINZ_URL", "file:///tmp/mirror");
    newRun();
    answer(confidentAlbum());
    const Outcome outcome = lookUpAlbum(QStringLiteral("Revolver"), QStringLiteral("The Beatles"));
    EXPECT_TRUE(outcome.error.contains(QLatin1String("HALVERA_MUSICBRAINZ_URL"))) << outcome.error.toStdString();
    EXPECT_TRUE(server.requests().empty());
}

// ---- Consent ----

TEST_F(CatalogueTest, ConsentIsAskedOnceAndRememberedAcrossARestart)
{
    // A refusal has to be remembered just like a permission, otherwise the user would be asked
    // again at every start.
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        // Removes the choice stored by the previous pass, which would otherwise answer at once
        // without a question.
        Preferences::store()->remove(PrefKey::onlineArtworkAllowed);
        CatalogueConsent *consent = CatalogueConsent::i();
        consent->setPromptAvailable(true);
        int questions = 0;
        // Adds 1 when the signal arrives with a question open and 0 otherwise, so the change that
        // closes the question is not counted as another one.
        const auto counting = QObject::connect(consent, &CatalogueConsent::changed, [&] { questions += consent->asking(); });

        std::vector<QVariant> answers;
        const auto ask = [&answers]() -> QCoro::Task<void> {
            auto asking = catalogue_methods::answer(HostMethod::requestMusicAuthorization, {});
            answers.push_back(co_await std::move(asking));
        };
        auto first = ask();
        auto second = ask();
        ASSERT_TRUE(waitUntil([&] { return consent->asking(); }));
        // Gives both callers time to finish too early. Neither may have an answer while the
        // question is still open.
        pump(20ms);
        EXPECT_TRUE(answers.empty());
        consent->answer(allow);
        ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
        EXPECT_EQ(answers[0], QVariant(allow));
        EXPECT_EQ(answers[1], QVariant(allow));
        EXPECT_EQ(questions, 1);

        // A restart: the preferences read back from their file, nothing asked.
        Preferences::flush();
        // The flush before this puts the choice in the file, so reading it back stands for a
        // restart. The prompt is still available, which means the silence that follows comes from
        // the stored choice and not from the lack of a window.
        Preferences::loadFromFile(root.filePath(QStringLiteral("preferences.ini")));
        EXPECT_EQ(runTask(catalogue_methods::answer(HostMethod::requestMusicAuthorization, {})), QVariant(allow));
        EXPECT_FALSE(consent->asking());
        EXPECT_EQ(questions, 1);
        // The consent object outlives this pass, while the connected lambda refers to the local
        // counter, so the connection must end before the counter goes out of scope.
        QObject::disconnect(counting);
    }
}

TEST_F(CatalogueTest, WithoutAWindowNothingIsAskedAndNoChoiceMeansNo)
{
    CatalogueConsent::i()->setPromptAvailable(false);
    // No choice has been stored in this test's own home, so the refusal is the default for a
    // caller who cannot be asked.
    EXPECT_EQ(runTask(catalogue_methods::answer(HostMethod::requestMusicAuthorization, {})), QVariant(false));
    EXPECT_FALSE(CatalogueConsent::i()->asking());
    EXPECT_FALSE(Preferences::onlineArtworkAllowed());
}

// The artwork service's runs through the player's own audio host.
class CatalogueHostTest : public CatalogueTest {
public:
    // The order matters: the base prepares the environment and catalogue, then the host becomes
    // the channel, and only then is the service made and initialised. The diagnostic hook is set
    // before init() so that lines from initialisation are collected too. It captures the fixture,
    // and TearDown resets the service before the fixture is destroyed.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        NativeChannel::setInstance(std::make_shared<AudioHost>());
        ArtworkService::_resetForTests();
        service = ArtworkService::i();
        service->_diagnostic = [this](const QString &line) { diagnostics.append(line); };
        runTask(service->init());
    }
    static Album makeAlbum(const QString &name, const QString &artist)
    {
        Album album;
        album.albumName = name;
        album.artistNames = artist;
        return album;
    }
    ArtworkService *service = nullptr;
    QStringList diagnostics;
};

TEST_F(CatalogueHostTest, RefusedConsentSendsNoRequestAtAll)
{
    Preferences::setOnlineArtworkAllowed(false);
    // The server would give a confident match if asked, so the missing artwork and requests below
    // can be put down to the refusal.
    answer(confidentAlbum());
    QList<Album> albums = {makeAlbum("Revolver", "The Beatles"), makeAlbum("Help!", "The Beatles")};
    QList<Artist> artists(1);
    artists[0].name = QStringLiteral("The Beatles");
    int progress = 0;
    runTask(service->fetchAlbumsArtwork(albums, [&] { ++progress; }));
    runTask(service->fetchArtistImages(artists, [&] { ++progress; }));
    // Even asked directly, the host sends nothing without consent.
    EXPECT_FALSE(runTask(catalogue_methods::answer(HostMethod::fetchAlbumArtwork,
                                                   {{"albumName", "Revolver"}, {"artistName", "The Beatles"}}))
                     .isValid());

    // Two albums and one artist: progress is reported for each item even when nothing is fetched,
    // so a caller counting steps still reaches the end.
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(albums[0].albumArt, std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(CatalogueHostTest, TheAlbumRunStoresTheAddressesFound)
{
    Preferences::setOnlineArtworkAllowed(true);
    Answers answers = confidentAlbum();
    auto ok = answers.albumSearch;
    // Three kinds of result in one run: Revolver matches, Garbled cannot be parsed, and anything
    // else gets a full score for a different title, which counts as not found and not as a
    // failure.
    answers.albumSearch = [ok](const HttpRequest &request) {
        const QString query = request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        if (query.contains(QLatin1String("Revolver")))
            return ok(request);
        if (query.contains(QLatin1String("Garbled")))
            return HttpResponse{200, "not json"};
        return HttpResponse::json(releaseGroupSearch({releaseGroup(kGroupId, "Something Else", "The Beatles", 100)}));
    };
    answer(answers);
    QList<Album> albums = {makeAlbum("Revolver", "The Beatles"), makeAlbum("Obscure", "The Beatles"),
                           makeAlbum("Garbled", "The Beatles"), makeAlbum("<unknown>", "<unknown>")};
    runTask(service->fetchAlbumsArtwork(albums, [] {}));
    // The service holds its saves back, so they are flushed before the file is read below.
    runTask(service->flushPendingSaves());

    const QString address = server.address() + QStringLiteral("/img/1-500.jpg");
    EXPECT_EQ(albums[0].albumArt, address);
    EXPECT_EQ(albums[1].albumArt, std::nullopt);
    EXPECT_EQ(albums[2].albumArt, std::nullopt);
    QFile file(service->artworkFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The key is the album name and artist joined by a hyphen. The whole object is compared, so an
    // entry for an album that was not found, failed or had no name would also fail the test.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), (QJsonObject{{"Revolver-The Beatles", address}}));
    // The garbled answer: one diagnostic line, and the album is in its cooldown.
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].startsWith(QLatin1String("Error fetching album artwork"))) << diagnostics[0].toStdString();
    EXPECT_TRUE(service->failureCooldowns.contains(QStringLiteral("Garbled-The Beatles")));
    // One search each for Revolver, Obscure and Garbled. The album with placeholder names sends
    // none, and the unreadable answer is not asked for again within the run.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/ws/2/release-group")).size(), 3u);
}

} // namespace
