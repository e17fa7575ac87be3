#pragma once

// Retunes a whole file at once through the same decoder and retuner the player uses:
// for the command line's "render", the tests that measure the pitch and the benchmark.

#include "platform/audio/audio_decoder.h"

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

// Decodes `input` and writes it retuned by `cents` to `output` as a 16-bit PCM WAV file
// in the input's rate and channel count. The file appears whole or not at all.
bool renderFileToWav(const QString &input, const QString &output, double cents, QString *error);
