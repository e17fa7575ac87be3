/*
 * Turns interleaved float frames into a compressed or PCM audio file, with the container and
 * encoder picked by extension. A caller looks up a format, asks encodedFormatFor for the rate and
 * channel count it takes, then calls open, write as often as needed, and finish. Samples pass from
 * the caller through a resampler into a FIFO, which cuts them into frames of the encoder's size;
 * packets coming out go straight to the container. All FFmpeg objects live in one Ffmpeg struct
 * owned by m_ff, and a null m_ff means that the encoder is not open. Only finish writes the
 * trailer.
 */
#include "platform/audio/audio_encoder.h"

#include "platform/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Both names are looked up by FFmpeg as they stand, so they must be its own short names: .m4a, for
// example, goes through the muxer called "ipod".
struct FormatChoice {
    const char *muxer;
    const char *encoder;
};

// The container and encoder behind each extension of encodedFormats(), same order.
constexpr FormatChoice kChoices[] = {
    {"wav", "pcm_s16le"}, {"flac", "flac"}, {"mp3", "libmp3lame"},
    {"ogg", "libvorbis"}, {"opus", "libopus"}, {"ipod", "aac"},
};

// Rates the encoders take when they take only some (FFmpeg's own lists, kept here so
// the choice is made before any encoder is opened).
constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kAacRates[] = {7350, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};

// The source's rate when listed; else the lowest listed rate above it; else the highest
// of the source's family (multiples of 11025 go to 44100, the others to 48000).
template <size_t N>
int nearestRate(const int (&rates)[N], int rate)
{
    // The lists must stay in ascending order, since the first entry not below the rate wins: 37800
    // becomes 44100.
    for (int r : rates)
        if (r >= rate)
            return r;
    // Reached only above the end of the list. For MP3, 88200 is a multiple of 11025 and gives
    // 44100, while 96000 gives 48000.
    return rate % 11025 == 0 ? 44100 : 48000;
}

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Matches by extension rather than by address, so a copy of an EncodedFormat works too. The answer
// also indexes kChoices, so a format added to one list must be added to the other at the same
// place.
int indexOf(const EncodedFormat &format)
{
    const QList<EncodedFormat> &all = encodedFormats();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].extension == format.extension)
            return i;
    return -1;
}

// Walks the preferences in order and takes the first that the encoder lists. 16-bit formats try
// S16 first, interleaved then planar; the others try float first, so that nothing is rounded
// before the encoder sees it.
AVSampleFormat chooseSampleFormat(const AVCodec *codec, bool sixteenBit)
{
    const AVSampleFormat *formats = codec->sample_fmts;
    // A null list means that the encoder states no limits, so the interleaved form is taken.
    if (!formats)
        return sixteenBit ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    const AVSampleFormat preferred[] = {sixteenBit ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP,
                                        sixteenBit ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP,
                                        AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P};
    for (AVSampleFormat wanted : preferred)
        for (const AVSampleFormat *f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    // None of the preferred formats is offered; the encoder's own first one will do, because the
    // resampler converts to whatever is chosen here.
    return formats[0];
}

} // namespace

const QList<EncodedFormat> &encodedFormats()
{
    // Built on the first call and kept until the program ends, which is why the lookups below can
    // hand out pointers into it.
    static const QList<EncodedFormat> formats = {
        {QStringLiteral("wav"), QStringLiteral("WAV, 16-bit PCM"), {}, 0, 0, 0, false},
        {QStringLiteral("flac"), QStringLiteral("FLAC, lossless, 16-bit"), {}, 0, 0, 0, false},
        {QStringLiteral("mp3"), QStringLiteral("MP3, variable bit rate, at most stereo, at most 48 kHz"),
         QStringLiteral("VBR quality, 0 (best) to 9; default 2, about 190 kbit/s"), 0, 9, 2, false},
        {QStringLiteral("ogg"), QStringLiteral("Ogg Vorbis, variable bit rate"),
         QStringLiteral("Vorbis quality, 0 to 10 (best); default 6, about 190 kbit/s"), 0, 10, 6, false},
        {QStringLiteral("opus"), QStringLiteral("Ogg Opus, 48 kHz"),
         QStringLiteral("bit rate in kbit/s, 6 to 510; default 64 per channel (128 for stereo)"), 6, 510, 64, true},
        {QStringLiteral("m4a"), QStringLiteral("AAC in an MPEG-4 file"),
         QStringLiteral("bit rate in kbit/s, 32 to 512; default 128 per channel (256 for stereo)"), 32, 512, 128,
         true},
    };
    return formats;
}

