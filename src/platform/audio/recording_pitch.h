#pragma once

// Estimates the concert pitch a recording was tuned to: how far its tonal content sits
// from the equal-tempered grid of A4 = 440 Hz. The answer is only known modulo one
// semitone (music tuned to A4 = 415 Hz sits on the same grid as music at 439.8 Hz), so
// it is given folded into [-50, +50) cents, which is what retuning it needs.
//
// Both functions are pure and thread-safe: they may run on any background thread.

#include <QString>

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

struct RecordingPitch {
    // Deviation from the A4 = 440 Hz grid, in [-50, +50).
    double cents = 0.0;
    // The A4 that deviation stands for: 440 * 2^(cents / 1200).
    double a4Hz = 440.0;
    // 0 to 1: how tonal the recording is and how well its tones agree on one grid.
    double confidence = 0.0;
};

// The pitch of mono `samples` at `sampleRate` (any rate from 8 kHz up; 11025 Hz is what
// the file-level helper uses). Nothing when the content gives no answer: silence,
// noise, speech, unpitched drums, or too little of anything tonal.
std::optional<RecordingPitch> estimateRecordingPitch(const float *samples, size_t frames, int sampleRate);
inline std::optional<RecordingPitch> estimateRecordingPitch(const std::vector<float> &samples, int sampleRate)
{
    return estimateRecordingPitch(samples.data(), samples.size(), sampleRate);
}

struct RecordingPitchOfFile {
    // False when the file could not be decoded (`error` says why) or `cancel` was set.
    bool decoded = false;
    QString error;
    // Nothing when the file decoded but gave no answer.
    std::optional<RecordingPitch> pitch;
};

// Decodes a few excerpts from the first minutes of the file at a low rate, in mono,
// and estimates their pitch. However long the file, only those excerpts are decoded.
// `cancel`, when given, is polled between blocks; setting it makes the call return early.
RecordingPitchOfFile estimateRecordingPitchOfFile(const QString &path, const std::atomic<bool> *cancel = nullptr);
