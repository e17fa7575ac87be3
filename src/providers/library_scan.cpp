// The library scan: walks the music folders, makes a song of every supported file
// (from the metadata cache when the file did not change, else from its tags), drops
// the songs of vanished files, rebuilds the derived lists, prunes the track database,
// re-sorts, keeps the player's current song pointing at a live song and records the
// figures the next estimate uses. Requests made while a scan runs are merged into one
// later scan.

#include "providers/library_provider.h"

#include "interfaces/player_provider.h"
#include "platform/folders/tree_walker.h"
#include "preferences/preferences.h"
#include "providers/player_provider_macos.h"
#include "providers/scan_rules.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "services/my_audio_handler.h"
#include "utilities/async.h"
#include "utilities/stack_trace.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
constexpr int kMaxTasksInFlight = 4;
constexpr std::chrono::milliseconds kTaskStartGap{10};
constexpr std::chrono::milliseconds kSettleStep{400};
constexpr std::chrono::milliseconds kStatusLimit{3000};
constexpr std::chrono::milliseconds kTagReadLimit{5000};
constexpr std::chrono::milliseconds kProgressInterval{500};
// Entries the walk lists before it lets the event loop run, when it met no music file.
constexpr int kEntriesPerYield = 200;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A wait on a precise timer: the pacing between task starts is 10 ms, and a coarse
// timer may stretch it by 5 %.
QCoro::Task<void> preciseDelay(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

// Starts `work` after the running task has reached its next wait.
void spawnAfterYield(std::function<QCoro::Task<void>()> work, int *pending)
{
    ++*pending;
    halvera::spawn([](std::function<QCoro::Task<void>()> run, int *count) -> QCoro::Task<void> {
        struct Done {
            int *count;
            ~Done() { --*count; }
        } done{count};
        co_await halvera::delay(std::chrono::milliseconds(0));
        auto running = run();
        co_await std::move(running);
    }(std::move(work), pending));
}

struct FileStatus {
    qint64 mtimeMs = 0;
    qint64 size = 0;
};

FileStatus statusNow(const QString &path)
{
    const QFileInfo info(path);
    FileStatus status;
    if (info.exists()) {
        status.mtimeMs = info.lastModified().toMSecsSinceEpoch();
        status.size = info.size();
    }
    return status;
}

QThreadPool &statusPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(kMaxTasksInFlight);
        return p;
    }();
    return *pool;
}

QCoro::Task<FileStatus> statusInBackground(QString path)
{
    QFuture<FileStatus> future = QtConcurrent::run(&statusPool(), [path] { return statusNow(path); });
    co_await qCoro(future).waitForFinished();
    co_return future.result();
}

TagRecord fallbackTags(const QString &path)
{
    TagRecord tags;
    tags.title = fileNameWithoutExtension(path);
    tags.artists = QStringList{kUnknown};
    tags.album = kUnknown;
    return tags;
}

// Finds the first song with `path` in the songs view's list through `index` (path ->
// first position). Positions go stale when the list is sorted, filtered or refilled
// while the scan runs, so a hit is checked against the list, and a miss for a song
// the list is expected to hold rebuilds the index once; a song the genre filter
// leaves out costs nothing. Answers -1 when the list does not hold the path.
qsizetype filteredPosition(const SongList &list, QHash<QString, qsizetype> &index, bool &indexBuilt,
                           const QString &path, bool expected)
{
    auto lookUp = [&]() -> qsizetype {
        const auto it = index.constFind(path);
        if (it != index.cend() && *it < list.size() && list[*it]->path == path)
            return *it;
        return -1;
    };
    qsizetype at = indexBuilt ? lookUp() : -1;
    if (at >= 0 || (indexBuilt && !expected && !index.contains(path)))
        return at;
    index.clear();
    index.reserve(list.size());
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        index.insert(list[i]->path, i); // walking backwards leaves the first position
    indexBuilt = true;
    return lookUp();
}
} // namespace

// Tasks of the running scan that are under way, and whoever waits for them.
struct LibraryProvider::ScanQueue {
    int inFlight = 0;
    std::optional<halvera::OneShot<bool>> slotWaiter;  // the walk, for a free slot
    std::optional<halvera::OneShot<bool>> drainWaiter; // the walk's final wait
    // Positions in the songs view's list, for replacing songs in a changed-files
    // scan; made anew by every scan (allSongList has the provider's own index).
    QHash<QString, qsizetype> filteredIndex;
    bool filteredIndexBuilt = false;
};

