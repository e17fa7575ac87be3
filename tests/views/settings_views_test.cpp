// The settings drawer, the library dialog with its scan estimate dialog and the sleep
// timer dialog as a user meets them: the real window offscreen over real state
// objects, real fixture files scanned into a real track database.

#include "view_test_support.h"

#include "../support/console_capture.h"

#include "platform/catalogue/catalogue_methods.h"
#include "platform/channel/native_channel.h"
#include "providers/timer_provider.h"
#include "theme/theme_provider.h"
#include "view_models/app_info.h"
#include "view_models/folder_chooser_bridge.h"
#include "view_models/scan_estimate_state.h"
#include "utilities/my_show_dialog.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

// Copies the tagged fixture files (one per supported format) into `folder`; answers
// how many music files it holds.
int copyFixtures(const QString &folder)
{
    QDir().mkpath(folder);
    int count = 0;
    for (const QFileInfo &file : QDir(kFixtures).entryInfoList({QStringLiteral("tagged.*")}, QDir::Files)) {
        QFile::copy(file.filePath(), folder + QLatin1Char('/') + file.fileName());
        ++count;
    }
    return count;
}

QObject *chooser(ViewHarness &view)
{
    return view.singleton<FolderChooserBridge>("FolderChooser");
}

void answerChooser(ViewHarness &view, const std::optional<QString> &path)
{
    QObject *bridge = chooser(view);
    ASSERT_TRUE(waitUntil([&] { return bridge->property("isOpen").toBool(); })) << "the folder chooser opens";
    if (path)
        QMetaObject::invokeMethod(bridge, "accept", Q_ARG(QUrl, QUrl::fromLocalFile(*path)));
    else
        QMetaObject::invokeMethod(bridge, "cancel");
    // The answer came through the seam: the dialog on screen goes away as it would.
    if (QObject *dialog = view.window()->findChild<QObject *>(QStringLiteral("folderDialog")))
        QMetaObject::invokeMethod(dialog, "close");
    pump(50ms);
}

// Whether a popup with this objectName is on screen, its closing transition included
// (a popup that is still closing does not open again, and its modal layer still
// takes the presses).
bool isShown(ViewHarness &view, const QString &name)
{
    for (QObject *popup : view.window()->findChildren<QObject *>(name))
        if (popup->property("visible").toBool())
            return true;
    return false;
}

// How many popups with this objectName are open.
int openCount(ViewHarness &view, const QString &name)
{
    int open = 0;
    for (QObject *popup : view.window()->findChildren<QObject *>(name))
        open += popup->property("opened").toBool() ? 1 : 0;
    return open;
}

void openDrawer(ViewHarness &view)
{
    view.click(view.find(QStringLiteral("settingsButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("settingsDrawer")); }));
}

void openLibraryDialog(ViewHarness &view)
{
    openDrawer(view);
    view.click(view.find(QStringLiteral("libraryEntry")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); }));
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("settingsDrawer")); })) << "the entry closes the drawer";
}

// Types `text` into the focused item, one key press per character.
void typeText(ViewHarness &view, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(view.window(), c.toLatin1());
}

QString textOf(ViewHarness &view, const char *name)
{
    return ViewHarness::text(view.find(QString::fromLatin1(name)));
}

// Scans `folder` as the only music folder, as an earlier run would have.
void scanFolder(const QString &folder)
{
    Preferences::setFolderPaths({folder});
    Preferences::setBookmarks({folder_bookmarks::create(folder)});
}

// ---- The drawer ----

class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

