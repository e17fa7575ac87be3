// What the artwork views show for a picture reference: files, web pictures from a
// loopback server (through the network image cache), and the placeholder for
// everything else, while loading and on failure.

#include "view_test_support.h"

#include "view_models/network_image_cache.h"
#include "view_models/view_rules.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QTcpServer>
#include <QTcpSocket>

using namespace halvera::test;
using namespace std::chrono_literals;

namespace {

// A one-file-at-a-time HTTP server on the loopback interface: "/ok.png" answers a
// picture, anything else 404.
class LoopbackPictureServer : public QObject {
public:
    LoopbackPictureServer()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int requests = 0;

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        ++requests;
        const bool ok = request.startsWith("GET /ok");
        QByteArray response = ok ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n"
                                 : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
        const QByteArray body = ok ? m_png : QByteArray("missing");
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_png;
};

// The rule itself, as a table: what each kind of reference shows.
TEST(ArtworkChoice, ReferencesTable)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("cover.art"));
    QImage(4, 4, QImage::Format_RGB32).save(picture, "PNG");
    const QString deleted = dir.filePath(QStringLiteral("gone.art"));
    using Kind = view_rules::ArtworkChoice::Kind;
    struct Case {
        QString reference;
        Kind kind;
    };
    const QList<Case> cases{
        {QString(), Kind::placeholder},
        {QUrl::fromLocalFile(picture).toString(), Kind::file},
        {picture, Kind::file},
        {QUrl::fromLocalFile(deleted).toString(), Kind::placeholder},
        {deleted, Kind::placeholder},
        {QStringLiteral("cover.art"), Kind::placeholder},
        {QStringLiteral("file:cover.art"), Kind::placeholder},
        {QStringLiteral("http://images.example/a/480x480.jpg"), Kind::network},
        {QStringLiteral("https://images.example/b.png"), Kind::network},
        {QStringLiteral("ftp://images.example/b.png"), Kind::placeholder},
        {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), Kind::placeholder},
        {QStringLiteral("http:///no-host.png"), Kind::placeholder},
        {QStringLiteral("not a reference at all"), Kind::placeholder},
    };
    for (const Case &c : cases) {
        const auto choice = view_rules::chooseArtwork(c.reference);
        EXPECT_EQ(choice.kind, c.kind) << c.reference.toStdString();
        EXPECT_EQ(choice.url.isEmpty(), c.kind == Kind::placeholder) << c.reference.toStdString();
    }
    // A file URI and the same absolute path show the same picture.
    EXPECT_EQ(view_rules::chooseArtwork(picture).url, view_rules::chooseArtwork(QUrl::fromLocalFile(picture).toString()).url);
}

// The view over real files and a real (loopback) web server.
TEST(ArtworkImage, ShowsFilesWebPicturesAndThePlaceholder)
{
    ViewHarness view;
    view.start();
    LoopbackPictureServer server;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("cover.art"));
    QImage(16, 16, QImage::Format_RGB32).save(picture, "PNG");

    struct Case {
        QString reference;
        bool picture;
    };
    const QList<Case> cases{
        {QUrl::fromLocalFile(picture).toString(), true},
        {picture, true},
        {server.url(QStringLiteral("/ok.png")), true},
        {server.url(QStringLiteral("/missing.png")), false},
        {QStringLiteral("ftp://127.0.0.1/x.png"), false},
        {dir.filePath(QStringLiteral("gone.art")), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        QQmlComponent component(view.root().engine());
        component.setData("import QtQuick\nimport Halvera\nArtworkImage { width: 48; height: 48 }", QUrl());
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{"artwork", c.reference}}));
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(view.window()->contentItem());
        QQuickItem *placeholder = view.find(QStringLiteral("artworkPlaceholder"), item);
        ASSERT_NE(placeholder, nullptr);
        if (c.picture) {
            EXPECT_TRUE(waitUntil([&] { return item->property("showingPicture").toBool(); }))
                << c.reference.toStdString();
            EXPECT_FALSE(placeholder->property("active").toBool());
        } else {
            if (c.reference.startsWith(QLatin1String("http"))) {
                // The web picture fails (404); the placeholder shows before and after.
                auto *image = item->findChild<QQuickItem *>(QStringLiteral("artworkPicture"));
                ASSERT_NE(image, nullptr);
                EXPECT_TRUE(waitUntil([&] { return image->property("status").toInt() == 3; })); // Image.Error
            }
            pump(50ms);
            EXPECT_FALSE(item->property("showingPicture").toBool()) << c.reference.toStdString();
            EXPECT_TRUE(placeholder->property("active").toBool()) << c.reference.toStdString();
        }
    }
    EXPECT_GE(server.requests, 2);
    // The picture that loaded went through the disk cache.
    EXPECT_FALSE(QDir(NetworkImageCacheFactory::cacheDirectory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

// Once the user has said no to online artwork, web pictures come from the disk cache
// alone: one seen before still shows; one never fetched, which the server would give,
// shows the placeholder, and the server is never asked.
TEST(ArtworkImage, WithOnlineArtworkRefusedOnlySeenWebPicturesShow)
{
    ViewHarness view;
    view.start();
    LoopbackPictureServer server;
    const auto show = [&](const QString &reference) {
        QQmlComponent component(view.root().engine());
        component.setData("import QtQuick\nimport Halvera\nArtworkImage { width: 48; height: 48 }", QUrl());
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{"artwork", reference}}));
        if (auto *item = qobject_cast<QQuickItem *>(object.get()))
            item->setParentItem(view.window()->contentItem());
        return object;
    };
    const auto status = [](const std::unique_ptr<QObject> &object) {
        auto *image = object->findChild<QQuickItem *>(QStringLiteral("artworkPicture"));
        return image ? image->property("status").toInt() : -1;
    };

    const auto seen = show(server.url(QStringLiteral("/ok.png")));
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return seen->property("showingPicture").toBool(); }));
    const int asked = server.requests;

    NetworkImageCacheFactory::setNetworkAllowed(false);
    const auto again = show(server.url(QStringLiteral("/ok.png")));
    EXPECT_TRUE(waitUntil([&] { return again->property("showingPicture").toBool(); })) << "the picture seen before";
    const auto unseen = show(server.url(QStringLiteral("/ok-never-seen.png")));
    EXPECT_TRUE(waitUntil([&] { return status(unseen) == 3; })); // Image.Error: not in the cache
    pump(100ms);
    EXPECT_FALSE(unseen->property("showingPicture").toBool());
    EXPECT_EQ(server.requests, asked) << "nothing was fetched";
    NetworkImageCacheFactory::setNetworkAllowed(true);
}

