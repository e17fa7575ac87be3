/*
 * Finds web addresses for album covers and artist pictures by walking public JSON services. An
 * album goes from a MusicBrainz search to a release group id and on to the Cover Art Archive. An
 * artist goes from a search to an id, then to a Wikidata item, its image file name and a Commons
 * address. The network steps pass through _get(), which tries the disk cache, waits for a turn at
 * the service's gate and limits time, size and retries. An empty optional means nothing was found,
 * while failures are thrown as CatalogueError. Concurrent lookups share the gates and the cache.
 */
#include "platform/catalogue/music_catalogue.h"

#include "utilities/async.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <algorithm>

namespace {

MusicCatalogue *g_catalogue = nullptr;

// Ids from search results must match this before they become part of a request path.
const QRegularExpression kMbid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
// Q42 passes; Q0 and Q042 do not, as the first digit must be 1 to 9.
const QRegularExpression kWikidataItem(QStringLiteral("^Q[1-9][0-9]{0,11}$"));

QString serviceName(MusicCatalogue::Service service)
{
    switch (service) {
    case MusicCatalogue::Service::musicBrainz:
        return QStringLiteral("MusicBrainz");
    case MusicCatalogue::Service::coverArt:
        return QStringLiteral("the Cover Art Archive");
    case MusicCatalogue::Service::wikidata:
        return QStringLiteral("Wikidata");
    case MusicCatalogue::Service::commons:
        return QStringLiteral("Wikimedia Commons");
    }
    return {};
}

// The variable that overrides a service's base address. _address() also names it in its error, so
// the user can tell which setting is wrong.
const char *environmentName(MusicCatalogue::Service service)
{
    switch (service) {
    case MusicCatalogue::Service::musicBrainz:
        return "HALVERA_MUSICBRAINZ_URL";
    case MusicCatalogue::Service::coverArt:
        return "HALVERA_COVERART_URL";
    case MusicCatalogue::Service::wikidata:
        return "HALVERA_WIKIDATA_URL";
    case MusicCatalogue::Service::commons:
        return "HALVERA_COMMONS_URL";
    }
    return "";
}

// Applied to configured bases, redirect targets and picture addresses alike. A relative address
// has no scheme and fails.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// A phrase of a Lucene query: quoted, with the quote and the backslash escaped.
QString phrase(const QString &text)
{
    QString escaped = text;
    // The backslash goes first: the other way round, the one added before a quote would be doubled
    // and the quote would end the phrase early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Names that are blank or the kUnknown placeholder end a lookup before any request is made.
bool isLookedUp(const QString &name)
{
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != MusicCatalogue::kUnknown;
}

// Throws for anything but a JSON object at the top level, so callers can go straight to reading
// members.
QJsonObject parseObject(const QByteArray &body, MusicCatalogue::Service service)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw CatalogueError(QStringLiteral("%1 answered something that is not JSON (%2 at byte %3)")
                                 .arg(serviceName(service), error.errorString())
                                 .arg(error.offset));
    if (!document.isObject())
        throw CatalogueError(QStringLiteral("%1 answered JSON that is not an object").arg(serviceName(service)));
    return document.object();
}

[[noreturn]] void wrongShape(MusicCatalogue::Service service, const QString &what)
{
    throw CatalogueError(QStringLiteral("%1 answered an unexpected shape: %2").arg(serviceName(service), what));
}

// An absent or null member reads as an empty list; any other non-list throws. Callers that need
// the member to be there test contains() first, as _search() and _frontCover() do.
QJsonArray arrayMember(const QJsonObject &object, const QString &name, MusicCatalogue::Service service)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        wrongShape(service, QStringLiteral("\"%1\" is not a list").arg(name));
    return value.toArray();
}

// The MusicBrainz score of a search result (a number or, in older answers, a text).
int scoreOf(const QJsonObject &result)
{
    // A missing score, or a text that is not a number, counts as 0.
    const QJsonValue score = result.value(QStringLiteral("score"));
    if (score.isDouble())
        return score.toInt();
    if (score.isString())
        return score.toString().toInt();
    return 0;
}

