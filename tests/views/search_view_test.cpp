// The search box and the search page offscreen over real state objects: suggestions
// from two characters, results on Enter, "No results", the remembered term, both
// forms of the results and every tap.

#include "view_test_support.h"

#include "providers/menu_provider.h"
#include "providers/search_provider.h"
#include "theme/theme_provider.h"

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

QList<TrackSpec> library()
{
    return {
        {QStringLiteral("Rock Anthem"), QStringLiteral("Ann"), QStringLiteral("Rock")},
        {QStringLiteral("Soft rock"), QStringLiteral("Bob, Carl"), QStringLiteral("Jazz")},
        {QStringLiteral("Jazz Tune"), QStringLiteral("Rockwell"), QStringLiteral("Jazz")},
        {QStringLiteral("Blues"), QStringLiteral("Dan"), QStringLiteral("Rock")},
    };
}

class SearchPage {
public:
    explicit SearchPage(ViewHarness &view) : m_view(view) {}

    bool isOpen() const { return m_view.isOpen(QStringLiteral("searchPage")); }
    // Closed and done closing (its modal shade takes clicks until then).
    bool isClosed() const
    {
        QObject *page = m_view.findObject(QStringLiteral("searchPage"));
        return page && !page->property("visible").toBool();
    }
    QString query() const { return ViewHarness::text(m_view.find(QStringLiteral("searchField"))); }

    // Types into the search box (after what it holds) and presses Enter.
    void submitBox(const QString &typed = QString())
    {
        m_view.click(m_view.find(QStringLiteral("searchBox")));
        type(typed);
        m_view.key(Qt::Key_Return);
        waitUntil([this] { return isOpen(); });
        pump(100ms);
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_view.window(), c.toLatin1());
        pump(50ms);
    }
    // Selects the query and types over it (an emptied query would get the remembered
    // term back).
    void replaceQuery(const QString &text)
    {
        m_view.key(Qt::Key_A, Qt::ControlModifier);
        type(text);
    }

    // The list form's rows as "kind:text", in order.
    QStringList rows() const
    {
        QMap<int, QString> byIndex;
        for (QQuickItem *entry : m_view.findAll(QStringLiteral("searchEntry")))
            byIndex.insert(entry->property("index").toInt(),
                           entry->property("kind").toString() + QLatin1Char(':') + entry->property("rowText").toString());
        return byIndex.values();
    }
    bool noResults() const { return m_view.find(QStringLiteral("noResults")) != nullptr; }
    QQuickItem *entry(const QString &text) const { return m_view.findWith(QStringLiteral("searchEntry"), "rowText", text); }

private:
    ViewHarness &m_view;
};

// Kinds as the list model numbers them.
const QString A = QStringLiteral("0:Artists"), S = QStringLiteral("2:Songs");
QString artist(const char *name) { return QStringLiteral("1:") + QString::fromUtf8(name); }
QString song(const char *title) { return QStringLiteral("3:") + QString::fromUtf8(title); }

QString playingTitle()
{
    const SongPtr &current = PlayerProviderMacos::i()->currentSong;
    return current ? current->trackName : QString();
}

