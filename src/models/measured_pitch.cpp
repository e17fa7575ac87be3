/*
 * Converts a song's pitch measurement to and from its JSON and database forms and applies it to a
 * playback offset. Both readers build a value from scratch and answer nothing when the input does
 * not hold up; they share one range check, so a pitched result from either has usable numbers.
 * `cents` and `confidence` are carried only by a pitched result and stay 0 otherwise, which keeps
 * the member-wise comparison of two unpitched results meaningful.
 */
#include "models/measured_pitch.h"

#include <cmath>

namespace {
// Returns string literals only: `toJson` stores the pointer without copying the text, so it has to
// outlive the JSON document.
const char *resultName(MeasuredPitch::Result result)
{
    switch (result) {
    case MeasuredPitch::Result::pitched: return "pitched";
    case MeasuredPitch::Result::noClearPitch: return "noClearPitch";
    case MeasuredPitch::Result::undecodable: return "undecodable";
    }
    // Reached only by a value outside the three enumerators.
    return "noClearPitch";
}

// The upper bound is open because +50 cents is the same pitch as -50 cents from the next semitone.
// NaN and infinities fail.
bool inRange(double cents, double confidence)
{
    return std::isfinite(cents) && cents >= -50.0 && cents < 50.0 && std::isfinite(confidence) && confidence >= 0.0 &&
           confidence <= 1.0;
}
} // namespace

double MeasuredPitch::a4Hz() const
{
    // 1200 cents make an octave, a doubling: 12 cents gives 440 * 2^0.01, about 443.06 Hz.
    return 440.0 * std::pow(2.0, cents / 1200.0);
}

std::optional<MeasuredPitch> MeasuredPitch::fromJson(const json::Value *value)
{
    if (!value || !value->IsObject())
        return std::nullopt;
    const json::Value *result = json::member(*value, "result");
    if (!result || !result->IsString())
        return std::nullopt;
    const QString name = json::text(*result);
    MeasuredPitch pitch;
    // The two results without numbers return before `cents` and `confidence` are looked up, so
    // stray members beside them are ignored.
    if (name == QLatin1String("noClearPitch")) {
        pitch.result = Result::noClearPitch;
        return pitch;
    }
    if (name == QLatin1String("undecodable")) {
        pitch.result = Result::undecodable;
        return pitch;
    }
    if (name != QLatin1String("pitched"))
        return std::nullopt;
    const json::Value *cents = json::member(*value, "cents");
    const json::Value *confidence = json::member(*value, "confidence");
    // An integer counts as a number here: `"cents": 3` reads as 3.0.
    if (!cents || !cents->IsNumber() || !confidence || !confidence->IsNumber())
        return std::nullopt;
    pitch.result = Result::pitched;
    pitch.cents = cents->GetDouble();
    pitch.confidence = confidence->GetDouble();
    if (!inRange(pitch.cents, pitch.confidence))
        return std::nullopt;
    return pitch;
}

json::Value MeasuredPitch::toJson(json::Allocator &a) const
{
    json::Value o(rapidjson::kObjectType);
    o.AddMember("result", json::Value(rapidjson::StringRef(resultName(result))), a);
    if (result == Result::pitched) {
        o.AddMember("cents", json::Value(cents), a);
        o.AddMember("confidence", json::Value(confidence), a);
    }
    return o;
}

std::optional<MeasuredPitch> MeasuredPitch::fromColumns(std::optional<qint64> result, double cents,
                                                        double confidence)
{
    if (!result)
        return std::nullopt;
    MeasuredPitch pitch;
    // Compared as integers, so a number with no enumerator falls to `default` without first being
    // cast to the enum.
    switch (*result) {
    case qint64(Result::pitched):
        if (!inRange(cents, confidence))
            return std::nullopt;
        pitch.result = Result::pitched;
        pitch.cents = cents;
        pitch.confidence = confidence;
        return pitch;
    case qint64(Result::noClearPitch): pitch.result = Result::noClearPitch; return pitch;
    case qint64(Result::undecodable): pitch.result = Result::undecodable; return pitch;
    default: return std::nullopt;
    }
}

double retuneOffsetCents(double tableCents, bool fromRecording, const std::optional<MeasuredPitch> &measured)
{
    if (!fromRecording || !measured || !measured->trusted())
        return tableCents;
    // Toward 432 Hz the table gives about -31.77 cents; a recording at 443 Hz measures about
    // +11.76, so the shift becomes -43.53.
    return tableCents - measured->cents;
}
