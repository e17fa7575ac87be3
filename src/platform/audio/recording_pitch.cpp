#include "platform/audio/recording_pitch.h"

#include "platform/audio/audio_decoder.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

// How it works. A short-time Fourier transform (Hann window of about 0.37 s, hop of a
// quarter window) finds the spectral peaks of every frame. Each peak's frequency is
// measured from the phase advance of its bin between two frames (the phase-vocoder
// instantaneous frequency), which is exact for a steady partial and free of the bias
// that interpolating magnitudes has. A peak counts as tonal evidence only when the
// frame before held a peak at nearly the same frequency: partials hold still for a
// while, noise and drums do not. Every peak's frequency in cents from A4 = 440 Hz is
// folded onto one semitone (the deviation from the nearest equal-tempered note) and
// taken as an angle, 100 cents to the full turn; the circular mean of the angles,
// weighted by the peaks' power, is the deviation, and the length of the mean vector
// tells how much the evidence agrees. Peaks far from that mean (the 5th and 7th
// harmonics, which the equal-tempered grid puts 14 and 31 cents flat, sidebands of
// wide vibrato, stray noise) are then left out and the mean taken again, three times
// with a narrowing window.

namespace {

// The file-level helper analyses 4 excerpts of 12 s spread over the first 4 minutes, in
// mono at 11025 Hz: enough for a steady answer, and cheap to decode.
constexpr int kAnalysisRate = 11025;
constexpr double kExcerptSeconds = 12.0;
constexpr int kExcerpts = 4;
constexpr double kSpanSeconds = 240.0;
// Decoding and resampling cost grows with the source's samples a second: above stereo
// at 48 kHz the excerpts are shortened in proportion, to no less than 4 s each, so that
// a 192 kHz file costs about what a CD-rate one does.
constexpr double kFullCostSamplesPerSecond = 2 * 48000.0;
constexpr double kShortestExcerptSeconds = 4.0;

constexpr double kLowestHz = 80.0;
constexpr double kHighestHz = 4500.0;
// A peak whose frequency moved less than this since the frame before is a partial.
constexpr double kSteadyBins = 0.1;
// Peaks further than these from the mean before are left out of the next mean: first
// the far ones, then those of the 5th harmonics and of vibrato sidebands, then most of
// the sharp upper partials of strings.
constexpr double kOutlierCents = 25.0;
constexpr double kNearCents = 12.0;
constexpr double kClosestCents = 8.0;
// Peaks this far below the frame's strongest are ignored, and a peak must stand this
// many times above the average magnitude round it.
constexpr double kFloorBelowStrongest = 1e-3;
constexpr double kAboveNeighbourhood = 3.0;
constexpr int kNeighbourhoodBins = 24;
// Less agreement than this, or fewer steady peaks, is no answer.
constexpr double kMinAgreement = 0.25;
constexpr size_t kMinEvidence = 40;
// Confidence is scaled down while there are fewer steady peaks than this (a few seconds
// of one sustained note).
constexpr double kFullEvidence = 500.0;

struct Evidence {
    double cents; // folded into [-50, 50)
    double weight;
};

double wrapCents(double cents)
{
    return cents - 100.0 * std::floor(cents / 100.0 + 0.5);
}

double wrapPhase(double phase)
{
    return phase - 2.0 * std::numbers::pi * std::floor(phase / (2.0 * std::numbers::pi) + 0.5);
}

struct CircularMean {
    double cents = 0.0;
    double agreement = 0.0; // length of the mean vector, 0 to 1
    double weight = 0.0;
};

// The weighted circular mean of the deviations within `window` cents of `centre`
// (all of them for a window of 50 or more).
CircularMean circularMean(const std::vector<Evidence> &evidence, double centre, double window)
{
    double c = 0.0, s = 0.0, total = 0.0;
    for (const Evidence &e : evidence) {
        if (window < 50.0 && std::abs(wrapCents(e.cents - centre)) > window)
            continue;
        const double angle = 2.0 * std::numbers::pi * e.cents / 100.0;
        c += e.weight * std::cos(angle);
        s += e.weight * std::sin(angle);
        total += e.weight;
    }
    CircularMean mean;
    if (total <= 0.0)
        return mean;
    mean.cents = wrapCents(100.0 * std::atan2(s, c) / (2.0 * std::numbers::pi));
    mean.agreement = std::hypot(c, s) / total;
    mean.weight = total;
    return mean;
}

class RealFft {
public:
    explicit RealFft(int size)
    {
        float scale = 1.0f;
        if (av_tx_init(&m_context, &m_run, AV_TX_FLOAT_RDFT, 0, size, &scale, AV_TX_UNALIGNED) < 0)
            m_context = nullptr;
    }
    ~RealFft() { av_tx_uninit(&m_context); }
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    bool valid() const { return m_context != nullptr; }
    // `in` holds the transform's size of samples; `out` receives size / 2 + 1 bins.
    void run(float *in, std::complex<float> *out) { m_run(m_context, out, in, sizeof(float)); }

private:
    AVTXContext *m_context = nullptr;
    av_tx_fn m_run = nullptr;
};

// Adds the tonal evidence of one stretch of mono audio to `evidence`.
void collectEvidence(const float *samples, size_t frames, int sampleRate, std::vector<Evidence> &evidence)
{
    if (!samples || sampleRate < 4000)
        return;
    // About 0.37 s: fine enough in frequency to part the partials of low notes.
    const int size = 1 << int(std::lround(std::log2(0.37 * sampleRate)));
    const int hop = size / 4;
    if (frames < size_t(size) + 2 * size_t(hop))
        return;
    const double binHz = double(sampleRate) / size;
    const int lowBin = std::max(2, int(std::ceil(kLowestHz / binHz)));
    const int highBin = std::min(size / 2 - 3, int(kHighestHz / binHz));
    if (highBin <= lowBin + 4)
        return;

    RealFft fft(size);
    if (!fft.valid())
        return;
    const size_t length = size_t(size);
    std::vector<float> window(length), frame(length);
    for (int i = 0; i < size; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size));
    std::vector<std::complex<float>> spectrum(size_t(size / 2 + 1));
    const size_t bins = size_t(size / 2 + 1);
    std::vector<double> magnitude(bins), phase(bins), previousPhase(bins), runningSum(bins + 1);
    // The measured frequency (in bins) of each peak of the frame before; NaN elsewhere.
    std::vector<double> steadyFrom(bins, std::nan("")), steadyNow(bins, std::nan(""));
    bool havePrevious = false;
    // Phase a partial exactly on bin k gains over one hop: 2 pi k hop / size.
    const double advancePerBin = 2.0 * std::numbers::pi * hop / size;

