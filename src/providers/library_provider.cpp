#include "providers/library_provider.h"

#include "preferences/preferences.h"
#include "services/library_database.h"
#include "utilities/async.h"

namespace {
LibraryProvider *&instance()
{
    static LibraryProvider *provider = nullptr;
    return provider;
}
} // namespace

LibraryProvider *LibraryProvider::i()
{
    if (!instance())
        instance() = new LibraryProvider();
    return instance();
}

LibraryProvider *LibraryProvider::existing()
{
    return instance();
}

void LibraryProvider::_resetForTests()
{
    delete instance();
    instance() = nullptr;
    filteredSongList()->clear();
    selectedGenre.reset();
    genreFilterActive = false;
}

const std::shared_ptr<SongList> &LibraryProvider::filteredSongList()
{
    static const std::shared_ptr<SongList> list = std::make_shared<SongList>();
    return list;
}

const PlaylistPtr &LibraryProvider::libraryPlaylist()
{
    static const PlaylistPtr playlist = [] {
        auto p = std::make_shared<Playlist>();
        p->name = kLibraryPlaylistName;
        p->type = PlaylistType::all;
        p->songList = filteredSongList(); // the same list object, not a copy
        return p;
    }();
    return playlist;
}

LibraryProvider::LibraryProvider()
{
    database = LibraryDatabase::i();
    trackWriteTimer = new QTimer(this);
    trackWriteTimer->setSingleShot(true);
    trackWriteTimer->setInterval(2000);
    connect(trackWriteTimer, &QTimer::timeout, this, [this] {
        halvera::spawn([](LibraryProvider *self) -> QCoro::Task<void> {
            try {
                co_await self->_flushDbUpserts();
            } catch (const std::exception &error) {
                consoleDiagnostic(QStringLiteral("DB upsert failed: ") + QString::fromUtf8(error.what()));
            }
        }(this));
    });

    folderPaths = Preferences::folderPaths();
    allSongList = *filteredSongList();
    genres = genresSaved;
    albums = albumsSaved;
    artistList = {};
    folderPrompt = folderPaths.isEmpty();

    halvera::spawn(loadLibrarySnapshot());
}

LibraryProvider::~LibraryProvider() = default;

SongPtr LibraryProvider::_songForPath(const QString &path)
{
    const qsizetype at = _songPosition(path);
    return at < 0 ? nullptr : allSongList[at];
}

qsizetype LibraryProvider::_songPosition(const QString &path)
{
    // Positions go stale when a sort moves songs; a hit is checked and a stale
    // index rebuilt. A change of membership is announced through _songsChanged(),
    // and a change of size is noticed here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The list grows only by appending (a scan adds one song per file), so a
        // grown list extends the index by its new tail instead of rebuilding it:
        // a full scan stays linear. The last song indexed before must still stand
        // where it stood; otherwise the list was replaced and is indexed anew.
        if (m_songIndexValid && m_songIndexSize > 0 && allSongList.size() > m_songIndexSize) {
            const SongPtr &lastIndexed = allSongList[m_songIndexSize - 1];
            const auto lastIt = m_songIndex.constFind(lastIndexed->path);
            if (lastIt != m_songIndex.cend() && allSongList[*lastIt]->path == lastIndexed->path) {
                for (qsizetype i = m_songIndexSize; i < allSongList.size(); ++i) {
                    if (!m_songIndex.contains(allSongList[i]->path))
                        m_songIndex.insert(allSongList[i]->path, i);
                }
                m_songIndexSize = allSongList.size();
            } else {
                m_songIndexValid = false;
            }
        }
        if (!m_songIndexValid || m_songIndexSize != allSongList.size()) {
            m_songIndex.clear();
            m_songIndex.reserve(allSongList.size());
            for (qsizetype i = 0; i < allSongList.size(); ++i) {
                if (!m_songIndex.contains(allSongList[i]->path))
                    m_songIndex.insert(allSongList[i]->path, i);
            }
            m_songIndexValid = true;
            m_songIndexSize = allSongList.size();
        }
        const auto it = m_songIndex.constFind(path);
        if (it == m_songIndex.cend())
            return -1;
        if (allSongList[*it]->path == path)
            return *it;
        m_songIndexValid = false;
    }
    return -1;
}