// The id of the first search result that scores high enough and that `matches`
// accepts; a matching result without a valid id is a wrong answer.
template <typename Matches>
std::optional<QString> firstMatchId(const QJsonArray &results, const char *what, Matches matches)
{
    for (const QJsonValue &entry : results) {
        const QJsonObject result = entry.toObject();
        if (scoreOf(result) < MusicCatalogue::kMinScore || !matches(result))
            continue;
        // The id is checked only once the entry has matched, so a bad id in an entry that is
        // passed over does no harm. Results are taken in the service's order and the first match
        // wins.
        const QString id = result.value(QStringLiteral("id")).toString();
        if (!kMbid.match(id).hasMatch())
            wrongShape(MusicCatalogue::Service::musicBrainz, QLatin1String(what) + QStringLiteral(" without a valid id"));
        return id;
    }
    return std::nullopt;
}

// Whether an artist credit ("artist-credit": names with their join phrases) names
// the artist: the whole credit, or one credited artist.
bool creditNames(const QJsonArray &credit, const QString &foldedArtist)
{
    QString whole;
    for (const QJsonValue &entry : credit) {
        const QJsonObject part = entry.toObject();
        const QString name = part.value(QStringLiteral("name")).toString();
        const QString artistName = part.value(QStringLiteral("artist")).toObject().value(QStringLiteral("name")).toString();
        // Rebuilds the credit as it is printed: "A" with the join phrase " & ", then "B", gives "A
        // & B". That folds to "aandb", so it also matches an artist given as "A and B".
        whole += name + part.value(QStringLiteral("joinphrase")).toString();
        // The credited name can differ from the name in the artist's own entry, so either one is
        // accepted.
        if (MusicCatalogue::foldName(name) == foldedArtist || MusicCatalogue::foldName(artistName) == foldedArtist)
            return true;
    }
    return !whole.isEmpty() && MusicCatalogue::foldName(whole) == foldedArtist;
}

// Reads the header as a number of seconds, or else as a date. Negative numbers and past dates
// become 0. An absent or unreadable header gives nothing, and _get() then uses its own busyWait.
std::optional<std::chrono::seconds> retryAfter(const QNetworkReply *reply)
{
    const QByteArray value = reply->rawHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    if (ok)
        return std::chrono::seconds(std::max<qint64>(0, seconds));
    QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::seconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)));
}

} // namespace

MusicCatalogue::Endpoints MusicCatalogue::Endpoints::fromEnvironment()
{
    Endpoints endpoints;
    // An unset or blank variable keeps the default address. Whether the value is a web address is
    // checked only in _address(), so a wrong one fails the lookups that need it and not the start
    // of the program.
    const auto take = [](const char *name, QUrl &url) {
        const QByteArray value = qgetenv(name).trimmed();
        if (!value.isEmpty())
            url = QUrl(QString::fromUtf8(value));
    };
    take(environmentName(Service::musicBrainz), endpoints.musicBrainz);
    take(environmentName(Service::coverArt), endpoints.coverArt);
    take(environmentName(Service::wikidata), endpoints.wikidata);
    take(environmentName(Service::commons), endpoints.commons);
    return endpoints;
}

MusicCatalogue *MusicCatalogue::i()
{
    if (!g_catalogue)
        g_catalogue = new MusicCatalogue();
    return g_catalogue;
}

// Makes the next i() build a fresh catalogue. Pointers kept from an earlier i() dangle after this.
void MusicCatalogue::_resetForTests()
{
    delete g_catalogue;
    g_catalogue = nullptr;
}

MusicCatalogue::MusicCatalogue(Endpoints endpoints, QObject *parent)
    : QObject(parent), m_endpoints(std::move(endpoints)), m_network(std::make_unique<QNetworkAccessManager>())
{
    // The answers are cached by hand (see _cached and _store): the services send few
    // caching headers, and the catalogue decides itself how long an answer holds.
    m_cache = new QNetworkDiskCache(this);
    m_cache->setCacheDirectory(cacheDirectory());
    // 50 MiB; past that, Qt's disk cache drops entries by itself.
    m_cache->setMaximumCacheSize(50ll * 1024 * 1024);
}

MusicCatalogue::~MusicCatalogue()
{
    // Keeps i() from handing out a deleted object when the shared instance is destroyed elsewhere.
    // Other instances leave the pointer alone.
    if (g_catalogue == this)
        g_catalogue = nullptr;
}

// MusicBrainz asks clients to identify themselves with a name, a version and a contact address.
QString MusicCatalogue::userAgent()
{
    return QStringLiteral("Halvera/%1 ( https://halvera.app/support )").arg(QStringLiteral(HALVERA_VERSION));
}

