/*
 * Decodes the audio of a local file or a byte buffer with FFmpeg into interleaved float samples at
 * the requested rate and channel count. `_open` sets up demuxer and codec and decodes the first
 * audio; `read` hands out frames from `m_pending` and calls `_decodeMore` when it runs dry, which
 * feeds packets to the codec and passes decoded frames to `_convert`, where the resampler appends
 * to that buffer. `seek` empties codec, resampler and buffer, and the next converted frame decides
 * how much to drop to land on the requested position. An error is recorded by `_fault`, and audio
 * already in the buffer can still be read.
 */
#include "platform/audio/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/ffmpeg/ffmpeg_log.h"
#include "platform/ffmpeg/memory_input.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // For a code it does not know, av_strerror still writes a generic text, so its result needs no
    // check.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Opens a local file only: a path is never taken as a network address or a protocol.
int openLocalInput(AVFormatContext **context, const QString &path)
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Without the prefix, a name such as "a:b.mp3" could be parsed as protocol "a".
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    const int result = avformat_open_input(context, url.constData(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed after success and
    // failure alike. A failed open leaves `*context` null, with nothing to close.
    av_dict_free(&options);
    return result;
}

// Many consecutive packets the decoder refuses mean the rest of the file is garbage.
constexpr int kMaxBadPackets = 64;

} // namespace

bool isSupportedAudioExtension(const QString &path)
{
    static const QStringList extensions = {QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("ogx"),
                                           QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("mp3"),
                                           QStringLiteral("wma"), QStringLiteral("wav"), QStringLiteral("aiff"),
                                           QStringLiteral("flac"), QStringLiteral("opus")};
    // Only the name is examined, from its last dot on: "Live.2.MP3" gives "mp3".
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

std::optional<double> probeDurationSeconds(const QString &path)
{
    ffmpeg_log::install();
    const ffmpeg_log::FileScope scope(path);
    AVFormatContext *context = nullptr;
    if (openLocalInput(&context, path) < 0)
        return std::nullopt;
    std::optional<double> seconds;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            // The stream's own duration counts in its time base: 441000 ticks of 1/44100 s are 10
            // s. The container's, used when the stream states none, counts in microseconds:
            // 10000000 is also 10 s.
            const AVStream *s = context->streams[stream];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                seconds = double(s->duration) * av_q2d(s->time_base);
            else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
                seconds = double(context->duration) / AV_TIME_BASE;
        }
    }
    avformat_close_input(&context);
    // Written as a negation so that NaN, which a 0/0 time base would give, is dropped too.
    if (seconds && !(*seconds > 0))
        seconds.reset();
    return seconds;
}

// Owns every FFmpeg object of one open file. A null `m_ff` means that nothing is open, which
// `read` and `seek` test first.
struct AudioDecoder::Ffmpeg {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // What the resampler was set up for.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    // The file, named in FFmpeg's messages about it.
    QString path;
    // The bytes read instead of a file (closed after `format`, in the destructor's body).
    std::unique_ptr<MemoryInput> memory;