LibraryProvider::ScanQueue &LibraryProvider::_scanQueue()
{
    if (!scanQueue)
        scanQueue = std::make_shared<ScanQueue>();
    return *scanQueue;
}

int LibraryProvider::scanTotalCount() const
{
    return expectedCount.value_or(discoveredCount);
}

// ---- The scan ----

QCoro::Task<void> LibraryProvider::createLibrary(bool changedOnly, bool forceMetadata)
{
    if (building) {
        queuedBuild = true;
        queuedChangedOnly = queuedChangedOnly || changedOnly;
        co_return;
    }
    consoleDiagnostic(QStringLiteral("createLibrary start changedOnly=") + flag(changedOnly) +
                      QStringLiteral(" folders=") + QString::number(folderPaths.size()));
    scanStartMs = QDateTime::currentMSecsSinceEpoch();
    ++scansStarted;
    loaded = false;
    building = true;
    processedCount = 0;
    discoveredCount = 0;
    folderCount = 0;
    scanStartedEmpty = false;
    scanStoresUnchanged = false;
    skippedNameCountValue = 0;
    skippedNameLines.clear();
    scanProblems.clear();
    _scanQueue().filteredIndexBuilt = false;

    try {
        if (!changedOnly) {
            co_await cleanLibraryCache();
            consoleDiagnostic(QStringLiteral("createLibrary cache cleared"));
        } else if (allSongList.isEmpty()) {
            co_await _loadLibraryFromDatabaseOrLegacy();
            consoleDiagnostic(QStringLiteral("createLibrary loaded from db/legacy (changedOnly)"));
        }
        co_await _loadMetadataCache();
        scanStartedEmpty = allSongList.isEmpty();
        if (scanStartedEmpty) {
            auto counting = database->countTracks();
            const int rows = co_await std::move(counting);
            scanStoresUnchanged = rows < 1;
        }

        QSet<QString> found;
        QHash<QString, SongPtr> existing;
        existing.reserve(allSongList.size());
        for (const SongPtr &song : std::as_const(allSongList))
            existing.insert(song->path, song); // a later song with the same path wins
        auto walking = _loadLocalFoldersMacInternal(changedOnly, forceMetadata, found, existing);
        co_await std::move(walking);
        consoleDiagnostic(QStringLiteral("createLibrary scan done files=%1 scanned=%2 songs=%3")
                              .arg(discoveredCount)
                              .arg(processedCount)
                              .arg(allSongList.size()));

        _removeMissingSongs(found);
        _pruneCache(found);
        _rebuildDerivedLists();
        filterAlbumsByGenre();

        try {
            co_await database->countTracks();
            if (found.isEmpty()) {
                // Nothing found at all (every folder missing or unreadable, for instance
                // an unmounted drive): the rows hold what no rescan could bring back.
                consoleDiagnostic(QStringLiteral("createLibrary found no files; the track database is kept"));
            } else {
                auto deleting = database->deleteTracksNotIn(found);
                co_await std::move(deleting);
            }
        } catch (...) {
            consoleDiagnostic(QStringLiteral("DB cleanup failed: ") +
                              halvera::describeException(std::current_exception()));
        }

        if (!allSongList.isEmpty()) {
            co_await sortTrackNameAscending();
            sortArtists(ArtistsSorted::ascending);
        }
        filteredArtistList = artistList;
        halvera::spawn(getGenres());

        auto *player = dynamic_cast<PlayerProviderMacos *>(PlayerProvider::i());
        if (player) {
            SongPtr &current = player->currentSong;
            if (current && !_songForPath(current->path))
                current = nullptr;
            if (!current && !filteredSongList()->isEmpty())
                current = filteredSongList()->first();
            if (current) {
                if (SongPtr live = _songForPath(current->path))
                    current = live;
            }
            if (!firstBuild && current)
                co_await player->setCurrentSongSource();
        }
        if (firstBuild && allSongList.isEmpty())
            folderPrompt = true;
        songCountValue = int(allSongList.size());
        _recordScanRate();
        _storeLastScanSummary();
    } catch (...) {
        const QString error = halvera::describeException(std::current_exception());
        consoleDiagnostic(QStringLiteral("ERROR (createLibrary): ") + error);
        scanProblems.append(QStringLiteral("the scan stopped early: ") + error);
        consoleDiagnostic(halvera::currentStackTrace());
    }

    loaded = true;
    building = false;
    ++scansEnded;
    expectedCount.reset();
    co_await _saveMetadataCache();
    firstBuild = false;
    consoleDiagnostic(QStringLiteral("createLibrary end songs=") + QString::number(allSongList.size()));
    co_await _updateFolderWatchers();
    if (rescanPending) {
        rescanPending = false;
        spawnAfterYield([this] { return createLibrary(true); }, &scanFollowUps);
    }
    _notify();
    if (queuedBuild) {
        queuedBuild = false;
        const bool merged = std::exchange(queuedChangedOnly, false);
        spawnAfterYield([this, merged] { return createLibrary(merged); }, &scanFollowUps);
    }
}