// Every entry in order, named by its label; the switches change and store the theme
// and list form; the version line; the three links open the site's pages with the
// desktop's handler while the drawer stays open.
// The online catalogue's question, asked in the player's own dialog when the host is
// first asked for the permission, and the drawer's switch over the same choice.
TEST(SettingsDrawer, OnlineArtworkIsAskedOnceAndChangedByItsSwitch)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("One")}});
    view.start();
    std::vector<QVariant> answers;
    const auto ask = [&answers]() -> QCoro::Task<void> {
        auto asking = catalogue_methods::answer(HostMethod::requestMusicAuthorization, {});
        answers.push_back(co_await std::move(asking));
    };
    auto first = ask();
    ASSERT_TRUE(waitUntil([&] { return openCount(view, QStringLiteral("catalogueConsentDialog")) == 1; }));
    EXPECT_NE(view.findByText(QStringLiteral("Look up album artwork and artist pictures online?")), nullptr);
    QQuickItem *explanation = view.find(QStringLiteral("catalogueExplanation"));
    ASSERT_NE(explanation, nullptr);
    for (const char *named : {"MusicBrainz", "Cover Art Archive", "Wikidata", "Wikimedia Commons",
                              "Only album and artist names are sent"})
        EXPECT_TRUE(explanation->property("text").toString().contains(QLatin1String(named))) << named;
    QQuickItem *deny = view.find(QStringLiteral("denyButton"));
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(ViewHarness::accessibleName(deny), QStringLiteral("Don't allow"));
    view.click(view.find(QStringLiteral("allowButton")));
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], QVariant(true));
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("catalogueConsentDialog")); }));
    EXPECT_EQ(Preferences::onlineArtworkAllowed(), std::optional<bool>(true));

    // Asked again: answered at once from the remembered choice, no dialog.
    auto second = ask();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], QVariant(true));
    EXPECT_EQ(openCount(view, QStringLiteral("catalogueConsentDialog")), 0);

    openDrawer(view);
    QQuickItem *online = view.find(QStringLiteral("onlineArtworkSwitch"));
    ASSERT_NE(online, nullptr);
    EXPECT_TRUE(online->property("checked").toBool());
    view.click(online);
    EXPECT_EQ(Preferences::onlineArtworkAllowed(), std::optional<bool>(false));
    EXPECT_FALSE(online->property("checked").toBool());
}

TEST(SettingsDrawer, EntriesSwitchesVersionAndLinks)
{
    LinkCatcher links;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("One")}});
    view.start();
    openDrawer(view);

    const QStringList order{QStringLiteral("darkModeSwitch"), QStringLiteral("libraryEntry"),
                            QStringLiteral("refreshMetadataEntry"), QStringLiteral("onlineArtworkSwitch"),
                            QStringLiteral("tuneFromRecordingSwitch"), QStringLiteral("volumeLevellingBox"),
                            QStringLiteral("listViewSwitch"), QStringLiteral("timerEntry")};
    const QStringList labels{QStringLiteral("Dark Mode"), QStringLiteral("Library"), QStringLiteral("Refresh metadata"),
                             QStringLiteral("Online artwork"), QStringLiteral("Tune from each recording's own pitch"),
                             QStringLiteral("Volume levelling"), QStringLiteral("List View"), QStringLiteral("Timer")};
    double lastY = -1;
    for (int i = 0; i < order.size(); ++i) {
        QQuickItem *entry = view.find(order[i]);
        ASSERT_NE(entry, nullptr) << order[i].toStdString();
        const double y = entry->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, lastY) << order[i].toStdString() << " comes after the entry before it";
        lastY = y;
        EXPECT_EQ(ViewHarness::accessibleName(entry), labels[i]);
    }
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("refreshMetadataEntry"))), QStringLiteral("Refresh metadata"));
    EXPECT_NE(view.findByText(QStringLiteral("Update album and artist info")), nullptr);

    // Retuning from the recordings' own pitch: off when absent, one line says what it
    // does, and the switch turns the player's option and the stored preference.
    QQuickItem *tune = view.find(QStringLiteral("tuneFromRecordingSwitch"));
    EXPECT_FALSE(tune->property("checked").toBool());
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("tuneFromRecordingLine"))),
              QStringLiteral("Measures each song's own concert pitch and retunes from it, not from 440 Hz"));
    view.click(tune);
    EXPECT_TRUE(PlayerProviderMacos::i()->tuneFromRecording);
    EXPECT_TRUE(Preferences::tuneFromRecording());
    EXPECT_TRUE(tune->property("checked").toBool());
    view.click(tune);
    EXPECT_FALSE(Preferences::tuneFromRecording());

    // Volume levelling: off when absent; a choice reaches the player and is stored.
    QQuickItem *levelling = view.find(QStringLiteral("volumeLevellingBox"));
    EXPECT_EQ(levelling->property("currentText").toString(), QStringLiteral("Off"));
    view.click(levelling);
    QQuickItem *byAlbum = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (byAlbum = view.findByText(QStringLiteral("By album"))) != nullptr; }));
    view.click(byAlbum);
    EXPECT_TRUE(waitUntil([&] { return PlayerProviderMacos::i()->currentReplayGainMode() == 2; }));
    EXPECT_EQ(Preferences::replayGainMode(), 2);
    EXPECT_EQ(levelling->property("currentText").toString(), QStringLiteral("By album"));

    // Absent preferences: dark mode on, list view off.
    QQuickItem *dark = view.find(QStringLiteral("darkModeSwitch"));
    QQuickItem *list = view.find(QStringLiteral("listViewSwitch"));
    EXPECT_TRUE(dark->property("checked").toBool());
    EXPECT_FALSE(list->property("checked").toBool());
    view.click(dark);
    view.click(list);
    EXPECT_FALSE(ThemeProvider::current()->isDark());
    EXPECT_TRUE(ThemeProvider::current()->isListView());
    EXPECT_FALSE(dark->property("checked").toBool());
    EXPECT_TRUE(list->property("checked").toBool());
    // Stored: the file on disk holds them for the next start.
    const QString file = Preferences::store()->fileName();
    Preferences::flush();
    QSettings stored(file, QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("isDarkmode")).toString(), QStringLiteral("false"));
    EXPECT_EQ(stored.value(QStringLiteral("isListView")).toString(), QStringLiteral("true"));
    // The keyboard turns them back: Space on the focused switch.
    dark->forceActiveFocus();
    view.key(Qt::Key_Space);
    EXPECT_TRUE(ThemeProvider::current()->isDark());
    EXPECT_TRUE(dark->property("checked").toBool());

    EXPECT_EQ(textOf(view, "versionLine"), AppInfo::versionLine());
    EXPECT_TRUE(textOf(view, "versionLine").startsWith(QStringLiteral("v0.1.0")));

    for (const QString &label : {QStringLiteral("Support"), QStringLiteral("Terms"), QStringLiteral("Privacy")})
        view.click(view.findWith(QStringLiteral("siteLink"), "text", label));
    EXPECT_EQ(links.opened, (QStringList{QStringLiteral("https://halvera.app/support"),
                                         QStringLiteral("https://halvera.app/terms"),
                                         QStringLiteral("https://halvera.app/privacy-policy")}));
    EXPECT_TRUE(view.isOpen(QStringLiteral("settingsDrawer"))) << "the links leave the drawer open";
    view.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("settingsDrawer")); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// "Refresh metadata" without a folder only closes the drawer; with folders it asks