    // Each of these calls accepts a null pointer, so an `_open` that failed halfway is cleaned up
    // by the same code.
    ~Ffmpeg()
    {
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const QString &path, AudioFormat output, QString *error)
{
    return _open(path, nullptr, output, error);
}

bool AudioDecoder::openMemory(const QByteArray &bytes, const QString &name, AudioFormat output, QString *error)
{
    // `name` takes the place of the path in messages and is not opened as a file.
    return _open(name, std::make_unique<MemoryInput>(bytes), output, error);
}

bool AudioDecoder::_open(const QString &path, std::unique_ptr<MemoryInput> memory, AudioFormat output,
                         QString *error)
{
    ffmpeg_log::install();
    const ffmpeg_log::FileScope scope(path);
    // Dropping `m_ff` releases whatever was set up so far and leaves the decoder closed.
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        m_ff.reset();
        return false;
    };
    // Replaces the state of a file opened earlier, which closes that file.
    m_ff = std::make_unique<Ffmpeg>();
    Ffmpeg &ff = *m_ff;
    ff.path = path;
    ff.memory = std::move(memory);
    if (int r = ff.memory ? ff.memory->open(&ff.format, path) : openLocalInput(&ff.format, path); r < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(path, ffmpegError(r)));
    if (int r = avformat_find_stream_info(ff.format, nullptr); r < 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(path, ffmpegError(r)));
    const AVCodec *codec = nullptr;
    ff.stream = av_find_best_stream(ff.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (ff.stream < 0 || !codec)
        return fail(QStringLiteral("no decodable audio in %1").arg(path));
    AVStream *stream = ff.format->streams[ff.stream];
    ff.timeBase = stream->time_base;
    ff.codec = avcodec_alloc_context3(codec);
    if (!ff.codec || avcodec_parameters_to_context(ff.codec, stream->codecpar) < 0)
        return fail(QStringLiteral("cannot set up the decoder for %1").arg(path));
    // The codec needs the unit of the packet timestamps to correct them when it trims samples,
    // such as an encoder's padding.
    ff.codec->pkt_timebase = stream->time_base;
    if (int r = avcodec_open2(ff.codec, codec, nullptr); r < 0)
        return fail(QStringLiteral("cannot open the decoder for %1: %2").arg(path, ffmpegError(r)));
    ff.packet = av_packet_alloc();
    ff.frame = av_frame_alloc();
    if (!ff.packet || !ff.frame)
        return fail(QStringLiteral("out of memory"));

    m_source = {stream->codecpar->sample_rate, stream->codecpar->ch_layout.nb_channels};
    if (m_source.sampleRate <= 0 || m_source.channels <= 0)
        return fail(QStringLiteral("%1 states no sample rate or channels").arg(path));
    // A requested rate or channel count of 0 or less keeps the source's own value.
    m_out = {output.sampleRate > 0 ? output.sampleRate : m_source.sampleRate,
             output.channels > 0 ? output.channels : m_source.channels};

    const AVRational outBase{1, m_out.sampleRate};
    // Lengths are kept in output frames: 441000 ticks of 1/44100 s at an output rate of 48000
    // become 480000.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_durationFrames = av_rescale_q(stream->duration, stream->time_base, outBase);
    else if (ff.format->duration != AV_NOPTS_VALUE && ff.format->duration > 0)
        m_durationFrames = av_rescale_q(ff.format->duration, AVRational{1, AV_TIME_BASE}, outBase);

    m_pending.reserve(size_t(m_out.channels) * 16384);
    m_position = 0;
    // `m_flushed` has to be cleared before the loop below, since `_decodeMore` refuses to work
    // while it is set.
    m_ended = m_faulted = m_inputDone = m_flushed = false;
    // Decode the first audio now: a file whose contents cannot be decoded is refused.
    while (m_pending.size() == m_pendingOffset && _decodeMore()) {
    }
    // The loop tests the buffer as well as the result because `_decodeMore` can succeed without
    // adding a sample, as when the resampler holds everything back.
    if (m_pending.size() == m_pendingOffset) {
        const QString why = m_faulted ? m_faultMessage : QStringLiteral("no audio in the file");
        return fail(QStringLiteral("cannot decode %1: %2").arg(path, why));
    }
    m_ended = false;
    return true;
}

// Keeps the first message, since later failures tend to follow from it. It does not stop decoding;
// the callers do that through `m_flushed` or `m_inputDone`.
void AudioDecoder::_fault(const QString &message)
{
    if (!m_faulted) {
        m_faulted = true;
        m_faultMessage = message;
    }
}

// Gives a frame's start in output frames, counted from the file's first timestamp. With a time
// base of 1/44100, a first timestamp of 1105 and an output rate of 48000, timestamp 45205 is 44100
// ticks in, so 48000. A frame without a timestamp is taken to start at the seek target, so nothing
// is dropped for it.
int64_t AudioDecoder::_frameStartOf(const AVFrame *frame) const
{
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || m_firstPts == INT64_MIN)
        return m_seekTarget;
    return av_rescale_q(pts - m_firstPts, m_ff->timeBase, AVRational{1, m_out.sampleRate});
}