QString MusicCatalogue::cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/catalogue");
}

// Reduces a name to a key for comparison: decomposed, case-folded, letters and digits only.
// "Beyoncé" becomes "beyonce", because the accent splits off as a mark that is not a letter, and
// "AC/DC" becomes "acdc". Compare keys only with keys; the searches send the name as it was given.
QString MusicCatalogue::foldName(const QString &name)
{
    // "A & B" and "A and B" fold alike.
    QString spelled = name;
    spelled.replace(QLatin1Char('&'), QStringLiteral(" and "));
    const QString decomposed = spelled.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isLetterOrNumber())
            folded.append(c);
    }
    // A name made only of punctuation ("!!!") is compared as it is written.
    if (folded.isEmpty())
        return name.simplified().toCaseFolded();
    return folded;
}

QUrl MusicCatalogue::_address(Service service, const QString &path,
                              const QList<std::pair<QString, QString>> &query) const
{
    const QUrl base = service == Service::musicBrainz ? m_endpoints.musicBrainz
        : service == Service::coverArt               ? m_endpoints.coverArt
        : service == Service::wikidata               ? m_endpoints.wikidata
                                                     : m_endpoints.commons;
    if (!isWebAddress(base))
        throw CatalogueError(QStringLiteral("the address of %1 (%2) is not an http or https address")
                                 .arg(serviceName(service), QString::fromLatin1(environmentName(service))));
    QUrl url = base;
    // A base may bring its own path, with or without a closing slash: "/mirror/" and
    // "/ws/2/artist" join to "/mirror/ws/2/artist".
    QString basePath = base.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    QString text;
    for (const auto &[name, value] : query) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        // Only the values are encoded, so names must be plain text. The encoding covers "&", "="
        // and "+", which would otherwise split or alter a value.
        text += name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // A null string removes the query altogether, including one that came with the base; an empty
    // one would leave a bare "?".
    url.setQuery(text.isEmpty() ? QString() : text);
    url.setFragment(QString());
    return url;
}

// ---- Requests ----

QCoro::Task<void> MusicCatalogue::_waitTurn(Service service)
{
    Gate &gate = m_gates[int(service)];
    // Only MusicBrainz requests are spaced out. The other gates hold a request back only while
    // their service has asked for a pause.
    const Ms interval = service == Service::musicBrainz ? m_timings.musicBrainzInterval : Ms(0);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // A pause longer than a lookup should sit through fails at once. This is checked again on
        // each round, as the pause can grow during the wait.
        if (gate.blockedUntil - now > m_timings.longestBusyWait)
            throw CatalogueError(QStringLiteral("%1 asked to wait %2 s before it is asked again")
                                     .arg(serviceName(service))
                                     .arg(std::chrono::duration_cast<std::chrono::seconds>(gate.blockedUntil - now).count()));
        // The slot is booked before the wait, with no suspension between reading and writing
        // `next`, so coroutines on one thread get different slots. With an interval of 1000 ms,
        // three calls at time 0 get 0, 1000 and 2000. During a pause they line up behind its end
        // in the same steps.
        const Clock::time_point slot = std::max({now, gate.next, gate.blockedUntil});
        gate.next = slot + interval;
        if (slot > now)
        {
            // A precise timer: a coarse one may fire a little early, and the interval
            // is the least time between two requests.
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setSingleShot(true);
            // The cast rounds down to whole milliseconds; the extra one keeps the timer from
            // firing before the slot.
            timer.start(std::chrono::duration_cast<Ms>(slot - now) + Ms(1));
            co_await &timer;
        }
        // A wait asked for by the service while this turn waited comes first.
        if (Clock::now() >= gate.blockedUntil)
            co_return;
    }
}

std::optional<QByteArray> MusicCatalogue::_cached(const QUrl &url)
{
    const QNetworkCacheMetaData meta = m_cache->metaData(url);
    if (!meta.isValid())
        return std::nullopt;
    // Expired entries are removed when they are next asked for. One without an expiry date counts
    // as fresh.
    if (meta.expirationDate().isValid() && meta.expirationDate() < QDateTime::currentDateTimeUtc()) {
        m_cache->remove(url);
        return std::nullopt;
    }
    // The caller owns the device that data() returns.
    std::unique_ptr<QIODevice> data(m_cache->data(url));
    if (!data)
        return std::nullopt;
    return data->read(kMaxAnswerBytes);
}

