// Retuning cost and accuracy: our decoder and retuner against Rubber Band's own command
// line tool (the same engine in real-time and offline mode) and sox, on one 60-second
// stereo 44.1 kHz tone shifted to the home frequency; then the cost of playing in real
// time through the host.
//
// Prints RESULT lines: CPU seconds per second of audio, pitch error in cents, and our
// CPU as a ratio of `rubberband -3 --realtime`.

#include "platform/audio/audio_host.h"
#include "platform/audio/offline_render.h"
#include "platform/audio/retuner.h"
#include "platform/audio/tone_analysis.h"
#include "utilities/frequency.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr double kSeconds = 60.0;
constexpr double kTone = 440.0;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Pitch error of a rendered file (first channel, a 20-second stretch in the middle).
std::optional<double> pitchErrorOf(const std::vector<float> &samples, AudioFormat format, double target)
{
    if (samples.empty())
        return std::nullopt;
    const size_t from = size_t(format.sampleRate) * 20, to = size_t(format.sampleRate) * 40;
    return centsBetween(measureToneFrequency(samples, format.channels, format.sampleRate, from, to), target);
}

std::optional<double> pitchErrorOfFile(const QString &path, double target)
{
    std::vector<float> samples;
    AudioFormat format;
    QString error;
    // No shift: read the tool's output as it is.
    if (!renderFileToMemory(path, 0.0, &samples, &format, &error))
        return std::nullopt;
    return pitchErrorOf(samples, format, target);
}

// Runs a tool and answers the CPU it used (its children included), or nothing.
std::optional<double> runTool(const QString &program, const QStringList &arguments)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "retune bench: %s failed\n", qPrintable(program));
        return std::nullopt;
    }
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

void result(const char *name, std::optional<double> value, const char *unit)
{
    if (value)
        std::printf("RESULT %s=%.4f %s\n", name, *value, unit);
    else
        std::printf("RESULT %s=nan %s\n", name, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("tone60.wav"));
    const double cents = kFrequencyTable[kHomeFrequencyIndex].cents;
    const double ratio = Retuner::pitchScaleFor(cents);
    const double target = kTone * ratio;

    if (!runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                         QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                         QStringLiteral("16"), input, QStringLiteral("synth"),
                                         QString::number(kSeconds), QStringLiteral("sine"),
                                         QString::number(kTone), QStringLiteral("vol"), QStringLiteral("0.5")})) {
        std::fprintf(stderr, "retune bench: cannot make the input with sox\n");
        return 1;
    }

    // Ours: decode and retune the whole file, as `render` does (in the file's format).
    std::vector<float> ours;
    AudioFormat format;
    QString error;
    const double start = cpuSeconds(RUSAGE_SELF);
    if (!renderFileToMemory(input, cents, &ours, &format, &error)) {
        std::fprintf(stderr, "retune bench: %s\n", qPrintable(error));
        return 1;
    }
    const double oursCpu = (cpuSeconds(RUSAGE_SELF) - start) / kSeconds;
    result("ours_cpu_per_audio_second", oursCpu, "s/s");
    result("ours_pitch_error", pitchErrorOf(ours, format, target), "cents");
    ours.clear();

    // Rubber Band's tool, the same engine: real-time mode (what we use) and offline.
    const QString ratioText = QString::number(ratio, 'g', 17);
    const QString rbRealtime = dir.filePath(QStringLiteral("rb_rt.wav"));
    const auto rbRtCpu = runTool(QStringLiteral("rubberband"), {QStringLiteral("-3"), QStringLiteral("--realtime"),
                                                                QStringLiteral("-f"), ratioText, input, rbRealtime});
    result("rubberband_r3_realtime_cpu_per_audio_second", rbRtCpu ? std::optional(*rbRtCpu / kSeconds) : std::nullopt,
           "s/s");
    result("rubberband_r3_realtime_pitch_error", rbRtCpu ? pitchErrorOfFile(rbRealtime, target) : std::nullopt, "cents");

    const QString rbOffline = dir.filePath(QStringLiteral("rb_off.wav"));
    const auto rbOffCpu =
        runTool(QStringLiteral("rubberband"), {QStringLiteral("-3"), QStringLiteral("-f"), ratioText, input, rbOffline});
    result("rubberband_r3_offline_cpu_per_audio_second",
           rbOffCpu ? std::optional(*rbOffCpu / kSeconds) : std::nullopt, "s/s");
    result("rubberband_r3_offline_pitch_error", rbOffCpu ? pitchErrorOfFile(rbOffline, target) : std::nullopt, "cents");

    const QString soxOut = dir.filePath(QStringLiteral("sox.wav"));
    const auto soxCpu =
        runTool(QStringLiteral("sox"), {input, soxOut, QStringLiteral("pitch"), QString::number(cents, 'g', 17)});
    result("sox_pitch_cpu_per_audio_second", soxCpu ? std::optional(*soxCpu / kSeconds) : std::nullopt, "s/s");
    result("sox_pitch_error", soxCpu ? pitchErrorOfFile(soxOut, target) : std::nullopt, "cents");

    if (rbRtCpu && *rbRtCpu > 0)
        result("ours_vs_rubberband_r3_realtime_cpu_ratio", oursCpu / (*rbRtCpu / kSeconds), "x");

    // Real-time playback at the home frequency through the host (its decoder, retuner
    // and output threads), measured over ten seconds of playing.
    {
        auto host = std::make_shared<AudioHost>();
        QCoro::waitFor(host->invokeMethod(HostMethod::setPitch, {{QStringLiteral("pitch"), cents}}));
        QCoro::waitFor(host->invokeMethod(HostMethod::playWithLocalPath, {{QStringLiteral("path"), input}}));
        QTest::qWait(1000); // past the start
        const double before = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(10000);
        const double share = (cpuSeconds(RUSAGE_SELF) - before) / (double(wall.elapsed()) / 1000.0);
        result("playback_cpu_share_of_one_core", share * 100.0, "%");
        std::printf("# playback output: %s, %d Hz\n", host->usesNullOutput() ? "silent clock" : "sound server",
                    host->outputFormat().sampleRate);
    }
    return 0;
}
