/*
 * Finds a tone's frequency in two stages. An FFT over a power-of-two stretch at the start of the
 * range gives the strongest bin; a golden-section search then narrows down a continuous frequency
 * around that bin, judging each candidate by the windowed spectrum of the whole range. All state
 * is local to a call.
 */
#include "platform/audio/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// In-place, unscaled radix-2 transform. The length must be a power of two: both the reordering and
// the doubling of `len` rely on it.
void fft(std::vector<std::complex<double>> &a)
{
    const size_t n = a.size();
    // Counts `j` upwards in bit-reversed order, so for n = 8 it runs 4, 2, 6, 1 and so on.
    // Swapping only when i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Magnitude of the Hann-windowed spectrum of `x` at frequency `hz`.
double windowedMagnitude(const std::vector<double> &x, double hz, int sampleRate)
{
    const size_t n = x.size();
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    // Rotate by a recurrence to keep it fast; renormalise now and then.
    std::complex<double> phasor(1.0), sum(0.0);
    const std::complex<double> step(std::cos(w), -std::sin(w));
    for (size_t i = 0; i < n; ++i) {
        sum += x[i] * phasor;
        phasor *= step;
        if ((i & 1023) == 1023)
            phasor /= std::abs(phasor);
    }
    return std::abs(sum);
}

} // namespace

double measureToneFrequency(const std::vector<float> &samples, int channels, int sampleRate, size_t from, size_t to)
{
    const size_t frames = samples.size() / size_t(channels);
    to = std::min(to, frames);
    // At least 65 frames remain after this, so the window's divisor is not zero and the FFT has 64
    // points or more.
    if (to <= from + 64)
        return 0.0;
    const size_t length = to - from;
    std::vector<double> x(length);
    for (size_t i = 0; i < length; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length - 1));
        x[i] = hann * samples[(from + i) * size_t(channels)];
    }

    // The largest power of two that fits, up to 2^18: 100000 frames give 65536 points. Frames
    // beyond it count only in the refinement.
    size_t n = 1;
    while (n * 2 <= length && n < (size_t(1) << 18))
        n *= 2;
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i)
        spectrum[i] = samples[(from + i) * size_t(channels)]
            * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1)));
    fft(spectrum);
    // Bin 0 is the constant offset, not a tone, and the upper half mirrors the lower for real
    // input.
    size_t peak = 1;
    for (size_t k = 2; k < n / 2; ++k)
        if (std::abs(spectrum[k]) > std::abs(spectrum[peak]))
            peak = k;
    const double binHz = double(sampleRate) / double(n);

    // Golden-section search for the true maximum within a bin of the peak.
    double lo = (double(peak) - 1.0) * binHz, hi = (double(peak) + 1.0) * binHz;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
    double fa = windowedMagnitude(x, a, sampleRate), fb = windowedMagnitude(x, b, sampleRate);
    // Each round keeps about 62% of the bracket and reuses one magnitude, so only one new pass
    // over the samples is needed.
    while (hi - lo > 1e-5) {
        if (fa < fb) {
            lo = a;
            a = b;
            fa = fb;
            b = lo + ratio * (hi - lo);
            fb = windowedMagnitude(x, b, sampleRate);
        } else {
            hi = b;
            b = a;
            fb = fa;
            a = hi - ratio * (hi - lo);
            fa = windowedMagnitude(x, a, sampleRate);
        }
    }
    return (lo + hi) / 2.0;
}

double centsBetween(double measuredHz, double expectedHz)
{
    return 1200.0 * std::log2(measuredHz / expectedHz);
}
