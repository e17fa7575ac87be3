#pragma once

// Reads an audio file with FFmpeg and hands out interleaved 32-bit float frames in the
// format the caller asks for (sample rate and channel count), whatever the file holds.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MemoryInput;

struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat &) const = default;
};

// The file extensions the player hands to the host.
bool isSupportedAudioExtension(const QString &path);

// The length of a file in seconds from its container headers, without decoding it.
// Nothing when the file cannot be opened or states no length.
std::optional<double> probeDurationSeconds(const QString &path);

class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;

    // Opens `path` and decodes its first audio so that a file that cannot be decoded is
    // refused here, not in the middle of playback. `output` with a zero field keeps the
    // file's own rate or channel count. On failure returns false and sets `error`.
    bool open(const QString &path, AudioFormat output, QString *error);
    // The same over a file held in memory; `name` names it in messages and hints at its
    // container by its extension.
    bool openMemory(const QByteArray &bytes, const QString &name, AudioFormat output, QString *error);

    // The format of the frames `read` delivers; the file's own format.
    AudioFormat outputFormat() const { return m_out; }
    AudioFormat sourceFormat() const { return m_source; }

    // Length from the headers, in output frames; 0 when the file states none.
    int64_t durationFrames() const { return m_durationFrames; }

    // Fills `out` with up to `maxFrames` frames; answers how many were written. 0 means
    // the end of the track, reached normally or because the rest of the file is damaged
    // (`faulted()` then tells which).
    int read(float *out, int maxFrames);

    // Moves so that the next `read` starts at output frame `frame` (clamped at 0).
    // Answers false when the file cannot be positioned there; the decoder is then at
    // its end.
    bool seek(int64_t frame);

    // The output frame the next `read` delivers.
    int64_t position() const { return m_position; }

    bool atEnd() const { return m_ended; }
    bool faulted() const { return m_faulted; }
    // What went wrong in the middle of the stream, when `faulted()`.
    QString faultMessage() const { return m_faultMessage; }

private:
    struct Ffmpeg;
    bool _open(const QString &path, std::unique_ptr<MemoryInput> memory, AudioFormat output, QString *error);
    bool _decodeMore();
    bool _convert(const struct AVFrame *frame);
    bool _setUpResampler(const struct AVFrame *frame);
    void _fault(const QString &message);
    int64_t _frameStartOf(const struct AVFrame *frame) const;

    std::unique_ptr<Ffmpeg> m_ff;
    AudioFormat m_source;
    AudioFormat m_out;
    int64_t m_durationFrames = 0;
    int64_t m_position = 0;
    // Frames converted but not yet handed out, and how many leading frames to drop
    // (after a seek lands before the wanted frame).
    std::vector<float> m_pending;
    size_t m_pendingOffset = 0;
    int64_t m_discard = 0;
    bool m_seekLanding = false;
    int64_t m_seekTarget = 0;
    int64_t m_firstPts = INT64_MIN;
    bool m_inputDone = false;
    bool m_flushed = false;
    bool m_ended = false;
    bool m_faulted = false;
    QString m_faultMessage;
    int m_badPackets = 0;
};
