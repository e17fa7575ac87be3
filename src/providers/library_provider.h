#pragma once

// The library's state object: every song, the derived album/artist/genre lists the
// views read, the start-up load from the track database (or, once, from the legacy
// snapshot file) and the delayed database writes. One instance, on the UI thread.
//
// The operations are spread over files by concern:
//   library_provider.cpp           construction, instance, song index
//   library_provider_load.cpp      start-up load, snapshot import, file replacement
//   library_provider_database.cpp  moving songs between memory and the track database
//   library_provider_lists.cpp     derived lists, genres, filters, sorts, album/artist songs

#include "models/album.h"
#include "models/artist.h"
#include "models/cached_metadata.h"
#include "models/db_track.h"
#include "models/playlist.h"
#include "models/tag_record.h"
#include "providers/library_rules.h"
#include "providers/scan_estimate.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class FolderWatcher;
namespace derived_lists {
class Builder;
}
class LibraryDatabase;

enum class ArtistsSorted { ascending, descending };

class LibraryProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(bool isBuilding READ isBuilding NOTIFY changed)
    Q_PROPERTY(int songCount READ songCount NOTIFY changed)
    Q_PROPERTY(bool needsFolderPrompt READ needsFolderPrompt NOTIFY changed)
    Q_PROPERTY(bool folderAccessLost READ folderAccessLost NOTIFY changed)
    Q_PROPERTY(bool showingAlbumSongs READ isShowingAlbumSongs NOTIFY changed)
    Q_PROPERTY(bool showingArtistSongs READ isShowingArtistSongs NOTIFY changed)
    Q_PROPERTY(bool genreFilterActive READ isGenreFilterActive NOTIFY changed)
    // Files and folders the last scan could not take because their names are not
    // valid UTF-8: how many, and one line per root that had any (for the library
    // dialog's status).
    Q_PROPERTY(int skippedNameCount READ skippedNameCount NOTIFY changed)
    Q_PROPERTY(QString skippedNamesMessage READ skippedNamesMessage NOTIFY changed)
    // The folders the last scan could not read (gone, unmounted, no permission) and
    // a failure that ended it early: one line each, every folder named.
    Q_PROPERTY(QString scanProblemMessage READ scanProblemMessage NOTIFY changed)

