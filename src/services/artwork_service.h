#pragma once

// Album artwork and artist images: the pictures found in the music catalogue and
// the pictures embedded in audio files, remembered across runs. One instance for
// the whole run, created on first use; everything runs on the UI thread except the
// file writes, which go to one writer thread in the order they were asked for.
//
// Files, all under "artwork_cache" in the application data directory:
//   artworks.json       album key -> picture reference, in insertion order
//   artistImages.json   artist name -> picture reference, in insertion order
//   embedded/*.art      pictures taken from audio files, bytes as the tag holds them
//
// A picture reference is a web address answered by the catalogue or the absolute
// path of a file under "embedded".

#include "models/album.h"
#include "models/artist.h"
#include "models/song.h"
#include "services/artwork_map.h"
#include "utilities/async.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class ArtworkService : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // A catalogue fetch waiting for a slot; it answers the picture reference to set
    // on its record, or none.
    using FetchTask = std::function<QCoro::Task<std::optional<QString>>()>;

    static inline const QString kCacheDirName = QStringLiteral("artwork_cache");
    static inline const QString kEmbeddedDirName = QStringLiteral("embedded");
    static inline const QString kArtworksFileName = QStringLiteral("artworks.json");
    static inline const QString kArtistImagesFileName = QStringLiteral("artistImages.json");
    static inline const QString kEmbeddedSuffix = QStringLiteral(".art");
    static constexpr qsizetype kMapLimit = 2000;
    static constexpr int kMaxActiveFetches = 3;
    static constexpr int kEmbeddedNameLength = 80;
    static constexpr std::chrono::milliseconds kSaveDelay{1000};
    static constexpr int kAlbumsPerPause = 10;
    static constexpr std::chrono::milliseconds kAlbumPause{150};
    static constexpr int kArtistsPerPause = 15;
    static constexpr std::chrono::milliseconds kArtistPause{250};
    static constexpr std::chrono::seconds kFailureCooldown{600};

    static ArtworkService *i();
    // The instance if one was created, without creating it.
    static ArtworkService *existing();
    // Destroys the instance so the next i() starts as a new run would (tests only;
    // the caller makes sure no fetch run or file write is still under way).
    static void _resetForTests();

    ~ArtworkService() override;

    // ---- Interface ----

    // Creates the cache directories and loads both maps. Never fails: a cache file
    // that cannot be read is moved aside (see _loadMap) and its map starts empty.
    // Runs its work once; later calls return at once.
    QCoro::Task<void> init();

    // Fetches catalogue artwork for every album of `albums` whose albumArt is
    // missing, one after another, calling onProgress after each. The list is the
    // caller's own (the library's albums) and must outlive the run; a change of its
    // length while the run waits ends the run, as any other error does, with the
    // diagnostic "Error fetching album artwork: ". Never throws.
    QCoro::Task<void> fetchAlbumsArtwork(QList<Album> &albums, std::function<void()> onProgress);
    // The same for artists whose imageUrl is missing ("Error fetching artist images: ").
    QCoro::Task<void> fetchArtistImages(QList<Artist> &artists, std::function<void()> onProgress);

    // Stores a picture embedded in an audio file as the album's artwork and answers
    // the file's path; none when either text is empty. Throws when the picture
    // cannot be written.
    QCoro::Task<std::optional<QString>> registerEmbeddedAlbumArt(QString albumName, QString artistName,
                                                                 QByteArray bytes);

    // Makes an embedded picture already stored (`path`, answered by
    // registerEmbeddedAlbumArt) the artwork of the album under another artist too:
    // the album list and the songs look an album up under its first track artist,
    // while a file's picture is registered under its album artist. A local picture
    // already known for that key is kept; nothing when either text is empty.
    void shareEmbeddedAlbumArt(const QString &albumName, const QString &artistName, const QString &path);

    // Saves now the maps whose save waits for its delay, and waits until every file
    // write asked for so far (maps, embedded pictures) has ended, so a program may
    // end without losing them.
    QCoro::Task<void> flushPendingSaves();

    // The picture to show for a song: its album's artwork, else its first artist's
    // image, else none.
    std::optional<QString> getSongArtwork(const Song &song) const;

    // The user changed the catalogue choice (the settings switch): the next fetch
    // asks the host again instead of keeping this run's first answer.
    void catalogueChoiceChanged();

    // ---- State ----
    ArtworkMap artworks;
    ArtworkMap artistImages;
    QString artworkFile;
    QString artistFile;
    QString embeddedDir;
    QTimer *saveArtworksTimer = nullptr;
    QTimer *saveArtistImagesTimer = nullptr;
    bool authorizationRequested = false;
    bool musicAuthorized = false;
    int activeFetches = 0;
    std::deque<FetchTask> fetchQueue;
    QHash<QString, Clock::time_point> failureCooldowns;

    // Where the time comes from (tests move it forward).
    std::function<Clock::time_point()> _now = [] { return Clock::now(); };
    // Where diagnostic lines go: the console (tests collect them).
    std::function<void(const QString &)> _diagnostic;

    // ---- Operations ----
    // Each answers the reference to set on the record (found now or known before).
    QCoro::Task<std::optional<QString>> _fetchAlbumArtwork(Album album);
    QCoro::Task<std::optional<QString>> _fetchArtistImage(Artist artist);
    QCoro::Task<std::optional<QString>> _enqueueFetch(FetchTask task);
    QCoro::Task<bool> _ensureAppleMusicAuthorization();
    bool _isInCooldown(const QString &key);
    void _markFailure(const QString &key);
    static void _pruneMap(ArtworkMap &map);
    void _scheduleSaveArtworks();
    void _scheduleSaveArtistImages();
    QCoro::Task<void> _saveArtworksToDisk();
    QCoro::Task<void> _saveArtistImagesToDisk();
    static QString _generateArtworkKey(const QString &albumName, const QString &artistName);
    static bool _isLocalPath(const QString &reference);
    // The file name of an album key's embedded picture (no directory part).
    static QString _embeddedFileName(const QString &albumKey);

signals:
    // A cache file has been replaced on disk with the map's state of that moment.
    void saved(const QString &file);

private:
    ArtworkService();

    // The catalogue lookup shared by albums and artists: the cached reference, else
    // (outside a cooldown, with the permission) one host call. Answers the reference
    // to set on the record, or none.
    QCoro::Task<std::optional<QString>> _lookUp(ArtworkMap &map, QString key, QString method, QVariantMap arguments,
                                                QString failurePrefix, void (ArtworkService::*scheduleSave)());
    void _initFiles();
    // Loads a cache file into `map`. A file that cannot be read or decoded is moved
    // aside under a new name and the map stays empty; false when it could not even
    // be moved, so it must not be replaced.
    bool _loadMap(ArtworkMap &map, const QString &file);
    QCoro::Task<void> _writeMap(QByteArray text, QString file);
    // Runs a file job on the writer thread; answers its error text (empty: done).
    QCoro::Task<QString> _onWriter(std::function<QString()> job);
    QTimer *_makeSaveTimer(std::function<void()> save);

    bool m_initialised = false;
    // Set when a cache file could neither be read nor moved aside: its map is then
    // never saved in this run, so the file is not overwritten.
    bool m_artworksSaveBlocked = false;
    bool m_artistImagesSaveBlocked = false;
    // Callers that arrived while the one permission request was still out.
    bool m_authorizationPending = false;
    QList<halvera::OneShot<bool>> m_authorizationWaiters;
    int m_writesInFlight = 0;
    // One writer thread: writes run one after another in the order asked for.
    QThreadPool m_writer;
};
