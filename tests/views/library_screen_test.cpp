// The library screen as a user meets it, rendered offscreen over real state objects
// on a temporary home with a real track database.

#include "view_test_support.h"

#include "providers/menu_provider.h"
#include "theme/theme_provider.h"
#include "view_models/folder_chooser_bridge.h"
#include "view_models/library_screen_state.h"
#include "utilities/constants.h"
#include "utilities/my_show_dialog.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

QList<TrackSpec> someTracks(int count, const QString &genre = QStringLiteral("Rock"))
{
    QList<TrackSpec> tracks;
    for (int i = 0; i < count; ++i)
        tracks.append({QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Artist %1").arg(i % 7),
                       genre, 60000 + i * 1000});
    return tracks;
}

// Each section name shows its view (the grid forms by default); unknown names show an
// empty area.
TEST(LibraryScreen, EachSectionShowsItsView)
{
    ViewHarness view;
    view.storeLibrary(someTracks(5));
    view.start();
    EXPECT_NE(view.find(QStringLiteral("queueList")), nullptr) << "a start begins at the Playing Queue";

    struct Case {
        QString section;
        QString shown;
    };
    const QList<Case> cases{
        {QStringLiteral("Songs"), QStringLiteral("songListView")},
        {QStringLiteral("Artists"), QStringLiteral("showArtistCards")},
        {QStringLiteral("Albums"), QStringLiteral("showAlbumCards")},
        {QStringLiteral("Playlists"), QStringLiteral("playlistGrid")},
        {QStringLiteral("Playing Queue"), QStringLiteral("playingQueueListView")},
    };
    for (const Case &c : cases) {
        view.clickSection(c.section);
        EXPECT_EQ(MenuProvider::current()->selectedItem(), c.section);
        EXPECT_TRUE(view.waitFor(c.shown)) << c.section.toStdString();
        const auto selectedTabs = view.findAll(QStringLiteral("sectionTab"));
        for (QQuickItem *tab : selectedTabs)
            EXPECT_EQ(tab->property("selected").toBool(), tab->property("section").toString() == c.section);
    }
    MenuProvider::current()->setSelectedItem(QStringLiteral("Nothing like it"));
    EXPECT_TRUE(view.waitFor(QStringLiteral("emptySection")));
}

// An empty library shows only the button that adds music; the tabs still change the
// selection. Without a music folder the screen opens the library dialog once, after
// the first frame; the button opens it again.
TEST(LibraryScreen, EmptyLibraryAsksForMusicOnce)
{
    ViewHarness view;
    view.start();
    ASSERT_TRUE(view.waitFor(QStringLiteral("addMusicButton")));
    EXPECT_EQ(view.text(view.find(QStringLiteral("addMusicButton"))), QStringLiteral("Add music to your library"));

    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); }));
    EXPECT_TRUE(DialogBridge::i()->messages().isEmpty()) << "no access message without a lost folder";
    EXPECT_FALSE(LibraryProvider::i()->folderPrompt) << "the prompt clears its flag";
    view.key(Qt::Key_Escape);
    // Closed and gone (a closing dialog's modal layer still takes the presses).
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("libraryCloseButton")) == nullptr; }));

    view.clickSection(QStringLiteral("Songs"));
    EXPECT_EQ(MenuProvider::current()->selectedItem(), QStringLiteral("Songs"));
    EXPECT_NE(view.find(QStringLiteral("addMusicButton")), nullptr);
    EXPECT_FALSE(view.isOpen(QStringLiteral("editLibraryDialog"))) << "the prompt runs once per setting of the flag";
    EXPECT_TRUE(LibraryProvider::i()->folderPaths.isEmpty());

    // The button asks again.
    view.click(view.find(QStringLiteral("addMusicButton")));
    EXPECT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); }));
}

// A stored folder that can no longer be read when the library is scanned: the access
// message on top, the library dialog under it, whose problem line names the folder.
TEST(LibraryScreen, LostFolderShowsTheAccessMessageAboveTheLibraryDialog)
{
    ViewHarness view;
    view.storeLibrary(someTracks(3));
    view.start();
    QDir(view.musicDir()).removeRecursively();
    halvera::spawn(LibraryProvider::i()->createLibrary(true));
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("editLibraryDialog")); }));
    EXPECT_EQ(DialogBridge::i()->messages(), QStringList{LibraryScreenState::kFolderAccessMessage});
    ASSERT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("libraryProblems"))).contains(view.musicDir()); }))
        << view.text(view.find(QStringLiteral("libraryProblems"))).toStdString();
    // Messages stay above every dialog: the message is closed first, then the
    // library dialog under it.
    view.click(view.find(QStringLiteral("closeButton")));
    ASSERT_TRUE(waitUntil([&] { return DialogBridge::i()->messages().isEmpty(); }));
    EXPECT_TRUE(view.isOpen(QStringLiteral("editLibraryDialog"))) << "only the message on top closed";
    // The closing message fades out over the dialog and takes the clicks until it is
    // gone (on a busy machine that is later than its usual 0.2 s).
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("messageDialog")) == nullptr; }));
    view.click(view.find(QStringLiteral("libraryCloseButton")));
    ASSERT_TRUE(waitUntil([&] { return view.find(QStringLiteral("libraryCloseButton")) == nullptr; }));
}

