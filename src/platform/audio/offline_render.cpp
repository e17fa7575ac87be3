#include "platform/audio/offline_render.h"

#include "platform/audio/retuner.h"

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

int64_t renderRetuned(AudioDecoder &decoder, Retuner &retuner,
                      const std::function<void(const float *frames, int count)> &write)
{
    const int channels = decoder.outputFormat().channels;
    std::vector<float> in(size_t(Retuner::kMaxBlock) * channels);
    std::vector<float> out(size_t(Retuner::kMaxBlock) * channels);
    int64_t decoded = 0;
    int64_t written = 0;
    auto drain = [&] {
        for (;;) {
            const int got = retuner.retrieve(out.data(), Retuner::kMaxBlock);
            if (got <= 0)
                return;
            const int keep = int(std::min<int64_t>(got, decoded - written));
            if (keep > 0)
                write(out.data(), keep);
            written += keep;
        }
    };
    bool final = false;
    while (!final) {
        const int got = decoder.read(in.data(), Retuner::kMaxBlock);
        final = got < Retuner::kMaxBlock;
        decoded += got;
        retuner.process(in.data(), got, final);
        drain();
    }
    // The engine gives out its tail after the final block.
    while (retuner.available() >= 0 && written < decoded) {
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
    samples->clear();
    renderRetuned(decoder, retuner, [&](const float *frames, int count) {
        samples->insert(samples->end(), frames, frames + size_t(count) * format->channels);
    });
    return true;
}

namespace {
void putLe32(QByteArray &bytes, quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    bytes.append(b, 4);
}
void putLe16(QByteArray &bytes, quint16 value)
{
    char b[2];
    qToLittleEndian(value, b);
    bytes.append(b, 2);
}
QByteArray wavHeader(AudioFormat format, quint32 dataBytes)
{
    QByteArray h;
    h.append("RIFF", 4);
    putLe32(h, 36 + dataBytes);
    h.append("WAVEfmt ", 8);
    putLe32(h, 16);
    putLe16(h, 1); // PCM
    putLe16(h, quint16(format.channels));
    putLe32(h, quint32(format.sampleRate));
    putLe32(h, quint32(format.sampleRate * format.channels * 2));
    putLe16(h, quint16(format.channels * 2));
    putLe16(h, 16);
    h.append("data", 4);
    putLe32(h, dataBytes);
    return h;
}
} // namespace

bool renderFileToWav(const QString &input, const QString &output, double cents, QString *error)
{
    AudioDecoder decoder;
    if (!decoder.open(input, AudioFormat{}, error))
        return false;
    const AudioFormat format = decoder.outputFormat();
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, file.errorString());
        return false;
    }
    file.write(wavHeader(format, 0));
    Retuner retuner(format.sampleRate, format.channels, cents);
    QByteArray chunk;
    quint64 dataBytes = 0;
    renderRetuned(decoder, retuner, [&](const float *frames, int count) {
        const int values = count * format.channels;
        chunk.resize(qsizetype(values) * 2);
        char *p = chunk.data();
        for (int i = 0; i < values; ++i) {
            const float v = std::clamp(frames[i], -1.0f, 1.0f);
            qToLittleEndian(qint16(std::lrint(v * 32767.0f)), p + 2 * i);
        }
        file.write(chunk);
        dataBytes += quint64(chunk.size());
    });
    if (dataBytes > 0xFFFFFFFFull - 36) {
        file.cancelWriting();
        *error = QStringLiteral("the retuned copy of %1 is too long for a WAV file").arg(input);
        return false;
    }
    file.seek(0);
    file.write(wavHeader(format, quint32(dataBytes)));
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, file.errorString());
        return false;
    }
    if (decoder.faulted())
        *error = QStringLiteral("warning: %1 is damaged; rendered up to the damage (%2)")
                     .arg(input, decoder.faultMessage());
    return true;
}