    for (size_t start = 0; start + size_t(size) <= frames; start += size_t(hop)) {
        double energy = 0.0;
        for (int i = 0; i < size; ++i) {
            const float v = samples[start + size_t(i)];
            energy += double(v) * v;
            frame[size_t(i)] = v * window[size_t(i)];
        }
        // Digital silence (below -90 dBFS RMS), and samples that are not numbers, break
        // the chain of frames.
        if (!std::isfinite(energy) || energy / size < 1e-9) {
            havePrevious = false;
            std::fill(steadyFrom.begin(), steadyFrom.end(), std::nan(""));
            continue;
        }
        fft.run(frame.data(), spectrum.data());
        double strongest = 0.0;
        for (size_t k = 0; k < bins; ++k)
            magnitude[k] = std::abs(spectrum[k]);
        for (int k = lowBin; k <= highBin; ++k) {
            phase[size_t(k)] = std::arg(spectrum[size_t(k)]);
            strongest = std::max(strongest, magnitude[size_t(k)]);
        }
        runningSum[0] = 0.0;
        for (size_t k = 0; k < bins; ++k)
            runningSum[k + 1] = runningSum[k] + magnitude[k];
        std::fill(steadyNow.begin(), steadyNow.end(), std::nan(""));
        if (havePrevious && strongest > 0.0) {
            for (int k = lowBin; k <= highBin; ++k) {
                const double m = magnitude[size_t(k)];
                if (m < strongest * kFloorBelowStrongest || m <= magnitude[size_t(k - 1)]
                    || m < magnitude[size_t(k + 1)] || m <= magnitude[size_t(k - 2)] || m < magnitude[size_t(k + 2)])
                    continue;
                const int from = std::max(0, k - kNeighbourhoodBins), to = std::min(int(bins) - 1, k + kNeighbourhoodBins);
                const double average = (runningSum[size_t(to + 1)] - runningSum[size_t(from)]) / (to - from + 1);
                if (m < kAboveNeighbourhood * average)
                    continue;
                const double deviation =
                    wrapPhase(phase[size_t(k)] - previousPhase[size_t(k)] - advancePerBin * k) / advancePerBin;
                if (std::abs(deviation) > 0.6)
                    continue;
                const double bin = k + deviation;
                steadyNow[size_t(k)] = bin;
                bool steady = false;
                for (int j = k - 1; j <= k + 1; ++j)
                    steady = steady || std::abs(steadyFrom[size_t(j)] - bin) <= kSteadyBins;
                if (!steady)
                    continue;
                const double cents = 1200.0 * std::log2(bin * binHz / 440.0);
                evidence.push_back({wrapCents(cents), m * m});
            }
        }
        std::swap(phase, previousPhase);
        std::swap(steadyNow, steadyFrom);
        havePrevious = true;
    }
}

