#include "platform/tags/tag_reader.h"

#include "platform/ffmpeg/ffmpeg_log.h"
#include "platform/ffmpeg/memory_input.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <atomic>
#include <memory>

namespace {

std::atomic<int> g_readCount{0};

QString fromTag(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

std::optional<QString> firstValue(const TagLib::PropertyMap &properties, const char *key)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return std::nullopt;
    return fromTag(it->second.front());
}

QByteArray toBytes(const TagLib::ByteVector &data)
{
    return QByteArray(data.data(), int(data.size()));
}

// ---- ID3v2 genres as written ----
//
// TagLib rewrites an ID3v2 genre frame (TCON) while parsing it: "(17)Rock" and
// "(17)" become "17", codes it has no name for vanish, and the property map turns
// numbers into names. The library's own genre rules want the text as the file holds
// it, so MP3 files are opened, and the ID3 chunks of WAV and AIFF files parsed once
// more, through a factory that gives the genre frame a private identifier before
// TagLib can rewrite it.

// Text frames are made for identifiers that start with "T"; this one is no
// standard frame, so nothing else in a file uses it.
const TagLib::ByteVector kRawGenreFrame("TGNR");

// TagLib declares a frame's header type for frame classes only; a frame class gives
// it a name the factory below can use.
struct FrameHeaderName : TagLib::ID3v2::Frame {
    using Type = TagLib::ID3v2::Frame::Header;
};
using FrameHeader = FrameHeaderName::Type;

class RawGenreFrameFactory : public TagLib::ID3v2::FrameFactory {
public:
    static RawGenreFrameFactory *instance()
    {
        static RawGenreFrameFactory factory;
        return &factory;
    }

protected:
    // Runs for every frame before its object is made (v2.2 identifiers are already
    // turned into v2.4 ones by the base class).
    bool updateFrame(FrameHeader *header) const override
    {
        if (!FrameFactory::updateFrame(header))
            return false;
        if (header->frameID() == "TCON")
            header->setFrameID(kRawGenreFrame);
        return true;
    }
};

// The first value of the genre frame as written, from a tag parsed through
// RawGenreFrameFactory; none when the tag has no genre frame.
std::optional<QString> rawGenreOf(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return std::nullopt;
    const auto &frames = tag->frameListMap()[kRawGenreFrame];
    for (auto *frame : frames) {
        auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(frame);
        if (!text)
            continue;
        const TagLib::StringList fields = text->fieldList();
        if (!fields.isEmpty())
            return fromTag(fields.front());
    }
    return std::nullopt;
}

// A file over an in-memory stream, so an ID3v2 tag taken out of a RIFF/AIFF chunk
// can be parsed on its own.
class StreamFile : public TagLib::File {
public:
    explicit StreamFile(TagLib::IOStream *stream) : TagLib::File(stream) {}
    TagLib::Tag *tag() const override { return nullptr; }
    TagLib::AudioProperties *audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// The genre of an ID3v2 tag held in `bytes` (a RIFF/AIFF "ID3 " chunk), as written.
std::optional<QString> rawGenreOfTagBytes(const TagLib::ByteVector &bytes)
{
    TagLib::ByteVectorStream stream(bytes);
    StreamFile file(&stream);
    TagLib::ID3v2::Tag tag(&file, 0, RawGenreFrameFactory::instance());
    return rawGenreOf(&tag);
}

// WAV and AIFF files whose chunks can be read by name (TagLib keeps that protected).
template <typename Base>
class ChunkedFile : public Base {
public:
    using Base::Base;
    std::optional<TagLib::ByteVector> chunk(std::initializer_list<const char *> names)
    {
        for (unsigned i = 0; i < this->chunkCount(); ++i) {
            const TagLib::ByteVector name = this->chunkName(i);
            for (const char *wanted : names) {
                if (name == wanted)
                    return this->chunkData(i);
            }
        }
        return std::nullopt;
    }
};
using WavFile = ChunkedFile<TagLib::RIFF::WAV::File>;
using AiffFile = ChunkedFile<TagLib::RIFF::AIFF::File>;

// An AIFF text chunk (NAME, AUTH...): plain text, UTF-8 when it is valid UTF-8, else
// Latin-1, without the padding NULs some writers leave.
std::optional<QString> aiffText(const TagLib::ByteVector &data)
{
    QByteArray bytes(data.data(), int(data.size()));
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (bytes.isEmpty())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

// ---- Pictures, per tag kind: the front cover when marked, else the first one. ----

std::optional<QByteArray> pictureFromId3v2(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return std::nullopt;
    const auto &frames = tag->frameListMap()["APIC"];
    std::optional<QByteArray> first;
    for (auto *frame : frames) {
        auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture || picture->picture().isEmpty())
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return toBytes(picture->picture());
        if (!first)
            first = toBytes(picture->picture());
    }
    return first;
}

std::optional<QByteArray> pictureFromFlacList(const TagLib::List<TagLib::FLAC::Picture *> &pictures)
{
    std::optional<QByteArray> first;
    for (auto *picture : pictures) {
        if (!picture || picture->data().isEmpty())
            continue;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return toBytes(picture->data());
        if (!first)
            first = toBytes(picture->data());
    }
    return first;
}

std::optional<QByteArray> pictureFromXiph(TagLib::Ogg::XiphComment *comment)
{
    if (!comment)
        return std::nullopt;
    return pictureFromFlacList(comment->pictureList());
}

std::optional<QByteArray> pictureFromMp4(TagLib::MP4::Tag *tag)
{
    if (!tag || !tag->contains("covr"))
        return std::nullopt;
    const auto covers = tag->item("covr").toCoverArtList();
    for (const auto &cover : covers)
        if (!cover.data().isEmpty())
            return toBytes(cover.data());
    return std::nullopt;
}

std::optional<QByteArray> pictureFromAsf(TagLib::ASF::Tag *tag)
{
    if (!tag || !tag->contains("WM/Picture"))
        return std::nullopt;
    std::optional<QByteArray> first;
    for (const auto &attribute : tag->attribute("WM/Picture")) {
        const auto picture = attribute.toPicture();
        if (!picture.isValid() || picture.picture().isEmpty())
            continue;
        if (picture.type() == TagLib::ASF::Picture::FrontCover)
            return toBytes(picture.picture());
        if (!first)
            first = toBytes(picture.picture());
    }
    return first;
}

// ---- TagLib ----

std::optional<QByteArray> pictureOf(TagLib::File *file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return pictureFromId3v2(mpeg->ID3v2Tag(false));
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        if (auto found = pictureFromFlacList(flac->pictureList()))
            return found;
        if (auto found = pictureFromXiph(flac->xiphComment(false)))
            return found;
        return pictureFromId3v2(flac->ID3v2Tag(false));
    }
    if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
        return pictureFromXiph(vorbis->tag());
    if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        return pictureFromXiph(opus->tag());
    if (auto *oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File *>(file))
        return pictureFromXiph(oggFlac->tag());
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file))
        return pictureFromMp4(mp4->tag());
    if (auto *asf = dynamic_cast<TagLib::ASF::File *>(file))
        return pictureFromAsf(asf->tag());
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return wav->hasID3v2Tag() ? pictureFromId3v2(wav->ID3v2Tag()) : std::nullopt;
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return aiff->hasID3v2Tag() ? pictureFromId3v2(aiff->tag()) : std::nullopt;
    return std::nullopt;
}

