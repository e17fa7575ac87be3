// The scan's pure rules, as tables of cases.

#include "providers/scan_rules.h"

#include <gtest/gtest.h>

using namespace scan_rules;

// Feeds literal inputs to pure functions and compares the results, so no library, file or database
// has to exist and the tests can run in any order. Where a table is looped over, the failure
// message streams the row's input, because all its rows fail at the same source line.
TEST(ScanRules, SupportedExtensionsIgnoreCase)
{
    for (const char *name : {"a.mp3", "B.FLAC", ".hidden.Ogg", "x.oga", "x.ogx", "x.aac", "x.m4a", "x.wma", "x.wav",
                             "x.aiff", "x.opus", "many.dots.in.name.mP3"})
        EXPECT_TRUE(hasSupportedExtension(QString::fromLatin1(name))) << name;
    // Only the text after the last dot counts, and it must match whole: "a.mp3.part" fails on
    // "part", and "mp3" has no dot at all.
    for (const char *name : {"a.txt", "mp3", "a.mp3.part", "a.aif", "a.", "a.mp", "a.flacc", "noext"})
        EXPECT_FALSE(hasSupportedExtension(QString::fromLatin1(name))) << name;
}

TEST(ScanRules, RootFolders)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    // The result is sorted and cleaned: "/a//b/./c/../d/" becomes "/a/b/d" and an empty entry is
    // dropped. A folder goes only when a listed one truly contains it, so "/Music2" survives
    // beside "/Music" despite the shared prefix.
    const Case cases[] = {
        {{}, {}},
        {{"/Music", "/Music/Rock"}, {"/Music"}},
        {{"/Music/Rock", "/Music"}, {"/Music"}},
        {{"/Music", "/Music2"}, {"/Music", "/Music2"}},
        {{"/Music/", "/Music"}, {"/Music"}},
        {{"/a//b/./c/../d/"}, {"/a/b/d"}},
        {{"/", "/x", "/y/z"}, {"/"}},
        {{"", "/b", "/a"}, {"/a", "/b"}},
        {{"/B", "/a"}, {"/B", "/a"}}, // code-unit order: upper case first
    };
    for (const Case &c : cases)
        EXPECT_EQ(dedupeRootFolders(c.in), c.out) << c.in.join(QLatin1Char(',')).toStdString();
}

TEST(ScanRules, FolderKeyIgnoresOrderAndSurroundingSpace)
{
    EXPECT_EQ(hashFolderPaths({"/b", "/a"}), QStringLiteral("/a|/b"));
    EXPECT_EQ(hashFolderPaths({" /a ", "/b\t"}), hashFolderPaths({"/b", "/a"}));
    // QString compares null and empty as equal, so this accepts either.
    EXPECT_EQ(hashFolderPaths({}), QString());
}

TEST(ScanRules, AlbumNameFromFolder)
{
    struct Case {
        const char *path;
        std::optional<QString> album;
        std::optional<QString> expected;
    };
    // A tagged album wins; an absent or empty one takes the parent folder's name. With no named
    // parent the input comes back unchanged, and std::nullopt stays distinct from an optional
    // holding an empty string.
    const Case cases[] = {
        {"/Music/Band/Best Of/01.mp3", std::nullopt, QStringLiteral("Best Of")},
        {"/Music/Band/Best Of/01.mp3", QString(), QStringLiteral("Best Of")},
        {"/Music/Band/Best Of/01.mp3", QStringLiteral("Tagged"), QStringLiteral("Tagged")},
        {"/01.mp3", std::nullopt, std::nullopt},
        {"/01.mp3", QString(), QString()},
        {"01.mp3", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(deriveAlbumNameFromPath(QString::fromUtf8(c.path), c.album), c.expected) << c.path;
}

TEST(ScanRules, ScanRateSmoothing)
{
    const double first = smoothScanRate(std::nullopt, 2000.0 / 100);
    EXPECT_DOUBLE_EQ(first, 20.0);
    // The new sample weighs 0.3: 20 + 0.3 * (40 - 20) = 26. Without a previous rate, the sample is
    // taken as it is.
    EXPECT_DOUBLE_EQ(smoothScanRate(first, 4000.0 / 100), 26.0);
}

TEST(ScanRules, EstimateWording)
{
    struct Case {
        double seconds;
        bool initial;
        const char *text;
    };
    // Seconds are rounded before the unit is chosen: 59.6 becomes 60 and so reads as minutes.
    // Minutes round too: 75 / 60 = 1.25 gives 1, 150 / 60 = 2.5 gives 3.
    const Case cases[] = {
        {9.4, false, "Estimated build time: under 10 seconds."},
        {9.6, false, "Estimated build time: about 10 seconds."},
        {59.4, false, "Estimated build time: about 59 seconds."},
        {59.6, false, "Estimated build time: about 1 minutes."},
        {75, false, "Estimated build time: about 1 minutes."},
        {150, false, "Estimated build time: about 3 minutes."},
        {10000 * 4 / 1000.0, true, "Estimated build time: about 40 seconds. (initial estimate)"},
        {0, true, "Estimated build time: under 10 seconds. (initial estimate)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatEstimate(c.seconds, c.initial), QString::fromLatin1(c.text)) << c.seconds;
}
