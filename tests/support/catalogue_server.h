/*
 * Accepts connections on the local machine, parses each request's head, logs it and sends back
 * what a replaceable handler returns, at once, after a delay or not at all. The functions at the
 * end build JSON bodies that a handler can wrap with HttpResponse::json. All of it runs on signals
 * and timers in the server's own thread, so that thread's event loop must be running for a request
 * to be answered, and the request log is read without a lock.
 */
#pragma once

// A loopback HTTP server that answers like the online music catalogue's services,
// for tests and benchmarks that must never reach the internet. Each request is
// recorded (path, query, headers, arrival time) and answered by the test's handler;
// the connection closes after each answer.

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <vector>

namespace halvera::test {

// Holds what the request line and headers say; the method and any body are not kept.
struct HttpRequest {
    QString path;
    QUrlQuery query;
    // Look names up in lower case. A header sent twice keeps its last value.
    QHash<QByteArray, QByteArray> headers; // names in lower case
    qint64 arrivedMs = 0;                  // since the server started
};

// The constructor takes status, body and headers, so a handler can return a braced list; delayMs
// and never are set on the object afterwards.
struct HttpResponse {
    HttpResponse(int status_ = 200, QByteArray body_ = {}, QList<std::pair<QByteArray, QByteArray>> headers_ = {})
        : status(status_), body(std::move(body_)), headers(std::move(headers_))
    {
    }

    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Milliseconds between the handler's return and the answer; zero answers at once. It has no
    // effect when never is set.
    int delayMs = 0;
    bool never = false; // keep the connection open and answer nothing

    static HttpResponse json(const QByteArray &text, int status = 200) { return {status, text, {{"Content-Type", "application/json"}}}; }
    static HttpResponse json(const QJsonObject &object) { return json(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    static HttpResponse notFound() { return {404, "{\"error\":\"Not Found\"}", {{"Content-Type", "application/json"}}}; }
};

class CatalogueServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // Without a handler, each request is still logged and gets a 404.
    explicit CatalogueServer(Handler handler = {}) : m_handler(std::move(handler))
    {
        // Starts before the server listens, so each arrival time has a valid starting point.
        m_clock.start();
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                _serve(socket);
        });
        // No port is named, so the system picks a free one and servers in parallel tests do not
        // collide. address() reports the port chosen.
        m_server.listen(QHostAddress::LocalHost);
    }

    // The handler is looked up when a request arrives, so the new one also serves connections that
    // are already open.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // "http://127.0.0.1:PORT"
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Refers to the live log: later requests add to it and may move its entries. Copy what must
    // outlast the next turn of the event loop.
    const std::vector<HttpRequest> &requests() const { return m_requests; }
    // The requests whose path starts with `prefix`.
    std::vector<HttpRequest> requestsTo(const QString &prefix) const
    {
        // Returns copies in arrival order. The match is a plain prefix, so "/ws/2/release" also
        // finds "/ws/2/release-group".
        std::vector<HttpRequest> out;
        for (const HttpRequest &r : m_requests)
            if (r.path.startsWith(prefix))
                out.push_back(r);
        return out;
    }
    // Empties the log but leaves the clock running, so later arrival times still count from the
    // server's start.
    void clear() { m_requests.clear(); }

private:
    void _serve(QTcpSocket *socket)
    {
        // A request can arrive in several pieces, so the bytes gather here between signals. The
        // connected lambda shares ownership, which keeps the buffer alive after this function
        // returns.
        auto buffer = std::make_shared<QByteArray>();
        // Frees each socket once its connection ends; otherwise it would stay until the server
        // itself is destroyed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A blank line ends the headers. Until it has arrived, the bytes stay in the buffer
            // and the next signal tries again.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || buffer->isEmpty())
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            HttpRequest request;
            // The request line has the form "GET /path?query HTTP/1.1", so the second word is the
            // target. value(1) gives an empty array if there is none.
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            const QUrl target(QString::fromLatin1(first.value(1)));
            request.path = target.path();
            request.query = QUrlQuery(target);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                // Splits at the first colon only, so a value such as a host with a port keeps its
                // own. Lines with no colon, or with nothing before it, are skipped.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            request.arrivedMs = m_clock.elapsed();
            // Logged before the handler runs, so a handler can count the current request and
            // unanswered ones are recorded too.
            m_requests.push_back(request);
            const HttpResponse response = m_handler ? m_handler(request) : HttpResponse::notFound();
            if (response.never)
                return;
            // The client may hang up during a delay, and the socket is then deleted. QPointer
            // turns null in that case and the answer is dropped.
            QPointer<QTcpSocket> alive(socket);
            const auto answer = [alive, response] {
                if (!alive)
                    return;
                QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
                for (const auto &[name, value] : response.headers)
                    out += name + ": " + value + "\r\n";
                // The length comes from the body's bytes, so handlers should not add these two
                // headers themselves.
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
                out += response.body;
                alive->write(out);
                // Closes only after the bytes just queued have been sent.
                alive->disconnectFromHost();
            };
            // The socket is the timer's context, so its deletion also cancels a waiting answer.
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket, answer);
            else
                answer();
        });
    }

    Handler m_handler;
    QTcpServer m_server;
    QElapsedTimer m_clock;
    std::vector<HttpRequest> m_requests;
};

