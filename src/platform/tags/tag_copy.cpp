/*
 * Reads the source completely before the target is touched, then writes everything in one save.
 * Text properties come from TagLib or, when it cannot open the source, from FFmpeg, and pass a
 * filter that drops encoder details. The picture takes a separate route through tag_reader,
 * because the property map carries text only. With both in hand, the extension picks the TagLib
 * file class to write with, and small helpers wrap the picture bytes in the type that format
 * stores, judging the image format by its leading bytes.
 */
#include "platform/tags/tag_copy.h"

#include "platform/ffmpeg/ffmpeg_log.h"
#include "platform/tags/tag_reader.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <optional>

namespace {

// Tags that describe how the source was encoded, not the music: wrong on the copy.
bool describesTheSourceEncoding(const TagLib::String &key)
{
    // Upper-casing makes the match ignore case, so "encoder" is caught. The whole key must match:
    // "ENCODEDBY" is kept.
    const TagLib::String upper = key.upper();
    return upper == "ENCODING" || upper == "ENCODER" || upper == "ITUNSMPB";
}

TagLib::PropertyMap withoutEncodingTags(const TagLib::PropertyMap &properties)
{
    TagLib::PropertyMap kept;
    // Keys with no values are dropped too, so an empty result means there is no text to write;
    // copyTags relies on that.
    for (const auto &[key, values] : properties)
        if (!describesTheSourceEncoding(key) && !values.isEmpty())
            kept.insert(key, values);
    return kept;
}

// Containers TagLib cannot open (raw AAC, .ogx...): their tags as FFmpeg reads them.
TagLib::PropertyMap propertiesFromFfmpeg(const QString &path)
{
    // FFmpeg's key on the left, TagLib's property name on the right. On this path a tag that has
    // no row here is not copied.
    static const std::pair<const char *, const char *> kKeys[] = {
        {"title", "TITLE"},     {"artist", "ARTIST"},     {"album", "ALBUM"},          {"album_artist", "ALBUMARTIST"},
        {"genre", "GENRE"},     {"track", "TRACKNUMBER"}, {"disc", "DISCNUMBER"},      {"date", "DATE"},
        {"composer", "COMPOSER"}, {"comment", "COMMENT"}, {"copyright", "COPYRIGHT"},
    };
    TagLib::PropertyMap properties;
    ffmpeg_log::install();
    const ffmpeg_log::FileScope scope(path);
    AVFormatContext *context = nullptr;
    AVDictionary *options = nullptr;
    // Limits FFmpeg to local files, so a source that refers to other addresses cannot make it open
    // a network connection.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // With the explicit prefix, a name holding a colon, such as "a:b.aac", is not taken for a
    // protocol followed by an address.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(path);
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed whether or
    // not the open worked.
    av_dict_free(&options);
    // A failed open has already freed the context, so there is nothing to close here.
    if (opened < 0)
        return properties;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const AVDictionary *tags = context->metadata;
        const int audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (av_dict_count(tags) == 0 && audio >= 0)
            tags = context->streams[audio]->metadata; // Ogg keeps them on the stream
        for (const auto &[ffmpegKey, key] : kKeys) {
            const AVDictionaryEntry *entry = nullptr;
            // Passing the previous entry back resumes the search after it; passing null each time
            // would find the first one forever. Two "artist" entries "A" and "B" thus become
            // ARTIST with two values. Empty values are skipped, and the key is created only on the
            // first append.
            while ((entry = av_dict_get(tags, ffmpegKey, entry, 0)))
                if (entry->value && *entry->value)
                    properties[key].append(TagLib::String(entry->value, TagLib::String::UTF8));
        }
    }
    avformat_close_input(&context);
    return properties;
}

TagLib::PropertyMap readProperties(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // `false` skips the audio properties, which are not needed here.
    const TagLib::FileRef file(name.constData(), false);
    // A file TagLib opens is final even when its property map is empty; FFmpeg is asked only when
    // no valid file came out.
    if (!file.isNull() && file.file()->isValid())
        return file.file()->properties();
    return propertiesFromFfmpeg(path);
}

enum class PictureKind { jpeg, png, gif, bmp, unknown };

PictureKind pictureKind(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return PictureKind::jpeg;
    if (data.startsWith("\x89PNG"))
        return PictureKind::png;
    // The shared start of "GIF87a" and "GIF89a".
    if (data.startsWith("GIF8"))
        return PictureKind::gif;
    if (data.startsWith("BM"))
        return PictureKind::bmp;
    return PictureKind::unknown;
}

TagLib::String mimeType(PictureKind kind)
{
    switch (kind) {
    case PictureKind::jpeg: return "image/jpeg";
    case PictureKind::png: return "image/png";
    case PictureKind::gif: return "image/gif";
    case PictureKind::bmp: return "image/bmp";
    case PictureKind::unknown: break;
    }
    return "application/octet-stream";
}

// The length is passed explicitly because image data contains zero bytes, which would end a plain
// C string early.
TagLib::ByteVector bytes(const QByteArray &data)
{
    return TagLib::ByteVector(data.constData(), unsigned(data.size()));
}