void MusicCatalogue::_store(const QUrl &url, const QByteArray &body)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(kCacheDays));
    // The cache keeps ownership of this device, so it is not deleted here; insert() completes the
    // entry.
    QIODevice *device = m_cache->prepare(meta);
    if (!device) {
        // The cache directory was removed while the program ran: laid out anew.
        m_cache->setCacheDirectory(cacheDirectory());
        device = m_cache->prepare(meta);
    }
    // Failing to store costs only the caching: the lookup goes on with the body it already has.
    if (!device)
        return;
    device->write(body);
    m_cache->insert(device);
}

// Gives a 2xx status with its body, or 404 with an empty one; every other outcome throws. Callers
// therefore have only "found" and "not there" to tell apart.
QCoro::Task<MusicCatalogue::Answer> MusicCatalogue::_get(Service service, QUrl url)
{
    // A hit returns before the gate, so it neither uses up a slot nor waits while the service is
    // paused. Only 200 answers are stored, hence the fixed status.
    if (std::optional<QByteArray> cached = _cached(url))
        co_return Answer{200, *cached};

    // Only a busy answer leads to another round. Counting starts at 0, so busyRetries = 2 allows
    // three requests in all.
    for (int attempt = 0;; ++attempt) {
        // A turn is taken for each attempt. This is also where a retry waits out the pause set
        // further down.
        auto turn = _waitTurn(service);
        co_await std::move(turn);

        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        request.setRawHeader("Accept", "application/json");
        // With this policy Qt holds each redirect until redirectAllowed() is emitted, which the
        // handler below does only for web addresses.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        // Keeps Qt's own caching out, so that _store() alone decides what is kept and for how
        // long.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        // Why the request was ended before its answer: a redirect elsewhere than the
        // web, a late answer, a body too large.
        auto ended = std::make_shared<QString>();
        QNetworkReply *reply = m_network->get(request);
        // Disconnecting stops the reply's handlers once this round is over. Deletion is deferred
        // because the coroutine can be resumed from the reply's own finished signal, where
        // deleting it directly would pull it from under its caller.
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) {
            r->disconnect();
            r->deleteLater();
        });
        // The reason is written before abort(), which can finish the reply and resume the
        // coroutine that reads it. The first reason stays, even if ending the request sets off
        // another handler.
        const auto endWith = [reply, ended](const QString &why) {
            if (ended->isEmpty())
                *ended = why;
            reply->abort();
        };
        connect(reply, &QNetworkReply::redirected, reply, [reply, endWith](const QUrl &to) {
            if (isWebAddress(to))
                emit reply->redirectAllowed();
            else
                endWith(QStringLiteral("a redirect to an address that is not http or https (%1)").arg(to.scheme()));
        });
        // `total` is -1 while the size is unknown, and then only the received bytes count. A
        // declared size over the limit ends the request without loading the whole body.
        connect(reply, &QNetworkReply::downloadProgress, reply, [endWith](qint64 received, qint64 total) {
            if (received > kMaxAnswerBytes || total > kMaxAnswerBytes)
                endWith(QStringLiteral("an answer larger than %1 bytes").arg(kMaxAnswerBytes));
        });
        // Covers the whole exchange, with redirects and body, but not the wait for a turn before
        // it.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, reply, [endWith, limit = m_timings.requestTimeout] {
            endWith(QStringLiteral("no answer within %1 ms").arg(limit.count()));
        });
        deadline.start(m_timings.requestTimeout);

        co_await reply;
        deadline.stop();

        // Comes before the status check, as a request ended here may already carry a status of
        // 200.
        if (!ended->isEmpty())
            throw CatalogueError(QStringLiteral("%1: %2").arg(serviceName(service), *ended));
        // Without a status there was no HTTP answer at all, as when the connection fails. HTTP
        // errors do have one and are sorted out below.
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            throw CatalogueError(QStringLiteral("%1 could not be reached: %2").arg(serviceName(service), reply->errorString()));
        const int status = statusAttribute.toInt();
        if (status == 503 || status == 429) {
            const std::optional<std::chrono::seconds> asked = retryAfter(reply);
            // Held to one hour: a service that asks for 86400 s closes its gate for 3600 s.
            const Ms wait = std::min<Ms>(asked ? Ms(*asked) : m_timings.busyWait, Ms(3600 * 1000));
            Gate &gate = m_gates[int(service)];
            // Set before deciding whether to give up, so that other lookups of this service hold
            // back too. The maximum keeps a longer pause that another request has already set.
            gate.blockedUntil = std::max(gate.blockedUntil, Clock::now() + wait);
            if (attempt >= m_timings.busyRetries || wait > m_timings.longestBusyWait)
                throw CatalogueError(QStringLiteral("%1 is busy (HTTP %2)").arg(serviceName(service)).arg(status));
            continue;
        }
        // An ordinary "not there" for the caller. It is not stored, so the next lookup asks again.
        if (status == 404)
            co_return Answer{404, {}};
        if (status < 200 || status > 299)
            throw CatalogueError(QStringLiteral("%1 answered HTTP %2").arg(serviceName(service)).arg(status));
        // One byte more than allowed is read, so that a body over the limit can be told from one
        // exactly at it.
        QByteArray body = reply->read(kMaxAnswerBytes + 1);
        if (body.size() > kMaxAnswerBytes)
            throw CatalogueError(
                QStringLiteral("%1: an answer larger than %2 bytes").arg(serviceName(service)).arg(kMaxAnswerBytes));
        // Other 2xx answers are left out because a cache hit is reported as 200.
        if (status == 200)
            _store(url, body);
        co_return Answer{status, std::move(body)};
    }
}

