#pragma once

// Finds the frequency of a steady tone in a recording, precisely enough to tell a
// hundredth of a cent: an FFT finds the peak, then the windowed spectrum is searched
// around it for its exact maximum. Used to check that retuned audio lands on pitch.

#include <cstddef>
#include <vector>

// The frequency in Hz of the strongest tone in `samples` (interleaved, `channels`
// channels; the first channel is analysed), between frame `from` and frame `to`.
double measureToneFrequency(const std::vector<float> &samples, int channels, int sampleRate, size_t from,
                            size_t to);

// The difference from `expectedHz` in cents.
double centsBetween(double measuredHz, double expectedHz);
