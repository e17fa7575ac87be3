// The tag reader over one small file per format, damaged files, and a file whose
// embedded picture pushes it past the size that sends it to the background worker.

#include "platform/tags/tag_reader.h"
#include "providers/library_provider.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

namespace {
// HALVERA_SCAN_FIXTURES has to expand to a string literal, because QStringLiteral builds its data
// at compile time. Paths are formed by adding a slash and the file name.
const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

// One row of the format table. The name is used twice: it is part of the expected texts ("MP3"
// gives "MP3 Title" and "Album MP3") and it ends the test's own name, so it must be unique and
// hold only characters GoogleTest accepts there.
struct FormatCase {
    const char *file;
    const char *name; // the word the fixture script put in every tag
    // False only skips the picture check; it does not demand that the record has no picture.
    bool picture;
    bool duration = true; // false: the container does not record it (the scan asks the host)
};

// Adds no set-up of its own; it only ties the parameter type to the suite.
class TagFormats : public ::testing::TestWithParam<FormatCase> {};
} // namespace

// Reads each fixture twice, by path and from memory. The path reading is checked against the known
// texts, and the memory reading is then checked against the path reading. ASSERT is used where a
// later line would dereference an empty optional, EXPECT elsewhere so that one run reports every
// field that differs.
TEST_P(TagFormats, ReadsEveryFieldTheFileCarries)
{
    const FormatCase c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const TagRecord tags = tag_reader::readTags(kFixtures + QLatin1Char('/') + QLatin1String(c.file));

    EXPECT_EQ(tags.title, name + QStringLiteral(" Title"));
    EXPECT_EQ(tags.album, QStringLiteral("Album ") + name);
    EXPECT_EQ(tags.albumArtist, QStringLiteral("Band ") + name);
    EXPECT_EQ(tags.genre, QStringLiteral("Genre ") + name);
    // The FLAC fixture carries two artists, so this branch checks that both are kept as separate
    // entries and in file order.
    if (name == QLatin1String("FLAC")) {
        EXPECT_EQ(tags.artists, QStringList({QStringLiteral("Artist One"), QStringLiteral("Artist Two")}));
    } else {
        EXPECT_EQ(tags.artists, QStringList{QStringLiteral("Artist ") + name});
    }
    if (c.duration) {
        ASSERT_TRUE(tags.duration.has_value());
        // Lossy encoders may pad the sound, so the length is not exact: anything from 420 to 580
        // passes.
        EXPECT_NEAR(double(*tags.duration), 500.0, 80.0) << c.file;
    }
    if (c.picture) {
        ASSERT_TRUE(tags.picture.has_value()) << c.file;
        // Checks only the first four bytes of the PNG signature; the whole picture is compared
        // between the two readings further down.
        EXPECT_TRUE(tags.picture->startsWith("\x89PNG")) << c.file;
    }

    // The same bytes read from memory (as the fuzzing harness reads them) give the same record.
    QFile file(kFixtures + QLatin1Char('/') + QLatin1String(c.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes in memory have no file name, so the suffix is passed along, without its dot ("mp3").
    const TagRecord fromMemory = tag_reader::readTagsFromMemory(file.readAll(), QFileInfo(file).suffix());
    EXPECT_EQ(fromMemory.title, tags.title);
    EXPECT_EQ(fromMemory.artists, tags.artists);
    EXPECT_EQ(fromMemory.album, tags.album);
    EXPECT_EQ(fromMemory.albumArtist, tags.albumArtist);
    EXPECT_EQ(fromMemory.genre, tags.genre);
    // Compares the optionals themselves, so a format that records no duration passes only if both
    // readings leave it out or both give the same value.
    EXPECT_EQ(fromMemory.duration, tags.duration);
    EXPECT_EQ(fromMemory.picture, tags.picture);
}

// The last argument turns each row's name into the test's suffix, giving for example
// EveryFormat/TagFormats.ReadsEveryFieldTheFileCarries/MP3. A new format needs a fixture file and
// one row here.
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

// The WMA row of the format table expects no picture, so the ASF picture path is covered here by
// adding one to a copy.
TEST(TagReader, AsfPictureAttribute)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cover.wma"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.wma"), path));
    // QFile::copy carries the source's permissions over, so a read-only fixture would give a copy
    // that TagLib could not save.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The inner block closes TagLib's file before the reader opens the same path.
        TagLib::ASF::File file(QFile::encodeName(path).constData());
        TagLib::ASF::Picture picture;
        picture.setMimeType("image/jpeg");
        picture.setType(TagLib::ASF::Picture::FrontCover);
        // The length is given because the data is binary: two marker bytes and the ten characters
        // of "jpeg bytes" make 12.
        picture.setPicture(TagLib::ByteVector("\xff\xd8jpeg bytes", 12));
        file.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        ASSERT_TRUE(file.save());
    }
    const TagRecord tags = tag_reader::readTags(path);
    EXPECT_EQ(tags.picture, QByteArray("\xff\xd8jpeg bytes", 12));
    // The title from the fixture must survive the save, which shows that the picture was added to
    // the tag and did not replace it.
    EXPECT_EQ(tags.title, QStringLiteral("WMA Title"));
}