// The caller must hand the frame to a tag, which then owns and deletes it. The MIME type is
// derived from the bytes, since the picture arrives without one.
TagLib::ID3v2::AttachedPictureFrame *id3Picture(const QByteArray &data)
{
    auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType(mimeType(pictureKind(data)));
    frame->setPicture(bytes(data));
    return frame;
}

// Serves FLAC files and Xiph comments alike; whichever receives the picture takes ownership.
TagLib::FLAC::Picture *flacPicture(const QByteArray &data)
{
    auto *picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(mimeType(pictureKind(data)));
    picture->setData(bytes(data));
    return picture;
}

TagLib::MP4::CoverArt::Format mp4Format(PictureKind kind)
{
    switch (kind) {
    case PictureKind::jpeg: return TagLib::MP4::CoverArt::JPEG;
    case PictureKind::png: return TagLib::MP4::CoverArt::PNG;
    case PictureKind::gif: return TagLib::MP4::CoverArt::GIF;
    case PictureKind::bmp: return TagLib::MP4::CoverArt::BMP;
    case PictureKind::unknown: break;
    }
    return TagLib::MP4::CoverArt::Unknown;
}

void replaceId3Pictures(TagLib::ID3v2::Tag *tag, const std::optional<QByteArray> &picture)
{
    // Removing first keeps a second cover from piling up beside an old one. Without a picture, the
    // target ends up with none.
    tag->removeFrames("APIC");
    if (picture)
        tag->addFrame(id3Picture(*picture));
}

void replaceXiphPictures(TagLib::Ogg::XiphComment *comment, const std::optional<QByteArray> &picture)
{
    comment->removeAllPictures();
    if (picture)
        comment->addPicture(flacPicture(*picture));
}

// Writes `properties` and `picture` into the file; false when it cannot be saved.
bool writeTags(const QString &path, const QString &extension, const TagLib::PropertyMap &properties,
               const std::optional<QByteArray> &picture)
{
    const QByteArray encoded = QFile::encodeName(path);
    // May point into `encoded`, which therefore has to outlive every use of `name`.
    const TagLib::FileName name = encoded.constData();
    if (extension == QLatin1String("mp3")) {
        TagLib::MPEG::File file(name, false);
        if (!file.isValid())
            return false;
        // `true` creates the tag when the file has none, so the pointer can be used unchecked.
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->setProperties(properties);
        replaceId3Pictures(tag, picture);
        // Only ID3v2 is saved: other tag kinds in the file are stripped, and its values are not
        // duplicated into ID3v1.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate);
    }
    if (extension == QLatin1String("flac")) {
        TagLib::FLAC::File file(name, false);
        if (!file.isValid())
            return false;
        file.xiphComment(true)->setProperties(properties);
        // FLAC keeps pictures in blocks of their own, so they are changed on the file and not on
        // the comment.
        file.removePictures();
        if (picture)
            file.addPicture(flacPicture(*picture));
        return file.save();
    }
    if (extension == QLatin1String("ogg")) {
        TagLib::Ogg::Vorbis::File file(name, false);
        if (!file.isValid())
            return false;
        file.tag()->setProperties(properties);
        replaceXiphPictures(file.tag(), picture);
        return file.save();
    }
    if (extension == QLatin1String("opus")) {
        TagLib::Ogg::Opus::File file(name, false);
        if (!file.isValid())
            return false;
        file.tag()->setProperties(properties);
        replaceXiphPictures(file.tag(), picture);
        return file.save();
    }
    if (extension == QLatin1String("m4a")) {
        TagLib::MP4::File file(name, false);
        if (!file.isValid())
            return false;
        file.tag()->setProperties(properties);
        // Setting "covr" replaces the whole item, so old covers need no removal first.
        if (picture)
            file.tag()->setItem("covr", TagLib::MP4::CoverArtList().append(
                                            TagLib::MP4::CoverArt(mp4Format(pictureKind(*picture)), bytes(*picture))));
        else
            file.tag()->removeItem("covr");
        return file.save();
    }
    if (extension == QLatin1String("wav")) {
        TagLib::RIFF::WAV::File file(name, false);
        if (!file.isValid())
            return false;
        file.ID3v2Tag()->setProperties(properties);
        file.InfoTag()->setProperties(properties); // for readers that know only RIFF INFO
        replaceId3Pictures(file.ID3v2Tag(), picture);
        return file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4);
    }
    // Any other extension ends here, with the target unopened. The comparisons are case-sensitive,
    // so the caller passes lower case.
    return false;
}

} // namespace

namespace tag_copy {

bool copyTags(const QString &source, const QString &target, const QString &targetExtension, QString *error)
{
    const TagLib::PropertyMap properties = withoutEncodingTags(readProperties(source));
    // Stays empty when the source has no picture or tag_reader cannot read it; the text properties
    // are still copied then.
    std::optional<QByteArray> picture;
    try {
        picture = tag_reader::readTags(source).picture;
    } catch (const TagReadError &) {
        // No picture to copy.
    }
    // Returning before the target is opened preserves whatever it holds; writing empty values
    // would clear its tags.
    if (properties.isEmpty() && !picture)
        return true;
    // `error` is set only on this path and must not be null.
    if (!writeTags(target, targetExtension.toLower(), properties, picture)) {
        *error = QStringLiteral("cannot write the tags of %1").arg(target);
        return false;
    }
    return true;
}

} // namespace tag_copy
