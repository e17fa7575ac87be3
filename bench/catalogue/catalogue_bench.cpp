// The artwork service's album run over the online catalogue, against a loopback
// server that answers like MusicBrainz and the Cover Art Archive at once: how close
// the run's wall time comes to the MusicBrainz pacing floor (one search per interval),
// how late the UI thread's timers run meanwhile, and how much resident memory grows.
//
// usage: catalogue_artwork [ALBUMS] [INTERVAL_MS]   (defaults 1000 albums, 1000 ms;
// the program's own interval is 1000 ms, a shorter one is a test-only setting)

#include "platform/catalogue/catalogue_methods.h"
#include "platform/catalogue/music_catalogue.h"
#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"
#include "services/artwork_service.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace halvera::test;
using namespace halvera::test::catalogue_answers;

namespace {

// The native host's catalogue methods, as the audio host answers them, without
// playback.
class CatalogueOnlyHost : public NativeChannel {
public:
    QCoro::Task<QVariant> invokeMethod(const QString &method, const QVariantMap &arguments) override
    {
        auto answering = catalogue_methods::answer(method, arguments);
        co_return co_await std::move(answering);
    }
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void result(const char *name, double value, const char *unit)
{
    std::printf("RESULT %s=%.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    const int albums = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 1000;

    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    Preferences::loadFromFile(root.filePath(QStringLiteral("preferences.ini")));
    Preferences::setOnlineArtworkAllowed(true);

    CatalogueServer server([&server](const HttpRequest &request) {
        return everyAlbumFound(request, server.address() + QStringLiteral("/img/1"));
    });
    for (const char *name : {"HALVERA_MUSICBRAINZ_URL", "HALVERA_COVERART_URL", "HALVERA_WIKIDATA_URL", "HALVERA_COMMONS_URL"})
        qputenv(name, server.address().toUtf8());
    MusicCatalogue::Timings timings;
    timings.musicBrainzInterval = std::chrono::milliseconds(intervalMs);
    MusicCatalogue::i()->setTimingsForTests(timings);
    NativeChannel::setInstance(std::make_shared<CatalogueOnlyHost>());
    ArtworkService *service = ArtworkService::i();
    runTask(service->init());

    QList<Album> list;
    for (int i = 0; i < albums; ++i) {
        Album album;
        album.albumName = QStringLiteral("Album %1").arg(i);
        album.artistNames = QStringLiteral("Artist %1").arg(i % 97);
        list.append(album);
    }

    // The UI thread's lateness: a 10 ms precise timer, how far past its due time each
    // tick runs.
    qint64 worstLateMs = 0;
    qint64 worstAtMs = 0;
    int lateTicks = 0;
    QElapsedTimer ticks;
    ticks.start();
    qint64 due = 10;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    // The UI thread's own processor time between two ticks: how long it was busy
    // (a late tick with little of it was a thread waiting for a processor, on a
    // loaded machine, not one held up by work).
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    double lastCpuMs = threadCpuMs();
    double worstBusyMs = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = threadCpuMs();
        worstBusyMs = std::max(worstBusyMs, cpu - lastCpuMs);
        lastCpuMs = cpu;
        const qint64 now = ticks.elapsed();
        if (now - due > 50)
            ++lateTicks;
        if (now - due > worstLateMs) {
            worstLateMs = now - due;
            worstAtMs = now;
        }
        due = now + 10;
    });
    tick.start();

    const double memoryBefore = residentMiB();
    QElapsedTimer clock;
    clock.start();
    int progress = 0;
    runTask(service->fetchAlbumsArtwork(list, [&] { ++progress; }), std::chrono::hours(2));
    const double seconds = clock.elapsed() / 1000.0;
    tick.stop();
    runTask(service->flushPendingSaves());
    const double memoryAfter = residentMiB();

    int found = 0;
    for (const Album &album : list)
        found += album.albumArt.has_value();
    const double floorSeconds = albums * intervalMs / 1000.0;
    result("catalogue_albums", albums, "albums");
    result("catalogue_albums_found", found, "albums");
    result("catalogue_interval", intervalMs, "ms");
    result("catalogue_run_wall", seconds, "s");
    result("catalogue_pacing_floor", floorSeconds, "s");
    result("catalogue_run_over_floor", seconds / floorSeconds, "x");
    result("catalogue_musicbrainz_requests", double(server.requestsTo(QStringLiteral("/ws/2/")).size()), "requests");
    result("catalogue_ui_worst_late", double(worstLateMs), "ms");
    result("catalogue_ui_worst_late_at", worstAtMs / 1000.0, "s");
    result("catalogue_ui_ticks_late_over_50ms", lateTicks, "ticks");
    result("catalogue_ui_worst_busy_between_ticks", worstBusyMs, "ms");
    result("catalogue_rss_growth", memoryAfter - memoryBefore, "MiB");
    NativeChannel::setInstance(nullptr);
    return found == albums ? 0 : 1;
}
