#pragma once

// The music catalogue the native host answers from: MusicBrainz finds the release
// group of an album or the artist, the Cover Art Archive gives the album's front
// cover, and the artist's Wikidata item names a picture on Wikimedia Commons.
//
// A careful client of these services:
// - at most one request per second to MusicBrainz from the whole program, however
//   many fetches wait (they take their turns first come, first served);
// - a User-Agent naming the program, its version and where to reach its makers;
// - 503 and 429 answered by waiting (Retry-After honoured) and asking again, a few
//   times at most;
// - every request limited in time and in the size of its answer;
// - successful answers kept in a disk cache (Qt's QNetworkDiskCache, under the
//   program's cache directory), so a later run asks again only for what failed.
//
// The services' addresses are fixed here and can be pointed elsewhere (a mirror, a
// test server) by HALVERA_MUSICBRAINZ_URL, HALVERA_COVERART_URL, HALVERA_WIKIDATA_URL
// and HALVERA_COMMONS_URL.
//
// Nothing is looked up for empty or "<unknown>" names. A fetch answers a picture's
// http or https address, none when the catalogue has no confident match or no
// picture, and throws CatalogueError when a request fails or an answer is unusable.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkDiskCache;

class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class MusicCatalogue : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    enum class Service { musicBrainz, coverArt, wikidata, commons };

    struct Endpoints {
        QUrl musicBrainz = QUrl(QStringLiteral("https://musicbrainz.org"));
        QUrl coverArt = QUrl(QStringLiteral("https://coverartarchive.org"));
        QUrl wikidata = QUrl(QStringLiteral("https://www.wikidata.org"));
        QUrl commons = QUrl(QStringLiteral("https://commons.wikimedia.org"));
        // The fixed addresses, each replaced by its environment variable when set.
        static Endpoints fromEnvironment();
    };

    struct Timings {
        // The least time between two requests to MusicBrainz.
        Ms musicBrainzInterval{1000};
        // The longest one request may take, answer included.
        Ms requestTimeout{15000};
        // How many times a request answered 503 or 429 is asked again.
        int busyRetries = 3;
        // The wait after 503 or 429 without Retry-After, and the longest wait taken.
        Ms busyWait{2000};
        Ms longestBusyWait{60000};
    };

    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr int kMinScore = 90;
    static constexpr int kCommonsWidth = 500;
    static constexpr int kCacheDays = 30;
    static inline const QString kUnknown = QStringLiteral("<unknown>");

    // The one catalogue of the program, created on first use.
    static MusicCatalogue *i();
    // Ends the instance so the next i() starts anew (tests only).
    static void _resetForTests();

    explicit MusicCatalogue(Endpoints endpoints = Endpoints::fromEnvironment(), QObject *parent = nullptr);
    ~MusicCatalogue() override;

    // "Application/version ( contact )", sent with every request.
    static QString userAgent();
    // Where the answers are cached: "catalogue" under the program's cache directory.
    static QString cacheDirectory();

    QCoro::Task<std::optional<QString>> fetchAlbumArtwork(QString albumName, QString artistName);
    QCoro::Task<std::optional<QString>> fetchArtistImage(QString artistName);

    // Shortened waits for tests and benchmarks.
    void setTimingsForTests(const Timings &timings) { m_timings = timings; }
    const Timings &timings() const { return m_timings; }

    // Album, artist and title compared after folding: case, accents, punctuation
    // and spacing do not count.
    static QString foldName(const QString &name);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    // When a service may next be asked.
    struct Gate {
        Clock::time_point next{};
        Clock::time_point blockedUntil{};
    };

    QCoro::Task<Answer> _get(Service service, QUrl url);
    QCoro::Task<void> _waitTurn(Service service);
    std::optional<QByteArray> _cached(const QUrl &url);
    void _store(const QUrl &url, const QByteArray &body);
    QUrl _address(Service service, const QString &path, const QList<std::pair<QString, QString>> &query) const;

    // A lookup answered with a JSON object; none when the service answers 404 (it
    // knows nothing under that address).
    QCoro::Task<std::optional<QJsonObject>> _getObject(Service service, QUrl url);
    // A MusicBrainz search under `path`: the answer's list called `listName`.
    QCoro::Task<QJsonArray> _search(QString path, QString query, QString listName);
    QCoro::Task<std::optional<QString>> _releaseGroupId(QString albumName, QString artistName);
    QCoro::Task<std::optional<QString>> _frontCover(QString releaseGroupId);
    QCoro::Task<std::optional<QString>> _artistId(QString artistName);
    QCoro::Task<std::optional<QString>> _wikidataItem(QString artistId);
    QCoro::Task<std::optional<QString>> _wikidataImage(QString item);

    Endpoints m_endpoints;
    Timings m_timings;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QNetworkDiskCache *m_cache = nullptr;
    QHash<int, Gate> m_gates;
};