// the estimate first ("Refresh Metadata", "Refresh") and, confirmed, reads every
// file's tags again in a changed-files scan.
TEST(SettingsDrawer, RefreshMetadataAsksTheEstimateFirst)
{
    ViewHarness view;
    view.start();
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); })) << "the folder prompt";
    view.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("editLibraryDialog")); }));
    openDrawer(view);
    view.click(view.find(QStringLiteral("refreshMetadataEntry")));
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("settingsDrawer")); }));
    pump(200ms);
    EXPECT_FALSE(view.isOpen(QStringLiteral("scanEstimateDialog")));

    const QString music = view.musicDir() + QStringLiteral("/tagged");
    const int files = copyFixtures(music);
    LibraryProvider *library = LibraryProvider::i();
    library->folderPaths = {music};
    scanFolder(music);
    runTask(library->createLibrary(false), 60s);
    ASSERT_EQ(library->songCount(), files);
    const SongPtr before = library->_songForPath(music + QStringLiteral("/tagged.flac"));
    ASSERT_NE(before, nullptr);

    openDrawer(view);
    view.click(view.find(QStringLiteral("refreshMetadataEntry")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("scanEstimateDialog")); }));
    EXPECT_NE(view.findByText(QStringLiteral("Refresh Metadata")), nullptr);
    EXPECT_EQ(textOf(view, "estimateConfirmButton"), QStringLiteral("Refresh"));
    const int scansBefore = library->scansStarted;
    ConsoleCapture console;
    view.click(view.find(QStringLiteral("estimateConfirmButton")));
    ASSERT_TRUE(waitUntil([&] { return library->scansEnded > scansBefore; }, 60s));
    console.stop();
    EXPECT_TRUE(console.text().contains(QStringLiteral("createLibrary start changedOnly=true")));
    const SongPtr after = library->_songForPath(music + QStringLiteral("/tagged.flac"));
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before) << "an unchanged file's tags were read again and its song replaced";
    EXPECT_EQ(library->songCount(), files);
}

// ---- The library dialog ----

