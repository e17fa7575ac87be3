#pragma once

// What the background measurement found out about a recording's own concert pitch.
// Kept with the song in the metadata cache and the track database; a song without
// one has not been measured yet (or its file changed since).

#include "models/json.h"

#include <optional>

struct MeasuredPitch {
    enum class Result {
        pitched = 1,     // `cents` and `confidence` hold the answer
        noClearPitch = 2, // decoded, but nothing tonal enough to say
        undecodable = 3,  // the file could not be decoded; not tried again until it changes
    };
    Result result = Result::noClearPitch;
    // Deviation from the A4 = 440 Hz grid in [-50, +50) cents, when pitched.
    double cents = 0.0;
    double confidence = 0.0;

    // The confidence from which a measurement is trusted enough to retune by it.
    static constexpr double kTrustedConfidence = 0.5;

    bool trusted() const { return result == Result::pitched && confidence >= kTrustedConfidence; }
    // The A4 the measured deviation stands for.
    double a4Hz() const;

    bool operator==(const MeasuredPitch &) const = default;

    // The JSON form: {"result": "pitched", "cents": c, "confidence": k}, or
    // {"result": "noClearPitch"} / {"result": "undecodable"}. A value of any other
    // shape reads as nothing (the song is measured again), never as an error.
    static std::optional<MeasuredPitch> fromJson(const json::Value *value);
    json::Value toJson(json::Allocator &allocator) const;

    // The three columns of the track database (result, cents, confidence) are read
    // through this: a result of 0, NULL or an unknown number reads as nothing.
    static std::optional<MeasuredPitch> fromColumns(std::optional<qint64> result, double cents, double confidence);
};

// The offset in cents that a song is shifted by toward a reference whose table offset
// (for music at A4 = 440 Hz) is `tableCents`. When `fromRecording` is set and the
// song's own pitch was measured with trust, its deviation from 440 Hz is taken off,
// so a recording at A4 = 443 Hz played toward 432 Hz is heard with its A4 at 432 Hz;
// otherwise the table's offset as it stands.
double retuneOffsetCents(double tableCents, bool fromRecording, const std::optional<MeasuredPitch> &measured);
