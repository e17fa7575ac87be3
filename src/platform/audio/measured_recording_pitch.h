#pragma once

// The recording-pitch estimate of a file in the form the library keeps it.

#include "models/measured_pitch.h"
#include "platform/audio/recording_pitch.h"

#include <atomic>
#include <optional>

// Measures the file at `path`. Nothing when `cancel` was set before the answer; a
// file that cannot be decoded gives "undecodable", one without a clear pitch
// "noClearPitch".
inline std::optional<MeasuredPitch> measureRecordingPitch(const QString &path, const std::atomic<bool> *cancel)
{
    const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path, cancel);
    if (cancel && cancel->load())
        return std::nullopt;
    if (!result.decoded)
        return MeasuredPitch{MeasuredPitch::Result::undecodable};
    if (!result.pitch)
        return MeasuredPitch{MeasuredPitch::Result::noClearPitch};
    return MeasuredPitch{MeasuredPitch::Result::pitched, result.pitch->cents, result.pitch->confidence};
}