// Expects TagReadError for a cut-off file, for one with meaningless content and for a missing one.
// A damaged file must not come back as an empty record, since a caller could not tell that from a
// file without tags.
TEST(TagReader, DamagedFilesFailWithAClearError)
{
    for (const char *file : {"truncated.flac", "garbage.m4a"}) {
        try {
            tag_reader::readTags(kFixtures + QLatin1Char('/') + QLatin1String(file));
            // ADD_FAILURE does not leave the test, so the second file is still tried when the
            // first is wrongly accepted.
            ADD_FAILURE() << file << " was read without error";
        } catch (const TagReadError &error) {
            // Only the presence of a message is checked, so its wording can change freely.
            EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
        }
    }
    EXPECT_THROW(tag_reader::readTags(kFixtures + QStringLiteral("/no such file.mp3")), TagReadError);
}

// This fixture has an artist but no album. The missing album must be an empty optional, not an
// empty string, while a missing title may be either.
TEST(TagReader, UntaggedFileGivesNoTitleOrAlbum)
{
    const TagRecord tags = tag_reader::readTags(kFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"));
    EXPECT_FALSE(tags.album.has_value());
    // The optional is tested first, because an absent title cannot be dereferenced.
    EXPECT_TRUE(!tags.title || tags.title->isEmpty());
    EXPECT_EQ(tags.artists, QStringList{QStringLiteral("Solo")});
}

// Reads one oversized file directly and through the worker and compares the results, so anything
// lost or altered between the worker and its caller shows up.
TEST(TagReader, WorkerReadsALargePictureAndAnswersTheSameRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big cover.mp3"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.mp3"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // 10 MiB is 10,485,760 bytes of picture alone; the size assertion below confirms that this
    // passes the threshold.
    QByteArray picture(10 * 1024 * 1024, '\0');
    picture.replace(0, 4, "\x89PNG");
    // Fills the rest with changing values, starting at index 4 to keep the signature. In a block
    // of equal bytes, a damaged stretch could go unnoticed in the comparison.
    for (qsizetype i = 4; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // True creates an ID3v2 tag if the file has none, so the pointer can be used without a
        // check. The file owns the tag.
        auto *tag = file.ID3v2Tag(true);
        // Takes out the fixture's own picture, leaving the large one as the only candidate.
        tag->removeFrames("APIC");
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(TagLib::ByteVector(picture.constData(), unsigned(picture.size())));
        // The tag takes ownership of the frame here, so the test must not delete it.
        tag->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    // Guards the test's premise: if the threshold is raised above this file's size, the test stops
    // here and no longer passes for a small file.
    ASSERT_GT(QFileInfo(path).size(), tag_reader::kWorkerThreshold);

    const TagRecord direct = tag_reader::readTags(path);
    const TagRecord viaWorker = halvera::test::runTask(tag_reader::readTagsInWorker(path));
    EXPECT_EQ(viaWorker.title, QStringLiteral("MP3 Title"));
    ASSERT_TRUE(viaWorker.picture.has_value());
    EXPECT_EQ(viaWorker.picture->size(), picture.size());
    EXPECT_EQ(*viaWorker.picture, *direct.picture);
    EXPECT_EQ(viaWorker.duration, direct.duration);

    // An error raised for a missing file must reach the caller of the task with its type intact,
    // just as it does in a direct read.
    EXPECT_THROW(halvera::test::runTask(tag_reader::readTagsInWorker(dir.filePath(QStringLiteral("gone.mp3")))),
                 TagReadError);
}

// Writes the same source file in two old styles: an ID3v2.3 tag in UTF-16, and an ID3v1 tag whose
// bytes are Latin-1. The title and artist must come out as correct Unicode in the record.
TEST(TagReader, TextEncodingsOfId3Tags)
{
    QTemporaryDir dir;
    const QString utf16 = dir.filePath(QStringLiteral("utf16.mp3"));
    const QString latin1 = dir.filePath(QStringLiteral("latin1.mp3"));
    for (const QString &path : {utf16, latin1}) {
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Mixes accented Latin, Japanese and a symbol, so the text does not fit in Latin-1 and a wrong
    // encoding cannot pass.
    const QString title = QStringLiteral("Ünïcødé 日本語 ♫");
    {
        TagLib::MPEG::File file(QFile::encodeName(utf16).constData());
        // The default encoding belongs to one factory shared by the whole process. It is set
        // before the title is written and put back after the save, since later tests in this
        // program would otherwise write with it too.
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF16);
        file.ID3v2Tag(true)->setTitle(TagLib::String(title.toStdWString()));
        // StripOthers removes any other kind of tag, so the title can only come from the ID3v2.3
        // tag.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::Latin1);
    }
    {
        // An ID3v1 tag only: Latin-1 text.
        TagLib::MPEG::File file(QFile::encodeName(latin1).constData());
        // In Latin-1 the byte 0xE9 is "é" and 0xF6 is "ö". Neither is valid UTF-8 in these words,
        // so a reader that assumed UTF-8 would fail the checks below.
        file.ID3v1Tag(true)->setTitle(TagLib::String("Caf\xe9", TagLib::String::Latin1));
        file.ID3v1Tag(true)->setArtist(TagLib::String("Bj\xf6rk", TagLib::String::Latin1));
        // Dropping the ID3v2 tag forces the reader to fall back on ID3v1; with both present, the
        // old artist "Solo" could win.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
    }
    EXPECT_EQ(tag_reader::readTags(utf16).title, title);
    const TagRecord old = tag_reader::readTags(latin1);
    EXPECT_EQ(old.title, QStringLiteral("Café"));
    EXPECT_EQ(old.artists, QStringList{QStringLiteral("Björk")});
}

namespace {
// Gives an empty array when the file cannot be opened. The tests that use it assert on what they
// derive from the bytes, so a missing fixture stops them early.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, not
// the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Keeps the low eight bits of each value, which lets callers pass shifted numbers without masking
// them first.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v & 0xff));
    return out;
}

// Highest byte first: 1600 is 0x640 and becomes 00 00 06 40.
QByteArray bigEndian32(quint32 n)
{
    return bytesOf({int(n >> 24), int(n >> 16), int(n >> 8), int(n)});
}

// ID3v2 sizes use seven bits per byte, so the top bit stays clear and a size cannot look like an
// MPEG frame sync. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Values must stay below 2^28.
QByteArray syncSafe(quint32 n)
{
    return bytesOf({int(n >> 21) & 0x7f, int(n >> 14) & 0x7f, int(n >> 7) & 0x7f, int(n) & 0x7f});
}

// An ID3v2.3 or 2.4 tag holding one genre frame with `genre` as its Latin-1 text,
// written byte by byte so no tag library tidies the text on the way.
QByteArray id3WithGenre(int version, const QByteArray &genre)
{
    const QByteArray body = QByteArray(1, '\0') + genre; // encoding 0: Latin-1
    // ID3v2.4 writes frame sizes sync-safe while 2.3 uses plain big-endian numbers; below 128 the
    // two look the same. The size counts the encoding byte but not the ten-byte frame header, so
    // "(17)" gives 5. The two zero bytes are the frame flags.
    const QByteArray frame = "TCON" + (version == 4 ? syncSafe(body.size()) : bigEndian32(body.size())) +
                             QByteArray(2, '\0') + body;
    // The tag size is sync-safe in both versions and leaves out this ten-byte header. For "(17)"
    // it is 15: ten bytes of frame header and five of body.
    return "ID3" + bytesOf({version, 0, 0}) + syncSafe(frame.size()) + frame;
}

// The MP3 fixture's audio without its own tag.
QByteArray mp3Audio(const QString &fixture)
{
    const QByteArray bytes = readAll(fixture);
    if (!bytes.startsWith("ID3"))
        return bytes;
    // Undoes syncSafe on bytes 6 to 9 of the header, seven bits at a time: 00 00 02 2C gives 300,
    // and the sound then starts at byte 310.
    quint32 size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | quint8(bytes[i]);
    return bytes.mid(10 + size);
}

// A RIFF chunk, padded to an even length.
QByteArray chunk(const QByteArray &id, const QByteArray &data, bool bigEndian)
{
    // The stored size is that of the data alone, without the padding byte. Three bytes of data
    // store the size 3 but take 12 bytes: id, size, data and one zero. RIFF needs the size
    // little-endian, AIFF big-endian.
    QByteArray size = bigEndian32(quint32(data.size()));
    if (!bigEndian)
        std::reverse(size.begin(), size.end());
    return id + size + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A short silent mono WAV file with an "id3 " chunk.
QByteArray wavWithTag(const QByteArray &tag)
{
    // Builds the 16-byte PCM format block by hand, in little-endian order.
    QByteArray fmt;
    auto le16 = [&fmt](quint16 v) { fmt.append(char(v & 0xff)).append(char(v >> 8)); };
    auto le32 = [&fmt](quint32 v) {
        for (int i = 0; i < 4; ++i)
            fmt.append(char((v >> (8 * i)) & 0xff));
    };
    le16(1);         // PCM
    le16(1);         // mono
    // The rates have to agree with each other: 8000 samples of 2 bytes make 16000 bytes per
    // second, so the 1600 data bytes below last a tenth of a second.
    le32(8000);      // samples per second
    le32(16000);     // bytes per second
    le16(2);         // block align
    le16(16);        // bits per sample
    const QByteArray body =
        "WAVE" + chunk("fmt ", fmt, false) + chunk("data", QByteArray(1600, '\0'), false) + chunk("id3 ", tag, false);
    // Counts everything after the size field, including the "WAVE" word, but not the eight bytes
    // before it.
    QByteArray riffSize = bigEndian32(quint32(body.size()));
    std::reverse(riffSize.begin(), riffSize.end());
    return "RIFF" + riffSize + body;
}

// The chunks of an AIFF file, each as id and data, in file order.
QList<std::pair<QByteArray, QByteArray>> aiffChunks(const QByteArray &file)
{
    QList<std::pair<QByteArray, QByteArray>> chunks;
    // Starts past the 12 bytes of "FORM", size and form type, and stops when no full eight-byte
    // chunk header is left.
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        quint32 size = 0;
        for (int i = 4; i < 8; ++i)
            size = (size << 8) | quint8(file[at + i]);
        chunks.append({id, file.mid(at + 8, size)});
        // The padding byte after odd data is not part of the stored size, so it is stepped over
        // separately: a chunk of size 3 moves the position by 12.
        at += 8 + size + (size % 2);
    }
    return chunks;
}

// The reverse of aiffChunks. Sizes and padding are worked out anew, so a caller may change the
// length of a chunk's data.
QByteArray aiffOf(const QList<std::pair<QByteArray, QByteArray>> &chunks)
{
    QByteArray body = "AIFF";
    for (const auto &[id, data] : chunks)
        body += chunk(id, data, true);
    return "FORM" + bigEndian32(quint32(body.size())) + body;
}
} // namespace

// ID3v2 genres reach the genre rules as the file holds them, as Vorbis comments
// always did: only an exact "(n)" code is named.
TEST(TagReader, Id3GenresAreReadAsWritten)
{
    // The raw text holds the Latin-1 bytes put into the file; the stored text is the genre after
    // normalizing, in UTF-8.
    struct Case {
        const char *raw;
        const char *stored;
    };
    // The rows probe the edges of the code rule: "(191)" is named while "(192)" is not, and "(42)"
    // stays as it is despite its lower number. Leading zeros, spaces, bare numbers, trailing text
    // and double codes also stay unchanged.
    const Case cases[] = {
        {"(17)", "Rock"},      {"(191)", "Psybient"}, {"(0)", "Blues"},       {"(200)", "(200)"},
        {"(192)", "(192)"},    {"(255)", "(255)"},    {"(42)", "(42)"},       {"17", "17"},
        {"(017)", "(017)"},    {"(17) ", "(17) "},    {"( 17)", "( 17)"},     {"(17)Rock", "(17)Rock"},
        {"(1)(2)", "(1)(2)"},  {"Jazz", "Jazz"},      {"Caf\xe9", "Caf\xc3\xa9"},
    };
    QTemporaryDir dir;
    const QByteArray audio = mp3Audio(kFixtures + QStringLiteral("/Folder Album/no.album.tags.mp3"));
    ASSERT_FALSE(audio.isEmpty());
    // Numbers the files of each case, so no case reads what an earlier one wrote.
    int n = 0;
    for (const Case &c : cases) {
        const QByteArray raw(c.raw);
        const QString stored = QString::fromUtf8(c.stored);
        const QString asRead = QString::fromLatin1(raw);
        const QString flac = dir.filePath(QStringLiteral("g%1.flac").arg(n));
        ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.flac"), flac));
        QFile::setPermissions(flac, QFile::ReadOwner | QFile::WriteOwner);
        {
            TagLib::FLAC::File file(QFile::encodeName(flac).constData());
            // True replaces the fixture's own genre; otherwise the file would hold two.
            file.xiphComment(true)->addField("GENRE", TagLib::String(c.raw, TagLib::String::Latin1), true);
            ASSERT_TRUE(file.save());
        }
        const std::pair<QString, QString> files[] = {
            {QStringLiteral("MP3 ID3v2.3"), dir.filePath(QStringLiteral("g%1-v3.mp3").arg(n))},
            {QStringLiteral("MP3 ID3v2.4"), dir.filePath(QStringLiteral("g%1-v4.mp3").arg(n))},
            {QStringLiteral("WAV"), dir.filePath(QStringLiteral("g%1.wav").arg(n))},
            {QStringLiteral("FLAC"), flac},
        };
        // The hand-made tag goes in front of sound already stripped of its own tag, so the reader
        // meets a single ID3v2 tag.
        writeAll(files[0].second, id3WithGenre(3, raw) + audio);
        writeAll(files[1].second, id3WithGenre(4, raw) + audio);
        writeAll(files[2].second, wavWithTag(id3WithGenre(3, raw)));
        for (const auto &[kind, path] : files) {
            const TagRecord tags = tag_reader::readTags(path);
            // Two stages are checked apart: the reader must return the text untouched, and only
            // _normalizeGenre may turn "(17)" into "Rock". A mismatch here points to the reader,
            // one in the next line to the genre rule.
            EXPECT_EQ(tags.genre, asRead) << kind.toStdString() << " \"" << c.raw << "\"";
            EXPECT_EQ(LibraryProvider::_normalizeGenre(tags.genre), stored) << kind.toStdString() << " " << c.raw;
        }
        ++n;
    }
}

TEST(TagReader, AiffNameChunkTitlesATrackWithoutAnId3Title)
{
    const auto chunks = aiffChunks(readAll(kFixtures + QStringLiteral("/tagged.aiff")));
    // Without an ID3 chunk in the fixture, keeping or dropping it would make no difference and the
    // first case would prove nothing.
    ASSERT_TRUE(std::any_of(chunks.begin(), chunks.end(), [](const auto &c) { return c.first == "ID3 "; }));
    // The fixture has both: a NAME chunk and an ID3 title.
    auto variant = [&chunks](bool keepId3, const QByteArray &name) {
        // Copies the chunks in order, swaps the data of NAME and drops the ID3 chunk on request.
        // Sound and format chunks pass through, so the result still plays.
        QList<std::pair<QByteArray, QByteArray>> out;
        for (const auto &c : chunks) {
            if (c.first == "NAME")
                out.append({c.first, name});
            else if (c.first != "ID3 " || keepId3)
                out.append(c);
        }
        return aiffOf(out);
    };
    QTemporaryDir dir;
    struct Case {
        const char *file;
        bool keepId3;
        // A QByteArray and not a C string, because one name ends in a zero byte that has to reach
        // the file.
        QByteArray name;
        std::optional<QString> title;
    };
    // The second name has 11 bytes counting its final zero, which must not show up in the title.
    // The last two spell the same word in UTF-8 (C3 A2) and Latin-1 (E2); E2 followed by "t" is
    // not valid UTF-8, so the two can be told apart.
    const Case cases[] = {
        {"id3.aiff", true, "Chunk Name", QStringLiteral("AIFF Title")},     // the ID3 title wins
        {"name.aiff", false, QByteArray("Chunk Name\0", 11), QStringLiteral("Chunk Name")},
        {"utf8.aiff", false, "Ch\xc3\xa2teau", QStringLiteral("Ch\u00e2teau")},
        {"latin1.aiff", false, "Ch\xe2teau", QStringLiteral("Ch\u00e2teau")},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeAll(path, variant(c.keepId3, c.name));
        const TagRecord tags = tag_reader::readTags(path);
        EXPECT_EQ(tags.title, c.title) << c.file;
        ASSERT_TRUE(tags.duration.has_value()) << c.file; // still a readable AIFF file
        EXPECT_NEAR(double(*tags.duration), 500.0, 80.0) << c.file;
    }
}
// The track number as tags write it: the leading whole number, before any "/total".
TEST(TagReader, TrackNumberText)
{
    // Spaces around the number and text after it are ignored, but the text must otherwise begin
    // with a digit: "A1", "/12" and "-2" give nothing. "0" gives the number zero, which is not the
    // same as no number.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"3/12", 3}, {"03", 3}, {" 7 ", 7}, {"12abc", 12}, {"0", 0}, {"A1", std::nullopt}, {"/12", std::nullopt},
        {"", std::nullopt}, {"-2", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(tag_reader::trackNumberFromText(QString::fromLatin1(text)), expected) << text;
}

// Every tag kind gives the track number: ID3 (MP3, AIFF, WAV), MP4, ASF, Vorbis
// comments (FLAC, Ogg Vorbis, Opus), RIFF INFO, and the containers read through FFmpeg.
TEST(TagReader, TrackNumbersOfEveryTagKind)
{
    // The copy keeps the fixture's extension, from which TagLib::FileRef works out the file type.
    struct Case {
        const char *fixture;
        const char *copy;
        const char *written;
        qint64 expected;
    };
    const Case cases[] = {
        {"tagged.mp3", "t.mp3", "3/12", 3}, {"tagged.m4a", "t.m4a", "4/10", 4}, {"tagged.wma", "t.wma", "7", 7},
        {"tagged.flac", "t.flac", "03", 3},  {"tagged.ogg", "t.ogg", "11/20", 11}, {"tagged.opus", "t.opus", "2", 2},
        {"tagged.aiff", "t.aiff", "5/9", 5}, {"tagged.wav", "t.wav", "8/8", 8},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.copy));
        ASSERT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + QLatin1String(c.fixture), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        {
            TagLib::FileRef file(QFile::encodeName(path).constData());
            ASSERT_FALSE(file.isNull()) << c.copy;
            // Setting properties replaces the whole set, so the existing ones are read first and
            // only the track number is changed.
            TagLib::PropertyMap properties = file.file()->properties();
            properties.replace("TRACKNUMBER", TagLib::StringList(TagLib::String(c.written)));
            file.file()->setProperties(properties);
            ASSERT_TRUE(file.save()) << c.copy;
        }
        EXPECT_EQ(tag_reader::readTags(path).trackNumber, c.expected) << c.copy;
    }
    // The untouched fixture has no track number, so the MP3 result above can only come from the
    // value written into the copy.
    EXPECT_FALSE(tag_reader::readTags(kFixtures + QStringLiteral("/tagged.mp3")).trackNumber.has_value());

    // A WAV file whose only tag is a RIFF INFO chunk.
    const QString info = dir.filePath(QStringLiteral("info.wav"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.wav"), info));
    QFile::setPermissions(info, QFile::ReadOwner | QFile::WriteOwner);
    {
        TagLib::RIFF::WAV::File file(QFile::encodeName(info).constData());
        file.InfoTag()->setTitle("Info Title");
        file.InfoTag()->setTrack(6);
        // Saves only the INFO chunk and strips the ID3v2 tag, so title and track cannot come from
        // anywhere else.
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers));
    }
    const TagRecord fromInfo = tag_reader::readTags(info);
    EXPECT_EQ(fromInfo.title, QStringLiteral("Info Title"));
    EXPECT_EQ(fromInfo.trackNumber, 6);

    // An Ogg Opus file named .ogx is read through FFmpeg.
    const QString ogx = dir.filePath(QStringLiteral("t.ogx"));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/tagged.opus"), ogx));
    QFile::setPermissions(ogx, QFile::ReadOwner | QFile::WriteOwner);
    {
        // Names the Opus class directly, so the tag is written as Opus whatever the .ogx suffix
        // suggests.
        TagLib::Ogg::Opus::File file(QFile::encodeName(ogx).constData());
        // True replaces any earlier value, so "9/14" is the only track number and must be read as
        // 9.
        file.tag()->addField("TRACKNUMBER", "9/14", true);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(tag_reader::readTags(ogx).trackNumber, 9);
}