bool AudioDecoder::_setUpResampler(const AVFrame *frame)
{
    Ffmpeg &ff = *m_ff;
    AVChannelLayout in{};
    // A frame may give only a channel count or an invalid layout; the default layout for that
    // count is used then, stereo for 2.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, m_out.channels);
    swr_free(&ff.swr);
    // AV_SAMPLE_FMT_FLT is the interleaved float format, which is why the callers pass a single
    // output plane.
    int r = swr_alloc_set_opts2(&ff.swr, &out, AV_SAMPLE_FMT_FLT, m_out.sampleRate, &in,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (r >= 0) {
        if (in.nb_channels == 1) {
            // A mono track sounds as loud as its stereo copy: every output channel carries
            // the signal at its own level (the default would spread it at -3 dB).
            std::vector<double> matrix(size_t(m_out.channels), 1.0);
            // One weight per output channel, with a stride of 1 because there is one input
            // channel. The matrix has to be set before swr_init, as does the option in the other
            // branch.
            r = swr_set_matrix(ff.swr, matrix.data(), 1);
        } else {
            // More channels folded into fewer: the standard matrix (centre and surrounds
            // at -3 dB, no LFE), scaled so that no output sample can exceed the largest
            // input sample. Without the scale a 5.1 file at -6 dBFS reaches full scale.
            r = av_opt_set_double(ff.swr, "rematrix_maxval", 1.0, 0);
        }
    }
    if (r >= 0)
        r = swr_init(ff.swr);
    av_channel_layout_uninit(&ff.swrLayout);
    // Takes over the layout held by `in`, so `in` is not released here; the next setup or the
    // destructor does it.
    ff.swrLayout = in;
    ff.swrFormat = frame->format;
    ff.swrRate = frame->sample_rate;
    if (r < 0) {
        swr_free(&ff.swr);
        _fault(QStringLiteral("cannot convert the audio: ") + ffmpegError(r));
        return false;
    }
    return true;
}

// Resamples one decoded frame onto the end of `m_pending`. Returns false only after a fault; a
// frame that yields no samples still counts as success.
bool AudioDecoder::_convert(const AVFrame *frame)
{
    Ffmpeg &ff = *m_ff;
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
        return true; // nothing usable in this frame
    // A stream can change its format midway, and `seek` frees the resampler; both lead to a new
    // setup here.
    if (!ff.swr || ff.swrFormat != frame->format || ff.swrRate != frame->sample_rate
        || ff.swrLayout.nb_channels != frame->ch_layout.nb_channels) {
        if (!_setUpResampler(frame))
            return false;
    }
    // The first frame decoded from the start fixes the origin of all positions. The first frame
    // after a seek must not, since it comes from somewhere inside the file.
    if (m_firstPts == INT64_MIN && !m_seekLanding)
        m_firstPts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
    if (m_seekLanding) {
        m_seekLanding = false;
        // A seek usually lands early: with target 48000 and a frame that starts at 47000, the
        // first 1000 output frames are dropped. A frame that starts past the target drops none.
        m_discard = std::max<int64_t>(0, m_seekTarget - _frameStartOf(frame));
    }
    // An upper bound that includes samples the resampler still holds. The buffer grows by this
    // much and is cut back to what was really made.
    const int room = swr_get_out_samples(ff.swr, frame->nb_samples);
    if (room <= 0)
        return true;
    const size_t used = m_pending.size();
    m_pending.resize(used + size_t(room) * m_out.channels);
    uint8_t *outPlane = reinterpret_cast<uint8_t *>(m_pending.data() + used);
    const int made = swr_convert(ff.swr, &outPlane, room, const_cast<const uint8_t **>(frame->extended_data),
                                 frame->nb_samples);
    if (made < 0) {
        // Removes the room added above, so that `read` never hands out samples that were not
        // written.
        m_pending.resize(used);
        _fault(QStringLiteral("cannot convert the audio: ") + ffmpegError(made));
        return false;
    }
    m_pending.resize(used + size_t(made) * m_out.channels);
    return true;
}

// Runs the codec until one frame is converted or the stream is over. Every false result past the
// entry check sets `m_flushed`, so further calls return at once until a seek or a new open clears
// it.
bool AudioDecoder::_decodeMore()
{
    Ffmpeg &ff = *m_ff;
    if (!m_ff || m_flushed)
        return false;
    for (;;) {
        // Asked for output before being given input, because one packet can hold several frames.
        // EAGAIN means that the codec needs another packet.
        int r = avcodec_receive_frame(ff.codec, ff.frame);
        if (r == 0) {
            const bool ok = _convert(ff.frame);
            av_frame_unref(ff.frame);
            if (!ok) {
                m_flushed = true;
                return false;
            }
            // A good frame restarts the count, so scattered damage across a long file does not add
            // up to the limit.
            m_badPackets = 0;
            return true;
        }
        if (r == AVERROR_EOF) {
            // Drain what the resampler still holds.
            m_flushed = true;
            if (ff.swr) {
                const int room = swr_get_out_samples(ff.swr, 0);
                if (room > 0) {
                    const size_t used = m_pending.size();
                    m_pending.resize(used + size_t(room) * m_out.channels);
                    uint8_t *outPlane = reinterpret_cast<uint8_t *>(m_pending.data() + used);
                    // Null input makes the resampler give up its delayed samples. Without this the
                    // last moments of a resampled track would be lost.
                    const int made = swr_convert(ff.swr, &outPlane, room, nullptr, 0);
                    m_pending.resize(used + size_t(std::max(made, 0)) * m_out.channels);
                    return made > 0;
                }
            }
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            _fault(QStringLiteral("decoding failed: ") + ffmpegError(r));
            m_flushed = true;
            return false;
        }
        // The codec asks for input after the end was signalled. There is none left, so the track
        // ends here instead of reading again.
        if (m_inputDone) {
            m_flushed = true;
            return false;
        }
        r = av_read_frame(ff.format, ff.packet);
        if (r < 0) {
            // The end of the file, or the rest cannot be read (truncated, vanished):
            // either way the track ends with what was decoded.
            if (r != AVERROR_EOF && !(ff.format->pb && avio_feof(ff.format->pb)))
                _fault(QStringLiteral("reading failed: ") + ffmpegError(r));
            // A null packet tells the codec that no input follows. It then gives out the frames it
            // still holds and finally reports AVERROR_EOF, which leads to the resampler drain
            // above.
            avcodec_send_packet(ff.codec, nullptr);
            m_inputDone = true;
            continue;
        }
        // Packets of other streams, such as an embedded cover picture, are passed over.
        if (ff.packet->stream_index != ff.stream) {
            av_packet_unref(ff.packet);
            continue;
        }
        r = avcodec_send_packet(ff.codec, ff.packet);
        // The codec keeps its own reference to the data it accepted, so the packet can be reused
        // for the next read.
        av_packet_unref(ff.packet);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            // A damaged packet is skipped; a long run of them ends the track.
            if (++m_badPackets >= kMaxBadPackets) {
                _fault(QStringLiteral("the audio data is damaged: ") + ffmpegError(r));
                // Ends the input rather than the output: frames decoded before the damage still
                // come out.
                avcodec_send_packet(ff.codec, nullptr);
                m_inputDone = true;
            }
        }
    }
}

