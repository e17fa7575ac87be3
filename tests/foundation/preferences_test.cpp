/*
 * Checks the preferences against a real settings file in a temporary folder: the defaults of an
 * empty store, values read back before and after a reload, unusable stored values, and entries
 * that are removed again. Preferences is reached through static functions, so the tests share one
 * store, and the fixture points it at a new file before each test. The reload test depends on
 * flushing first and then loading the same path. Some tests go past the accessors, through store()
 * or a separate QSettings, to reach the raw keys.
 */
#include "preferences/preferences.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // path in a folder that was not created.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("preferences.conf"));
        Preferences::loadFromFile(path);
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(PreferencesTest, EmptyStoreGivesEveryDefault)
{
    EXPECT_EQ(Preferences::appOpenCount(), 0);
    EXPECT_EQ(Preferences::frequencyIndex(), 2);
    // Here an empty optional means "never stored", which a plain 0 could not express; lastSongTime
    // below has no such state and simply starts at 0.
    EXPECT_EQ(Preferences::lastAppFrequency(), std::nullopt);
    EXPECT_EQ(Preferences::playMode(), PlayMode::normal);
    EXPECT_EQ(Preferences::lastSongPath(), std::nullopt);
    EXPECT_EQ(Preferences::lastSongTime(), 0);
    // A missing key converted straight to bool would give false, so this default has to be
    // supplied explicitly.
    EXPECT_TRUE(Preferences::isDarkMode());
    EXPECT_FALSE(Preferences::isListView());
    EXPECT_FALSE(Preferences::hasRatedApp());
    EXPECT_TRUE(Preferences::folderPaths().isEmpty());
    EXPECT_TRUE(Preferences::bookmarks().isEmpty());
    EXPECT_EQ(Preferences::lastScanFolderHash(), std::nullopt);
    EXPECT_EQ(Preferences::lastScanFolderCount(), std::nullopt);
    EXPECT_EQ(Preferences::lastScanFileCount(), std::nullopt);
    EXPECT_EQ(Preferences::scanMsPerFile(), std::nullopt);
    EXPECT_FALSE(Preferences::onboardingCompleted());
    EXPECT_FALSE(Preferences::onboardingLibraryScanCompleted());
    EXPECT_FALSE(Preferences::onboardingArtworkSyncCompleted());
    EXPECT_FALSE(Preferences::onboardingArtworkSyncSkipped());
    EXPECT_EQ(Preferences::lastOnboardingError(), std::nullopt);
}

