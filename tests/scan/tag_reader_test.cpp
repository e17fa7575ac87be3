// The tag reader over one small file per format, damaged files, and a file whose
// embedded picture pushes it past the size that sends it to the background worker.

#include "platform/tags/tag_reader.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

namespace {
const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

struct FormatCase {
    const char *file;
    const char *name; // the word the fixture script put in every tag
    bool picture;
    bool duration = true; // false: the container does not record it (the scan asks the host)
};

class TagFormats : public ::testing::TestWithParam<FormatCase> {};
} // namespace

TEST_P(TagFormats, ReadsEveryFieldTheFileCarries)
{
    const FormatCase c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const TagRecord tags = tag_reader::readTags(kFixtures + QLatin1Char('/') + QLatin1String(c.file));

    EXPECT_EQ(tags.title, name + QStringLiteral(" Title"));
    EXPECT_EQ(tags.album, QStringLiteral("Album ") + name);
    EXPECT_EQ(tags.albumArtist, QStringLiteral("Band ") + name);
    EXPECT_EQ(tags.genre, QStringLiteral("Genre ") + name);
    if (name == QLatin1String("FLAC")) {
        EXPECT_EQ(tags.artists, QStringList({QStringLiteral("Artist One"), QStringLiteral("Artist Two")}));
    } else {
        EXPECT_EQ(tags.artists, QStringList{QStringLiteral("Artist ") + name});
    }
    if (c.duration) {
        ASSERT_TRUE(tags.duration.has_value());
        EXPECT_NEAR(double(*tags.duration), 500.0, 80.0) << c.file;
    }
    if (c.picture) {
        ASSERT_TRUE(tags.picture.has_value()) << c.file;
        EXPECT_TRUE(tags.picture->startsWith("\x89PNG")) << c.file;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TagFormats,
                         ::testing::Values(FormatCase{"tagged.mp3", "MP3", true}, FormatCase{"tagged.m4a", "M4A", true},
                                           FormatCase{"tagged.aiff", "AIFF", true},
                                           FormatCase{"tagged.wma", "WMA", false},
                                           FormatCase{"tagged.flac", "FLAC", true},
                                           FormatCase{"tagged.ogg", "OGG", true},
                                           FormatCase{"tagged.opus", "OPUS", true},
                                           FormatCase{"tagged.oga", "OGA", false, false},
                                           FormatCase{"tagged.wav", "WAV", true},
                                           FormatCase{"tagged.aac", "AAC", false},
                                           FormatCase{"tagged.ogx", "OGX", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TagReader, AsfPictureAttribute)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.wma"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.wma"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        TagLib::ASF::File file(QFile::encodeName(path).constData());
        TagLib::ASF::Picture picture;
        picture.setMimeType("image/jpeg");
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setPicture(TagLib::ByteVector("\xff\xd8jpeg bytes", 12));
        file.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        ASSERT_TRUE(file.save());
    }
    const TagRecord tags = tag_reader::readTags(path);
    EXPECT_EQ(tags.picture, QByteArray("\xff\xd8jpeg bytes", 12));
    EXPECT_EQ(tags.title, QStringLiteral("WMA Title"));
}

TEST(TagReader, DamagedFilesFailWithAClearError)
{
    for (const char *file : {"truncated.flac", "garbage.m4a"}) {
        try {
            tag_reader::readTags(kFixtures + QLatin1Char('/') + QLatin1String(file));
            ADD_FAILURE() << file << " was read without error";
        } catch (const TagReadError &error) {
            EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
        }
    }
    EXPECT_THROW(tag_reader::readTags(kFixtures + QStringLiteral("/no such file.mp3")), TagReadError);
}

TEST(TagReader, UntaggedFileGivesNoTitleOrAlbum)
{
    const TagRecord tags = tag_reader::readTags(kFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"));
    EXPECT_FALSE(tags.album.has_value());
    EXPECT_TRUE(!tags.title || tags.title->isEmpty());
    EXPECT_EQ(tags.artists, QStringList{QStringLiteral("Solo")});
}

TEST(TagReader, WorkerReadsALargePictureAndAnswersTheSameRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big cover.mp3"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.mp3"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QByteArray picture(10 * 1024 * 1024, '\0');
    picture.replace(0, 4, "\x89PNG");
    for (qsizetype i = 4; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        auto *tag = file.ID3v2Tag(true);
        tag->removeFrames("APIC");
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(picture.constData(), unsigned(picture.size())));
        tag->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    ASSERT_GT(QFileInfo(path).size(), tag_reader::kWorkerThreshold);

    const TagRecord direct = tag_reader::readTags(path);
    const TagRecord viaWorker = halvera::test::runTask(tag_reader::readTagsInWorker(path));
    EXPECT_EQ(viaWorker.title, QStringLiteral("MP3 Title"));
    ASSERT_TRUE(viaWorker.picture.has_value());
    EXPECT_EQ(viaWorker.picture->size(), picture.size());
    EXPECT_EQ(*viaWorker.picture, *direct.picture);
    EXPECT_EQ(viaWorker.duration, direct.duration);

    EXPECT_THROW(halvera::test::runTask(tag_reader::readTagsInWorker(dir.filePath(QStringLiteral("gone.mp3")))),
                 TagReadError);
}

TEST(TagReader, TextEncodingsOfId3Tags)
{
    QTemporaryDir dir;
    const QString utf16 = dir.filePath(QStringLiteral("utf16.mp3"));
    const QString latin1 = dir.filePath(QStringLiteral("latin1.mp3"));
    for (const QString &path : {utf16, latin1}) {
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString title = QStringLiteral("Ünïcødé 日本語 ♫");
    {
        TagLib::MPEG::File file(QFile::encodeName(utf16).constData());
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF16);
        file.ID3v2Tag(true)->setTitle(TagLib::String(title.toStdWString()));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::Latin1);
    }
    {
        // An ID3v1 tag only: Latin-1 text.
        TagLib::MPEG::File file(QFile::encodeName(latin1).constData());
        file.ID3v1Tag(true)->setTitle(TagLib::String("Caf\xe9", TagLib::String::Latin1));
        file.ID3v1Tag(true)->setArtist(TagLib::String("Bj\xf6rk", TagLib::String::Latin1));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
    }
    EXPECT_EQ(tag_reader::readTags(utf16).title, title);
    const TagRecord old = tag_reader::readTags(latin1);
    EXPECT_EQ(old.title, QStringLiteral("Café"));
    EXPECT_EQ(old.artists, QStringList{QStringLiteral("Björk")});
}