QString encodedExtensionList()
{
    QStringList names;
    for (const EncodedFormat &format : encodedFormats())
        names.append(format.extension);
    return names.join(QStringLiteral(", "));
}

const EncodedFormat *encodedFormatForExtension(const QString &extension)
{
    // The table holds lower-case extensions, so "MP3" and "mp3" find the same entry.
    const QString wanted = extension.toLower();
    for (const EncodedFormat &format : encodedFormats())
        if (format.extension == wanted)
            return &format;
    return nullptr;
}

const EncodedFormat *encodedFormatForPath(const QString &path)
{
    // Only the text after the last dot counts: "take.1.flac" gives "flac".
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? nullptr : encodedFormatForExtension(suffix);
}

// Starts from the source and changes only what the format cannot hold. A 96000 Hz source with 6
// channels becomes 48000 Hz stereo for MP3, keeps both values for FLAC, and becomes 48000 Hz with
// 6 channels for Opus. WAV passes through unchanged.
AudioFormat encodedFormatFor(const EncodedFormat &format, AudioFormat source)
{
    AudioFormat out = source;
    const QString &e = format.extension;
    if (e == QLatin1String("mp3")) {
        out.sampleRate = nearestRate(kMp3Rates, source.sampleRate);
        out.channels = std::min(source.channels, 2);
    } else if (e == QLatin1String("m4a")) {
        out.sampleRate = nearestRate(kAacRates, source.sampleRate);
        out.channels = std::min(source.channels, 8);
    } else if (e == QLatin1String("opus")) {
        out.sampleRate = 48000;
        out.channels = std::min(source.channels, 8);
    } else if (e == QLatin1String("ogg") || e == QLatin1String("flac")) {
        out.channels = std::min(source.channels, 8);
    }
    return out;
}

// Owns every FFmpeg object of one open file. Members start out null and the free calls accept
// null, so it can be destroyed after open has failed at any step.
struct AudioEncoder::Ffmpeg {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwrContext *swr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // An array of plane pointers; the samples of all planes share one block that starts at
    // converted[0].
    uint8_t **converted = nullptr;
    // Counted in frames per channel, not in bytes or single samples.
    int convertedCapacity = 0;
    int chunk = 0;      // frames per encoder frame
    bool fixedFrames = false; // every frame but a short last one must hold `chunk`
    bool headerWritten = false;
    QString path;

