#include "services/artwork_service.h"

#include "platform/channel/native_channel.h"
#include "services/library_database.h"
#include "utilities/atomic_write.h"
#include "utilities/save_failure.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <stdexcept>

// Tasks are made in a statement of their own and then awaited by name: g++ 12 can
// destroy a temporary twice when it is made inside a co_await expression (a lambda
// turned into a std::function argument, for one).

namespace {

ArtworkService *g_instance = nullptr;

const QString kAlbumRunError = QStringLiteral("Error fetching album artwork: ");
const QString kArtistRunError = QStringLiteral("Error fetching artist images: ");
const QString kAlbumFetchError = QStringLiteral("Error fetching album artwork (macOS): ");
const QString kArtistFetchError = QStringLiteral("Error fetching artist images (macOS): ");
const QString kAuthorizationError = QStringLiteral("Error requesting Apple Music authorization: ");
const char *const kListChanged = "concurrent modification during iteration: the list changed while the run was waiting";

QString currentError()
{
    return halvera::describeException(std::current_exception());
}

// Replaces a file through a flushed temporary file; answers the error, or empty.
QString replaceFile(const QString &path, const QByteArray &bytes)
{
    QString why;
    if (halvera::atomicWrite(path, bytes, &why))
        return {};
    return why.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : why;
}

// What the album and artist runs need to know about their records.
struct AlbumRun {
    static bool missing(const Album &a) { return !a.albumArt.has_value(); }
    static bool same(const Album &a, const Album &b)
    {
        return a.albumName == b.albumName && a.artistNames == b.artistNames;
    }
    static void set(Album &a, const QString &reference) { a.albumArt = reference; }
};

struct ArtistRun {
    static bool missing(const Artist &a) { return !a.imageUrl.has_value(); }
    static bool same(const Artist &a, const Artist &b) { return a.name == b.name; }
    static void set(Artist &a, const QString &reference) { a.imageUrl = reference; }
};

// Walks `list` in order and fetches, one record at a time, a picture for each record
// that has none. The records are looked up by index after every wait, because the
// owner may change its list meanwhile: a change of length ends the run (at the next
// step, as an iterator would), and a record that is no longer the one that was sent
// off does not receive the answer.
template <typename Run, typename Record>
QCoro::Task<void> runFetches(ArtworkService *service, QList<Record> &list, std::function<void()> onProgress,
                             int perPause, std::chrono::milliseconds pause, QString errorPrefix,
                             QCoro::Task<std::optional<QString>> (ArtworkService::*fetch)(Record))
{
    try {
        co_await service->init();
        const qsizetype length = list.size();
        int counted = 0;
        for (qsizetype index = 0; index < length; ++index) {
            if (list.size() != length)
                throw std::runtime_error(kListChanged);
            if (!Run::missing(list[index]))
                continue;
            const Record record = list[index];
            ArtworkService::FetchTask task = [service, record, fetch] { return (service->*fetch)(record); };
            auto pending = service->_enqueueFetch(std::move(task));
            const std::optional<QString> found = co_await std::move(pending);
            if (found && index < list.size() && Run::same(list[index], record))
                Run::set(list[index], *found);
            ++counted;
            if (onProgress)
                onProgress();
            if (counted % perPause == 0)
                co_await halvera::delay(pause);
        }
        if (list.size() != length)
            throw std::runtime_error(kListChanged);
    } catch (...) {
        service->_diagnostic(errorPrefix + currentError());
    }
}

// A queued fetch: runs the task, then hands its answer (or its error) to the caller
// that waits in the queue. Its own answer goes nowhere.
QCoro::Task<std::optional<QString>> runQueued(ArtworkService::FetchTask task,
                                             halvera::OneShot<std::optional<QString>> done)
{
    try {
        auto running = task();
        done.resolve(co_await std::move(running));
    } catch (...) {
        done.fail(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace

ArtworkService *ArtworkService::i()
{
    if (!g_instance)
        g_instance = new ArtworkService();
    return g_instance;
}

ArtworkService *ArtworkService::existing()
{
    return g_instance;
}

void ArtworkService::_resetForTests()
{
    // A write still on the writer thread resumes its caller on this object.
    while (g_instance && g_instance->m_writesInFlight > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    delete g_instance;
    g_instance = nullptr;
}

ArtworkService::ArtworkService()
{
    _diagnostic = [](const QString &line) { consoleDiagnostic(line); };
    m_writer.setMaxThreadCount(1);
    saveArtworksTimer = _makeSaveTimer([this] { halvera::spawn(_saveArtworksToDisk()); });
    saveArtistImagesTimer = _makeSaveTimer([this] { halvera::spawn(_saveArtistImagesToDisk()); });
}

ArtworkService::~ArtworkService()
{
    // Writes already handed to the writer thread finish; their answers are dropped.
    m_writer.waitForDone();
}

QTimer *ArtworkService::_makeSaveTimer(std::function<void()> save)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early; the save waits the whole second.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kSaveDelay);
    connect(timer, &QTimer::timeout, this, std::move(save));
    return timer;
}

// ---- Start ----

QCoro::Task<void> ArtworkService::init()
{
    if (!m_initialised) {
        m_initialised = true;
        _initFiles();
    }
    co_return;
}

void ArtworkService::_initFiles()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        _diagnostic(QStringLiteral("Artwork cache unavailable: there is no application data directory"));
        return;
    }
    const QDir cacheDir(QDir(base).filePath(kCacheDirName));
    const QString embedded = cacheDir.filePath(kEmbeddedDirName);
    if (!QDir().mkpath(embedded))
        _diagnostic(QStringLiteral("Failed to create the artwork cache directory ") + embedded);
    embeddedDir = embedded;
    artworkFile = cacheDir.filePath(kArtworksFileName);
    artistFile = cacheDir.filePath(kArtistImagesFileName);
    m_artworksSaveBlocked = !_loadMap(artworks, artworkFile);
    m_artistImagesSaveBlocked = !_loadMap(artistImages, artistFile);
}

bool ArtworkService::_loadMap(ArtworkMap &map, const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return true;
    try {
        QFile in(file);
        const bool opened = in.open(QIODevice::ReadOnly);
        const QByteArray text = opened ? in.readAll() : QByteArray();
        if (!opened || in.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()).toStdString());
        map = ArtworkMap::fromJson(text);
        return true;
    } catch (...) {
        const QString why = QStringLiteral("Failed to load artwork cache %1: %2").arg(file, currentError());
        // The file is kept, under a new name, so what it held is not lost when the
        // map is saved again.
        const QString aside = halvera::keepAside(file);
        if (aside.isEmpty()) {
            _diagnostic(why + QStringLiteral("; it could not be moved aside, so it is left as it is and not "
                                             "replaced in this run"));
            return false;
        }
        _diagnostic(why + QStringLiteral("; the unreadable file was kept as ") + aside);
        return true;
    }
}