QCoro::Task<void> LibraryProvider::cleanLibraryCache()
{
    allSongList.clear();
    filteredSongList()->clear();
    artistList.clear();
    filteredArtistList.clear();
    albums.clear();
    filteredAlbums.clear();
    selectedAlbum.reset();
    selectedArtist.reset();
    showingAlbumSongs = false;
    showingArtistSongs = false;
    genreFilterActive = false;
    _songsChanged();
    co_return;
}

QCoro::Task<void> LibraryProvider::_loadLocalFoldersMacInternal(bool changedOnly, bool forceMetadata,
                                                                QSet<QString> &found,
                                                                QHash<QString, SongPtr> &existing)
{
    co_await _restoreBookmarkFolders();
    MyAudioHandler::i();
    if (folderPaths.isEmpty())
        co_return;
    const QStringList roots = _dedupeRootFolders(folderPaths);
    co_await saveMacFoldersToBookmark();
    _startProgressTimer();

    QHash<QString, SongPtr> *existingMap = &existing;
    for (const QString &root : roots) {
        int unnamed = 0; // folders and music files below the root whose names cannot be represented
        try {
            TreeWalker walker(root);
            int sinceYield = 0;
            while (const std::optional<TreeWalker::Entry> entry = walker.next()) {
                if (!entry->representable) {
                    if (entry->kind == TreeWalker::Kind::folder ||
                        (entry->kind == TreeWalker::Kind::file && scan_rules::hasSupportedExtension(entry->name)))
                        ++unnamed;
                } else if (entry->kind == TreeWalker::Kind::folder) {
                    ++folderCount;
                } else if (entry->kind == TreeWalker::Kind::file && scan_rules::hasSupportedExtension(entry->name) &&
                           TreeWalker::fileSize(entry->path) > 0) {
                    found.insert(entry->path);
                    ++discoveredCount;
                    sinceYield = 0;
                    const QString path = entry->path;
                    std::function<QCoro::Task<void>()> makeTask = [this, path, changedOnly, forceMetadata,
                                                                   existingMap] {
                        return _scanFile(path, changedOnly, forceMetadata, existingMap);
                    };
                    auto enqueueing = _enqueueScan(std::move(makeTask));
                    co_await std::move(enqueueing);
                    continue;
                }
                // Long runs of other entries still let the views draw.
                if (++sinceYield >= kEntriesPerYield) {
                    sinceYield = 0;
                    co_await halvera::delay(std::chrono::milliseconds(0));
                }
            }
            if (walker.rootFailed())
                scanProblems.append(QStringLiteral("folder cannot be read: ") + root);
            if (walker.skippedFolders() > 0)
                consoleDiagnostic(QStringLiteral("Skipped %1 unreadable folder(s) below ").arg(walker.skippedFolders()) +
                                  root);
        } catch (...) {
            // A failure while listing a root (a per-file task failing while the walk
            // waited for a slot) ends that root; the walk goes on with the next.
        }
        _reportUnrepresentableNames(root, unnamed);
    }

    // Let the library settle: wait while songs are still being added.
    for (;;) {
        const qsizetype before = allSongList.size();
        co_await halvera::delay(kSettleStep);
        if (allSongList.size() == before)
            break;
    }
    co_await _drainScanQueue();
    _stopProgressTimer();
    filterAlbumsByGenre();
    try {
        co_await _flushDbUpserts();
    } catch (...) {
        consoleDiagnostic(QStringLiteral("DB flush failed: ") + halvera::describeException(std::current_exception()));
    }

    // Artwork for the lists the scan is about to rebuild; it runs after the scan's
    // next steps, so it sees the rebuilt lists.
    spawnAfterYield(
        [this]() -> QCoro::Task<void> {
            auto notify = [this] { _notify(); };
            auto artists = ArtworkService::i()->fetchArtistImages(artistList, notify);
            co_await std::move(artists);
            auto albumArt = ArtworkService::i()->fetchAlbumsArtwork(albums, notify);
            co_await std::move(albumArt);
        },
        &scanFollowUps);
}

