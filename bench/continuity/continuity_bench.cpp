// Playback continuity through the real player and audio host, measured on what the
// sound server played (its sink's monitor, recorded):
//   - the silence where one track meets the next, for ten junctions of tracks in the
//     same format, ten of tracks alternating 44.1 kHz and 48 kHz, and, for comparison,
//     ten where the host is not told the next track ahead (it starts each track only
//     when asked, as a player that does not name it would);
//   - how long from the call until the first changed sample is heard, ten times each,
//     for starting a track (while another plays), a seek and a pitch change;
//   - the CPU the program uses while playing, as a share of one core: the same sound as
//     one track and as an album of short tracks whose junctions are crossed meanwhile.
// Prints RESULT lines (median and worst of each ten). Needs a sound server: run it
// through scripts/bench, which starts a private one with a null sink.

#include "run_task.h"
#include "sink_recording.h"
#include "temp_home.h"

#include "platform/audio/audio_host.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "utilities/frequency.h"
#include "utilities/my_show_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using halvera::test::MonitorRecorder;
using halvera::test::pump;
using halvera::test::runTask;
using halvera::test::waitUntil;

namespace {

constexpr int kRate = halvera::test::kSinkRate;
constexpr double kAlbumTrackSeconds = 2.5;
constexpr int kRuns = 10;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void result(const char *name, std::optional<double> value, const char *unit)
{
    if (value)
        std::printf("RESULT %s=%.2f %s\n", name, *value, unit);
    else
        std::printf("RESULT %s=nan %s\n", name, unit);
    std::fflush(stdout);
}

// Median and worst of a series; nothing for an empty one.
void results(const char *name, std::vector<double> values, const char *unit)
{
    std::string median = std::string(name) + "_median", worst = std::string(name) + "_worst";
    if (values.empty()) {
        result(median.c_str(), std::nullopt, unit);
        result(worst.c_str(), std::nullopt, unit);
        return;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    result(median.c_str(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0, unit);
    result(worst.c_str(), values.back(), unit);
}

// A 16-bit stereo WAV file of consecutive sine stretches at half scale.
struct Stretch {
    double hz;
    double seconds;
};
bool writeTones(const QString &path, int rate, const std::vector<Stretch> &stretches)
{
    QByteArray samples;
    for (const Stretch &s : stretches) {
        const qint64 frames = qint64(std::llround(s.seconds * rate));
        for (qint64 i = 0; i < frames; ++i) {
            const auto v = qint16(std::lrint(16383.0 * std::sin(2.0 * std::numbers::pi * s.hz * double(i) / rate)));
            char b[2];
            qToLittleEndian(v, b);
            samples.append(b, 2).append(b, 2);
        }
    }
    QByteArray out;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    out.append("RIFF", 4); le32(quint32(36 + samples.size())); out.append("WAVEfmt ", 8); le32(16); le16(1);
    le16(2); le32(quint32(rate)); le32(quint32(rate * 4)); le16(4); le16(16); out.append("data", 4);
    le32(quint32(samples.size()));
    out.append(samples);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// One cycle of a tone in a recording: where it starts (an upward zero crossing, to a
// fraction of a frame) and its frequency.
struct Cycle {
    double at;
    double hz;
};
std::vector<Cycle> cyclesOf(const std::vector<float> &x, size_t from, size_t to)
{
    std::vector<Cycle> cycles;
    double previous = -1.0;
    float peak = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        peak = std::max(peak, std::abs(x[i]));
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            // Only a cycle of real sound counts: the recording's silence crosses zero too.
            if (previous >= 0.0 && peak > 0.1f)
                cycles.push_back({previous, kRate / (at - previous)});
            previous = at;
            peak = 0.0f;
        }
    }
    return cycles;
}

// Where, after frame `from`, the sound first turns from a tone near `oldHz` to one
// nearer `newHz` for good (three cycles in a row); -1 when it never does.
double changeAfter(const std::vector<float> &x, size_t from, double oldHz, double newHz)
{
    const std::vector<Cycle> cycles = cyclesOf(x, from, x.size());
    for (size_t k = 0; k + 2 < cycles.size(); ++k) {
        auto isNew = [&](const Cycle &c) { return std::abs(c.hz - newHz) < std::abs(c.hz - oldHz); };
        if (isNew(cycles[k]) && isNew(cycles[k + 1]) && isNew(cycles[k + 2]))
            return cycles[k].at;
    }
    return -1.0;
}

class Bench {
public:
    explicit Bench(std::shared_ptr<AudioHost> host) : m_host(std::move(host)) {}

    // Plays the songs of `paths` as the library list from the first, to the end of the
    // list; answers what was recorded meanwhile.
    std::vector<float> playAlbum(const QStringList &paths)
    {
        PlayerProviderMacos *player = _player(paths);
        MonitorRecorder recorder;
        if (!recorder.started())
            return {};
        runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
        waitUntil([] { return !DialogBridge::i()->messages().isEmpty(); }, 120s);
        DialogBridge::i()->closeTop();
        pump(300ms);
        return recorder.samples();
    }

    // The host alone, told each next track only when the one before has ended.
    std::vector<float> playWithoutNaming(const QStringList &paths)
    {
        PlayerProviderMacos::_resetForTests();
        int next = 0;
        m_host->setMethodCallHandler([&](const QString &method, const QVariantMap &) -> QCoro::Task<QVariant> {
            if (method == HostMethod::songEnded && next < paths.size()) {
                const QString path = paths[next++];
                halvera::spawn(m_host->invokeMethod(HostMethod::playWithLocalPath, {{QStringLiteral("path"), path}}));
            }
            co_return QVariant();
        });
        MonitorRecorder recorder;
        if (!recorder.started())
            return {};
        next = 1;
        halvera::spawn(m_host->invokeMethod(HostMethod::playWithLocalPath, {{QStringLiteral("path"), paths[0]}}));
        waitUntil([&] { return next >= paths.size(); }, 120s);
        pump(std::chrono::milliseconds(int(kAlbumTrackSeconds * 1000) + 500));
        m_host->setMethodCallHandler({});
        return recorder.samples();
    }

    // Ten times: plays the first of `paths` (from its start each time when `restart`,
    // else on), and once `at` seconds more have been heard does `act`; answers how long
    // after the call the sound turned from `oldHz` to `newHz` (back and forth in turn
    // when `alternate`).
    std::vector<double> latencies(const QStringList &paths, double oldHz, double newHz,
                                  const std::function<void(PlayerProviderMacos *, int run)> &act, bool restart,
                                  bool alternate)
    {
        const double at = 1.0;
        std::vector<double> out;
        PlayerProviderMacos *player = _player(paths);
        MonitorRecorder recorder;
        if (!recorder.started())
            return out;
        for (int run = 0; run < kRuns; ++run) {
            const double wanted = restart ? at : at * (run + 1);
            if (restart || run == 0) {
                // From silence, so that the track's first sound can be found.
                player->stop();
                pump(300ms);
                runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
                waitUntil([&] { return player->isPlaying; }, 10s);
            }
            // The first sound of the track in the recording, and where the track was
            // heard when the call was made.
            if (!waitUntil([&] { return _position(player) >= 0.2; }, 10s))
                continue;
            std::vector<float> heard = recorder.samples();
            if (restart || run == 0)
                m_trackStart = _lastOnset(heard);
            if (!waitUntil([&] { return _position(player) >= wanted; }, 20s))
                continue;
            const double position = _position(player);
            act(player, run);
            pump(600ms);
            heard = recorder.samples();
            const double called = double(m_trackStart) + position * kRate;
            const bool up = !alternate || run % 2 == 0;
            const double changed = changeAfter(heard, size_t(called), up ? oldHz : newHz, up ? newHz : oldHz);
            if (changed >= 0.0)
                out.push_back(1000.0 * (changed - called) / kRate);
            else
                std::fprintf(stderr, "continuity bench: run %d: no change heard\n", run);
        }
        player->stop();
        pump(200ms);
        return out;
    }

    // The CPU share of one core while the player plays `paths` from the first, measured
    // over `seconds` from one second in.
    double cpuShare(const QStringList &paths, double seconds)
    {
        PlayerProviderMacos *player = _player(paths);
        runTask(player->playFromPlaylist(0, LibraryProvider::libraryPlaylist()));
        pump(1000ms);
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // An event loop that sleeps between events, as the program's does.
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(int(seconds * 1000)), &loop, &QEventLoop::quit);
        loop.exec();
        const double share = (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
        player->stop();
        pump(200ms);
        return 100.0 * share;
    }

private:
    PlayerProviderMacos *_player(const QStringList &paths)
    {
        PlayerProviderMacos::_resetForTests();
        NativeChannel::setInstance(m_host);
        SongList songs;
        for (qsizetype k = 0; k < paths.size(); ++k) {
            auto song = std::make_shared<Song>();
            song->path = paths[k];
            song->trackName = QStringLiteral("Track %1").arg(k + 1);
            songs.append(song);
        }
        *LibraryProvider::filteredSongList() = songs;
        Preferences::setPlayMode(PlayMode::normal);
        Preferences::setFrequencyIndex(kHomeFrequencyIndex);
        return PlayerProviderMacos::i();
    }

    static double _position(PlayerProviderMacos *player)
    {
        return runTask(player->trackPosition()).value_or(-1.0);
    }

    // Where the sound last began after a silence of 50 ms or more.
    static size_t _lastOnset(const std::vector<float> &x)
    {
        size_t quiet = 0, onset = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            if (std::abs(x[i]) > 0.05f) {
                if (quiet >= size_t(kRate / 20))
                    onset = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        return onset;
    }

    std::shared_ptr<AudioHost> m_host;
    size_t m_trackStart = 0;
};

// The silence at each junction of an album whose tracks alternate between two tones:
// the quiet run that ends where the other tone takes over (a machine too busy to feed
// the sound server may leave silence elsewhere; that is not counted here).
std::vector<double> junctionSilences(const std::vector<float> &x, double hzA, double hzB)
{
    std::vector<double> out;
    const auto [first, last] = halvera::test::toneSpan(x);
    if (first >= last)
        return out;
    const size_t window = kRate / 50;
    int current = -1;
    for (size_t at = first; at + window < last; at += kRate / 1000) {
        const double a = halvera::test::magnitudeAt(x, at, window, hzA);
        const double b = halvera::test::magnitudeAt(x, at, window, hzB);
        const double loudest = std::max(a, b);
        if (loudest < 0.05 * double(window) / 4.0)
            continue; // quiet here
        const int tone = a > b ? 0 : 1;
        if (current >= 0 && tone != current) {
            // The silence just before the new tone, however long: the quiet run that
            // ends where the new tone begins.
            const size_t middle = at + window / 2;
            const size_t from = std::max(first, middle - std::min<size_t>(middle, kRate * 3 / 2));
            size_t silence = 0;
            for (const auto &run : halvera::test::silentRuns(x, from, middle + kRate / 20, 1)) {
                const size_t end = run.at + run.length;
                if (end + kRate / 30 >= middle && end <= middle + kRate / 30)
                    silence = std::max(silence, run.length);
            }
            out.push_back(1000.0 * double(silence) / kRate);
            at += kRate / 2; // past this junction
        }
        current = tone;
    }
    return out;
}

constexpr double kLowHz = 440.0, kHighHz = 660.0;

// The pitch a tone is heard at, at the home frequency.
double retuned(double hz)
{
    return hz * std::exp2(kFrequencyTable[kHomeFrequencyIndex].cents / 1200.0);
}

void measureJunctions(Bench &bench, const QTemporaryDir &root)
{
    // Albums of eleven tracks alternating two tones: all at 48 kHz, and 44.1 kHz and
    // 48 kHz in turn.
    QStringList sameFormat, mixedFormat;
    for (int k = 0; k < kRuns + 1; ++k) {
        const double hz = k % 2 ? kHighHz : kLowHz;
        sameFormat.append(root.filePath(QStringLiteral("same%1.wav").arg(k)));
        mixedFormat.append(root.filePath(QStringLiteral("mixed%1.wav").arg(k)));
        writeTones(sameFormat.last(), kRate, {{hz, kAlbumTrackSeconds}});
        writeTones(mixedFormat.last(), k % 2 ? kRate : 44100, {{hz, kAlbumTrackSeconds}});
    }
    const double low = retuned(kLowHz), high = retuned(kHighHz);
    results("junction_silence_same_format", junctionSilences(bench.playAlbum(sameFormat), low, high), "ms");
    results("junction_silence_mixed_rates", junctionSilences(bench.playAlbum(mixedFormat), low, high), "ms");
    results("junction_silence_next_not_named", junctionSilences(bench.playWithoutNaming(sameFormat), low, high),
            "ms");
}

void measureLatencies(Bench &bench, const QTemporaryDir &root)
{
    // A track started while another plays.
    const QString low = root.filePath(QStringLiteral("low.wav")), high = root.filePath(QStringLiteral("high.wav"));
    writeTones(low, kRate, {{kLowHz, 20.0}});
    writeTones(high, kRate, {{kHighHz, 20.0}});
    results("start_latency",
            bench.latencies({low, high}, retuned(kLowHz), retuned(kHighHz),
                            [](PlayerProviderMacos *p, int) {
                                halvera::spawn(p->playFromPlaylist(1, LibraryProvider::libraryPlaylist()));
                            },
                            true, false),
            "ms");
    // A seek from a 440 Hz stretch into a 660 Hz one.
    const QString halves = root.filePath(QStringLiteral("halves.wav"));
    writeTones(halves, kRate, {{kLowHz, 5.0}, {kHighHz, 5.0}});
    results("seek_latency",
            bench.latencies({halves}, retuned(kLowHz), retuned(kHighHz),
                            [](PlayerProviderMacos *p, int) { halvera::spawn(p->seekPosition(6)); }, true, false),
            "ms");
    // The pitch moved between -97.1 and 48 cents (the table's far ends) on a 1 kHz tone.
    const QString kilohertz = root.filePath(QStringLiteral("kilohertz.wav"));
    writeTones(kilohertz, kRate, {{1000.0, 20.0}});
    const double up = 1000.0 * std::exp2(kFrequencyTable[1].cents / 1200.0);
    const double down = 1000.0 * std::exp2(kFrequencyTable[8].cents / 1200.0);
    results("pitch_latency",
            bench.latencies({kilohertz}, up, down,
                            [](PlayerProviderMacos *p, int run) { p->setPitch(run % 2 == 0 ? 8 : 1); }, false, true),
            "ms");
}

void measureCpu(Bench &bench, const QTemporaryDir &root)
{
    // The same 20 seconds of sound as one track and as eight tracks of 2.5 seconds, each
    // played for 15 seconds, three times in turn (the machine is shared).
    std::vector<Stretch> stretches;
    QStringList album;
    for (int k = 0; k < 8; ++k) {
        const Stretch stretch{k % 2 ? kHighHz : kLowHz, kAlbumTrackSeconds};
        stretches.push_back(stretch);
        album.append(root.filePath(QStringLiteral("album%1.wav").arg(k)));
        writeTones(album.last(), kRate, {stretch});
    }
    const QString plain = root.filePath(QStringLiteral("plain.wav"));
    writeTones(plain, kRate, stretches);
    std::vector<double> plainShares, junctionShares;
    for (int round = 0; round < 3; ++round) {
        plainShares.push_back(bench.cpuShare({plain}, 15.0));
        junctionShares.push_back(bench.cpuShare(album, 15.0));
    }
    std::sort(plainShares.begin(), plainShares.end());
    std::sort(junctionShares.begin(), junctionShares.end());
    result("playback_cpu_share_plain_median", plainShares[1], "%");
    result("playback_cpu_share_crossing_junctions_median", junctionShares[1], "%");
    result("playback_cpu_crossing_junctions_vs_plain", junctionShares[1] / plainShares[1], "x");
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    halvera::test::useTemporaryHome(root);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));

    auto host = std::make_shared<AudioHost>();
    if (host->usesNullOutput()) {
        std::fprintf(stderr, "continuity bench: no sound server reachable; nothing can be measured\n");
        return 1;
    }
    // The parts can be run alone: CONTINUITY_BENCH_ONLY=junctions, latencies or cpu.
    const QString only = qEnvironmentVariable("CONTINUITY_BENCH_ONLY");
    Bench bench(host);
    if (only.isEmpty() || only == QLatin1String("junctions"))
        measureJunctions(bench, root);
    if (only.isEmpty() || only == QLatin1String("latencies"))
        measureLatencies(bench, root);
    if (only.isEmpty() || only == QLatin1String("cpu"))
        measureCpu(bench, root);

    PlayerProviderMacos::_resetForTests();
    NativeChannel::setInstance(nullptr);
    host.reset();
    return 0;
}