// ---- Albums ----

QCoro::Task<std::optional<QString>> MusicCatalogue::fetchAlbumArtwork(QString albumName, QString artistName)
{
    // Both names are needed: the artist tells apart albums that share a title.
    if (!isLookedUp(albumName) || !isLookedUp(artistName))
        co_return std::nullopt;
    const QString album = albumName.trimmed();
    const QString artist = artistName.trimmed();
    auto searching = _releaseGroupId(album, artist);
    const std::optional<QString> releaseGroup = co_await std::move(searching);
    if (!releaseGroup)
        co_return std::nullopt;
    auto cover = _frontCover(*releaseGroup);
    co_return co_await std::move(cover);
}

// Turns a 404 into an empty optional. Anything else must be a JSON object, or parseObject()
// throws.
QCoro::Task<std::optional<QJsonObject>> MusicCatalogue::_getObject(Service service, QUrl url)
{
    auto asking = _get(service, url);
    const Answer answer = co_await std::move(asking);
    if (answer.status == 404)
        co_return std::nullopt;
    co_return parseObject(answer.body, service);
}

QCoro::Task<QJsonArray> MusicCatalogue::_search(QString path, QString query, QString listName)
{
    // At most five results come back, so a match ranked lower is not found.
    const QUrl url = _address(Service::musicBrainz, path,
                              {{QStringLiteral("query"), query}, {QStringLiteral("fmt"), QStringLiteral("json")},
                               {QStringLiteral("limit"), QStringLiteral("5")}});
    auto asking = _get(Service::musicBrainz, url);
    const Answer answer = co_await std::move(asking);
    // Unlike in _getObject(), a 404 is an error here: a search without hits is expected to answer
    // with an empty list.
    if (answer.status != 200)
        throw CatalogueError(QStringLiteral("MusicBrainz answered HTTP %1 to a search").arg(answer.status));
    const QJsonObject object = parseObject(answer.body, Service::musicBrainz);
    // arrayMember() would read a missing list as empty, and a malformed answer would pass for "no
    // match".
    if (!object.contains(listName))
        wrongShape(Service::musicBrainz, QStringLiteral("no \"%1\"").arg(listName));
    co_return arrayMember(object, listName, Service::musicBrainz);
}

QCoro::Task<std::optional<QString>> MusicCatalogue::_releaseGroupId(QString albumName, QString artistName)
{
    // The two-argument arg() fills both places in one pass, so an album called "%2" is not itself
    // replaced by the artist.
    const QString query = QStringLiteral("releasegroup:%1 AND artist:%2").arg(phrase(albumName), phrase(artistName));
    auto searching = _search(QStringLiteral("/ws/2/release-group"), query, QStringLiteral("release-groups"));
    const QJsonArray groups = co_await std::move(searching);
    const QString album = foldName(albumName);
    const QString artist = foldName(artistName);
    // The search only proposes candidates: title and artist must also agree once folded, so a
    // similar title with a high score is still turned down.
    co_return firstMatchId(groups, "a release group", [&](const QJsonObject &group) {
        return foldName(group.value(QStringLiteral("title")).toString()) == album
            && creditNames(group.value(QStringLiteral("artist-credit")).toArray(), artist);
    });
}