// A TagLib file over a read-only stream: the reader never opens the user's files for
// writing (a read-write open would also wake folder watches on close).
struct OpenedFile {
    std::unique_ptr<TagLib::IOStream> stream;
    std::unique_ptr<TagLib::File> file;
};

// Opens the stream with the TagLib class the extension names; Ogg files are told apart
// by their first page since the extension does not name the codec.
std::optional<OpenedFile> openWithTagLib(std::unique_ptr<TagLib::IOStream> input, const QString &extension)
{
    const QString ext = extension.toLower();
    static const QStringList known = {"mp3", "flac", "m4a", "wma", "wav", "aiff", "opus", "ogg", "oga"};
    if (!known.contains(ext) || !input || !input->isOpen())
        return std::nullopt;
    OpenedFile opened;
    opened.stream = std::move(input);
    TagLib::IOStream *stream = opened.stream.get();
    const auto style = TagLib::AudioProperties::Average;
    const auto frames = TagLib::ID3v2::FrameFactory::instance();
    if (ext == QLatin1String("mp3"))
        opened.file = std::make_unique<TagLib::MPEG::File>(stream, RawGenreFrameFactory::instance(), true, style);
    else if (ext == QLatin1String("flac"))
        opened.file = std::make_unique<TagLib::FLAC::File>(stream, frames, true, style);
    else if (ext == QLatin1String("m4a"))
        opened.file = std::make_unique<TagLib::MP4::File>(stream, true, style);
    else if (ext == QLatin1String("wma"))
        opened.file = std::make_unique<TagLib::ASF::File>(stream, true, style);
    else if (ext == QLatin1String("wav"))
        opened.file = std::make_unique<WavFile>(stream, true, style);
    else if (ext == QLatin1String("aiff"))
        opened.file = std::make_unique<AiffFile>(stream, true, style);
    else if (ext == QLatin1String("opus"))
        opened.file = std::make_unique<TagLib::Ogg::Opus::File>(stream, true, style);
    else {
        const TagLib::ByteVector head = opened.stream->readBlock(64);
        opened.stream->seek(0);
        if (head.find("OpusHead") >= 0)
            opened.file = std::make_unique<TagLib::Ogg::Opus::File>(stream, true, style);
        else if (head.find("\x7f" "FLAC") >= 0)
            opened.file = std::make_unique<TagLib::Ogg::FLAC::File>(stream, true, style);
        else
            opened.file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, true, style);
    }
    if (!opened.file->isValid())
        return std::nullopt;
    return opened;
}