public:
    static inline const QString kSnapshotFileName = QStringLiteral("localLibrary.json");
    static inline const QString kAllGenres = QStringLiteral("All");
    static inline const QString kLibraryPlaylistName = QStringLiteral("LibraryPlaylist");

    static LibraryProvider *i();
    // The instance if one was created, without creating it.
    static LibraryProvider *existing();
    // Destroys the instance and empties the process-wide lists and filter (tests only;
    // the caller makes sure no load is still running).
    static void _resetForTests();

    ~LibraryProvider() override;

    // ---- State ----
    QStringList folderPaths;
    SongList allSongList;
    QList<Artist> artistList;
    QStringList genres;
    QList<Album> albums;
    QList<Artist> filteredArtistList;
    QList<Album> filteredAlbums;

    bool loaded = false;
    bool building = false;
    bool firstBuild = true;
    int songCountValue = 0;
    bool folderPrompt = false;
    bool folderAccessLostFlag = false;
    bool accessLossReported = false;

    MetadataCache metadataCache;
    QList<DbTrack> pendingTrackWrites;
    QTimer *trackWriteTimer = nullptr;
    LibraryDatabase *database = nullptr;

    std::optional<Album> selectedAlbum;
    std::optional<Artist> selectedArtist;
    bool showingAlbumSongs = false;
    bool showingArtistSongs = false;

    // Process-wide: the songs view's list is one object for the whole run, shared
    // with the library playlist; the genre filter belongs to the process too.
    static const std::shared_ptr<SongList> &filteredSongList();
    static const PlaylistPtr &libraryPlaylist();
    static inline std::optional<QString> selectedGenre;
    static inline bool genreFilterActive = false;
    static inline const QList<Album> albumsSaved{};
    static inline const QStringList genresSaved{};

    bool isLoaded() const { return loaded; }
    bool isBuilding() const { return building; }
    int songCount() const { return songCountValue; }
    bool needsFolderPrompt() const { return folderPrompt; }
    bool folderAccessLost() const { return folderAccessLostFlag; }
    bool isShowingAlbumSongs() const { return showingAlbumSongs; }
    bool isShowingArtistSongs() const { return showingArtistSongs; }
    bool isGenreFilterActive() const { return genreFilterActive; }

    // ---- Start-up load and snapshot ----
    QCoro::Task<void> loadLibrarySnapshot();
    QCoro::Task<bool> readLibraryFile();
    // Fills the lists from a decoded snapshot; throws JsonReadError at the first
    // fault, keeping what earlier steps appended.
    void fromJson(const json::Value &map);
    json::Value toJson(json::Allocator &allocator) const;
    void _normalizeSongPlatforms();
    // Replaces `file` with `text` (temporary file flushed to disk, renamed over the
    // target). Throws on failure; the old file then stays as it was.
    static QCoro::Task<void> _atomicWrite(QString file, QByteArray text);

    // ---- Track database ----
    QCoro::Task<void> _loadLibraryFromDatabaseOrLegacy();
    // `expectedCount`: the number of rows counted just before, if known (room is
    // reserved for them).
    QCoro::Task<void> _loadLibraryFromDatabase(int expectedCount = 0);
    QCoro::Task<void> _saveLibraryToDatabaseFromMemory();
    void _scheduleDbUpsert(const QString &path, qint64 mtimeMs, qint64 size);
    QCoro::Task<void> _flushDbUpserts();

    // ---- Derived lists ----
    static std::optional<QString> _normalizeGenre(const std::optional<QString> &raw);
    void _rebuildDerivedLists();
    // Replaces albums, artistList, genres and the filtered lists by what `lists`
    // derived from allSongList (filteredAlbums is emptied, as by a rebuild).
    void _takeDerivedLists(derived_lists::Builder lists);
    void addToAlbumList(const QString &albumName, const QString &artistName);
    void addToArtistList(const Artist &artist);
    QCoro::Task<void> getGenres();
    void sortArtists(ArtistsSorted sort = ArtistsSorted::ascending);
    QCoro::Task<void> sortTrackNameAscending();
    void sortTrackNameDescending();
    void sortDurationAscending();
    void sortDurationDescending();
    QCoro::Task<void> filterByGenre(QString genre);
    void filterArtistsByGenre();
    void filterAlbumsByGenre();
    void clearFilter();
    void showAlbumSongs(QObject *context, const Album &album);
    PlaylistPtr songsFromSelectedAlbum();
    QCoro::Task<void> showArtistSongs(Artist artist);
    QCoro::Task<PlaylistPtr> songsFromSelectedArtist();
    void stopShowingAlbumSongs();
    void stopShowingArtistSongs();

    // The first song of allSongList with this path, or nullptr. Backed by a hash
    // index that is rebuilt when allSongList has changed; code that changes
    // allSongList other than through this object's operations calls
    // _songsChanged() afterwards.
    SongPtr _songForPath(const QString &path);
    // The position of that song in allSongList, or -1; the same index.
    qsizetype _songPosition(const QString &path);
    void _songsChanged() { m_songIndexValid = false; }

    // ---- Music folders, tag reading, metadata cache, the scan and its estimate ----
    // (library_folders.cpp, library_metadata.cpp, library_scan.cpp, library_estimate.cpp)
    struct ScanQueue;
    QStringList scopedFolders;
    QSet<QString> watchedRoots;
    QList<FolderWatcher *> watcherSubscriptions;
    QTimer *folderEventTimer = nullptr;
    QTimer *rescanTimer = nullptr;
    QTimer *cacheSaveTimer = nullptr;
    QTimer *progressTimer = nullptr;
    bool rescanPending = false;
    bool queuedBuild = false;
    bool queuedChangedOnly = false;
    int processedCount = 0;
    int discoveredCount = 0;
    int folderCount = 0;
    std::optional<int> expectedCount;
    std::optional<qint64> scanStartMs;
    std::shared_ptr<ScanQueue> scanQueue;
    int scanFollowUps = 0; // scans and artwork fetches started by a scan, not yet ended
    // Decided when the running scan starts: the library held no song (unchanged files
    // then come back from the metadata cache in a changed-files scan too), and the
    // track database held no row (songs taken from the cache are then written too).
    bool scanStartedEmpty = false;
    bool scanStoresUnchanged = false;
    int skippedNameCountValue = 0;
    QStringList skippedNameLines;
    int skippedNameCount() const { return skippedNameCountValue; }
    QString skippedNamesMessage() const { return skippedNameLines.join(QLatin1Char('\n')); }
    // Scans begun and ended in this run; a request merged into a later scan is done
    // once a scan begun after it has ended.
    int scansStarted = 0;
    int scansEnded = 0;
    QStringList scanProblems;
    QString scanProblemMessage() const { return scanProblems.join(QLatin1Char('\n')); }

    QCoro::Task<std::optional<QString>> pickFolderPath();
    QCoro::Task<void> addFolderPath(QString path);
    QCoro::Task<void> pickFolder();
    void removeFolder(const QString &path);
    static QStringList _dedupeRootFolders(const QStringList &paths);
    QCoro::Task<void> saveMacFoldersToBookmark();
    QCoro::Task<void> _rebuildBookmarks();
    QCoro::Task<void> _restoreBookmarkFolders();
    void _stopAccessingScopedDirs();
    QCoro::Task<void> _updateFolderWatchers();
    void _stopFolderWatchers();
    void _onFolderEvent(const QString &path);
    void _scheduleRescan();
    void dispose();

    static QString metadataCacheFilePath();
    QCoro::Task<TagRecord> _retrieveMetadata(QString path);
    static QCoro::Task<TagRecord> _metadataFromPath(QString path);
    QCoro::Task<qint64> _probeDurationMs(QString path);
    static std::optional<QString> _deriveAlbumNameFromPath(const QString &path, const std::optional<QString> &albumName);
    QCoro::Task<void> _registerEmbeddedAlbumArt(std::optional<QString> albumName, TagRecord tags);
    SongPtr _addSongFromMetadata(const std::optional<QString> &albumName, qint64 durationMs, const QString &path,
                                 const std::optional<QString> &genre, const TagRecord &tags);
    SongPtr _updateSongFromMetadata(const SongPtr &song, const std::optional<QString> &albumName, qint64 durationMs,
                                    const std::optional<QString> &genre, const TagRecord &tags);
    SongPtr _addSongFromCached(const CachedMetadata &entry);
    QCoro::Task<void> _loadMetadataCache();
    QCoro::Task<void> _saveMetadataCache();
    void _scheduleCacheSave();
    void _pruneCache(const QSet<QString> &found);

    QCoro::Task<void> createLibrary(bool changedOnly = false, bool forceMetadata = false);
    QCoro::Task<void> cleanLibraryCache();
    QCoro::Task<void> _loadLocalFoldersMacInternal(bool changedOnly, bool forceMetadata, QSet<QString> &found,
                                                   QHash<QString, SongPtr> &existing);
    QCoro::Task<void> _enqueueScan(std::function<QCoro::Task<void>()> makeTask);
    QCoro::Task<void> _drainScanQueue();
    void _startProgressTimer();
    void _stopProgressTimer();
    void _removeMissingSongs(const QSet<QString> &found);
    // One console line (and one line of skippedNamesMessage) when `count` entries
    // below `root` had names that are not valid UTF-8.
    void _reportUnrepresentableNames(const QString &root, int count);
    void _recordScanRate();
    void _storeLastScanSummary();
    static QString _hashFolderPaths(const QStringList &paths);
    // Until no scan runs, none is queued or pending and the work a scan started has ended.
    QCoro::Task<void> waitForScanWork();
    // Writes now what waits for a delay (track rows, the metadata cache) and waits
    // for the writes already under way, so a program may end without losing them.
    QCoro::Task<void> flushPendingSaves();
    int cacheSavesRunning = 0;
    // "Building library " processed "/" total " files...": total is the expected count when known.
    int scanProcessedCount() const { return processedCount; }
    int scanTotalCount() const;

    QCoro::Task<ScanEstimate> estimateScanForFolders(QStringList folders, ScanEstimateCancelTokenPtr cancelToken,
                                                     std::function<void(const ScanEstimateProgress &)> onProgress);
    std::optional<double> _estimateSecondsForFiles(int files) const;
    std::optional<ScanEstimate> getCachedEstimateIfAvailable(const QStringList &folders) const;
    void setExpectedScanCounts(int folderCount, int fileCount);
    // The estimate dialog's time line for what it holds.
    static QString estimateLine(const std::optional<ScanEstimate> &estimate,
                                const std::optional<ScanEstimateProgress> &progress, bool loading);

private:
    QCoro::Task<void> _scanFile(QString path, bool changedOnly, bool forceMetadata, QHash<QString, SongPtr> *existing);
    ScanQueue &_scanQueue();
    void _appendScannedSong(const SongPtr &song, const QString &albumArtist);
    QCoro::Task<QStringList> _makeBookmarks();
    // True when a stored permission resolves to `path`.
    static bool _hasStoredPermission(const QString &path);

public:
    // ---- end of the scan block ----

signals:
    void changed();

private:
    LibraryProvider();
    void _notify() { emit changed(); }

    // path -> position in allSongList (first occurrence).
    QHash<QString, qsizetype> m_songIndex;
    bool m_songIndexValid = false;
    qsizetype m_songIndexSize = 0;
    // Set when an unreadable metadata cache file could not be moved aside: the cache
    // is then not saved in this run, so the file is not overwritten.
    bool m_cacheSaveBlocked = false;
    // Keys of `albums` and names of `artistList`, for the "unless it exists" checks.
    QSet<library_rules::AlbumKey> m_albumKeys;
    qsizetype m_albumKeysFor = -1;
    QSet<QString> m_artistNames;
    qsizetype m_artistNamesFor = -1;
};