TEST_F(PreferencesTest, WritesAreReadBackAtOnceAndAfterReopening)
{
    // Each value written here differs from its default, so a lost write cannot pass for a
    // successful one.
    Preferences::setAppOpenCount(7);
    Preferences::setFrequencyIndex(5);
    Preferences::setLastAppFrequency(396);
    Preferences::setPlayMode(PlayMode::repeatAll);
    // The INI format uses commas to separate list entries, so a path containing one must still
    // come back as a single string, and below as a single folder.
    Preferences::setLastSongPath(QStringLiteral("/music/a, b.mp3"));
    Preferences::setLastSongTime(83);
    Preferences::setIsDarkMode(false);
    Preferences::setIsListView(true);
    Preferences::setFolderPaths({QStringLiteral("/music/one"), QStringLiteral("/music/two, with comma")});
    // QSettings writes a list of one entry like a plain string; reading it must still give a list.
    Preferences::setBookmarks({QStringLiteral("only")});
    Preferences::setScanMsPerFile(12.75);
    Preferences::setLastScanFolderHash(QStringLiteral("/a|/b"));
    Preferences::setOnboardingCompleted(true);

    // Visible at once, before anything reached the disk.
    EXPECT_EQ(Preferences::appOpenCount(), 7);
    EXPECT_EQ(Preferences::playMode(), PlayMode::repeatAll);

    // The order matters: flush puts the pending values in the file, and the reload makes the reads
    // below come from it rather than from memory.
    Preferences::flush();
    Preferences::loadFromFile(path);
    EXPECT_EQ(Preferences::appOpenCount(), 7);
    EXPECT_EQ(Preferences::frequencyIndex(), 5);
    EXPECT_EQ(Preferences::lastAppFrequency(), 396);
    EXPECT_EQ(Preferences::playMode(), PlayMode::repeatAll);
    EXPECT_EQ(Preferences::lastSongPath(), QStringLiteral("/music/a, b.mp3"));
    EXPECT_EQ(Preferences::lastSongTime(), 83);
    EXPECT_FALSE(Preferences::isDarkMode());
    EXPECT_TRUE(Preferences::isListView());
    EXPECT_EQ(Preferences::folderPaths(), (QStringList{QStringLiteral("/music/one"), QStringLiteral("/music/two, with comma")}));
    EXPECT_EQ(Preferences::bookmarks(), QStringList{QStringLiteral("only")});
    EXPECT_DOUBLE_EQ(*Preferences::scanMsPerFile(), 12.75);
    EXPECT_EQ(Preferences::lastScanFolderHash(), QStringLiteral("/a|/b"));
    EXPECT_TRUE(Preferences::onboardingCompleted());

    // The key names in the file are the program's own.
    QSettings raw(path, QSettings::IniFormat);
    // The stored key has a small "m", unlike the accessor isDarkMode. Correcting the spelling
    // would pass the round trip above but lose the setting in existing files.
    EXPECT_TRUE(raw.contains(QStringLiteral("isDarkmode")));
    EXPECT_TRUE(raw.contains(QStringLiteral("onboardingCompleted_halvera396")));
    // The mode is stored as a number, repeatAll as 3, so renumbering PlayMode would change the
    // meaning of files already written.
    EXPECT_EQ(raw.value(QStringLiteral("playMode")).toInt(), 3);
}

TEST_F(PreferencesTest, OddStoredValuesReadAsTheirDefaults)
{
    // A null string must read as "no song", not as a song with an empty path.
    Preferences::setLastSongPath(QString());
    EXPECT_EQ(Preferences::lastSongPath(), std::nullopt);

    // 4 lies just above the 3 stored for repeatAll, and -1 would slip through a check of the upper
    // bound alone.
    for (int stored : {-1, 4, 99}) {
        // Written through store(), because the setter takes a PlayMode and these numbers stand for
        // none.
        Preferences::store()->setValue(QStringLiteral("playMode"), stored);
        EXPECT_EQ(Preferences::playMode(), PlayMode::normal) << stored;
    }
    // A hand-edited file with text where a number belongs.
    Preferences::store()->setValue(QStringLiteral("appOpenCount"), QStringLiteral("many"));
    EXPECT_EQ(Preferences::appOpenCount(), 0);
    Preferences::store()->setValue(QStringLiteral("isDarkmode"), QStringLiteral("perhaps"));
    EXPECT_TRUE(Preferences::isDarkMode());
}

TEST_F(PreferencesTest, OnboardingErrorIsRemovedWhenGivenNothing)
{
    // Both entries are stored first, so that the removal below has something to remove.
    Preferences::setLastOnboardingError(QStringLiteral("Scan failed"));
    Preferences::setLastOnboardingFailedStep(QStringLiteral("libraryScan"));
    EXPECT_EQ(Preferences::lastOnboardingError(), QStringLiteral("Scan failed"));
    Preferences::setLastOnboardingError(std::nullopt);
    Preferences::setLastOnboardingFailedStep(std::nullopt);
    EXPECT_EQ(Preferences::lastOnboardingError(), std::nullopt);
    // Reading nothing back does not show that the key is gone, so the store itself is asked. For
    // the failed step this is the only check.
    EXPECT_FALSE(Preferences::store()->contains(QStringLiteral("lastOnboardingError_halvera396")));
    EXPECT_FALSE(Preferences::store()->contains(QStringLiteral("lastOnboardingFailedStep_halvera396")));
}

} // namespace