TagRecord recordFromTagLib(TagLib::File *file)
{
    TagRecord record;
    const TagLib::PropertyMap properties = file->properties();
    record.title = firstValue(properties, "TITLE");
    record.album = firstValue(properties, "ALBUM");
    record.albumArtist = firstValue(properties, "ALBUMARTIST");
    record.genre = firstValue(properties, "GENRE");
    if (const auto track = firstValue(properties, "TRACKNUMBER"))
        record.trackNumber = tag_reader::trackNumberFromText(*track);
    const auto artists = properties.find("ARTIST");
    if (artists != properties.end() && !artists->second.isEmpty()) {
        QStringList list;
        for (const auto &artist : artists->second)
            list.append(fromTag(artist));
        record.artists = list;
    }
    if (const auto *audio = file->audioProperties())
        record.duration = audio->lengthInMilliseconds();
    record.picture = pictureOf(file);

    // ID3v2 genres as the file holds them (the property map has them rewritten).
    std::optional<QString> rawGenre;
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        rawGenre = rawGenreOf(mpeg->ID3v2Tag(false));
    } else if (auto *wav = dynamic_cast<WavFile *>(file)) {
        if (const auto chunk = wav->chunk({"ID3 ", "id3 "}))
            rawGenre = rawGenreOfTagBytes(*chunk);
    } else if (auto *aiff = dynamic_cast<AiffFile *>(file)) {
        if (const auto chunk = aiff->chunk({"ID3 ", "id3 "}))
            rawGenre = rawGenreOfTagBytes(*chunk);
        // The AIFF NAME chunk names the track when no ID3 title does.
        if (!record.title || record.title->isEmpty()) {
            if (const auto name = aiff->chunk({"NAME"}))
                record.title = aiffText(*name);
        }
    }
    if (rawGenre)
        record.genre = rawGenre;
    return record;
}

// ---- FFmpeg ----

struct FormatContextCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};