QCoro::Task<std::optional<QString>> MusicCatalogue::_frontCover(QString releaseGroupId)
{
    const QUrl url = _address(Service::coverArt, QStringLiteral("/release-group/") + releaseGroupId, {});
    auto asking = _getObject(Service::coverArt, url);
    const std::optional<QJsonObject> found = co_await std::move(asking);
    // An existing release group without pictures and an unknown one look the same here, and
    // neither is an error.
    if (!found) // no cover art for this release group
        co_return std::nullopt;
    const QJsonObject &object = *found;
    if (!object.contains(QStringLiteral("images")))
        wrongShape(Service::coverArt, QStringLiteral("no \"images\""));
    for (const QJsonValue &entry : arrayMember(object, QStringLiteral("images"), Service::coverArt)) {
        const QJsonObject image = entry.toObject();
        // A missing `front` reads as false. The first image marked as front decides; later ones
        // are not looked at.
        if (!image.value(QStringLiteral("front")).toBool())
            continue;
        const QJsonObject thumbnails = image.value(QStringLiteral("thumbnails")).toObject();
        QString address;
        // Listed in order of preference, and the first size present is taken. The full image is
        // the fallback when no thumbnail is given.
        for (const char *size : {"500", "large", "1200", "250", "small"}) {
            address = thumbnails.value(QLatin1String(size)).toString();
            if (!address.isEmpty())
                break;
        }
        if (address.isEmpty())
            address = image.value(QStringLiteral("image")).toString();
        // Strict parsing makes a malformed address invalid instead of repairing it, so the check
        // below refuses it.
        QUrl picture(address, QUrl::StrictMode);
        if (!isWebAddress(picture))
            throw CatalogueError(QStringLiteral("the Cover Art Archive named a picture that is not an http or https "
                                                "address (%1)")
                                     .arg(address.left(80)));
        // The archive's own addresses are served over https too; views load that one.
        const QString host = picture.host().toLower();
        // The leading dot limits the match to real subdomains: "myarchive.org" does not pass.
        // Pictures on other hosts keep their scheme.
        if (picture.scheme().toLower() == QLatin1String("http")
            && (host == QLatin1String("coverartarchive.org") || host.endsWith(QLatin1String(".archive.org"))
                || host == QLatin1String("archive.org")))
            picture.setScheme(QStringLiteral("https"));
        co_return picture.toString(QUrl::FullyEncoded);
    }
    co_return std::nullopt;
}

// ---- Artists ----

