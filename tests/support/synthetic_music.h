#pragma once

// Synthetic music of a known concert pitch, for checking the recording-pitch estimator:
// chords of harmonic tones, a plucked line with slightly sharp upper partials, a sung
// line with vibrato, drums, white noise. Everything is mono float at a given rate and
// deterministic (a fixed-seed generator), so a failure repeats.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace synth {

// The frequency of `semitonesFromA4` equal-tempered semitones from an A4 of `a4Hz`.
inline double noteHz(double a4Hz, int semitonesFromA4)
{
    return a4Hz * std::pow(2.0, semitonesFromA4 / 12.0);
}

// Scales `samples` so that their RMS level is `rms` (nothing for silence).
inline void setRms(std::vector<float> &samples, double rms)
{
    double sum = 0.0;
    for (float v : samples)
        sum += double(v) * v;
    if (samples.empty() || sum <= 0.0)
        return;
    const double gain = rms / std::sqrt(sum / double(samples.size()));
    for (float &v : samples)
        v = float(v * gain);
}

inline void mixInto(std::vector<float> &target, const std::vector<float> &source, double gain = 1.0)
{
    target.resize(std::max(target.size(), source.size()), 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        target[i] += float(source[i] * gain);
}

// Adds one tone of partials (frequency and amplitude of each, by partial number) from
// `start` for `seconds`, with a short attack, an exponential decay of `decayPerSecond`
// (0: sustained) and a short release. `vibratoCents` at `vibratoHz` bends every partial
// alike; `partialDecay` adds a faster decay per partial number, as a plucked string has.
struct Tone {
    double f0 = 440.0;
    double start = 0.0;
    double seconds = 1.0;
    double amplitude = 0.2;
    int partials = 10;
    double rolloff = 1.0;         // partial k has amplitude 1/k^rolloff
    double inharmonicity = 0.0;   // f_k = k f0 sqrt(1 + B k^2)
    double decayPerSecond = 0.0;
    double partialDecay = 0.0;
    double vibratoCents = 0.0;
    double vibratoHz = 5.5;
};

inline void addTone(std::vector<float> &out, int rate, const Tone &tone, std::mt19937 &random)
{
    const size_t first = size_t(tone.start * rate);
    const size_t length = size_t(tone.seconds * rate);
    if (out.size() < first + length)
        out.resize(first + length, 0.0f);
    std::uniform_real_distribution<double> phase0(0.0, 2.0 * std::numbers::pi);
    const double vibratoPhase = phase0(random);
    const double nyquist = rate / 2.0;
    for (int k = 1; k <= tone.partials; ++k) {
        const double fk = k * tone.f0 * std::sqrt(1.0 + tone.inharmonicity * k * k);
        if (fk * std::pow(2.0, tone.vibratoCents / 1200.0) >= nyquist * 0.95)
            break;
        const double ak = tone.amplitude / std::pow(double(k), tone.rolloff);
        double phase = phase0(random);
        const double decay = tone.decayPerSecond + tone.partialDecay * (k - 1);
        for (size_t i = 0; i < length; ++i) {
            const double t = double(i) / rate;
            const double bend = tone.vibratoCents == 0.0
                ? 1.0
                : std::pow(2.0, tone.vibratoCents / 1200.0
                                    * std::sin(2.0 * std::numbers::pi * tone.vibratoHz * t + vibratoPhase));
            phase += 2.0 * std::numbers::pi * fk * bend / rate;
            const double attack = std::min(1.0, t / 0.01);
            const double release = std::min(1.0, (tone.seconds - t) / 0.03);
            const double envelope = attack * release * (decay > 0.0 ? std::exp(-decay * t) : 1.0);
            out[first + i] += float(ak * envelope * std::sin(phase));
        }
    }
}

// Four-voice chords of harmonic tones, a new chord every two seconds, round a short
// progression in C major and A minor.
inline std::vector<float> chords(int rate, double a4Hz, double seconds, uint32_t seed = 1)
{
    std::mt19937 random(seed);
    // Semitones from A4 of each chord's notes: C, Am, F, G7, Em, Dm.
    static const std::vector<std::vector<int>> progression = {
        {-21, -9, -5, -2}, {-24, -12, -9, -5}, {-16, -9, -4, 0}, {-14, -7, -2, 1}, {-17, -10, -5, -2},
        {-19, -7, -4, 0}};
    std::vector<float> out;
    for (int c = 0; c * 2.0 < seconds; ++c) {
        for (int note : progression[size_t(c) % progression.size()]) {
            Tone tone;
            tone.f0 = noteHz(a4Hz, note);
            tone.start = c * 2.0;
            tone.seconds = std::min(2.0, seconds - c * 2.0);
            tone.amplitude = 0.08;
            tone.partials = 12;
            tone.decayPerSecond = 0.4;
            addTone(out, rate, tone, random);
        }
    }
    return out;
}

// A line of plucked notes, four a second, over two octaves; the partials are slightly
// sharp (f_k = k f0 sqrt(1 + B k^2)) and the higher ones die away sooner.
inline std::vector<float> pluckedLine(int rate, double a4Hz, double seconds, uint32_t seed = 2,
                                      double inharmonicity = 1e-4)
{
    std::mt19937 random(seed);
    static const int scale[] = {-21, -19, -17, -16, -14, -12, -10, -9, -7, -5, -4, -2, 0, 2, 3};
    std::uniform_int_distribution<int> pick(0, int(std::size(scale)) - 1);
    std::vector<float> out;
    for (int n = 0; n * 0.25 < seconds; ++n) {
        Tone tone;
        tone.f0 = noteHz(a4Hz, scale[pick(random)]);
        tone.start = n * 0.25;
        tone.seconds = std::min(0.6, seconds - tone.start);
        tone.amplitude = 0.25;
        tone.partials = 16;
        tone.inharmonicity = inharmonicity;
        tone.decayPerSecond = 3.0;
        tone.partialDecay = 1.5;
        addTone(out, rate, tone, random);
    }
    out.resize(size_t(seconds * rate), 0.0f);
    return out;
}

// A sung line: notes of one to two seconds with vibrato of `vibratoCents` at 5.5 Hz.
inline std::vector<float> vibratoVoice(int rate, double a4Hz, double seconds, uint32_t seed = 3,
                                       double vibratoCents = 30.0)
{
    std::mt19937 random(seed);
    static const int melody[] = {-9, -5, -4, -2, 0, -2, -4, -5, -7, -9, -12, -5};
    std::uniform_real_distribution<double> length(1.0, 2.0);
    std::vector<float> out;
    double t = 0.0;
    for (int n = 0; t < seconds; ++n) {
        Tone tone;
        tone.f0 = noteHz(a4Hz, melody[size_t(n) % std::size(melody)]);
        tone.start = t;
        tone.seconds = std::min(length(random), seconds - t);
        tone.amplitude = 0.3;
        tone.partials = 8;
        tone.rolloff = 1.3;
        tone.vibratoCents = vibratoCents;
        addTone(out, rate, tone, random);
        t += tone.seconds;
    }
    return out;
}

// Drums at 120 beats a minute: a kick (a sine falling from 150 to 45 Hz) on every beat,
// a snare-like noise burst on the off-beats, a short hi-hat of noise on every eighth.
inline std::vector<float> drums(int rate, double seconds, uint32_t seed = 4)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    const size_t eighth = size_t(rate / 4);
    for (size_t beat = 0, n = 0; beat < out.size(); beat += eighth, ++n) {
        const bool kick = n % 2 == 0;
        const bool snare = n % 4 == 2;
        double phase = 0.0;
        for (size_t i = 0; i < eighth && beat + i < out.size(); ++i) {
            const double t = double(i) / rate;
            double v = 0.0;
            if (kick) {
                const double hz = 45.0 + 105.0 * std::exp(-t * 30.0);
                phase += 2.0 * std::numbers::pi * hz / rate;
                v += 0.6 * std::exp(-t * 12.0) * std::sin(phase);
            }
            if (snare)
                v += 0.3 * std::exp(-t * 25.0) * noise(random);
            v += 0.08 * std::exp(-t * 80.0) * noise(random);
            out[beat + i] += float(v);
        }
    }
    return out;
}

inline std::vector<float> whiteNoise(int rate, double seconds, double rms, uint32_t seed = 5)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, rms);
    std::vector<float> out(size_t(seconds * rate));
    for (float &v : out)
        v = float(noise(random));
    return out;
}

// Tonal music with drums and, 10 dB below the music, white noise.
inline std::vector<float> withDrumsAndNoise(std::vector<float> music, int rate, uint32_t seed = 6)
{
    const double seconds = double(music.size()) / rate;
    setRms(music, 0.1);
    std::vector<float> beat = drums(rate, seconds, seed);
    setRms(beat, 0.1);
    mixInto(music, beat);
    mixInto(music, whiteNoise(rate, seconds, 0.1 * std::pow(10.0, -10.0 / 20.0), seed + 1));
    return music;
}

} // namespace synth