std::optional<QString> dictValue(const AVDictionary *dict, const char *key)
{
    const AVDictionaryEntry *entry = av_dict_get(dict, key, nullptr, 0);
    if (!entry || !entry->value)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

// Every value stored under `key` (containers may repeat a key).
QStringList dictValues(const AVDictionary *dict, const char *key)
{
    QStringList values;
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(dict, key, entry, 0)))
        values.append(QString::fromUtf8(entry->value));
    return values;
}

// `memory`, when given, holds the file's bytes and `path` only names it.
TagRecord recordFromFfmpeg(const QString &path, MemoryInput *memory = nullptr)
{
    ffmpeg_log::install();
    const ffmpeg_log::FileScope scope(path);
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const int opened = memory ? memory->open(&raw, path) : avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (opened < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, text, sizeof text);
        throw TagReadError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + QString::fromUtf8(text));
    }
    std::unique_ptr<AVFormatContext, FormatContextCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0)
        throw TagReadError(QStringLiteral("no audio stream in ") + path);

    // Tags live on the container or, for Ogg, on the audio stream.
    const AVDictionary *tags = context->metadata;
    int audioStream = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioStream < 0)
        throw TagReadError(QStringLiteral("no audio stream in ") + path);
    if (av_dict_count(tags) == 0)
        tags = context->streams[audioStream]->metadata;

    TagRecord record;
    record.title = dictValue(tags, "title");
    record.album = dictValue(tags, "album");
    record.albumArtist = dictValue(tags, "album_artist");
    record.genre = dictValue(tags, "genre");
    if (const auto track = dictValue(tags, "track"))
        record.trackNumber = tag_reader::trackNumberFromText(*track);
    const QStringList artists = dictValues(tags, "artist");
    if (!artists.isEmpty())
        record.artists = artists;
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        record.duration = (context->duration + 500) / 1000; // microseconds -> ms
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
            record.picture = QByteArray(reinterpret_cast<const char *>(stream->attached_pic.data),
                                        stream->attached_pic.size);
            break;
        }
    }
    return record;
}

QThreadPool &workerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

namespace tag_reader {

std::optional<qint64> trackNumberFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && digits < 9 && trimmed.at(digits).isDigit() && trimmed.at(digits) < QChar(128))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    return trimmed.left(digits).toLongLong();
}

TagRecord readTags(const QString &path)
{
    ++g_readCount;
    const QByteArray name = QFile::encodeName(path);
    if (std::optional<OpenedFile> opened =
            openWithTagLib(std::make_unique<TagLib::FileStream>(name.constData(), true), QFileInfo(path).suffix()))
        return recordFromTagLib(opened->file.get());
    return recordFromFfmpeg(path);
}

TagRecord readTagsFromMemory(const QByteArray &bytes, const QString &extension)
{
    const TagLib::ByteVector data(bytes.constData(), unsigned(bytes.size()));
    if (std::optional<OpenedFile> opened = openWithTagLib(std::make_unique<TagLib::ByteVectorStream>(data), extension))
        return recordFromTagLib(opened->file.get());
    MemoryInput memory(bytes);
    return recordFromFfmpeg(QStringLiteral("memory.") + extension, &memory);
}

QCoro::Task<TagRecord> readTagsInWorker(QString path)
{
    struct Answer {
        TagRecord record;
        QString error;
    };
    QFuture<Answer> future = QtConcurrent::run(&workerPool(), [path]() {
        Answer answer;
        try {
            answer.record = readTags(path);
        } catch (const std::exception &error) {
            answer.error = QString::fromUtf8(error.what());
        } catch (...) {
            answer.error = QStringLiteral("unknown failure reading tags of ") + path;
        }
        return answer;
    });
    // Awaited without taking the value in the co_await expression itself: the value
    // is copied out afterwards, which keeps the coroutine frame's temporaries simple.
    co_await qCoro(future).waitForFinished();
    const Answer answer = future.result();
    if (!answer.error.isNull())
        throw TagReadError(answer.error);
    co_return answer.record;
}

int readCount()
{
    return g_readCount.load();
}

} // namespace tag_reader
