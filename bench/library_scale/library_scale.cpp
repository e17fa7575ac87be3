// The library at scale: a synthetic "library.db" of 100,000 songs, loaded in a fresh
// process as the player loads it at start, then filtered, sorted and rebuilt.
// The sqlite3 command-line tool reads the same table in the same run for comparison.
//
//   library_scale            builds the database, measures, prints RESULT lines
//   library_scale --measure DIR   (internal) the fresh process that loads DIR's library
//   library_scale --build DIR     only builds DIR/data/halvera/library.db (for profiling)

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "services/library_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>

namespace {

constexpr int kSongs = 100000;
constexpr int kAlbums = 10000;
constexpr int kArtists = 5000;
constexpr int kGenres = 60;

const char *const kWords[] = {"love", "night", "river", "golden", "shadow", "electric", "dream", "fire", "ocean",
                              "silver", "heart", "city", "lonely", "summer", "winter", "midnight", "echo", "wild",
                              "broken", "paradise", "storm", "velvet", "crystal", "highway", "thunder", "moon"};

QString words(QRandomGenerator &random, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString w = QString::fromLatin1(kWords[random.bounded(int(std::size(kWords)))]);
        if (i == 0)
            w[0] = w[0].toUpper();
        out.append(w);
    }
    return out.join(QLatin1Char(' '));
}

void result(const char *name, double value, const char *unit)
{
    std::printf("RESULT %s=%.4f %s\n", name, value, unit);
    std::fflush(stdout);
}

