// The first-run flow as a user meets it: the onboarding screen offscreen over the
// real coordinator, library and artwork service on a temporary home, fixture files
// scanned for real, the catalogue answered by a scripted host.

#include "view_test_support.h"

#include "services/onboarding_coordinator.h"
#include "utilities/my_show_dialog.h"
#include "view_models/folder_chooser_bridge.h"

#include <QSettings>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

int copyFixtures(const QString &folder)
{
    QDir().mkpath(folder);
    int count = 0;
    for (const QFileInfo &file : QDir(kFixtures).entryInfoList({QStringLiteral("tagged.*")}, QDir::Files))
        count += QFile::copy(file.filePath(), folder + QLatin1Char('/') + file.fileName()) ? 1 : 0;
    return count;
}

// The harness on a first start: onboarding not completed.
struct FirstStart {
    ViewHarness view;
    FirstStart() { Preferences::setOnboardingCompleted(false); }

    QQuickItem *step(const char *name) { return view.find(QString::fromLatin1(name)); }
    QString status(const char *stepName)
    {
        QQuickItem *icon = view.find(QStringLiteral("stepStatusIcon"), step(stepName));
        return icon ? icon->property("status").toString() : QStringLiteral("<none>");
    }
    QQuickItem *action(const char *stepName, const char *button = "stepAction")
    {
        return view.find(QString::fromLatin1(button), step(stepName));
    }
    QString error()
    {
        QQuickItem *line = view.find(QStringLiteral("onboardingError"));
        return line ? ViewHarness::text(line) : QString();
    }
    QQuickItem *continueButton() { return view.find(QStringLiteral("continueButton")); }
    void answerChooser(const std::optional<QString> &path)
    {
        QObject *bridge = view.singleton<FolderChooserBridge>("FolderChooser");
        ASSERT_TRUE(waitUntil([&] { return bridge->property("isOpen").toBool(); }));
        if (path)
            QMetaObject::invokeMethod(bridge, "accept", Q_ARG(QUrl, QUrl::fromLocalFile(*path)));
        else
            QMetaObject::invokeMethod(bridge, "cancel");
        // The answer came through the seam: the dialog on screen goes away as it would.
        if (QObject *dialog = view.window()->findChild<QObject *>(QStringLiteral("folderDialog")))
            QMetaObject::invokeMethod(dialog, "close");
    }
    void start()
    {
        view.start();
        ASSERT_TRUE(view.waitFor(QStringLiteral("onboardingFlowScreen")));
        pump(200ms); // the refresh after the first frame
    }
};

// Whether a screen reader is told that the control is disabled.
bool toldDisabled(QQuickItem *item)
{
    QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible && accessible->state().disabled;
}

// What a start shows of the progress stored before it.
struct StartCase {
    const char *name;
    std::function<void()> stored;
    QString scan, artwork, error;
    bool canContinue;
};

class OnboardingStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(OnboardingStart, ShowsTheStoredProgress)
{
    const StartCase &c = GetParam();
    FirstStart first;
    c.stored();
    first.start();
    EXPECT_EQ(first.status("libraryScanStep"), c.scan);
    EXPECT_EQ(first.status("artworkSyncStep"), c.artwork);
    EXPECT_EQ(first.error(), c.error);
    EXPECT_TRUE(first.action("libraryScanStep")->isEnabled()) << "Choose Folder is always enabled";
    EXPECT_EQ(ViewHarness::accessibleName(first.action("libraryScanStep")), QStringLiteral("Choose Folder"));
    EXPECT_EQ(first.action("artworkSyncStep")->isEnabled(), c.canContinue);
    EXPECT_EQ(first.action("artworkSyncStep", "stepSecondAction")->isEnabled(), c.canContinue);
    EXPECT_EQ(ViewHarness::accessibleName(first.action("artworkSyncStep", "stepSecondAction")), QStringLiteral("Skip"));
    EXPECT_EQ(first.continueButton()->isEnabled(), c.canContinue);
    EXPECT_EQ(ViewHarness::accessibleName(first.continueButton()), QStringLiteral("Continue to App"));
    // A screen reader hears what is drawn: the buttons drawn disabled are disabled.
    EXPECT_FALSE(toldDisabled(first.action("libraryScanStep")));
    EXPECT_EQ(toldDisabled(first.action("artworkSyncStep")), !c.canContinue);
    EXPECT_EQ(toldDisabled(first.action("artworkSyncStep", "stepSecondAction")), !c.canContinue);
    EXPECT_EQ(toldDisabled(first.continueButton()), !c.canContinue);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, OnboardingStart,
    ::testing::Values(
        StartCase{"FreshInstall", [] {}, "pending", "pending", "", false},
        StartCase{"AfterStepOne", [] { Preferences::setOnboardingLibraryScanCompleted(true); }, "success", "pending",
                  "", true},
        StartCase{"ArtworkSkipped",
                  [] {
                      Preferences::setOnboardingLibraryScanCompleted(true);
                      Preferences::setOnboardingArtworkSyncSkipped(true);
                  },
                  "success", "skipped", "", true},
        // A failure is kept with its message; the failed step itself shows pending.
        StartCase{"FailureStored",
                  [] {
                      Preferences::setLastOnboardingError(QStringLiteral("Library scan failed: disk gone"));
                      Preferences::setLastOnboardingFailedStep(QStringLiteral("libraryScan"));
                  },
                  "pending", "pending", "Error: Library scan failed: disk gone", false}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// Cancelling the chooser with no folder leaves step 1 pending and scans nothing.
TEST(Onboarding, CancelledChooserWithoutAFolderChangesNothing)
{
    FirstStart first;
    first.start();
    first.view.click(first.action("libraryScanStep"));
    first.answerChooser(std::nullopt);
    pump(300ms);
    EXPECT_EQ(first.status("libraryScanStep"), QStringLiteral("pending"));
    EXPECT_EQ(LibraryProvider::i()->scansStarted, 0);
    EXPECT_FALSE(first.continueButton()->isEnabled());
}

// Choosing a folder scans it (the spinner in the button meanwhile); "Continue to App"
// writes the completion key before the library screen opens with the songs.
TEST(Onboarding, ChosenFolderIsScannedThenContinueOpensTheLibrary)
{
    FirstStart first;
    const QString music = first.view.musicDir() + QStringLiteral("/chosen");
    const int files = copyFixtures(music);
    first.start();
    first.view.click(first.action("libraryScanStep"));
    first.answerChooser(music);
    bool spinnerSeen = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            spinnerSeen = spinnerSeen || first.view.find(QStringLiteral("stepSpinner"), first.step("libraryScanStep"));
            return first.status("libraryScanStep") == QStringLiteral("success");
        },
        60s));
    EXPECT_TRUE(spinnerSeen) << "the button showed a spinner while the scan ran";
    EXPECT_TRUE(Preferences::onboardingLibraryScanCompleted());
    EXPECT_EQ(LibraryProvider::i()->songCount(), files);
    EXPECT_EQ(first.error(), QString());
    ASSERT_TRUE(first.continueButton()->isEnabled());
    EXPECT_TRUE(first.action("artworkSyncStep")->isEnabled());
    EXPECT_FALSE(toldDisabled(first.continueButton())) << "enabled once the library is built, also when heard";

    std::optional<bool> completedWhenLeaving;
    QObject::connect(Routes::router(), &Router::locationChanged,
                     [&](const QString &) { completedWhenLeaving = Preferences::onboardingCompleted(); });
    first.view.click(first.continueButton());
    ASSERT_TRUE(first.view.waitFor(QStringLiteral("libraryScreen")));
    EXPECT_EQ(completedWhenLeaving, true);
    EXPECT_EQ(Router::resolve(QStringLiteral("/")), QStringLiteral("/")) << "the next start opens the library";
    EXPECT_TRUE(first.view.waitFor(QStringLiteral("queueList")));
    EXPECT_EQ(first.view.find(QStringLiteral("addMusicButton")), nullptr);
}

// With a folder stored before, a cancelled chooser still scans; a stored folder that
// has vanished fails the step with the folder's path, kept for the next start.
TEST(Onboarding, StoredFolderScansAnywayAndAVanishedOneFails)
{
    FirstStart first;
    const QString music = first.view.musicDir();
    copyFixtures(music);
    Preferences::setFolderPaths({music});
    Preferences::setBookmarks({folder_bookmarks::create(music)});
    first.start();
    first.view.click(first.action("libraryScanStep"));
    first.answerChooser(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return first.status("libraryScanStep") == QStringLiteral("success"); }, 60s));

    // The folder vanishes without the folder watchers seeing it (an unmounted network
    // share): the next scan finds it gone.
    LibraryProvider *library = LibraryProvider::i();
    ASSERT_TRUE(waitUntil([&] { return !library->building; }, 60s));
    library->_stopFolderWatchers();
    QDir(music).removeRecursively();
    first.view.click(first.action("libraryScanStep"));
    first.answerChooser(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return first.status("libraryScanStep") == QStringLiteral("failed"); }, 60s));
    EXPECT_TRUE(first.error().startsWith(QStringLiteral("Error: Library scan failed: "))) << first.error().toStdString();
    EXPECT_TRUE(first.error().contains(music)) << first.error().toStdString();
    EXPECT_EQ(Preferences::lastOnboardingError(), first.error().mid(7));
    EXPECT_EQ(Preferences::store()->value(QStringLiteral("lastOnboardingFailedStep_halvera396")).toString(),
              QStringLiteral("libraryScan"));
}