QCoro::Task<void> LibraryProvider::_scanFile(QString path, bool changedOnly, bool forceMetadata,
                                             QHash<QString, SongPtr> *existing)
{
    auto statusing = halvera::withTimeout(statusInBackground(path), kStatusLimit);
    std::optional<FileStatus> status = co_await std::move(statusing);
    if (!status)
        status = statusNow(path);
    const qint64 mtime = status->mtimeMs;

    const CachedMetadata *cached = metadataCache.find(path);
    // The recording's measured pitch stays while its file is unchanged, also when its
    // tags are read again; a changed file is measured anew.
    const std::optional<MeasuredPitch> keptPitch =
        (cached && cached->mtimeMs == mtime) ? cached->measuredPitch : std::nullopt;
    if (!forceMetadata && cached && cached->mtimeMs == mtime) {
        // Whether the library was empty is decided once, when the scan starts: the
        // songs this scan adds must not turn the rest of the unchanged files away.
        if (!changedOnly || scanStartedEmpty) {
            const CachedMetadata entry = *cached;
            std::optional<qint64> duration = entry.trackDuration;
            if (!duration || *duration < 1) {
                auto probing = _probeDurationMs(path);
                duration = co_await std::move(probing);
            }
            const CachedMetadata updated =
                entry.copyWith(_deriveAlbumNameFromPath(path, entry.albumName),
                               *duration >= 1 ? duration : entry.trackDuration);
            metadataCache.insert(path, updated);
            _addSongFromCached(updated);
            // With no row stored (the database was new, deleted or emptied) the song
            // would be gone at the next start: it is written like a song read anew.
            if (scanStoresUnchanged)
                _scheduleDbUpsert(path, mtime, status->size);
        }
        ++processedCount;
        co_return;
    }

    TagRecord tags;
    try {
        auto reading = halvera::withTimeout(_retrieveMetadata(path), kTagReadLimit);
        std::optional<TagRecord> read = co_await std::move(reading);
        if (read) {
            tags = std::move(*read);
        } else {
            consoleDiagnostic(QStringLiteral("Reading tags took too long: ") + path);
            tags = fallbackTags(path);
        }
    } catch (...) {
        consoleDiagnostic(QStringLiteral("Failed to read tags of ") + path + QStringLiteral(": ") +
                          halvera::describeException(std::current_exception()));
        tags = fallbackTags(path);
    }
    const std::optional<QString> genre = _normalizeGenre(tags.genre);
    const std::optional<QString> album = _deriveAlbumNameFromPath(path, tags.album);
    auto registering = _registerEmbeddedAlbumArt(album, tags);
    co_await std::move(registering);
    tags.picture.reset(); // the picture is stored; the song needs none of its bytes
    qint64 duration = 0;
    if (!tags.duration || *tags.duration < 1) {
        auto probing = _probeDurationMs(path);
        duration = co_await std::move(probing);
    }

    const auto previous = existing->constFind(path);
    if (changedOnly && previous != existing->cend()) {
        const SongPtr old = *previous;
        SongPtr song = _updateSongFromMetadata(old, album, duration, genre, tags);
        song->measuredPitch = keptPitch;
        // The new song takes the old one's place, whatever earlier scans or the views
        // did to the lists; the path at each position stays, so no index goes stale.
        const qsizetype inAll = _songPosition(path);
        if (inAll >= 0)
            allSongList[inAll] = song;
        SongList &filtered = *filteredSongList();
        const bool filterHoldsIt = !genreFilterActive || !selectedGenre || *selectedGenre == kAllGenres ||
                                   old->genre == selectedGenre;
        ScanQueue &queue = _scanQueue();
        const qsizetype inFiltered =
            filteredPosition(filtered, queue.filteredIndex, queue.filteredIndexBuilt, path, filterHoldsIt);
        if (inFiltered >= 0)
            filtered[inFiltered] = song;
        existing->insert(path, song);
    } else {
        SongPtr song = _addSongFromMetadata(album, duration, path, genre, tags);
        song->measuredPitch = keptPitch;
        if (changedOnly)
            existing->insert(path, song);
    }
    CachedMetadata entry = CachedMetadata::fromMetadata(path, mtime, tags, album, genre);
    entry.measuredPitch = keptPitch;
    metadataCache.insert(path, std::move(entry));
    _scheduleCacheSave();
    _scheduleDbUpsert(path, mtime, status->size);
    ++processedCount;
}

// ---- The queue of per-file tasks ----