// Fills `out`, which must have room for `maxFrames` times the output channel count in floats.
// Fewer frames than asked for come back only when the stream has ended.
int AudioDecoder::read(float *out, int maxFrames)
{
    if (!m_ff)
        return 0;
    const ffmpeg_log::FileScope scope(m_ff->path);
    const int channels = m_out.channels;
    int written = 0;
    while (written < maxFrames) {
        size_t available = (m_pending.size() - m_pendingOffset) / channels;
        // What a seek left to drop can span several refills: with 1500 to drop and 1024 available,
        // all 1024 go now and 476 from the next batch.
        if (m_discard > 0 && available > 0) {
            const size_t drop = std::min<size_t>(available, size_t(m_discard));
            m_pendingOffset += drop * channels;
            m_discard -= int64_t(drop);
            available -= drop;
        }
        if (available == 0) {
            m_pending.clear();
            m_pendingOffset = 0;
            if (!_decodeMore()) {
                if (m_pending.empty()) {
                    // Set only when a read runs out of audio. A read that takes exactly the last
                    // frames leaves it clear, and the next one returns 0 and sets it.
                    m_ended = true;
                    break;
                }
            }
            // Starts over after a refill, since the new audio may be empty or still fall under
            // `m_discard`.
            continue;
        }
        const size_t take = std::min<size_t>(available, size_t(maxFrames - written));
        std::memcpy(out + size_t(written) * channels, m_pending.data() + m_pendingOffset,
                    take * channels * sizeof(float));
        m_pendingOffset += take * channels;
        written += int(take);
    }
    // Dropped frames are not counted, because `seek` has already set the position to the target.
    m_position += written;
    return written;
}

// Moves to an output frame, limited to the range from 0 to the known length. The exact landing is
// left to the first frame that `_convert` sees afterwards.
bool AudioDecoder::seek(int64_t frame)
{
    if (!m_ff)
        return false;
    Ffmpeg &ff = *m_ff;
    const ffmpeg_log::FileScope scope(ff.path);
    frame = std::max<int64_t>(0, frame);
    if (m_durationFrames > 0)
        frame = std::min(frame, m_durationFrames);
    const int64_t base = m_firstPts == INT64_MIN ? 0 : m_firstPts;
    // The reverse of `_frameStartOf`: frame 48000 at 48000 Hz, with a time base of 1/44100 and a
    // first timestamp of 1105, gives 45205.
    const int64_t ts = base + av_rescale_q(frame, AVRational{1, m_out.sampleRate}, ff.timeBase);
    // Asks for a point at or before the target, because surplus audio can be dropped while skipped
    // audio cannot be recovered. The second attempt also accepts a point that is not a key frame.
    int r = av_seek_frame(ff.format, ff.stream, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0)
        r = av_seek_frame(ff.format, ff.stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Discards frames from the old position and takes the codec out of its draining state, so
    // seeking back works after the end was reached.
    avcodec_flush_buffers(ff.codec);
    // The resampler still holds samples from the old position. Freeing it keeps them out of the
    // new audio and makes `_convert` set up another.
    swr_free(&ff.swr);
    ff.swrFormat = -1;
    m_pending.clear();
    m_pendingOffset = 0;
    m_discard = 0;
    m_position = frame;
    m_inputDone = m_flushed = false;
    m_badPackets = 0;
    // The old buffer is already gone at this point, so a failed seek ends the stream: `read`
    // returns 0 until a later seek succeeds.
    if (r < 0) {
        m_ended = true;
        m_flushed = true;
        _fault(QStringLiteral("cannot seek: ") + ffmpegError(r));
        return false;
    }
    m_ended = false;
    m_seekLanding = true;
    m_seekTarget = frame;
    return true;
}
