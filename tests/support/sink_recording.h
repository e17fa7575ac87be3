#pragma once

// What the test sound server played: a recording of the test sink's monitor, and the
// measures the sound tests take of it (where a tone sounds, its strength at a
// frequency, silent runs, the largest step between samples).

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

namespace halvera::test {

// The monitor is recorded at this rate, as mono.
constexpr int kSinkRate = 48000;

// Records the test sink's monitor as mono float frames while it lives.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        const QString sink = qEnvironmentVariable("HALVERA_TEST_SINK", QStringLiteral("@DEFAULT_SINK@"));
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_bytes += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(kSinkRate),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        m_started = m_process.waitForStarted(3000);
    }
    ~MonitorRecorder()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // True once the recording runs: parec has started and delivered a tenth of a second.
    bool started()
    {
        if (!m_started)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (frames() < kSinkRate / 10) {
            if (clock.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // Frames received so far (what has been played up to about now).
    qint64 frames()
    {
        m_bytes += m_process.readAllStandardOutput();
        return m_bytes.size() / qint64(sizeof(float));
    }
    std::vector<float> samples()
    {
        frames();
        std::vector<float> out(size_t(m_bytes.size()) / sizeof(float));
        std::memcpy(out.data(), m_bytes.constData(), out.size() * sizeof(float));
        return out;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
    bool m_started = false;
};

// Where sound is heard in a recording: the first and the last frame above `level`.
inline std::pair<size_t, size_t> toneSpan(const std::vector<float> &x, float level = 0.1f)
{
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    return {first, last};
}

// Windowed spectrum magnitude at one frequency.
inline double magnitudeAt(const std::vector<float> &x, size_t from, size_t length, double hz)
{
    std::complex<double> sum(0.0);
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length - 1));
        const double phase = -2.0 * std::numbers::pi * hz * double(i) / kSinkRate;
        sum += w * x[from + i] * std::complex<double>(std::cos(phase), std::sin(phase));
    }
    return std::abs(sum);
}

// The longest run of frames quieter than `level` within [from, to), and where it starts.
struct SilentRun {
    size_t length = 0;
    size_t at = 0;
};
inline SilentRun longestSilentRun(const std::vector<float> &x, size_t from, size_t to, float level = 0.02f)
{
    SilentRun longest;
    size_t run = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::abs(x[i]) < level ? run + 1 : 0;
        if (run > longest.length)
            longest = {run, i + 1 - run};
    }
    return longest;
}

// Every run of at least `minLength` frames quieter than `level` within [from, to).
inline std::vector<SilentRun> silentRuns(const std::vector<float> &x, size_t from, size_t to, size_t minLength,
                                         float level = 0.02f)
{
    std::vector<SilentRun> runs;
    size_t run = 0;
    for (size_t i = from; i <= to; ++i) {
        if (i < to && std::abs(x[i]) < level) {
            ++run;
            continue;
        }
        if (run >= minLength)
            runs.push_back({run, i - run});
        run = 0;
    }
    return runs;
}

// Where in a recording, from `from`, `frames` of sound have been heard, not counting the
// silent `runs` (a machine too busy to keep the sound server fed leaves such runs).
inline size_t afterHeardFrames(size_t from, size_t frames, const std::vector<SilentRun> &runs)
{
    size_t at = from + frames;
    for (const SilentRun &run : runs) {
        if (run.at >= at)
            break;
        at += run.length;
    }
    return at;
}

// The largest step between neighbouring frames within [from, to), and where it is.
struct Step {
    double size = 0.0;
    size_t at = 0;
};
inline Step largestStep(const std::vector<float> &x, size_t from, size_t to)
{
    Step largest;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        const double d = std::abs(double(x[i]) - double(x[i - 1]));
        if (d > largest.size)
            largest = {d, i};
    }
    return largest;
}

} // namespace halvera::test