// Skip, then "Sync Artwork" fetching from the catalogue: success, the skip undone.
TEST(Onboarding, SkipThenSyncArtwork)
{
    FirstStart first;
    const QString music = first.view.musicDir();
    copyFixtures(music);
    Preferences::setFolderPaths({music});
    Preferences::setBookmarks({folder_bookmarks::create(music)});
    Preferences::setOnboardingLibraryScanCompleted(true);
    first.view.host().answer(HostMethod::requestMusicAuthorization, true);
    first.start();
    LibraryProvider *library = LibraryProvider::i();
    runTask(library->createLibrary(false), 60s);
    runTask(library->waitForScanWork(), 30s);
    ASSERT_FALSE(library->albums.isEmpty());

    first.view.click(first.action("artworkSyncStep", "stepSecondAction"));
    EXPECT_EQ(first.status("artworkSyncStep"), QStringLiteral("skipped"));
    EXPECT_TRUE(Preferences::onboardingArtworkSyncSkipped());

    first.view.host().answer(HostMethod::fetchAlbumArtwork, QStringLiteral("https://covers.example/a.jpg"));
    first.view.click(first.action("artworkSyncStep"));
    ASSERT_TRUE(waitUntil([&] { return first.status("artworkSyncStep") == QStringLiteral("success"); }, 30s));
    EXPECT_TRUE(Preferences::onboardingArtworkSyncCompleted());
    EXPECT_FALSE(Preferences::onboardingArtworkSyncSkipped());
    EXPECT_EQ(first.error(), QString());
    EXPECT_FALSE(first.view.host().callsOf(HostMethod::fetchAlbumArtwork).isEmpty());
    EXPECT_TRUE(std::any_of(library->albums.cbegin(), library->albums.cend(),
                            [](const Album &album) { return album.albumArt == QStringLiteral("https://covers.example/a.jpg"); }));
}

// "Sync Artwork" when the catalogue may not be asked: the step says why. After "Don't
// allow" (or no answer at all) it names the settings' switch that turns online artwork
// on; only when the user allowed it and the catalogue still could not be asked does it
// blame the catalogue. Either way the pictures embedded in the files stay the albums'
// artwork, nothing is fetched, and the user can continue.
struct RefusedCase {
    const char *name;
    std::optional<bool> choice; // the remembered answer to the online artwork question
    bool catalogueFails;
    QString error;
};

class OnboardingArtworkRefused : public ::testing::TestWithParam<RefusedCase> {};

const QString kTurnedOff = QStringLiteral(
    "Error: Artwork sync failed: online artwork is turned off, so no album covers were looked up. Pictures embedded "
    "in your music files are still shown. To look covers up online, turn on \"Online artwork\" in Settings.");

TEST_P(OnboardingArtworkRefused, SaysWhyAndKeepsEmbeddedPictures)
{
    const RefusedCase &c = GetParam();
    FirstStart first;
    const QString music = first.view.musicDir();
    copyFixtures(music);
    Preferences::setFolderPaths({music});
    Preferences::setBookmarks({folder_bookmarks::create(music)});
    Preferences::setOnboardingLibraryScanCompleted(true);
    if (c.choice)
        Preferences::setOnlineArtworkAllowed(*c.choice);
    // The host answers the permission from the remembered choice, as the player's own does.
    if (c.catalogueFails)
        first.view.host().fail(HostMethod::requestMusicAuthorization, QStringLiteral("no network"));
    else
        first.view.host().respond(HostMethod::requestMusicAuthorization,
                                  [](const QVariantMap &) { return Preferences::onlineArtworkAllowed().value_or(false); });
    first.start();
    LibraryProvider *library = LibraryProvider::i();
    runTask(library->createLibrary(false), 60s);
    runTask(library->waitForScanWork(), 30s);

    first.view.click(first.action("artworkSyncStep"));
    ASSERT_TRUE(waitUntil([&] { return first.status("artworkSyncStep") == QStringLiteral("failed"); }, 30s));
    EXPECT_TRUE(first.error().startsWith(c.error)) << first.error().toStdString();
    EXPECT_FALSE(Preferences::onboardingArtworkSyncCompleted());
    EXPECT_TRUE(first.continueButton()->isEnabled());
    EXPECT_TRUE(first.view.host().callsOf(HostMethod::fetchAlbumArtwork).isEmpty());
    // The album whose files carry a cover has it as its artwork, from the local cache.
    const auto album = std::find_if(library->albums.cbegin(), library->albums.cend(),
                                    [](const Album &a) { return a.albumName == QStringLiteral("Album MP3"); });
    ASSERT_NE(album, library->albums.cend());
    ASSERT_TRUE(album->albumArt.has_value());
    EXPECT_TRUE(QFileInfo(*album->albumArt).isFile()) << album->albumArt->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Choice, OnboardingArtworkRefused,
    ::testing::Values(RefusedCase{"DontAllow", false, false, kTurnedOff},
                      RefusedCase{"NeverAnswered", std::nullopt, false, kTurnedOff},
                      RefusedCase{"AllowedButUnreachable", true, true,
                                  QStringLiteral("Error: Artwork sync failed: the online music catalogue is not "
                                                 "available")}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

} // namespace
