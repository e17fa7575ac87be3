/*
 * Checks the start-up frequency rule, the route redirect and the store links by calling them
 * directly, with no window or process. Preferences are shared by the whole program, so the
 * frequency and route tests first load them from a file in a new temporary folder. What is then
 * stored there decides what migrateFrequency() and Router do.
 */
#include "app_frame.h"
#include "preferences/preferences.h"
#include "settings/routes.h"
#include "utilities/constants.h"
#include "utilities/frequency.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FrequencyMigration, EveryStartReturnsToTheHomeFrequencyExcept440)
{
    struct Case {
        const char *name;
        // An empty optional leaves the key unwritten, which is how a first start or a missing
        // "lastAppFrequency" is set up.
        std::optional<int> storedIndex;
        std::optional<int> lastAppFrequency;
        int expectedIndex;
    } cases[] = {
        {"first start", std::nullopt, std::nullopt, 2},
        {"528 Hz is reset", 6, 396, 2},
        {"440 Hz survives once migrated", 5, 396, 5},
        {"440 Hz from another edition", 5, std::nullopt, 2},
        {"440 Hz with another home", 5, 432, 2},
        {"index below the table", -1, 396, 2},
        {"index above the table", 11, 396, 2},
        {"home kept", 2, 396, 2},
    };
    for (const Case &c : cases) {
        // A new folder for each case, so no value stored by the case before is read.
        QTemporaryDir dir;
        Preferences::loadFromFile(dir.filePath(QStringLiteral("p.conf")));
        if (c.storedIndex)
            Preferences::setFrequencyIndex(*c.storedIndex);
        if (c.lastAppFrequency)
            Preferences::setLastAppFrequency(*c.lastAppFrequency);
        migrateFrequency();
        EXPECT_EQ(Preferences::frequencyIndex(), c.expectedIndex) << c.name;
        EXPECT_EQ(Preferences::lastAppFrequency(), 396) << c.name;
    }

    // First start: the index already reads as home, and the write comes from the
    // missing "lastAppFrequency".
    QTemporaryDir dir;
    Preferences::loadFromFile(dir.filePath(QStringLiteral("p.conf")));
    migrateFrequency();
    // Read from the store itself: a key that was never written would give 0 here, not the default
    // 2.
    EXPECT_EQ(Preferences::store()->value(QStringLiteral("frequencyIndex")).toInt(), 2);
}

TEST(Routes, RootRedirectsToOnboardingUntilItIsCompleted)
{
    QTemporaryDir dir;
    Preferences::loadFromFile(dir.filePath(QStringLiteral("p.conf")));
    EXPECT_EQ(Router::resolve(QStringLiteral("/")), QStringLiteral("/onboarding"));
    EXPECT_EQ(Router::resolve(QStringLiteral("/onboarding")), QStringLiteral("/onboarding"));
    EXPECT_EQ(Router::resolve(QStringLiteral("/nowhere")), QString());

    Preferences::setOnboardingCompleted(true);
    Router router;
    EXPECT_TRUE(router.go(QStringLiteral("/")));
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    // A refused route returns false and leaves the location where it was.
    EXPECT_FALSE(router.go(QStringLiteral("/nowhere")));
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST(ConstantsTest, StoreLinksCoverEveryFrequencyButTheStandard)
{
    EXPECT_EQ(Constants::appName, QStringLiteral("396 Halvera"));
    EXPECT_EQ(Constants::logoPath, QStringLiteral("assets/images/logo_396.png"));
    EXPECT_EQ(Constants::storeRatingUrl(), Constants::storeRatingUrlFor(396));
    EXPECT_FALSE(Constants::storeRatingUrl().isEmpty());
    EXPECT_EQ(Constants::storeRatingUrlFor(440), QString());
    // Checked both ways: a frequency without a link fails, and so does 440 with one.
    for (const FrequencyEntry &entry : kFrequencyTable)
        EXPECT_EQ(Constants::storeRatingUrlFor(entry.frequency).isEmpty(), entry.frequency == 440) << entry.frequency;
}

} // namespace