// Answers shaped like the services' documented ones.
namespace catalogue_answers {

// Only id, title, artist name and score vary. The artist's id is the same for each call, so groups
// by different artists cannot be told apart by it.
inline QJsonObject releaseGroup(const QString &id, const QString &title, const QString &artist, int score)
{
    return QJsonObject{{"id", id},
                       {"type", "Album"},
                       {"score", score},
                       {"title", title},
                       {"primary-type", "Album"},
                       {"artist-credit",
                        QJsonArray{QJsonObject{{"name", artist},
                                               {"artist", QJsonObject{{"id", "0383dadf-2a4e-4d10-a46a-e9e041da8eb3"},
                                                                      {"name", artist},
                                                                      {"sort-name", artist}}}}}}};
}

// The count equals the number of groups and the offset is zero, so the answer reads as one
// complete page.
inline QJsonObject releaseGroupSearch(const QJsonArray &groups)
{
    return QJsonObject{{"created", "2026-12-15T10:00:00.000Z"},
                       {"count", groups.size()},
                       {"offset", 0},
                       {"release-groups", groups}};
}

// Pass imageBase without an extension: "x/front" gives "x/front.jpg" and "x/front-250.jpg". The
// small and large entries repeat the 250 and 500 addresses. With front false, the only image is a
// back cover.
inline QJsonObject coverArt(const QString &imageBase, bool front = true)
{
    return QJsonObject{
        {"release", "https://musicbrainz.org/release/76df3287-6cda-33eb-8e9a-044b5e15ffdd"},
        {"images", QJsonArray{QJsonObject{{"approved", true},
                                          {"front", front},
                                          {"back", !front},
                                          {"types", QJsonArray{front ? "Front" : "Back"}},
                                          {"id", 829521842},
                                          {"image", imageBase + ".jpg"},
                                          {"thumbnails", QJsonObject{{"250", imageBase + "-250.jpg"},
                                                                     {"500", imageBase + "-500.jpg"},
                                                                     {"1200", imageBase + "-1200.jpg"},
                                                                     {"small", imageBase + "-250.jpg"},
                                                                     {"large", imageBase + "-500.jpg"}}}}}}};
}

// A catalogue that has every album asked for: an album search finds the album and
// artist it searched for, and the album's cover art is one front cover at
// `coverImage`; any other request is not found.
inline HttpResponse everyAlbumFound(const HttpRequest &request, const QString &coverImage)
{
    if (request.path == QLatin1String("/ws/2/release-group")) {
        static const QRegularExpression pattern(QStringLiteral("releasegroup:\"(.*)\" AND artist:\"(.*)\""));
        // Decoded fully first, because the pattern looks for plain quotes and spaces. A query of
        // releasegroup:"Blue" AND artist:"Ann" captures Blue and Ann, which are echoed as title
        // and artist. If the pattern does not match, both captures are empty and one group with
        // empty names is still returned.
        const auto match = pattern.match(request.query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded));
        return HttpResponse::json(releaseGroupSearch(
            {releaseGroup(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001"), match.captured(1), match.captured(2), 100)}));
    }
    // Cover art requests start at the root, so this prefix does not overlap with the search path
    // above.
    if (request.path.startsWith(QLatin1String("/release-group/")))
        return HttpResponse::json(coverArt(coverImage));
    return HttpResponse::notFound();
}

inline QJsonObject artistSearch(const QJsonArray &artists)
{
    return QJsonObject{{"created", "2026-12-15T10:00:00.000Z"}, {"count", artists.size()}, {"offset", 0}, {"artists", artists}};
}

// The sort name simply repeats the name.
inline QJsonObject artist(const QString &id, const QString &name, int score)
{
    return QJsonObject{{"id", id}, {"type", "Group"}, {"score", score}, {"name", name}, {"sort-name", name}};
}

inline QJsonObject artistWithRelations(const QString &id, const QString &name, const QString &wikidataItem)
{
    // The homepage link comes first in each answer, so a client has to choose the relation by its
    // type and not by its position.
    QJsonArray relations{QJsonObject{{"type", "official homepage"},
                                     {"target-type", "url"},
                                     {"url", QJsonObject{{"id", "a1"}, {"resource", "https://example.org/"}}}}};
    // An empty item leaves the homepage as the only relation, which stands for an artist with no
    // Wikidata link.
    if (!wikidataItem.isEmpty())
        relations.append(QJsonObject{
            {"type", "wikidata"},
            {"target-type", "url"},
            {"url", QJsonObject{{"id", "a2"}, {"resource", "https://www.wikidata.org/wiki/" + wikidataItem}}}});
    return QJsonObject{{"id", id}, {"name", name}, {"relations", relations}};
}

inline QJsonObject wikidataEntity(const QString &item, const QString &imageFile)
{
    // P31 is present in each entity and its value is an object, while P18, the image claim, holds
    // a plain file name. A client has to pick the claim by its property.
    QJsonObject claims{{"P31", QJsonArray{QJsonObject{
                                   {"mainsnak", QJsonObject{{"snaktype", "value"},
                                                            {"property", "P31"},
                                                            {"datavalue", QJsonObject{{"value", QJsonObject{{"entity-type", "item"}, {"id", "Q215380"}}},
                                                                                      {"type", "wikibase-entityid"}}}}},
                                   {"type", "statement"},
                                   {"rank", "normal"}}}}};
    // An empty file name leaves P18 out altogether, as for an entity without an image.
    if (!imageFile.isEmpty())
        claims.insert("P18", QJsonArray{QJsonObject{
                                 {"mainsnak", QJsonObject{{"snaktype", "value"},
                                                          {"property", "P18"},
                                                          {"datavalue", QJsonObject{{"value", imageFile}, {"type", "string"}}},
                                                          {"datatype", "commonsMedia"}}},
                                 {"type", "statement"},
                                 {"rank", "normal"}}});
    // The entity is stored under its own id, so a client finds it only by the item it asked for.
    return QJsonObject{{"entities", QJsonObject{{item, QJsonObject{{"type", "item"}, {"id", item}, {"claims", claims}}}}},
                       {"success", 1}};
}

} // namespace catalogue_answers

} // namespace halvera::test