QCoro::Task<std::optional<QString>> MusicCatalogue::fetchArtistImage(QString artistName)
{
    // Runs three lookups in a row, each needing the id found by the one before. The first that
    // finds nothing ends the chain with an empty answer.
    if (!isLookedUp(artistName))
        co_return std::nullopt;
    const QString name = artistName.trimmed();
    auto searching = _artistId(name);
    const std::optional<QString> artist = co_await std::move(searching);
    if (!artist)
        co_return std::nullopt;
    auto relations = _wikidataItem(*artist);
    const std::optional<QString> item = co_await std::move(relations);
    if (!item)
        co_return std::nullopt;
    auto claims = _wikidataImage(*item);
    const std::optional<QString> file = co_await std::move(claims);
    if (!file)
        co_return std::nullopt;
    QString fileName = *file;
    // Commons writes the spaces of a file name as underscores in its addresses.
    fileName.replace(QLatin1Char(' '), QLatin1Char('_'));
    // This address is only built, not requested. Commons redirects it to the file, scaled to the
    // width given, when it is loaded.
    const QUrl address = _address(Service::commons, QStringLiteral("/wiki/Special:FilePath/"), {});
    QUrl picture = address;
    // Decoded mode takes the name literally, so a "%" or "?" in it is encoded and not read as an
    // escape or the start of the query. The base path is read decoded to match, or its escapes
    // would be encoded twice.
    picture.setPath(address.path(QUrl::FullyDecoded) + fileName, QUrl::DecodedMode);
    picture.setQuery(QStringLiteral("width=%1").arg(kCommonsWidth));
    co_return picture.toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<QString>> MusicCatalogue::_artistId(QString artistName)
{
    auto searching = _search(QStringLiteral("/ws/2/artist"), QStringLiteral("artist:") + phrase(artistName),
                             QStringLiteral("artists"));
    const QJsonArray artists = co_await std::move(searching);
    const QString wanted = foldName(artistName);
    // Only the main name is compared, so an artist that the search found by an alias is passed
    // over.
    co_return firstMatchId(artists, "an artist", [&](const QJsonObject &artist) {
        return foldName(artist.value(QStringLiteral("name")).toString()) == wanted;
    });
}

QCoro::Task<std::optional<QString>> MusicCatalogue::_wikidataItem(QString artistId)
{
    const QUrl url = _address(Service::musicBrainz, QStringLiteral("/ws/2/artist/") + artistId,
                              {{QStringLiteral("inc"), QStringLiteral("url-rels")},
                               {QStringLiteral("fmt"), QStringLiteral("json")}});
    auto asking = _getObject(Service::musicBrainz, url);
    const std::optional<QJsonObject> found = co_await std::move(asking);
    if (!found)
        co_return std::nullopt;
    const QJsonObject &object = *found;
    // An answer without relations reads as an empty list and ends in "no item". The first relation
    // of type "wikidata" decides; if it is malformed, the lookup fails and no later one is tried.
    for (const QJsonValue &entry : arrayMember(object, QStringLiteral("relations"), Service::musicBrainz)) {
        const QJsonObject relation = entry.toObject();
        if (relation.value(QStringLiteral("type")).toString() != QLatin1String("wikidata"))
            continue;
        const QUrl resource(relation.value(QStringLiteral("url")).toObject().value(QStringLiteral("resource")).toString());
        // The item is the last segment of the path: "/wiki/Q42" gives "Q42".
        const QString item = resource.path().section(QLatin1Char('/'), -1);
        if (!kWikidataItem.match(item).hasMatch())
            wrongShape(Service::musicBrainz, QStringLiteral("a Wikidata relation without an item"));
        co_return item;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MusicCatalogue::_wikidataImage(QString item)
{
    const QUrl url = _address(Service::wikidata, QStringLiteral("/w/api.php"),
                              {{QStringLiteral("action"), QStringLiteral("wbgetentities")},
                               {QStringLiteral("ids"), item},
                               {QStringLiteral("props"), QStringLiteral("claims")},
                               {QStringLiteral("format"), QStringLiteral("json")}});
    auto asking = _getObject(Service::wikidata, url);
    const std::optional<QJsonObject> found = co_await std::move(asking);
    if (!found)
        co_return std::nullopt;
    const QJsonObject &object = *found;
    const QJsonValue entities = object.value(QStringLiteral("entities"));
    // Only "entities" has to be there. Below it, a missing entity or claim reads as empty and ends
    // as "no image".
    if (!entities.isObject())
        wrongShape(Service::wikidata, QStringLiteral("no \"entities\""));
    const QJsonObject entity = entities.toObject().value(item).toObject();
    // P18 is Wikidata's property for an image.
    const QJsonArray images =
        arrayMember(entity.value(QStringLiteral("claims")).toObject(), QStringLiteral("P18"), Service::wikidata);
    // The preferred image first, else the first one that is not deprecated.
    std::optional<QString> chosen;
    for (const QJsonValue &entry : images) {
        const QJsonObject claim = entry.toObject();
        const QString rank = claim.value(QStringLiteral("rank")).toString();
        if (rank == QLatin1String("deprecated"))
            continue;
        const QJsonValue value =
            claim.value(QStringLiteral("mainsnak")).toObject().value(QStringLiteral("datavalue")).toObject().value(
                QStringLiteral("value"));
        // Claims can state that a value is unknown or that there is none; these carry no text and
        // are skipped.
        if (!value.isString())
            continue;
        const QString file = value.toString().trimmed();
        // The name becomes part of an address path, so a slash or a control character fails the
        // lookup, as does a name of more than 255 UTF-16 units.
        if (file.isEmpty() || file.size() > 255 || file.contains(QLatin1Char('/'))
            || std::any_of(file.begin(), file.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
            wrongShape(Service::wikidata, QStringLiteral("an image that is not a file name"));
        // Ends the search at once, even if a normal claim was chosen earlier: normal A followed by
        // preferred B gives B, while normal A followed by normal C gives A.
        if (rank == QLatin1String("preferred"))
            co_return file;
        if (!chosen)
            chosen = file;
    }
    // Still empty when there was no usable claim, which the caller reports as no picture.
    co_return chosen;
}
