#pragma once

// Writes interleaved 32-bit float frames into an audio file through FFmpeg's encoders
// and containers. The file's extension chooses the format:
//   .wav   16-bit PCM                 .mp3   MP3 (LAME), variable bit rate
//   .flac  FLAC, lossless, 16-bit     .ogg   Ogg Vorbis, variable bit rate
//   .opus  Ogg Opus, 48 kHz           .m4a   AAC in an MPEG-4 container
// Formats that cannot hold the source's rate or channel count say which they take
// (`encodedFormatFor`); the caller converts before writing.

#include "platform/audio/audio_decoder.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct EncodedFormat {
    QString extension; // without the dot, lower case
    QString description;
    // The meaning of --quality for this format; empty when it has none (lossless).
    QString qualityMeaning;
    double qualityMin = 0.0;
    double qualityMax = 0.0;
    // Per channel for bit rates (the default of a stereo file is twice this).
    double qualityDefault = 0.0;
    bool qualityIsBitRatePerChannel = false;

    bool hasQuality() const { return !qualityMeaning.isEmpty(); }
};

// Every format the encoder writes, in the order of the table above.
const QList<EncodedFormat> &encodedFormats();
// The extensions, for messages: "wav, flac, mp3, ogg, opus, m4a".
QString encodedExtensionList();
// The format for a file name's extension, or nothing.
const EncodedFormat *encodedFormatForPath(const QString &path);
const EncodedFormat *encodedFormatForExtension(const QString &extension);

// The rate and channel count `format` is written in for a source of `source`: the
// source's own where the format can hold them, else the nearest it takes.
AudioFormat encodedFormatFor(const EncodedFormat &format, AudioFormat source);

class AudioEncoder {
public:
    AudioEncoder();
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // Creates `path` (replacing what is there) in `format`, for frames of `frames`
    // (which must be what encodedFormatFor answers). `quality` nothing: the format's
    // default; a bit rate above what the encoder takes for the channel count is lowered
    // to its most.
    bool open(const QString &path, const EncodedFormat &format, AudioFormat frames, std::optional<double> quality,
              QString *error);

    bool write(const float *frames, int count, QString *error);

    // Writes what the encoder still holds and closes the file.
    bool finish(QString *error);

private:
    struct Ffmpeg;
    bool _sendFrame(int frames, QString *error);
    bool _drainPackets(QString *error);

    std::unique_ptr<Ffmpeg> m_ff;
    AudioFormat m_frames;
    int64_t m_nextPts = 0;
};