// With no folder: "No folders found", "0 songs", "Rescan changed" disabled. "Add
// folder" cancelled at the chooser, then at the estimate (which neither Escape nor a
// click outside dismisses): nothing changes. Confirmed: the folder is stored, the
// player cleared and the whole library rebuilt, the dialog following the scan's real
// counters under its progress layer; then the song count.
TEST(LibraryDialog, AddFolderCancelledThenConfirmed)
{
    ViewHarness view;
    view.start();
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); })) << "the folder prompt";
    EXPECT_NE(view.find(QStringLiteral("noFoldersLabel")), nullptr);
    EXPECT_EQ(textOf(view, "noFoldersLabel"), QStringLiteral("No folders found"));
    EXPECT_EQ(textOf(view, "libraryStatusLine"), QStringLiteral("0 songs"));
    EXPECT_FALSE(view.find(QStringLiteral("rescanChangedButton"))->isEnabled());

    const QString music = view.musicDir() + QStringLiteral("/new");
    const int files = copyFixtures(music);
    LibraryProvider *library = LibraryProvider::i();

    view.click(view.find(QStringLiteral("addFolderButton")));
    answerChooser(view, std::nullopt);
    pump(200ms);
    EXPECT_FALSE(view.isOpen(QStringLiteral("scanEstimateDialog")));
    EXPECT_TRUE(library->folderPaths.isEmpty());

    view.click(view.find(QStringLiteral("addFolderButton")));
    answerChooser(view, music);
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("scanEstimateDialog")); }));
    EXPECT_NE(view.findByText(QStringLiteral("Scan Summary")), nullptr) << "the default title";
    EXPECT_EQ(textOf(view, "estimateConfirmButton"), QStringLiteral("Add to library"));
    ASSERT_TRUE(waitUntil([&] { return textOf(view, "estimateMusicFiles") == QString::number(files); }));
    EXPECT_EQ(textOf(view, "estimateFolders"), QStringLiteral("0"));
    EXPECT_EQ(textOf(view, "estimateLine"),
              QStringLiteral("Estimated build time: under 10 seconds. (initial estimate)"));
    view.key(Qt::Key_Escape);
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    pump(300ms);
    EXPECT_TRUE(view.isOpen(QStringLiteral("scanEstimateDialog"))) << "not dismissed by Escape or a click outside";
    view.click(view.find(QStringLiteral("estimateCancelButton")));
    ASSERT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("scanEstimateDialog")); }));
    pump(200ms);
    EXPECT_TRUE(library->folderPaths.isEmpty());
    EXPECT_EQ(library->scansStarted, 0);

    // Confirmed.
    view.host().clearCalls();
    view.click(view.find(QStringLiteral("addFolderButton")));
    answerChooser(view, music);
    ASSERT_TRUE(waitUntil([&] { return textOf(view, "estimateMusicFiles") == QString::number(files); }));
    view.click(view.find(QStringLiteral("estimateConfirmButton")));
    QStringList statuses, overlays;
    bool layerShown = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString status = textOf(view, "libraryStatusLine");
            if (statuses.isEmpty() || statuses.last() != status)
                statuses.append(status);
            if (view.find(QStringLiteral("libraryProgressLayer"))) {
                layerShown = true;
                const QString overlay = textOf(view, "libraryProgressLine");
                if (overlays.isEmpty() || overlays.last() != overlay)
                    overlays.append(overlay);
            }
            return library->scansEnded == 1 && library->loaded;
        },
        60s));
    pump(400ms);
    EXPECT_EQ(library->folderPaths, QStringList{music});
    EXPECT_TRUE(view.host().methodsCalled().contains(HostMethod::pause)) << "the player was cleared";
    EXPECT_TRUE(layerShown) << "the progress layer covered the dialog during the scan";
    EXPECT_TRUE(overlays.contains(QStringLiteral("Added %1/%1 files").arg(files)) ||
                overlays.contains(QStringLiteral("Added 0/%1 files").arg(files)))
        << overlays.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(std::any_of(statuses.cbegin(), statuses.cend(),
                            [&](const QString &s) { return s.endsWith(QStringLiteral("/%1 files...").arg(files)); }))
        << "the total is the estimate's count: " << statuses.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(textOf(view, "libraryStatusLine"), QStringLiteral("%1 songs").arg(files));
    EXPECT_EQ(view.find(QStringLiteral("libraryProgressLayer")), nullptr);
    EXPECT_EQ(view.findAll(QStringLiteral("folderRow")).size(), 1);
    EXPECT_TRUE(view.find(QStringLiteral("rescanChangedButton"))->isEnabled());
    EXPECT_TRUE(view.find(QStringLiteral("addMusicButton")) == nullptr) << "the screen shows the songs";
}