// The rate prompt: on every fifth start until the user rated, at most once per run.
struct RateCase {
    int opens;
    bool rated;
    bool shown;
};

class RatePrompt : public ::testing::TestWithParam<RateCase> {};

TEST_P(RatePrompt, OnEveryFifthStartOncePerRun)
{
    const RateCase c = GetParam();
    LibraryScreenState::_resetRatePromptForTests();
    ViewHarness view;
    view.storeLibrary(someTracks(2));
    Preferences::setAppOpenCount(c.opens);
    Preferences::setHasRatedApp(c.rated);
    view.start();
    if (c.shown)
        ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("rateDialog")); }));
    else
        pump(300ms);
    EXPECT_EQ(view.isOpen(QStringLiteral("rateDialog")), c.shown);
    if (!c.shown)
        return;
    view.click(view.find(QStringLiteral("laterButton")));
    EXPECT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("rateDialog")); }));
    // Rebuilds of the screen do not bring it back in this run.
    view.clickSection(QStringLiteral("Songs"));
    view.clickSection(QStringLiteral("Playing Queue"));
    pump(300ms);
    EXPECT_FALSE(view.isOpen(QStringLiteral("rateDialog")));
    EXPECT_FALSE(Preferences::hasRatedApp());
}

INSTANTIATE_TEST_SUITE_P(Starts, RatePrompt,
                         ::testing::Values(RateCase{5, false, true}, RateCase{10, false, true},
                                           RateCase{11, false, false}, RateCase{4, false, false},
                                           RateCase{10, true, false}),
                         [](const ::testing::TestParamInfo<RateCase> &info) {
                             return "opens" + std::to_string(info.param.opens) +
                                    (info.param.rated ? "Rated" : "NotRated");
                         });

// "Rate" opens the store page with the desktop's handler; a link that opened counts
// as rated, one that failed does not.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

TEST(LibraryScreen, RateOpensTheStoreLinkAndRemembers)
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    LibraryScreenState::_resetRatePromptForTests();
    ViewHarness view;
    view.storeLibrary(someTracks(2));
    Preferences::setAppOpenCount(15);
    view.start();
    ASSERT_TRUE(waitUntil([&] { return view.isOpen(QStringLiteral("rateDialog")); }));
    QQuickItem *rate = view.find(QStringLiteral("rateButton"));
    ASSERT_NE(rate, nullptr);
    EXPECT_TRUE(rate->isEnabled());
    view.click(rate);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first().toString(), Constants::storeRatingUrl());
    EXPECT_TRUE(Preferences::hasRatedApp());
    EXPECT_TRUE(waitUntil([&] { return !view.isOpen(QStringLiteral("rateDialog")); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace


namespace {

// The themes: dark and the grid form on an empty store; the light theme and the list
// form once chosen, kept in the preference file for the next start; the page colour
// changes over a short animation rather than at once.
TEST(Themes, DarkAndGridFirstThenTheChoiceIsKept)
{
    ViewHarness view;
    view.storeLibrary({{QStringLiteral("Only"), QStringLiteral("One"), QStringLiteral("Pop")}});
    view.start();
    QQuickWindow *window = view.window();
    EXPECT_TRUE(ThemeProvider::current()->isDark());
    EXPECT_EQ(window->property("color").value<QColor>(), QColor(Qt::black));
    view.clickSection(QStringLiteral("Songs"));
    EXPECT_TRUE(view.waitFor(QStringLiteral("songGrid")));

    ThemeProvider::current()->setDarkMode(false);
    ThemeProvider::current()->setListView(true);
    EXPECT_NE(window->property("color").value<QColor>(), QColor(Qt::white)) << "the colour animates";
    EXPECT_TRUE(waitUntil([&] { return window->property("color").value<QColor>() == QColor(Qt::white); }));
    EXPECT_TRUE(view.waitFor(QStringLiteral("songListViewList")));

    Preferences::flush();
    QSettings stored(Preferences::store()->fileName(), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("isDarkmode")).toBool(), false);
    EXPECT_EQ(stored.value(QStringLiteral("isListView")).toBool(), true);
    EXPECT_FALSE(ThemeProvider().isDark()) << "a new start reads the light theme";
}

} // namespace

#include "library_screen_test.moc"