QCoro::Task<void> LibraryProvider::_enqueueScan(std::function<QCoro::Task<void>()> makeTask)
{
    ScanQueue &queue = _scanQueue();
    while (queue.inFlight >= kMaxTasksInFlight) {
        halvera::OneShot<bool> slot;
        queue.slotWaiter = slot;
        co_await slot; // throws when a task fails while we wait
    }
    ++queue.inFlight;
    halvera::spawn([](LibraryProvider *self, std::function<QCoro::Task<void>()> make) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto task = make();
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        ScanQueue &q = self->_scanQueue();
        --q.inFlight;
        auto slot = std::exchange(q.slotWaiter, std::nullopt);
        std::optional<halvera::OneShot<bool>> drain;
        if (q.inFlight == 0 || failure)
            drain = std::exchange(q.drainWaiter, std::nullopt);
        if (failure) {
            if (slot)
                slot->fail(failure);
            else if (drain)
                drain->fail(failure);
            else
                halvera::reportUncaught(failure);
            co_return;
        }
        if (slot)
            slot->resolve(true);
        if (drain)
            drain->resolve(true);
    }(this, std::move(makeTask)));
    auto pacing = preciseDelay(kTaskStartGap);
    co_await std::move(pacing);
}

QCoro::Task<void> LibraryProvider::_drainScanQueue()
{
    ScanQueue &queue = _scanQueue();
    while (queue.inFlight > 0) {
        halvera::OneShot<bool> drained;
        queue.drainWaiter = drained;
        co_await drained;
    }
}

void LibraryProvider::_startProgressTimer()
{
    _stopProgressTimer();
    progressTimer = new QTimer(this);
    progressTimer->setInterval(kProgressInterval);
    connect(progressTimer, &QTimer::timeout, this, [this] { _notify(); });
    progressTimer->start();
}

void LibraryProvider::_stopProgressTimer()
{
    if (!progressTimer)
        return;
    progressTimer->stop();
    progressTimer->deleteLater();
    progressTimer = nullptr;
}

void LibraryProvider::_removeMissingSongs(const QSet<QString> &found)
{
    if (found.isEmpty())
        return;
    auto vanished = [&found](const SongPtr &song) { return !found.contains(song->path); };
    allSongList.removeIf(vanished);
    filteredSongList()->removeIf(vanished);
    _songsChanged();
}

void LibraryProvider::_reportUnrepresentableNames(const QString &root, int count)
{
    if (count <= 0)
        return;
    const QString line =
        QStringLiteral("Skipped %1 entries with names that are not valid UTF-8 below ").arg(count) + root;
    consoleDiagnostic(line);
    skippedNameCountValue += count;
    skippedNameLines.append(line);
}

void LibraryProvider::_recordScanRate()
{
    if (!scanStartMs || processedCount <= 0)
        return;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - *scanStartMs;
    if (elapsed <= 0)
        return;
    const double rate = double(elapsed) / double(processedCount);
    Preferences::setScanMsPerFile(scan_rules::smoothScanRate(Preferences::scanMsPerFile(), rate));
}

void LibraryProvider::_storeLastScanSummary()
{
    if (discoveredCount <= 0 && folderCount <= 0)
        return;
    Preferences::setLastScanFileCount(discoveredCount);
    Preferences::setLastScanFolderCount(folderCount);
    Preferences::setLastScanFolderHash(_hashFolderPaths(folderPaths));
}

QString LibraryProvider::_hashFolderPaths(const QStringList &paths)
{
    return scan_rules::hashFolderPaths(paths);
}

QCoro::Task<void> LibraryProvider::waitForScanWork()
{
    auto busy = [this] {
        return building || queuedBuild || rescanPending || scanFollowUps > 0 ||
               (rescanTimer && rescanTimer->isActive()) || (folderEventTimer && folderEventTimer->isActive());
    };
    while (busy())
        co_await halvera::delay(std::chrono::milliseconds(20));
}

QCoro::Task<void> LibraryProvider::flushPendingSaves()
{
    trackWriteTimer->stop();
    try {
        auto flushing = _flushDbUpserts();
        co_await std::move(flushing);
        // The database runs its jobs one after another: once this answers, every
        // write asked for before it (a flush the timer started) has ended.
        auto counting = database->countTracks();
        co_await std::move(counting);
    } catch (...) {
        consoleDiagnostic(QStringLiteral("DB flush failed: ") + halvera::describeException(std::current_exception()));
    }
    if (cacheSaveTimer && cacheSaveTimer->isActive()) {
        cacheSaveTimer->stop();
        auto saving = _saveMetadataCache();
        co_await std::move(saving);
    }
    while (cacheSavesRunning > 0)
        co_await halvera::delay(std::chrono::milliseconds(10));
}