// The answer the evidence gives, or nothing when it is too little or disagrees.
std::optional<RecordingPitch> summarise(const std::vector<Evidence> &evidence)
{
    if (evidence.size() < kMinEvidence)
        return std::nullopt;
    const CircularMean first = circularMean(evidence, 0.0, 50.0);
    if (first.agreement < kMinAgreement)
        return std::nullopt;
    CircularMean refined = circularMean(evidence, first.cents, kOutlierCents);
    refined = circularMean(evidence, refined.cents, kNearCents);
    refined = circularMean(evidence, refined.cents, kClosestCents);
    if (refined.weight <= 0.0)
        return std::nullopt;

    RecordingPitch pitch;
    pitch.cents = refined.cents;
    if (pitch.cents >= 50.0)
        pitch.cents -= 100.0;
    pitch.a4Hz = 440.0 * std::pow(2.0, pitch.cents / 1200.0);
    pitch.confidence = std::clamp(first.agreement * std::min(1.0, double(evidence.size()) / kFullEvidence), 0.0, 1.0);
    return pitch;
}

} // namespace

std::optional<RecordingPitch> estimateRecordingPitch(const float *samples, size_t frames, int sampleRate)
{
    std::vector<Evidence> evidence;
    collectEvidence(samples, frames, sampleRate, evidence);
    return summarise(evidence);
}

RecordingPitchOfFile estimateRecordingPitchOfFile(const QString &path, const std::atomic<bool> *cancel)
{
    RecordingPitchOfFile answer;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    AudioDecoder decoder;
    if (!decoder.open(path, AudioFormat{kAnalysisRate, 1}, &answer.error))
        return answer;

    // Excerpts spread over the first minutes, so that a quiet intro or one odd passage
    // does not decide alone; the decoder seeks between them. A file that states no
    // length, or is short, is read from its start instead.
    const double sourceSamplesPerSecond = double(decoder.sourceFormat().sampleRate) * decoder.sourceFormat().channels;
    const double excerptSeconds = sourceSamplesPerSecond <= kFullCostSamplesPerSecond
        ? kExcerptSeconds
        : std::max(kShortestExcerptSeconds, kExcerptSeconds * kFullCostSamplesPerSecond / sourceSamplesPerSecond);
    int64_t excerptFrames = int64_t(excerptSeconds * kAnalysisRate);
    const int64_t span = std::min<int64_t>(decoder.durationFrames(), int64_t(kSpanSeconds * kAnalysisRate));
    std::vector<int64_t> starts;
    if (span >= excerptFrames * kExcerpts * 5 / 4) {
        for (int i = 0; i < kExcerpts; ++i)
            starts.push_back(std::max<int64_t>(0, span * (2 * i + 1) / (2 * kExcerpts) - excerptFrames / 2));
    } else {
        starts.push_back(0);
        excerptFrames *= kExcerpts;
    }

    std::vector<Evidence> evidence;
    std::vector<float> excerpt;
    bool readAny = false;
    // Reads up to `frames` frames from where `from` stands and adds their evidence;
    // false when cancelled.
    auto analyse = [&](AudioDecoder &from, int64_t frames) {
        excerpt.assign(size_t(frames), 0.0f);
        int64_t got = 0;
        while (got < frames && !cancelled()) {
            const int n = from.read(excerpt.data() + got, int(std::min<int64_t>(frames - got, 8192)));
            if (n <= 0)
                break;
            got += n;
        }
        if (cancelled())
            return false;
        readAny = readAny || got > 0;
        collectEvidence(excerpt.data(), size_t(got), kAnalysisRate, evidence);
        return true;
    };
    bool seekFailed = false;
    for (int64_t start : starts) {
        if (decoder.position() != start && !decoder.seek(start)) {
            seekFailed = true;
            break;
        }
        if (!analyse(decoder, excerptFrames)) {
            answer.error = QStringLiteral("cancelled");
            return answer;
        }
        if (decoder.atEnd())
            break;
    }
    // A file that cannot be positioned at all is read from its start instead.
    if (seekFailed && !readAny) {
        AudioDecoder fromStart;
        if (!fromStart.open(path, AudioFormat{kAnalysisRate, 1}, &answer.error))
            return answer;
        if (!analyse(fromStart, excerptFrames * kExcerpts)) {
            answer.error = QStringLiteral("cancelled");
            return answer;
        }
    }
    if (!readAny && decoder.faulted()) {
        answer.error = QStringLiteral("cannot decode %1: %2").arg(path, decoder.faultMessage());
        return answer;
    }
    answer.decoded = true;
    answer.pitch = summarise(evidence);
    return answer;
}
