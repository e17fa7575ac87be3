#pragma once

// Retunes a whole file at once through the same decoder and retuner the player uses:
// for the command line's "render", the tests that measure the pitch and the benchmark.

#include "platform/audio/audio_decoder.h"
#include "platform/audio/audio_encoder.h"

#include <QString>

#include <functional>
#include <vector>

class Retuner;

// Retunes everything `decoder` gives. `write` receives the retuned frames in order,
// exactly as many as were decoded, so the copy has the length of the original.
// Answers that count.
int64_t renderRetuned(AudioDecoder &decoder, Retuner &retuner,
                      const std::function<void(const float *frames, int count)> &write);

// Decodes `path` in its own rate and channel count, retuned by `cents`, into memory.
// On failure answers false with `error` set.
bool renderFileToMemory(const QString &path, double cents, std::vector<float> *samples, AudioFormat *format,
                        QString *error);

struct RenderResult {
    bool ok = false;
    bool stopped = false; // `progress` asked to stop
    QString error;        // why it failed
    QString warning;      // written, but something is worth saying (a damaged source)
    AudioFormat source;
    AudioFormat written;
};

// Decodes `input` and writes it retuned by `cents` to `output` in `format` (see
// AudioEncoder), in the input's rate and channel count where the format can hold
// them. `output` is created or replaced in place: callers that must never leave a
// partial file write to a temporary name and rename it. `progress` hears the share
// of the input done, from 0 to 1, and stops the render by answering false; on any
// failure a partly written `output` is left for the caller to remove.
RenderResult renderFileToFormat(const QString &input, const QString &output, double cents,
                                const EncodedFormat &format, std::optional<double> quality,
                                const std::function<bool(double done)> &progress = {});