// Removing the last folder empties the list at once and the library screen opens a
// second library dialog on top of the first.
TEST(LibraryDialog, RemovingTheLastFolderOpensASecondDialog)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("One")}, {QStringLiteral("Two")}});
    view.start();
    openLibraryDialog(view);
    EXPECT_EQ(textOf(view, "libraryStatusLine"), QStringLiteral("2 songs"));
    ASSERT_EQ(view.findAll(QStringLiteral("folderRow")).size(), 1);
    QQuickItem *remove = view.find(QStringLiteral("removeFolderButton"));
    EXPECT_EQ(ViewHarness::accessibleName(remove), QStringLiteral("Remove ") + view.musicDir());
    view.click(remove);
    EXPECT_TRUE(waitUntil([&] { return view.find(QStringLiteral("noFoldersLabel")) != nullptr; }));
    EXPECT_TRUE(LibraryProvider::i()->folderPaths.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return openCount(view, QStringLiteral("editLibraryDialog")) == 2; }))
        << "a second library dialog on top of the first";
    EXPECT_EQ(textOf(view, "libraryStatusLine"), QStringLiteral("0 songs"));
    EXPECT_NE(view.find(QStringLiteral("addMusicButton")), nullptr);
}

// Right after a scan of the same folders the estimate shows the last scan's figures
// at once, without a count. "Rescan changed" confirmed runs a changed-files scan
// under the progress layer.
TEST(LibraryDialog, RescanChangedShowsTheCachedEstimate)
{
    ViewHarness view;
    const QString music = view.musicDir();
    const int files = copyFixtures(music);
    scanFolder(music);
    view.start();
    LibraryProvider *library = LibraryProvider::i();
    runTask(library->createLibrary(false), 60s);
    ASSERT_EQ(library->songCount(), files);

    openLibraryDialog(view);
    view.click(view.find(QStringLiteral("rescanChangedButton")));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("scanEstimateDialog")); }));
    EXPECT_NE(view.findByText(QStringLiteral("Rescan Library")), nullptr);
    EXPECT_EQ(textOf(view, "estimateConfirmButton"), QStringLiteral("Rescan"));
    EXPECT_EQ(view.find(QStringLiteral("estimateProgress")), nullptr) << "no count runs";
    EXPECT_EQ(textOf(view, "estimateFiles"), QString::number(files));
    EXPECT_EQ(textOf(view, "estimateMusicFiles"), QString::number(files));
    EXPECT_FALSE(textOf(view, "estimateLine").contains(QStringLiteral("initial"))) << "the stored rate is used";

    // Enter on the focused confirm button.
    view.key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return library->scansStarted == 2; }));
    EXPECT_TRUE(waitUntil([&] { return library->scansEnded == 2; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return textOf(view, "libraryStatusLine") == QStringLiteral("%1 songs").arg(files); }));
}

