#pragma once

// Writes samples into a real audio file with the program's own encoder; the file's
// extension chooses the format (wav, flac, mp3, ogg, opus, m4a).

#include "platform/audio/audio_encoder.h"

#include <QString>

#include <vector>

// `samples` are interleaved frames of `channels` channels at `rate`.
inline bool writeAudioFile(const QString &path, const std::vector<float> &samples, int rate, int channels,
                           QString *error)
{
    const EncodedFormat *format = encodedFormatForPath(path);
    if (!format) {
        *error = QStringLiteral("no encoder for %1").arg(path);
        return false;
    }
    const AudioFormat frames{rate, channels};
    if (encodedFormatFor(*format, frames) != frames) {
        *error = QStringLiteral("%1 cannot hold %2 Hz, %3 channels").arg(path).arg(rate).arg(channels);
        return false;
    }
    AudioEncoder encoder;
    if (!encoder.open(path, *format, frames, std::nullopt, error))
        return false;
    const size_t count = samples.size() / size_t(channels);
    for (size_t at = 0; at < count; at += 4096) {
        const int n = int(std::min<size_t>(4096, count - at));
        if (!encoder.write(samples.data() + at * size_t(channels), n, error))
            return false;
    }
    return encoder.finish(error);
}
