#pragma once

// Shifts the pitch of a stream of interleaved float frames by a number of cents while
// keeping its tempo, with Rubber Band's fine (R3) engine in real-time mode. The output
// is aligned with the input: frame n out is frame n in, retuned (the engine's start
// padding is fed and its start delay trimmed), so positions need no correction.
//
// Nothing here allocates after construction: process and retrieve can run on a thread
// that must not wait.

#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

class Retuner {
public:
    // The most frames one call of `process` takes.
    static constexpr int kMaxBlock = 1024;

    Retuner(int sampleRate, int channels, double cents = 0.0);
    ~Retuner();
    Retuner(const Retuner &) = delete;
    Retuner &operator=(const Retuner &) = delete;

    // The pitch ratio for an offset in cents: 2^(cents/1200).
    static double pitchScaleFor(double cents);

    // Changes the shift. While streaming the engine glides to it without a break.
    void setCents(double cents);
    double cents() const { return m_cents; }

    // Forgets the stream (a new track or a jump): the next frames start a fresh,
    // aligned stream at the current shift.
    void reset();

    // Takes up to kMaxBlock frames. `final` marks the end of the stream: after it the
    // engine gives out the rest of the retuned audio, also after a final call with no
    // frames (`interleaved` may then be null).
    void process(const float *interleaved, int frames, bool final);

    // Retuned frames ready to be taken, or -1 once the whole stream has been taken
    // after a final `process`.
    int available() const;

    // Takes up to `maxFrames` retuned frames into `interleaved`; answers how many.
    int retrieve(float *interleaved, int maxFrames);

    // How many input frames the engine wants before it gives out more.
    int framesWanted() const;

    // Frames between input and output inside the engine (trimmed from the output).
    int startDelay() const { return int(m_startDelay); }

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }

private:
    void _feed(const float *interleaved, int frames, bool final);
    void _prime();

    std::unique_ptr<RubberBand::RubberBandStretcher> m_engine;
    int m_sampleRate;
    int m_channels;
    double m_cents = 0.0;
    size_t m_startDelay = 0;
    size_t m_padLeft = 0;
    size_t m_trimLeft = 0;
    std::vector<std::vector<float>> m_inPlanes;
    std::vector<std::vector<float>> m_outPlanes;
    std::vector<float *> m_inPointers;
    std::vector<float *> m_outPointers;
};