    ~Ffmpeg()
    {
        // The sample block goes first, because its address is held in the pointer array.
        if (converted) {
            av_freep(&converted[0]);
            av_freep(&converted);
        }
        av_audio_fifo_free(fifo);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            // Freeing the format context does not close its file, so that is done here. After
            // finish has closed it, pb is null and this is skipped.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Defined here and not in the header because unique_ptr needs the complete Ffmpeg type to destroy
// it.
AudioEncoder::AudioEncoder() = default;
AudioEncoder::~AudioEncoder() = default;

bool AudioEncoder::open(const QString &path, const EncodedFormat &format, AudioFormat frames,
                        std::optional<double> quality, QString *error)
{
    ffmpeg_log::install();
    const ffmpeg_log::FileScope scope(path);
    // Every failure in open leaves through this, so a failed open leaves the encoder closed. The
    // reset destroys what `ff` refers to, so nothing may use `ff` afterwards.
    auto fail = [&](const QString &message) {
        *error = message;
        m_ff.reset();
        return false;
    };
    const int which = indexOf(format);
    if (which < 0)
        return fail(QStringLiteral("cannot write .%1 files").arg(format.extension));
    const FormatChoice &choice = kChoices[which];
    if (frames.sampleRate <= 0 || frames.channels <= 0)
        return fail(QStringLiteral("no sample rate or channels to write"));

    // An encoder still open from before is destroyed here, and its file is closed without a
    // trailer.
    m_ff = std::make_unique<Ffmpeg>();
    Ffmpeg &ff = *m_ff;
    ff.path = path;
    m_frames = frames;
    // Timestamps count frames from the start of the file, so each open begins again at 0.
    m_nextPts = 0;

    // A local file only, whatever the name looks like.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    if (int r = avformat_alloc_output_context2(&ff.format, nullptr, choice.muxer, url.constData());
        r < 0 || !ff.format)
        return fail(QStringLiteral("this FFmpeg cannot write %1 files").arg(format.extension));
    const AVCodec *codec = avcodec_find_encoder_by_name(choice.encoder);
    if (!codec)
        return fail(QStringLiteral("this FFmpeg has no %1 encoder").arg(QString::fromLatin1(choice.encoder)));
    ff.codec = avcodec_alloc_context3(codec);
    if (!ff.codec)
        return fail(QStringLiteral("out of memory"));
    AVCodecContext *c = ff.codec;
    c->sample_rate = frames.sampleRate;
    av_channel_layout_default(&c->ch_layout, frames.channels);
    const bool sixteenBit = format.extension == QLatin1String("wav") || format.extension == QLatin1String("flac");
    c->sample_fmt = chooseSampleFormat(codec, sixteenBit);
    // One tick is one frame, which lets _sendFrame use the running frame count as the timestamp.
    c->time_base = AVRational{1, frames.sampleRate};
    if (format.hasQuality()) {
        // The default is scaled by the channels, but a value given by the caller is the total:
        // Opus stereo defaults to 64 * 2 = 128 kbit/s, while a given 96 stays 96.
        const double q = quality.value_or(format.qualityDefault * (format.qualityIsBitRatePerChannel ? frames.channels : 1));
        if (format.qualityIsBitRatePerChannel) {
            // What the encoders take at most: Opus 256 kbit/s per channel; AAC 6144
            // bits per channel and frame of 1024 samples.
            double most = format.qualityMax;
            if (format.extension == QLatin1String("opus"))
                most = 256.0 * frames.channels;
            else if (format.extension == QLatin1String("m4a"))
                most = 6144.0 * frames.sampleRate / 1024.0 / 1000.0 * frames.channels;
            // std::clamp needs its upper bound to be no lower than its lower one, hence the max.
            // AAC mono at 44100 Hz allows 6144 * 44100 / 1024 / 1000 = 264.6 kbit/s, so a wish for
            // 400 becomes 264600 bit/s.
            c->bit_rate = int64_t(std::llround(std::clamp(q, format.qualityMin, std::max(most, format.qualityMin)) * 1000.0));
        } else {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // FFmpeg takes quality in lambda units, so the plain number is multiplied by its
            // conversion factor.
            c->global_quality = int(std::lrint(q * FF_QP2LAMBDA));
        }
    }
    // Some containers keep the codec's setup data in their own header. The encoder must know this
    // before it is opened, or it would put that data into the stream instead.
    if (ff.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder is opened before the file, so settings it refuses leave an existing file at this
    // path untouched.
    if (int r = avcodec_open2(c, codec, nullptr); r < 0)
        return fail(QStringLiteral("cannot set up the %1 encoder: %2").arg(QString::fromLatin1(choice.encoder),
                                                                          ffmpegError(r)));

    ff.stream = avformat_new_stream(ff.format, nullptr);
    // Copied only after avcodec_open2, which fills in the setup data that the container header
    // needs.
    if (!ff.stream || avcodec_parameters_from_context(ff.stream->codecpar, c) < 0)
        return fail(QStringLiteral("cannot set up the %1 file").arg(format.extension));
    ff.stream->time_base = c->time_base;

    AVDictionary *ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&ff.format->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(path, ffmpegError(opened)));
    AVDictionary *muxerOptions = nullptr;
    if (format.extension == QLatin1String("wav"))
        av_dict_set(&muxerOptions, "rf64", "auto", 0); // past 4 GiB the file becomes RF64
    // The muxer may replace the stream's time base here, so packets are rescaled to whatever it
    // settled on.
    const int header = avformat_write_header(ff.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(path, ffmpegError(header)));
    ff.headerWritten = true;

    // Rate and layout are the same on both sides; only the sample format and its interleaved or
    // planar arrangement change. One frame in therefore gives one frame out.
    int r = swr_alloc_set_opts2(&ff.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                                AV_SAMPLE_FMT_FLT, c->sample_rate, 0, nullptr);
    if (r >= 0)
        r = swr_init(ff.swr);
    if (r < 0)
        return fail(QStringLiteral("cannot convert the audio for the encoder: ") + ffmpegError(r));
    // frame_size is known only once the encoder is open; 0 means it sets no size, as with PCM. Any
    // size would then do, and 4096 is used.
    const bool anySize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0;
    ff.chunk = anySize ? 4096 : c->frame_size;
    ff.fixedFrames = !anySize;
    // Room for two chunks is only a start: the FIFO grows when a larger write needs it.
    ff.fifo = av_audio_fifo_alloc(c->sample_fmt, frames.channels, ff.chunk * 2);
    ff.frame = av_frame_alloc();
    ff.packet = av_packet_alloc();
    if (!ff.fifo || !ff.frame || !ff.packet)
        return fail(QStringLiteral("out of memory"));
    return true;
}

bool AudioEncoder::write(const float *frames, int count, QString *error)
{
    if (!m_ff) {
        *error = QStringLiteral("the encoder is not open");
        return false;
    }
    Ffmpeg &ff = *m_ff;
    const ffmpeg_log::FileScope scope(ff.path);
    if (count <= 0)
        return true;
    // The buffer is kept between calls and replaced only by a larger one, so equal-sized writes
    // allocate once.
    if (count > ff.convertedCapacity) {
        if (ff.converted) {
            av_freep(&ff.converted[0]);
            av_freep(&ff.converted);
        }
        // Cleared before allocating, so that after a failure the next write does not take the
        // freed buffer for a usable one.
        ff.convertedCapacity = 0;
        if (av_samples_alloc_array_and_samples(&ff.converted, nullptr, m_frames.channels, count,
                                               ff.codec->sample_fmt, 0)
            < 0) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        ff.convertedCapacity = count;
    }
    const uint8_t *in = reinterpret_cast<const uint8_t *>(frames);
    // Interleaved input is a single plane, so the address of one pointer serves as the plane
    // array.
    const int made = swr_convert(ff.swr, ff.converted, count, &in, count);
    if (made < 0) {
        *error = QStringLiteral("cannot convert the audio for the encoder: ") + ffmpegError(made);
        return false;
    }
    if (av_audio_fifo_write(ff.fifo, reinterpret_cast<void **>(ff.converted), made) < made) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // What does not fill a chunk waits for the next write or for finish. With chunks of 1024 and
    // an empty FIFO, 2500 frames send two chunks and leave 452.
    while (av_audio_fifo_size(ff.fifo) >= ff.chunk)
        if (!_sendFrame(ff.chunk, error))
            return false;
    return true;
}

bool AudioEncoder::_sendFrame(int frames, QString *error)
{
    Ffmpeg &ff = *m_ff;
    // The encoder may still hold a reference to the last buffer, so the frame lets go of it and
    // gets a new one below instead of overwriting it.
    av_frame_unref(ff.frame);
    ff.frame->nb_samples = frames;
    ff.frame->format = ff.codec->sample_fmt;
    ff.frame->sample_rate = ff.codec->sample_rate;
    // av_frame_get_buffer works out its size from the frame count, sample format and layout, so
    // all three must be set first.
    if (av_channel_layout_copy(&ff.frame->ch_layout, &ff.codec->ch_layout) < 0
        || av_frame_get_buffer(ff.frame, 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // Fewer frames than asked for come back when finish requests a full chunk for the remainder:
    // 452 left of 1024 means 572 frames of silence.
    const int got = av_audio_fifo_read(ff.fifo, reinterpret_cast<void **>(ff.frame->data), frames);
    if (got < frames) // the rest of a padded last frame is silence
        av_samples_set_silence(ff.frame->data, std::max(got, 0), frames - std::max(got, 0),
                               ff.codec->ch_layout.nb_channels, ff.codec->sample_fmt);
    ff.frame->pts = m_nextPts;
    m_nextPts += frames;
    // The encoder has room for this frame because _drainPackets emptied it after the one before.
    const int r = avcodec_send_frame(ff.codec, ff.frame);
    if (r < 0) {
        *error = QStringLiteral("encoding failed: ") + ffmpegError(r);
        return false;
    }
    return _drainPackets(error);
}

// Takes packets until the encoder has none ready. EAGAIN means that it wants more input, and EOF
// that it has been flushed; both are the normal way out, so write and finish can share this loop.
bool AudioEncoder::_drainPackets(QString *error)
{
    Ffmpeg &ff = *m_ff;
    for (;;) {
        int r = avcodec_receive_packet(ff.codec, ff.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            *error = QStringLiteral("encoding failed: ") + ffmpegError(r);
            return false;
        }
        av_packet_rescale_ts(ff.packet, ff.codec->time_base, ff.stream->time_base);
        ff.packet->stream_index = ff.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so it can be reused
        // on the next turn without an unref.
        r = av_interleaved_write_frame(ff.format, ff.packet);
        if (r < 0) {
            *error = QStringLiteral("cannot write %1: %2").arg(ff.path, ffmpegError(r));
            return false;
        }
    }
}

bool AudioEncoder::finish(QString *error)
{
    if (!m_ff) {
        *error = QStringLiteral("the encoder is not open");
        return false;
    }
    Ffmpeg &ff = *m_ff;
    const ffmpeg_log::FileScope scope(ff.path);
    const int left = av_audio_fifo_size(ff.fifo);
    if (left > 0) {
        const bool shortLastFrame = ff.codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        // Only an encoder with a fixed size that refuses a short last frame gets a padded chunk;
        // the others receive exactly what is left, so no silence is added to the file.
        if (!_sendFrame(ff.fixedFrames && !shortLastFrame ? ff.chunk : left, error))
            return false;
    }
    // A null frame tells the encoder that no more input follows, so it releases the packets it
    // held back. EOF here means that it had already been told.
    int r = avcodec_send_frame(ff.codec, nullptr);
    if (r < 0 && r != AVERROR_EOF) {
        *error = QStringLiteral("encoding failed: ") + ffmpegError(r);
        return false;
    }
    if (!_drainPackets(error))
        return false;
    r = av_write_trailer(ff.format);
    // Read before closing, because avio_closep frees the context that holds the error.
    const int ioError = ff.format->pb ? ff.format->pb->error : 0;
    const int closed = avio_closep(&ff.format->pb);
    // The earliest cause is reported: the trailer, then an error kept from writing, then the close
    // itself.
    const int failure = r < 0 ? r : ioError < 0 ? ioError : closed;
    if (failure < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(ff.path, ffmpegError(failure));
        m_ff.reset();
        return false;
    }
    // Destroying the state makes a later write or finish answer that the encoder is not open,
    // until open is called again.
    m_ff.reset();
    return true;
}