// ---- Keys ----

QString ArtworkService::_generateArtworkKey(const QString &albumName, const QString &artistName)
{
    return albumName + QLatin1Char('-') + artistName;
}

bool ArtworkService::_isLocalPath(const QString &reference)
{
    const QUrl url(reference);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return true;
    return QDir::isAbsolutePath(reference);
}

QString ArtworkService::_embeddedFileName(const QString &albumKey)
{
    // The URL-safe alphabet holds no "/" or ".", so no album or artist name can
    // lead outside the directory.
    const QByteArray utf8 = albumKey.toUtf8();
    const QByteArray encoded = utf8.toBase64(QByteArray::Base64UrlEncoding);
    if (encoded.size() <= kEmbeddedNameLength)
        return QString::fromLatin1(encoded) + kEmbeddedSuffix;
    // A longer key keeps its first 80 characters and gains a digest of the whole
    // key, so two albums whose keys begin alike keep their own pictures.
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(32);
    return QString::fromLatin1(encoded.left(kEmbeddedNameLength)) + QLatin1Char('-') + QString::fromLatin1(digest) +
           kEmbeddedSuffix;
}

// ---- Pictures for songs and embedded pictures ----

std::optional<QString> ArtworkService::getSongArtwork(const Song &song) const
{
    if (!song.artistNames)
        return std::nullopt;
    QString artist;
    for (const QString &piece : song.artistNames->split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            artist = trimmed;
            break;
        }
    }
    if (artist.isEmpty())
        artist = song.artistNames->trimmed();
    if (song.albumName) {
        if (auto reference = artworks.value(_generateArtworkKey(song.albumName->trimmed(), artist)))
            return reference;
    }
    return artistImages.value(artist);
}