// The accessible name of a grid cell that begins with `prefix`, and the cell.
QQuickItem *cellStartingWith(ViewHarness &view, const QString &cellName, const QString &prefix)
{
    for (QQuickItem *cell : view.findAll(cellName))
        if (ViewHarness::accessibleName(cell).startsWith(prefix))
            return cell;
    return nullptr;
}

bool showsPicture(ViewHarness &view, QQuickItem *under, const QString &artworkName)
{
    QQuickItem *artwork = under ? view.find(artworkName, under) : nullptr;
    return artwork && artwork->property("showingPicture").toBool();
}

// Every format whose embedded cover the scan takes shows it in the album grid, on the
// song cards and in the playing bar. The fixture files carry an album artist ("Band
// MP3") that differs from their track artist ("Artist MP3"), as a compilation does.
TEST(ArtworkImage, EmbeddedCoversOfEveryFormatShow)
{
    ViewHarness view;
    const QString music = view.musicDir();
    for (const QFileInfo &file : QDir(QStringLiteral(HALVERA_SCAN_FIXTURES)).entryInfoList({QStringLiteral("tagged.*")}))
        ASSERT_TRUE(QFile::copy(file.filePath(), music + QLatin1Char('/') + file.fileName()));
    Preferences::setFolderPaths({music});
    Preferences::setBookmarks({folder_bookmarks::create(music)});
    view.start();
    LibraryProvider *library = LibraryProvider::i();
    runTask(library->createLibrary(false), 60s);
    runTask(library->waitForScanWork(), 30s);
    view.window()->resize(1600, 1200); // every card on screen at once

    const QStringList formats{"MP3", "M4A", "AIFF", "FLAC", "OGG", "OPUS", "WAV"};
    view.clickSection(QStringLiteral("Albums"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("albumCell")));
    for (const QString &format : formats) {
        QQuickItem *cell = cellStartingWith(view, QStringLiteral("albumCell"), QStringLiteral("Open album Album ") + format);
        ASSERT_NE(cell, nullptr) << format.toStdString();
        EXPECT_TRUE(waitUntil([&] { return showsPicture(view, cell, QStringLiteral("albumCardArtwork")); }))
            << "album card " << format.toStdString();
    }

    view.clickSection(QStringLiteral("Songs"));
    ASSERT_TRUE(view.waitFor(QStringLiteral("songCard")));
    for (const QString &format : formats) {
        const QString label = QStringLiteral("Play %1 Title").arg(format);
        QQuickItem *cell = nullptr;
        for (QQuickItem *card : view.findAll(QStringLiteral("songCard")))
            if (ViewHarness::accessibleName(card->parentItem()).startsWith(label))
                cell = card->parentItem();
        ASSERT_NE(cell, nullptr) << format.toStdString();
        EXPECT_TRUE(waitUntil([&] { return showsPicture(view, cell, QStringLiteral("songCardArtwork")); }))
            << "song card " << format.toStdString();
        view.click(cell);
        ASSERT_TRUE(waitUntil([&] {
            return PlayerProviderMacos::i()->currentSong &&
                   PlayerProviderMacos::i()->currentSong->trackName == QStringLiteral("%1 Title").arg(format);
        })) << format.toStdString();
        EXPECT_TRUE(waitUntil([&] { return showsPicture(view, view.find(QStringLiteral("playingBar")),
                                                        QStringLiteral("nowPlayingArtwork")); }))
            << "playing bar " << format.toStdString();
    }
}

} // namespace