double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void buildDatabase(const QString &path)
{
    QRandomGenerator random(396);
    QStringList artists, albums, genres;
    for (int i = 0; i < kArtists; ++i)
        artists.append(words(random, 1 + random.bounded(3)) + QStringLiteral(" %1").arg(i));
    for (int i = 0; i < kAlbums; ++i)
        albums.append(words(random, 1 + random.bounded(4)) + QStringLiteral(" %1").arg(i));
    for (int i = 0; i < kGenres; ++i)
        genres.append(words(random, 1) + QStringLiteral(" %1").arg(i));

    QList<DbTrack> tracks;
    tracks.reserve(kSongs);
    for (int n = 0; n < kSongs; ++n) {
        const int album = n % kAlbums; // about ten songs per album
        const int artist = album % kArtists;
        auto song = std::make_shared<Song>();
        song->trackName = words(random, 2 + random.bounded(4));
        song->artistNames = artists[artist];
        if (n % 10 == 0) // a tenth with two artists
            *song->artistNames += QStringLiteral(", ") + artists[random.bounded(kArtists)];
        song->albumName = albums[album];
        song->trackNumber = n / kAlbums + 1;
        song->trackDuration = 60000 + random.bounded(400000);
        song->genre = genres[album % kGenres];
        song->platform = kThisPlatform;
        song->path = QStringLiteral("/home/listener/Music/%1/%2/%3 - %4.flac")
                         .arg(artists[artist], albums[album])
                         .arg(n / kAlbums + 1, 2, 10, QLatin1Char('0'))
                         .arg(song->trackName);
        tracks.append(DbTrack{song, 1700000000000LL + n, 4000000 + random.bounded(30000000)});
    }
    LibraryDatabase db(path);
    QCoro::waitFor(db.upsertTracks(tracks));
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr int kRounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double millisecondsOf(F &&work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

int measure(const QString &root)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    Preferences::loadFromFile(root + QStringLiteral("/preferences.ini"));

    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    LibraryProvider *library = LibraryProvider::i();
    QEventLoop untilLoaded;
    QObject::connect(library, &LibraryProvider::changed, &untilLoaded, [&] {
        if (library->loaded)
            untilLoaded.quit();
    });
    if (!library->loaded)
        untilLoaded.exec();
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double loadCpu = cpuSeconds() - cpuBefore;
    if (library->allSongList.size() != kSongs) {
        std::fprintf(stderr, "library_scale: loaded %lld songs, expected %d\n", qlonglong(library->allSongList.size()),
                     kSongs);
        return 1;
    }
    result("load_seconds", loadSeconds, "s");
    // Processor time of both threads: how much work the load is, whatever else the
    // machine is doing at the time.
    result("load_cpu_seconds", loadCpu, "s");
    result("peak_resident_after_load", peakResidentMb(), "MB");
    std::printf("# %lld songs, %lld albums, %lld artists, %lld genres\n", qlonglong(library->allSongList.size()),
                qlonglong(library->albums.size()), qlonglong(library->artistList.size()),
                qlonglong(library->genres.size()));

    // Each operation five times; the median is reported (the first run of each also
    // pays for memory the process has not touched yet).
    const QString genre = library->genres.value(7);
    std::vector<double> filter, clear, title, duration, rebuild;
    for (int round = 0; round < kRounds; ++round) {
        filter.push_back(millisecondsOf([&] { QCoro::waitFor(library->filterByGenre(genre)); }));
        clear.push_back(millisecondsOf([&] { QCoro::waitFor(library->filterByGenre(QStringLiteral("All"))); }));
        duration.push_back(millisecondsOf([&] { library->sortDurationDescending(); }));
        title.push_back(millisecondsOf([&] { QCoro::waitFor(library->sortTrackNameAscending()); }));
        rebuild.push_back(millisecondsOf([&] { library->_rebuildDerivedLists(); }));
    }
    result("filterByGenre_ms", median(filter), "ms");
    result("clear_filter_ms", median(clear), "ms");
    result("sortTrackNameAscending_ms", median(title), "ms");
    result("sortDurationDescending_ms", median(duration), "ms");
    result("rebuildDerivedLists_ms", median(rebuild), "ms");
    result("peak_resident", peakResidentMb(), "MB");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--measure"))
        return measure(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("--build")) {
        // Only builds DIR's database, for profiling the measuring process alone.
        QDir().mkpath(args[2] + QStringLiteral("/data/halvera"));
        buildDatabase(args[2] + QStringLiteral("/data/halvera/library.db"));
        return 0;
    }

    QTemporaryDir root;
    const QString dataDir = root.filePath(QStringLiteral("data/halvera"));
    QDir().mkpath(dataDir);
    const QString dbPath = dataDir + QStringLiteral("/library.db");
    QElapsedTimer timer;
    timer.start();
    buildDatabase(dbPath);
    std::printf("# built %s (%.1f MB) in %.1f s\n", qPrintable(dbPath), double(QFileInfo(dbPath).size()) / 1e6,
                double(timer.elapsed()) / 1000.0);

    // The sqlite3 tool reading the whole table, twice; the faster run counts, so
    // both sides are measured with the file in the page cache.
    double sqliteSeconds = 1e9;
    for (int round = 0; round < 2; ++round) {
        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        sqlite.start(QStringLiteral("sqlite3"), {dbPath, QStringLiteral("SELECT * FROM tracks")});
        if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0) {
            std::fprintf(stderr, "library_scale: the sqlite3 tool did not run: %s\n", qPrintable(sqlite.errorString()));
            return 1;
        }
        sqliteSeconds = std::min(sqliteSeconds, double(timer.nsecsElapsed()) / 1e9);
    }
    result("sqlite3_select_all_seconds", sqliteSeconds, "s");

    // Three fresh processes; the one with the fastest load is reported whole, so the
    // figures come from one run and other work on the machine counts least.
    QByteArray best;
    double bestLoad = 1e9;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), root.path()});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "library_scale: the measuring process failed\n");
            return 1;
        }
        const QByteArray output = child.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("RESULT load_seconds=")) {
                const double load = line.mid(20).split(' ').value(0).toDouble();
                if (load < bestLoad) {
                    bestLoad = load;
                    best = output;
                }
            }
        }
    }
    std::fwrite(best.constData(), 1, size_t(best.size()), stdout);
    result("load_vs_sqlite3_ratio", bestLoad / sqliteSeconds, "x");
    return 0;
}