QCoro::Task<std::optional<QString>> ArtworkService::registerEmbeddedAlbumArt(QString albumName, QString artistName,
                                                                             QByteArray bytes)
{
    co_await init();
    if (albumName.isEmpty() || artistName.isEmpty())
        co_return std::nullopt;
    const QString key = _generateArtworkKey(albumName, artistName);
    if (auto existing = artworks.value(key); existing && _isLocalPath(*existing))
        co_return existing;
    if (embeddedDir.isEmpty())
        throw std::runtime_error("cannot store the embedded picture: the artwork cache is unavailable");

    const QString path = QDir(embeddedDir).filePath(_embeddedFileName(key));
    // The existence check runs on the writer thread, after any earlier write for
    // the same album, so a picture is written once even when several tracks of
    // one album arrive together.
    auto writing = _onWriter([path, bytes]() { return QFileInfo::exists(path) ? QString() : replaceFile(path, bytes); });
    const QString error = co_await std::move(writing);
    if (!error.isEmpty())
        throw std::runtime_error(QStringLiteral("cannot store the embedded picture: %1").arg(error).toStdString());

    artworks.insert(key, path);
    _pruneMap(artworks);
    _scheduleSaveArtworks();
    co_return path;
}

void ArtworkService::shareEmbeddedAlbumArt(const QString &albumName, const QString &artistName, const QString &path)
{
    if (albumName.isEmpty() || artistName.isEmpty() || path.isEmpty())
        return;
    const QString key = _generateArtworkKey(albumName, artistName);
    if (auto existing = artworks.value(key); existing && _isLocalPath(*existing))
        return;
    artworks.insert(key, path);
    _pruneMap(artworks);
    _scheduleSaveArtworks();
}

// ---- Catalogue ----

QCoro::Task<void> ArtworkService::fetchAlbumsArtwork(QList<Album> &albums, std::function<void()> onProgress)
{
    return runFetches<AlbumRun>(this, albums, std::move(onProgress), kAlbumsPerPause, kAlbumPause, kAlbumRunError,
                                &ArtworkService::_fetchAlbumArtwork);
}

QCoro::Task<void> ArtworkService::fetchArtistImages(QList<Artist> &artists, std::function<void()> onProgress)
{
    return runFetches<ArtistRun>(this, artists, std::move(onProgress), kArtistsPerPause, kArtistPause,
                                 kArtistRunError, &ArtworkService::_fetchArtistImage);
}

QCoro::Task<std::optional<QString>> ArtworkService::_fetchAlbumArtwork(Album album)
{
    if (album.albumName.isEmpty())
        co_return std::nullopt;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("albumName"), album.albumName);
    arguments.insert(QStringLiteral("artistName"), album.artistNames);
    auto lookUp = _lookUp(artworks, _generateArtworkKey(album.albumName, album.artistNames),
                          HostMethod::fetchAlbumArtwork, arguments, kAlbumFetchError,
                          &ArtworkService::_scheduleSaveArtworks);
    co_return co_await std::move(lookUp);
}

QCoro::Task<std::optional<QString>> ArtworkService::_fetchArtistImage(Artist artist)
{
    if (artist.name.isEmpty())
        co_return std::nullopt;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("artistName"), artist.name);
    auto lookUp = _lookUp(artistImages, artist.name, HostMethod::fetchArtistImages, arguments, kArtistFetchError,
                          &ArtworkService::_scheduleSaveArtistImages);
    co_return co_await std::move(lookUp);
}

QCoro::Task<std::optional<QString>> ArtworkService::_lookUp(ArtworkMap &map, QString key, QString method,
                                                            QVariantMap arguments, QString failurePrefix,
                                                            void (ArtworkService::*scheduleSave)())
{
    if (auto stored = map.value(key))
        co_return stored;
    if (_isInCooldown(key))
        co_return std::nullopt;
    if (!co_await _ensureAppleMusicAuthorization())
        co_return std::nullopt;

    QVariant answer;
    try {
        auto call = NativeChannel::i()->invokeMethod(method, arguments);
        answer = co_await std::move(call);
        if (answer.isValid() && !answer.isNull() && answer.metaType().id() != QMetaType::QString)
            throw std::runtime_error(
                QStringLiteral("%1 answered %2 instead of a text")
                    .arg(method, QString::fromLatin1(answer.metaType().name()))
                    .toStdString());
    } catch (...) {
        _diagnostic(failurePrefix + currentError());
        _markFailure(key);
        co_return std::nullopt;
    }
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;

    const QString reference = answer.toString();
    map.insert(key, reference);
    _pruneMap(map);
    (this->*scheduleSave)();
    co_return reference;
}