// A live count: progress shows as it comes; confirming before the count ends hands
// over the latest progress's count, or nothing before the first progress.
TEST(ScanEstimate, LiveCountHandsOverWhatItHas)
{
    ViewHarness view;
    view.start();
    const QString tree = view.musicDir() + QStringLiteral("/big");
    for (int folder = 0; folder < 40; ++folder) {
        const QString dir = tree + QStringLiteral("/f%1").arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < 100; ++i) {
            QFile file(dir + QStringLiteral("/t%1.%2").arg(i).arg(i % 2 ? QStringLiteral("mp3") : QStringLiteral("txt")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    LibraryProvider *library = LibraryProvider::i();

    {
        ScanEstimateState early;
        early.setFolders({tree});
        early.start();
        EXPECT_TRUE(early.loading());
        EXPECT_EQ(early.fileCountText(), QStringLiteral("..."));
        EXPECT_EQ(early.estimateLine(), QStringLiteral("Estimated build time: calculating..."));
        EXPECT_TRUE(early.confirm());
        EXPECT_FALSE(library->expectedCount.has_value()) << "nothing to hand over before the first progress";
    }

    ScanEstimateState state;
    state.setFolders({tree});
    state.start();
    ASSERT_TRUE(waitUntil([&] { return state.progress().has_value(); }));
    EXPECT_TRUE(state.loading());
    EXPECT_TRUE(state.progressLine().startsWith(QStringLiteral("Scanning... ")));
    const int handed = state.progress()->supportedFiles;
    EXPECT_TRUE(state.confirm());
    EXPECT_EQ(library->expectedCount, handed);
    pump(300ms);
    EXPECT_TRUE(state.loading()) << "the stopped count's answer is dropped";

    ScanEstimateState full;
    full.setFolders({tree});
    full.start();
    ASSERT_TRUE(waitUntil([&] { return !full.loading(); }, 30s));
    EXPECT_EQ(full.fileCountText(), QStringLiteral("4000"));
    EXPECT_EQ(full.musicFileCountText(), QStringLiteral("2000"));
    EXPECT_EQ(full.folderCountText(), QStringLiteral("40"));
    EXPECT_EQ(full.estimateLine(), QStringLiteral("Estimated build time: under 10 seconds. (initial estimate)"));
}

// ---- The sleep timer ----

// The minutes field takes at most three digits; 0 or nothing starts nothing (Enter
// does nothing, "Start" only closes). A started countdown shows in the drawer and
// changes every second; opening "Timer" during it ends it at the next tick without
// touching playback; the time-left row's button ends it at once.
TEST(SleepTimer, DialogRulesAndTheCountdownInTheDrawer)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("One")}});
    view.start();
    TimerProvider *timer = TimerProvider::current();
    ASSERT_NE(timer, nullptr);
    openDrawer(view);

    auto openTimerDialog = [&] {
            view.click(view.find(QStringLiteral("timerEntry")));
        ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("timerDialog")); }));
        EXPECT_TRUE(view.isOpen(QStringLiteral("settingsDrawer"))) << "the dialog opens over the drawer";
    };
    openTimerDialog();
    QQuickItem *field = view.find(QStringLiteral("minutesField"));
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(ViewHarness::accessibleName(field), QStringLiteral("Minutes"));
    typeText(view, QStringLiteral("12a34"));
    EXPECT_EQ(ViewHarness::text(field), QStringLiteral("123"));
    field->setProperty("text", QString());
    typeText(view, QStringLiteral("0"));
    view.key(Qt::Key_Return);
    EXPECT_TRUE(view.isOpen(QStringLiteral("timerDialog"))) << "Enter with 0 minutes does nothing";
    view.click(view.find(QStringLiteral("timerStartButton")));
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("timerDialog")); }));
    EXPECT_FALSE(timer->isActive);

    openTimerDialog();
    view.key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("timerDialog")); })) << "Escape closes it";

    openTimerDialog();
    typeText(view, QStringLiteral("1"));
    view.key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("timerDialog")); }));
    EXPECT_TRUE(timer->isActive);
    ASSERT_TRUE(waitUntil([&] { return textOf(view, "timeLeftText") == QStringLiteral("1:00"); }));
    EXPECT_TRUE(waitUntil([&] { return textOf(view, "timeLeftText") == QStringLiteral("0:59"); }, 5s));

    // Opening the dialog during the countdown: it ends at the next tick, playback untouched.
    view.host().clearCalls();
    openTimerDialog();
    EXPECT_FALSE(timer->isActive);
    EXPECT_TRUE(timer->hasTicker()) << "the ticker runs until its next tick";
    view.click(view.find(QStringLiteral("timerCancelButton")));
    EXPECT_TRUE(waitUntil([&] { return !timer->hasTicker(); }, 5s));
    pump(100ms);
    EXPECT_EQ(view.find(QStringLiteral("timeLeft")), nullptr) << "the entry shows its chevron again";
    EXPECT_FALSE(view.host().methodsCalled().contains(HostMethod::stop));
    EXPECT_FALSE(view.host().methodsCalled().contains(HostMethod::pause));

    // The time-left row's cancel button.
    openTimerDialog();
    typeText(view, QStringLiteral("999"));
    view.click(view.find(QStringLiteral("timerStartButton")));
    EXPECT_EQ(timer->secondsLeft, 59940);
    ASSERT_TRUE(waitUntil([&] { return !isShown(view, QStringLiteral("timerDialog")); }));
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("cancelTimerButton")) != nullptr; }));
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("cancelTimerButton"))), QStringLiteral("Cancel timer"));
    view.click(view.find(QStringLiteral("cancelTimerButton")));
    EXPECT_FALSE(timer->isActive);
    EXPECT_FALSE(timer->hasTicker());
    EXPECT_FALSE(view.host().methodsCalled().contains(HostMethod::pause));
}

} // namespace

#include "settings_views_test.moc"
