#include "platform/audio/retuner.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

using RubberBand::RubberBandStretcher;

namespace {
// Real-time mode so the shift can change while playing; the fine engine for its exact
// pitch; the consistent pitch method so a change glides without a click; channels kept
// together so a stereo image stays where it was.
constexpr RubberBandStretcher::Options kOptions = RubberBandStretcher::OptionProcessRealTime
    | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency
    | RubberBandStretcher::OptionChannelsTogether;
} // namespace

double Retuner::pitchScaleFor(double cents)
{
    return std::exp2(cents / 1200.0);
}

Retuner::Retuner(int sampleRate, int channels, double cents)
    : m_sampleRate(sampleRate), m_channels(channels), m_cents(cents)
{
    m_engine = std::make_unique<RubberBandStretcher>(size_t(sampleRate), size_t(channels), kOptions, 1.0,
                                                     pitchScaleFor(cents));
    m_engine->setMaxProcessSize(kMaxBlock);
    m_inPlanes.assign(size_t(channels), std::vector<float>(kMaxBlock, 0.0f));
    m_outPlanes.assign(size_t(channels), std::vector<float>(kMaxBlock, 0.0f));
    for (int c = 0; c < channels; ++c) {
        m_inPointers.push_back(m_inPlanes[size_t(c)].data());
        m_outPointers.push_back(m_outPlanes[size_t(c)].data());
    }
    _prime();
}

Retuner::~Retuner() = default;

void Retuner::_prime()
{
    m_startDelay = m_engine->getStartDelay();
    m_padLeft = m_engine->getPreferredStartPad();
    m_trimLeft = m_startDelay;
}

void Retuner::setCents(double cents)
{
    m_cents = cents;
    m_engine->setPitchScale(pitchScaleFor(cents));
}

void Retuner::reset()
{
    m_engine->reset();
    m_engine->setPitchScale(pitchScaleFor(m_cents));
    _prime();
}

int Retuner::framesWanted() const
{
    return int(m_engine->getSamplesRequired());
}

void Retuner::_feed(const float *interleaved, int frames, bool final)
{
    for (int c = 0; c < m_channels; ++c) {
        float *plane = m_inPlanes[size_t(c)].data();
        if (interleaved) {
            for (int i = 0; i < frames; ++i)
                plane[i] = interleaved[size_t(i) * m_channels + c];
        } else {
            std::fill(plane, plane + frames, 0.0f);
        }
    }
    m_engine->process(m_inPointers.data(), size_t(frames), final);
}

void Retuner::process(const float *interleaved, int frames, bool final)
{
    // Silence ahead of the first frames, so that they come out whole.
    while (m_padLeft > 0) {
        const int n = int(std::min<size_t>(m_padLeft, kMaxBlock));
        _feed(nullptr, n, false);
        m_padLeft -= size_t(n);
    }
    // The engine takes an empty last block as nothing at all and keeps what it holds:
    // one frame of silence makes it give out the rest (a frame more than went in, which
    // callers that keep to the stream's length drop).
    if (final && frames <= 0) {
        _feed(nullptr, 1, true);
        return;
    }
    _feed(interleaved, std::min(frames, kMaxBlock), final);
}

int Retuner::available() const
{
    const int ready = m_engine->available();
    if (ready < 0)
        return -1;
    // Frames still to be trimmed are not output.
    if (m_trimLeft > 0)
        return std::max(0, ready - int(m_trimLeft));
    return ready;
}

int Retuner::retrieve(float *interleaved, int maxFrames)
{
    // Drop the engine's start delay.
    while (m_trimLeft > 0) {
        const int ready = m_engine->available();
        if (ready <= 0)
            return 0;
        const int n = int(std::min<size_t>({m_trimLeft, size_t(ready), size_t(kMaxBlock)}));
        m_engine->retrieve(m_outPointers.data(), size_t(n));
        m_trimLeft -= size_t(n);
    }
    int taken = 0;
    while (taken < maxFrames) {
        const int ready = m_engine->available();
        if (ready <= 0)
            break;
        const int n = std::min({ready, maxFrames - taken, kMaxBlock});
        const size_t got = m_engine->retrieve(m_outPointers.data(), size_t(n));
        for (int c = 0; c < m_channels; ++c) {
            const float *plane = m_outPlanes[size_t(c)].data();
            for (size_t i = 0; i < got; ++i)
                interleaved[(size_t(taken) + i) * m_channels + c] = plane[i];
        }
        taken += int(got);
        if (got == 0)
            break;
    }
    return taken;
}