// The list form: suggestions appear from two characters; a song is found only by
// its title and an artist by its name (a second artist with its leading space too);
// an artist opens in "Artists", a song plays from the library list, both closing the
// page; "Play next" leaves it open.
TEST(SearchView, SuggestionsAndTapsInTheListForm)
{
    SearchProvider::_resetForTests();
    ViewHarness view;
    view.storeLibrary(library());
    Preferences::setIsListView(true);
    view.start();
    SearchPage page(view);
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("searchBox"))), QStringLiteral("Search"));

    page.submitBox(QStringLiteral("ro"));
    ASSERT_TRUE(page.isOpen());
    EXPECT_EQ(page.query(), QStringLiteral("ro"));
    ASSERT_TRUE(waitUntil([&] {
        return page.rows() == QStringList({A, artist("Rockwell"), S, song("Rock Anthem"), song("Soft rock")});
    })) << page.rows().join('|').toStdString();
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("searchField"))), QStringLiteral("Search"));
    EXPECT_EQ(ViewHarness::accessibleName(view.find(QStringLiteral("searchBackButton"))), QStringLiteral("Back"));

    // One character: an empty page, not "No results".
    view.key(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return page.rows().isEmpty(); }));
    EXPECT_FALSE(page.noResults());
    page.replaceQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return page.noResults(); }));
    EXPECT_EQ(view.find(QStringLiteral("searchEntry")), nullptr) << "neither title";

    // "BOB " matches the artist, not the song by Bob; "carl" the second artist " Carl".
    page.replaceQuery(QStringLiteral(" BOB "));
    ASSERT_TRUE(waitUntil([&] { return page.rows() == QStringList({A, artist("Bob")}); }));
    page.replaceQuery(QStringLiteral("carl"));
    ASSERT_TRUE(waitUntil([&] { return page.rows() == QStringList({A, artist(" Carl")}); }));
    view.click(page.entry(QStringLiteral(" Carl")));
    ASSERT_TRUE(waitUntil([&] { return page.isClosed(); }));
    EXPECT_EQ(MenuProvider::current()->selectedItem(), QStringLiteral("Artists"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("artistPlayingView")));
    EXPECT_TRUE(waitUntil([&] { return view.text(view.find(QStringLiteral("artistTitleName"))) == QStringLiteral(" Carl"); }));

    // The box kept its text: Enter opens the page on it again. "Play next" keeps the
    // page; a tapped song plays with the library list and closes it.
    EXPECT_EQ(ViewHarness::text(view.find(QStringLiteral("searchBox"))), QStringLiteral("ro"));
    runTask(PlayerProviderMacos::i()->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
    page.submitBox();
    ASSERT_TRUE(waitUntil([&] { return page.entry(QStringLiteral("Rock Anthem")) != nullptr; }));
    const qsizetype queued = PlayerProviderMacos::i()->currentPlaylist->songList->size();
    view.click(view.find(QStringLiteral("playNextButton"), page.entry(QStringLiteral("Rock Anthem"))));
    pump(100ms);
    EXPECT_TRUE(page.isOpen());
    EXPECT_EQ(PlayerProviderMacos::i()->currentPlaylist->songList->size(), queued + 1);
    view.click(page.entry(QStringLiteral("Soft rock")));
    ASSERT_TRUE(waitUntil([&] { return page.isClosed(); }));
    ASSERT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Soft rock"); }));
    EXPECT_EQ(PlayerProviderMacos::i()->currentPlaylist, LibraryProvider::libraryPlaylist());
    SearchProvider::_resetForTests();
}

// The card form and the remembered term: "rock" typed and shortened to "ro" comes
// back once into an empty page; cleared afterwards it stays empty, and Enter on the
// empty query lists every artist and every song that passes the genre filter.
TEST(SearchView, RememberedTermAndTheCardForm)
{
    SearchProvider::_resetForTests();
    ViewHarness view;
    view.storeLibrary(library());
    view.start();
    SearchPage page(view);

    page.submitBox();
    ASSERT_TRUE(page.isOpen());
    EXPECT_EQ(page.query(), QString()) << "nothing to put back yet";
    page.type(QStringLiteral("rock"));
    view.key(Qt::Key_Backspace);
    view.key(Qt::Key_Backspace);
    ASSERT_EQ(page.query(), QStringLiteral("ro"));
    view.key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return page.isClosed(); }));

    page.submitBox();
    EXPECT_EQ(page.query(), QStringLiteral("rock"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("searchSongStrip")));
    QQuickItem *artists = view.find(QStringLiteral("searchArtistStrip"));
    QQuickItem *songs = view.find(QStringLiteral("searchSongStrip"));
    ASSERT_TRUE(artists && songs);
    EXPECT_EQ(artists->property("count").toInt(), 1);
    EXPECT_EQ(songs->property("count").toInt(), 2);

    view.click(view.find(QStringLiteral("searchClearButton")));
    pump(100ms);
    EXPECT_EQ(page.query(), QString()) << "restored once only";
    EXPECT_EQ(view.find(QStringLiteral("searchSongStrip")), nullptr);

    runTask(LibraryProvider::i()->filterByGenre(QStringLiteral("Jazz")));
    view.find(QStringLiteral("searchField"))->forceActiveFocus();
    view.key(Qt::Key_Return);
    ASSERT_TRUE(view.waitFor(QStringLiteral("searchSongStrip")));
    songs = view.find(QStringLiteral("searchSongStrip"));
    EXPECT_EQ(view.find(QStringLiteral("searchArtistStrip"))->property("count").toInt(), 5) << "artists whatever the genre";
    EXPECT_EQ(songs->property("count").toInt(), 2) << "songs of the genre only";

    // A song card plays the song and closes the page.
    QQuickItem *card = nullptr;
    waitUntil([&] {
        for (QQuickItem *item : view.findAll(QStringLiteral("songCard"), songs))
            if (item->property("trackName").toString() == QStringLiteral("Jazz Tune"))
                card = item;
        return card != nullptr;
    });
    ASSERT_NE(card, nullptr);
    view.click(card);
    ASSERT_TRUE(waitUntil([&] { return page.isClosed(); }));
    EXPECT_TRUE(waitUntil([] { return playingTitle() == QStringLiteral("Jazz Tune"); }));
    SearchProvider::_resetForTests();
}

} // namespace