QCoro::Task<std::optional<QString>> ArtworkService::_enqueueFetch(FetchTask task)
{
    if (activeFetches < kMaxActiveFetches) {
        ++activeFetches;
        std::optional<QString> found;
        std::exception_ptr error;
        try {
            auto running = task();
            found = co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        --activeFetches;
        if (!fetchQueue.empty() && activeFetches < kMaxActiveFetches) {
            FetchTask next = std::move(fetchQueue.front());
            fetchQueue.pop_front();
            halvera::spawn(_enqueueFetch(std::move(next)));
        }
        if (error)
            std::rethrow_exception(error);
        co_return found;
    }

    // Wait for a free slot: the queued task runs the caller's task and then hands
    // its end (or its error) back to this waiting caller.
    halvera::OneShot<std::optional<QString>> done;
    fetchQueue.push_back([task = std::move(task), done] { return runQueued(task, done); });
    co_return co_await done;
}

QCoro::Task<bool> ArtworkService::_ensureAppleMusicAuthorization()
{
    if (authorizationRequested) {
        if (!m_authorizationPending)
            co_return musicAuthorized;
        // The one request is still out: wait for its answer rather than taking a
        // refusal that the user never gave.
        halvera::OneShot<bool> answer;
        m_authorizationWaiters.append(answer);
        co_return co_await answer;
    }
    authorizationRequested = true;
    m_authorizationPending = true;
    try {
        const QVariantMap noArguments;
        auto call = NativeChannel::i()->invokeMethod(HostMethod::requestMusicAuthorization, noArguments);
        const QVariant answer = co_await std::move(call);
        musicAuthorized = answer.metaType().id() == QMetaType::Bool && answer.toBool();
    } catch (...) {
        _diagnostic(kAuthorizationError + currentError());
        musicAuthorized = false;
    }
    m_authorizationPending = false;
    for (const auto &waiter : std::exchange(m_authorizationWaiters, {}))
        waiter.resolve(musicAuthorized);
    co_return musicAuthorized;
}

void ArtworkService::catalogueChoiceChanged()
{
    // A request still out keeps its answer; the ones after it ask anew.
    if (m_authorizationPending)
        return;
    authorizationRequested = false;
    musicAuthorized = false;
}

bool ArtworkService::_isInCooldown(const QString &key)
{
    const auto it = failureCooldowns.find(key);
    if (it == failureCooldowns.end())
        return false;
    if (_now() > *it) {
        failureCooldowns.erase(it);
        return false;
    }
    return true;
}

void ArtworkService::_markFailure(const QString &key)
{
    failureCooldowns.insert(key, _now() + kFailureCooldown);
}

void ArtworkService::_pruneMap(ArtworkMap &map)
{
    map.removeOldest(kMapLimit);
}

// ---- Saving ----

void ArtworkService::_scheduleSaveArtworks()
{
    saveArtworksTimer->start();
}

void ArtworkService::_scheduleSaveArtistImages()
{
    saveArtistImagesTimer->start();
}

QCoro::Task<void> ArtworkService::_saveArtworksToDisk()
{
    if (m_artworksSaveBlocked || artworkFile.isEmpty())
        co_return;
    auto writing = _writeMap(artworks.toJson(), artworkFile);
    co_await std::move(writing);
}

QCoro::Task<void> ArtworkService::_saveArtistImagesToDisk()
{
    if (m_artistImagesSaveBlocked || artistFile.isEmpty())
        co_return;
    auto writing = _writeMap(artistImages.toJson(), artistFile);
    co_await std::move(writing);
}

QCoro::Task<void> ArtworkService::flushPendingSaves()
{
    if (saveArtworksTimer && saveArtworksTimer->isActive()) {
        saveArtworksTimer->stop();
        auto saving = _saveArtworksToDisk();
        co_await std::move(saving);
    }
    if (saveArtistImagesTimer && saveArtistImagesTimer->isActive()) {
        saveArtistImagesTimer->stop();
        auto saving = _saveArtistImagesToDisk();
        co_await std::move(saving);
    }
    // The writer runs its jobs one after another: this empty one ends after them all.
    auto barrier = _onWriter([] { return QString(); });
    co_await std::move(barrier);
}

QCoro::Task<void> ArtworkService::_writeMap(QByteArray text, QString file)
{
    auto writing = _onWriter([text, file]() { return replaceFile(file, text); });
    const QString error = co_await std::move(writing);
    if (error.isEmpty()) {
        halvera::SaveFailures::succeeded(file);
        emit saved(file);
    } else if (halvera::SaveFailures::shouldReport(file)) {
        _diagnostic(QStringLiteral("Failed to save artwork cache: ") + error);
    }
}

QCoro::Task<QString> ArtworkService::_onWriter(std::function<QString()> job)
{
    ++m_writesInFlight;
    QFuture<QString> future = QtConcurrent::run(&m_writer, std::move(job));
    const QString error = co_await future;
    --m_writesInFlight;
    co_return error;
}
