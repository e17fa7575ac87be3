/*
 * Pulls a whole file through the decoder and the retuner block by block and hands the result to a
 * callback. Both file functions share the loop in renderRetuned: one callback appends to a vector,
 * the other feeds an encoder and throws to leave the loop early. The decoder is opened before the
 * retuner is built, because the rate and channel count are settled only then.
 */
#include "platform/audio/offline_render.h"

#include "platform/audio/retuner.h"

#include <algorithm>
#include <memory>
#include <cmath>

int64_t renderRetuned(AudioDecoder &decoder, Retuner &retuner,
                      const std::function<void(const float *frames, int count)> &write)
{
    const int channels = decoder.outputFormat().channels;
    std::vector<float> in(size_t(Retuner::kMaxBlock) * channels);
    std::vector<float> out(size_t(Retuner::kMaxBlock) * channels);
    // Both counts are in frames, and written never passes decoded; the difference is what is still
    // owed to the callback.
    int64_t decoded = 0;
    int64_t written = 0;
    auto drain = [&] {
        for (;;) {
            const int got = retuner.retrieve(out.data(), Retuner::kMaxBlock);
            if (got <= 0)
                return;
            // Frames beyond the decoded count are dropped: with 10000 decoded and 9000 written, a
            // got of 1500 writes 1000. The loop still runs until the retuner has nothing ready.
            const int keep = int(std::min<int64_t>(got, decoded - written));
            if (keep > 0)
                write(out.data(), keep);
            written += keep;
        }
    };
    bool final = false;
    while (!final) {
        const int got = decoder.read(in.data(), Retuner::kMaxBlock);
        // A short read is taken as the end. When the length is an exact multiple of the block, the
        // last read gives 0 frames and the retuner gets an empty final block.
        final = got < Retuner::kMaxBlock;
        decoded += got;
        retuner.process(in.data(), got, final);
        drain();
    }
    // The engine gives out its tail after the final block.
    while (retuner.available() >= 0 && written < decoded) {
        // A pass that adds nothing while nothing is available ends the wait; without that test, a
        // retuner giving back less than it took would keep this loop running forever.
        const int before = int(written);
        drain();
        if (int(written) == before && retuner.available() == 0)
            break;
    }
    // Whatever the engine did not give back is silence, so the length is kept.
    std::fill(out.begin(), out.end(), 0.0f);
    while (written < decoded) {
        const int n = int(std::min<int64_t>(Retuner::kMaxBlock, decoded - written));
        write(out.data(), n);
        written += n;
    }
    return written;
}

bool renderFileToMemory(const QString &path, double cents, std::vector<float> *samples, AudioFormat *format,
                        QString *error)
{
    AudioDecoder decoder;
    if (!decoder.open(path, AudioFormat{}, error))
        return false;
    *format = decoder.outputFormat();
    Retuner retuner(format->sampleRate, format->channels, cents);
    // Reached only after a successful open, so a failed one leaves the caller's vector and format
    // as they were.
    samples->clear();
    // Counts are frames and the vector holds interleaved samples: 1000 stereo frames append 2000
    // floats.
    renderRetuned(decoder, retuner, [&](const float *frames, int count) {
        samples->insert(samples->end(), frames, frames + size_t(count) * format->channels);
    });
    return true;
}

namespace {
// Ends a render from inside renderRetuned's write callback.
struct RenderStop {
    QString error; // empty: asked to stop
};
} // namespace

RenderResult renderFileToFormat(const QString &input, const QString &output, double cents,
                                const EncodedFormat &format, std::optional<double> quality,
                                const std::function<bool(double done)> &progress)
{
    RenderResult result;
    auto decoder = std::make_unique<AudioDecoder>();
    if (!decoder->open(input, AudioFormat{}, &result.error))
        return result;
    result.source = decoder->sourceFormat();
    result.written = encodedFormatFor(format, result.source);
    // A format that cannot hold the source's rate or channels gets them converted, by
    // a decoder opened for them (an opened decoder is not opened again).
    if (result.written != decoder->outputFormat()) {
        decoder = std::make_unique<AudioDecoder>();
        if (!decoder->open(input, result.written, &result.error))
            return result;
    }

    AudioEncoder encoder;
    if (!encoder.open(output, format, result.written, quality, &result.error))
        return result;
    Retuner retuner(result.written.sampleRate, result.written.channels, cents);
    // At least 1, so that a duration of 0 does not divide by zero; the share is capped at 1.0 in
    // case more frames come than the duration promised.
    const double total = double(std::max<int64_t>(decoder->durationFrames(), 1));
    int64_t done = 0;
    int64_t reportedAt = 0;
    // Half a second of sound, 24000 frames at 48 kHz. It is checked once per block, so a report
    // comes with the first block that reaches it.
    const int64_t reportEvery = int64_t(result.written.sampleRate) / 2;
    try {
        renderRetuned(*decoder, retuner, [&](const float *frames, int count) {
            QString error;
            if (!encoder.write(frames, count, &error))
                throw RenderStop{error};
            done += count;
            if (progress && done - reportedAt >= reportEvery) {
                reportedAt = done;
                if (!progress(std::min(1.0, double(done) / total)))
                    throw RenderStop{};
            }
        });
    } catch (const RenderStop &stop) {
        // An empty text is what tells a requested stop from a failed write, so a failing encoder
        // has to set its error.
        result.stopped = stop.error.isEmpty();
        result.error = result.stopped ? QStringLiteral("stopped") : stop.error;
        return result;
    }
    // The closing report waits until the encoder has finished, and its answer is ignored.
    if (!encoder.finish(&result.error))
        return result;
    if (progress)
        progress(1.0);
    // Damage in the source does not fail the render: ok is still set, with the warning beside it.
    if (decoder->faulted())
        result.warning = QStringLiteral("%1 is damaged; rendered up to the damage (%2)")
                             .arg(input, decoder->faultMessage());
    result.ok = true;
    return result;
}
