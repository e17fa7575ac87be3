// The library scan on 2,000 small tagged files of mixed formats in nested folders.
//
// The driver makes the files, then runs each scan in a fresh process of this program:
// a full rebuild (every tag read) and a changed-files rescan with nothing changed (no
// tag read). Each child prints RESULT lines: wall seconds of the scan, the pacing floor
// (10 ms per file between task starts plus the 400 ms settle wait) and the ratio to it,
// CPU milliseconds per file, tag reads, peak memory, and the worst lateness of a 5 ms
// timer on the UI thread during the scan. The driver then times MPD's database update
// over the same files (mpd on a unix socket in a temporary directory, mpc update --wait)
// and prints its figures beside ours.
//
// Usage: scan [FILES]          (default 2000)

#include "platform/channel/native_channel.h"
#include "platform/tags/tag_reader.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "utilities/async.h"

#include "music_fixture.h"

#if defined(HALVERA_HAVE_AUDIO_HOST) && __has_include("platform/audio/audio_host.h")
#include "platform/audio/audio_host.h"
// Set only when both the build flag and the header are present, so child() tests this one name
// before it uses AudioHost.
#define SCAN_BENCH_AUDIO_HOST 1
#endif

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <tuple>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void result(const char *name, double value, const char *unit)
{
    // readResult() parses this exact shape in the parent, so the prefix, the equals sign and the
    // space before the unit must stay in step with it.
    std::printf("RESULT %s=%.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// User plus system time of all threads in this process, so work on worker threads counts too. 1 s
// and 250,000 us give 1250 ms.
double cpuMsSelf()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// ---- Child: one scan in this process ----

QCoro::Task<void> runScan(QString music, bool changedOnly, int *status)
{
    auto init = ArtworkService::i()->init();
    co_await std::move(init);
    LibraryProvider *library = LibraryProvider::i();
    // The stored library must be in place before a folder is added or a scan starts, so this polls
    // every 10 ms without blocking the event loop.
    while (!library->loaded)
        co_await halvera::delay(std::chrono::milliseconds(10));
    auto adding = library->addFolderPath(music);
    co_await std::move(adding);

    // The UI thread's responsiveness: how late a 5 ms timer fires during the scan.
    QElapsedTimer sinceTick;
    qint64 worstLateUs = 0;
    double worstAt = 0;
    QElapsedTimer wall;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Time since the previous tick less the 5 ms interval: a gap of 12 ms gives 7000 us. Early
        // ticks come out negative and never pass the starting worst of 0.
        const qint64 late = sinceTick.nsecsElapsed() / 1000 - 5000;
        if (late > worstLateUs) {
            worstLateUs = late;
            worstAt = wall.nsecsElapsed() / 1e9;
        }
        // Restarting at each tick keeps one long stall from being charged to the ticks after it.
        sinceTick.restart();
    });

    // Baselines are taken after loading and adding the folder, so the reads and processor time of
    // that setup stay out of the figures.
    const int readsBefore = tag_reader::readCount();
    const double cpuBefore = cpuMsSelf();
    wall.start();
    sinceTick.start();
    probe.start();
    auto scanning = library->createLibrary(changedOnly, false);
    co_await std::move(scanning);
    // Wall and processor time end here, before waitForScanWork(), so work that outlasts
    // createLibrary() is in neither. Tag reads and peak memory are read after that wait and do
    // include it.
    const double seconds = wall.nsecsElapsed() / 1e9;
    probe.stop();
    const double cpuMs = cpuMsSelf() - cpuBefore;
    auto settling = library->waitForScanWork();
    co_await std::move(settling);
    library->dispose();

    const char *kind = changedOnly ? "changed" : "full";
    const int files = library->discoveredCount;
    // For 2,000 files this is 20 s of pacing plus 0.4 s, 20.4 s; a ratio near 1 means that pacing,
    // not work, sets the scan's length.
    const double floor = files * 0.010 + 0.4;
    // The prefix keeps the two modes apart: the parent looks up names such as full_wall.
    auto name = [kind](const char *what) { return QByteArray(kind) + '_' + what; };
    result(name("files"), files, "files");
    result(name("songs"), library->songCount(), "songs");
    result(name("tag_reads"), tag_reader::readCount() - readsBefore, "reads");
    result(name("wall"), seconds, "s");
    result(name("pacing_floor"), floor, "s");
    result(name("wall_over_floor"), seconds / floor, "x");
    result(name("cpu_per_file"), files > 0 ? cpuMs / files : 0, "ms");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the single division by 1024.
    result(name("peak_memory"), usage.ru_maxrss / 1024.0, "MiB");
    result(name("ui_worst_lateness"), worstLateUs / 1000.0, "ms");
    result(name("ui_worst_lateness_at"), worstAt, "s");
    *status = files > 0 ? 0 : 1;
    QCoreApplication::exit(*status);
}

int child(const QString &mode, const QString &music)
{
    Preferences::load();
#ifdef SCAN_BENCH_AUDIO_HOST
    NativeChannel::setInstance(std::make_shared<AudioHost>());
#endif
    // Stays 1 unless runScan() reaches its end, so an event loop that stops early counts as a
    // failure.
    int status = 1;
    // Started from a zero timer so that the coroutine runs inside exec(): an exit() called before
    // the loop runs would have no effect. The captured locals stay valid because exec() blocks
    // until the scan ends.
    QTimer::singleShot(0, [&] { halvera::spawn(runScan(music, mode == QLatin1String("changed"), &status)); });
    QCoreApplication::exec();
    NativeChannel::setInstance(nullptr);
    Preferences::flush();
    return status;
}

// ---- MPD over the same files ----

double procCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The program name in parentheses may itself hold spaces or parentheses, so splitting starts
    // after the last one. Index 0 is then field 3, which puts utime at index 11 and stime at 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line; 12 and 13 after "pid (comm) ".
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Negative values mean not measured; main() then leaves out the comparison.
struct MpdFigures {
    double fullWall = -1;
    double fullCpuPerFile = -1;
};

MpdFigures timeMpd(const QString &music, const QString &work, int files)
{
    MpdFigures figures;
    const QString socket = work + QStringLiteral("/mpd.socket");
    QFile config(work + QStringLiteral("/mpd.conf"));
    config.open(QIODevice::WriteOnly);
    // One arg() call with all three strings replaces them in a single pass, so a percent sign in a
    // path is not taken for a placeholder. The null output spares mpd a sound device.
    config.write(QStringLiteral("music_directory \"%1\"\ndb_file \"%2/mpd.db\"\nlog_file \"%2/mpd.log\"\n"
                                "pid_file \"%2/mpd.pid\"\nbind_to_address \"%3\"\nzeroconf_enabled \"no\"\n"
                                "auto_update \"no\"\naudio_output {\n type \"null\"\n name \"none\"\n}\n")
                     .arg(music, work, socket)
                     .toUtf8());
    config.close();

    QProcess mpd;
    mpd.setProgram(QStringLiteral("mpd"));
    mpd.setArguments({QStringLiteral("--no-daemon"), QStringLiteral("--stderr"), config.fileName()});
    mpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mpd.start();
    if (!mpd.waitForStarted(5000)) {
        std::fprintf(stderr, "scan bench: mpd could not start (install mpd and mpc to compare)\n");
        return figures;
    }
    // Waits up to 5 s (100 times 50 ms) for the socket, since a started process may not be
    // listening yet.
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
        QThread::msleep(50);
    // Wall time includes starting mpc, but processor time is that of the mpd process alone, where
    // the update runs. A failed update returns -1 for both figures.
    auto update = [&](const char *name) {
        const double cpuBefore = procCpuMs(mpd.processId());
        QElapsedTimer wall;
        wall.start();
        QProcess mpc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MPD_HOST"), socket);
        mpc.setProcessEnvironment(env);
        mpc.start(QStringLiteral("mpc"), {QStringLiteral("-q"), QStringLiteral("update"), QStringLiteral("--wait")});
        if (!mpc.waitForFinished(600000) || mpc.exitCode() != 0) {
            std::fprintf(stderr, "scan bench: mpc update failed: %s\n", mpc.readAllStandardError().constData());
            return std::make_pair(-1.0, -1.0);
        }
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double cpuMs = procCpuMs(mpd.processId()) - cpuBefore;
        result(QByteArray("mpd_") + name + "_wall", seconds, "s");
        result(QByteArray("mpd_") + name + "_cpu_per_file", cpuMs / files, "ms");
        return std::make_pair(seconds, cpuMs / files);
    };
    // The order matters: the first update meets no database and reads everything, the second meets
    // the one just built. The second's figures are only printed.
    std::tie(figures.fullWall, figures.fullCpuPerFile) = update("full");
    update("unchanged");
    mpd.terminate();
    if (!mpd.waitForFinished(5000))
        mpd.kill();
    return figures;
}

// The equals sign in the prefix keeps full_wall from matching full_wall_over_floor. "RESULT " and
// the sign make 8 characters, so "RESULT full_wall=21.500 s" is cut to "21.500 s" and gives 21.5.
// A missing name gives -1.
double readResult(const QByteArray &output, const QByteArray &name)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("RESULT " + name + '='))
            return line.mid(8 + name.size()).split(' ').value(0).toDouble();
    }
    return -1;
}

QByteArray runChild(const QString &mode, const QString &music, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both children get the same temporary home, so the changed scan can find the library the full
    // one stored, and the user's own settings and library are left alone.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    process.setProcessEnvironment(env);
    // Separate channels keep log text out of the output that readResult() parses.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, music});
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    std::fputs(output.constData(), stdout);
    std::fflush(stdout);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "scan bench: the %s scan failed:\n%s\n", qPrintable(mode),
                     process.readAllStandardError().right(4000).constData());
    return output;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Set before the child branch so that both roles run under the same names, from which Qt
    // derives its standard data and config paths.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3]);

    const int files = args.size() >= 2 ? args[1].toInt() : 2000;
    QTemporaryDir work;
    const QString music = work.filePath(QStringLiteral("Music"));
    const QString home = work.filePath(QStringLiteral("home"));
    QDir().mkpath(music);
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QElapsedTimer making;
    making.start();
    // The templates go beside the music folder, not in it, so neither scan counts them.
    if (!bench::makeTaggedMusic("scan bench", music, music + QStringLiteral("/../templates"), files))
        return 1;
    std::fprintf(stderr, "scan bench: made %d files in %.1f s\n", files, making.elapsed() / 1000.0);

    // The full scan must run first: the changed one needs a library already built from these
    // files.
    const QByteArray full = runChild(QStringLiteral("full"), music, home);
    const QByteArray changed = runChild(QStringLiteral("changed"), music, home);
    QDir().mkpath(work.filePath(QStringLiteral("mpd")));
    const MpdFigures mpd = timeMpd(music, work.filePath(QStringLiteral("mpd")), files);
    if (mpd.fullWall > 0) {
        // Our time over mpd's, so a value above 1 means that our scan took longer.
        result("full_wall_vs_mpd", readResult(full, "full_wall") / mpd.fullWall, "x");
        result("full_cpu_per_file_vs_mpd", readResult(full, "full_cpu_per_file") / mpd.fullCpuPerFile, "x");
    }
    return full.isEmpty() || changed.isEmpty() ? 1 : 0;
}
