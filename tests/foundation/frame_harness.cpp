// The real program with a scripted host, for tests that start it as a process.
// It prints each route it lands on and each call the host receives, one per line,
// and can fail the host's "stop" or save a picture of the window. With --put-away the
// window is minimised and hidden once shown, and "window: front" is printed when it
// is shown again in front. With --scan FOLDER the folder is added and a scan started
// once the window shows, and "songs: N" is printed each time the library's song count
// changes. With --churn the program edits its playlists, favourites and preferences
// without end, printing one line per change it starts ("removing: ...") and one per
// save that has finished ("saved: {JSON of the playlists and favourites}"), for a
// harness that kills it at random moments.
//
//   halvera-frame-harness [--fail-stop] [--screenshot FILE] [--dialogs N] [--put-away] [--scan FOLDER]
//                         [--churn]

#include "app_frame.h"
#include "platform/channel/scripted_host.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/playlist_provider.h"
#include "settings/routes.h"
#include "utilities/async.h"
#include "utilities/my_show_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Edits without end: each round adds a playlist holding one song and likes a new
// song, drops the oldest of its playlists and likes beyond a few, and writes a
// preference; once the store's saves have finished, the state they wrote is printed.
QCoro::Task<void> churn()
{
    PlaylistProvider *store = PlaylistProvider::i();
    while (store->isLoading || !store->favoritesPlaylist)
        co_await halvera::delay(std::chrono::milliseconds(10));
    constexpr int kKept = 12;
    int round = Preferences::lastSongTime();
    for (;;) {
        ++round;
        auto song = std::make_shared<Song>();
        song->trackName = QStringLiteral("Song %1").arg(round);
        song->path = QStringLiteral("/music/song-%1.mp3").arg(round);
        song->platform = kThisPlatform;
        const QString name = QStringLiteral("Churn %1").arg(round);
        store->newPlaylist(name);
        store->addSongtoPlaylist(name, song);
        store->toggleLike(song);
        QList<PlaylistPtr> churned;
        for (const PlaylistPtr &playlist : store->playlists)
            if (playlist->name.startsWith(QLatin1String("Churn ")))
                churned.append(playlist);
        if (churned.size() > kKept) {
            printLine(QStringLiteral("removing: playlist ") + churned.first()->name);
            store->removePlaylist(churned.first());
        }
        if (store->favoritesPlaylist->songList->size() > kKept) {
            const SongPtr oldest = store->favoritesPlaylist->songList->first();
            printLine(QStringLiteral("removing: favourite ") + oldest->path);
            store->toggleLike(oldest);
        }
        Preferences::setLastSongTime(round);
        while (store->_isSaving())
            co_await halvera::delay(std::chrono::milliseconds(2));
        QJsonArray names;
        for (const PlaylistPtr &playlist : store->playlists)
            names.append(playlist->name);
        QJsonArray favourites;
        for (const SongPtr &liked : *store->favoritesPlaylist->songList)
            favourites.append(liked->path);
        const QJsonObject state{{QStringLiteral("playlists"), names}, {QStringLiteral("favourites"), favourites}};
        printLine(QStringLiteral("saved: ") + QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool failStop = false;
    QString screenshot;
    int dialogCount = 0;
    bool putAway = false;
    QString scanFolder;
    bool churnEdits = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--fail-stop"))
            failStop = true;
        else if (arg == QLatin1String("--screenshot") && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--dialogs") && i + 1 < argc)
            dialogCount = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QLatin1String("--put-away"))
            putAway = true;
        else if (arg == QLatin1String("--scan") && i + 1 < argc)
            scanFolder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--churn"))
            churnEdits = true;
    }

    auto hostFactory = [failStop]() -> std::shared_ptr<NativeChannel> {
        auto host = std::make_shared<ScriptedHost>();
        if (failStop)
            host->fail(HostMethod::stop, QStringLiteral("device lost"));
        host->answer(HostMethod::audioDuration, 0.25);
        QObject::connect(host.get(), &ScriptedHost::called, [](const QString &method, const QVariantMap &) {
            std::printf("host: %s\n", qPrintable(method));
            std::fflush(stdout);
        });
        return host;
    };

    auto afterShow = [screenshot, dialogCount, putAway, scanFolder, churnEdits](MyWindowsApp &root) {
        std::printf("route: %s\n", qPrintable(Routes::router()->location()));
        QObject::connect(Routes::router(), &Router::locationChanged, [](const QString &location) {
            std::printf("route: %s\n", qPrintable(location));
            std::fflush(stdout);
        });
        for (int n = 1; n <= dialogCount; ++n) {
            const QString message = QStringLiteral("Message %1").arg(n);
            halvera::spawn([](QString text) -> QCoro::Task<void> {
                co_await myShowDialog(text);
                std::printf("dialog closed: %s\n", qPrintable(text));
                std::fflush(stdout);
            }(message));
        }
        if (!screenshot.isEmpty()) {
            QQuickWindow *window = root.window();
            QTimer::singleShot(1500, window, [window, screenshot]() {
                const bool saved = window->grabWindow().save(screenshot);
                std::printf("screenshot: %s\n", saved ? "saved" : "failed");
                std::fflush(stdout);
            });
        }
        if (putAway) {
            QQuickWindow *window = root.window();
            window->setWindowStates(Qt::WindowMinimized);
            window->hide();
            std::printf("window: away\n");
            auto report = [window]() {
                if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) {
                    std::printf("window: front\n");
                    std::fflush(stdout);
                }
            };
            QObject::connect(window, &QWindow::visibleChanged, window, report);
            QObject::connect(window, &QWindow::windowStateChanged, window, report);
        }
        if (!scanFolder.isEmpty()) {
            LibraryProvider *library = LibraryProvider::i();
            // Watched every few milliseconds: the count is printed as soon as a song
            // is added, long before the scan's own delayed writes.
            auto count = std::make_shared<qsizetype>(-1);
            auto *watch = new QTimer(library);
            watch->setInterval(5);
            QObject::connect(watch, &QTimer::timeout, library, [library, count]() {
                if (library->allSongList.size() == *count)
                    return;
                *count = library->allSongList.size();
                std::printf("songs: %lld\n", static_cast<long long>(*count));
                std::fflush(stdout);
            });
            watch->start();
            halvera::spawn([](LibraryProvider *library, QString folder) -> QCoro::Task<void> {
                while (!library->loaded)
                    co_await halvera::delay(std::chrono::milliseconds(20));
                auto adding = library->addFolderPath(folder);
                co_await std::move(adding);
                auto scanning = library->createLibrary();
                co_await std::move(scanning);
            }(library, scanFolder));
        }
        if (churnEdits)
            halvera::spawn(churn());
        std::printf("ready\n");
        std::fflush(stdout);
    };
    const int status = runHalvera(argc, argv, hostFactory, afterShow);
    std::printf("exit: %d\n", status);
    return status;
}
