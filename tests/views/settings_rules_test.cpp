// The rules of the drawer, the library dialog, the estimate dialog, the timer dialog
// and the onboarding steps, as tables.

#include "view_models/settings_rules.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

using namespace settings_rules;

namespace {

// The building flag alone decides which numbers are shown. While it is true the song count is
// ignored, so 12 songs still give "0/0 files"; once it is false, leftover counts such as 37 of
// 2000 are ignored and only the songs are told.
TEST(SettingsRules, LibraryStatusAndProgressLines)
{
    struct Case {
        bool building;
        int processed, total, songs;
        QString status;
    };
    for (const Case &c : QList<Case>{
             {true, 0, 0, 12, "Building library 0/0 files..."},
             {true, 37, 2000, 0, "Building library 37/2000 files..."},
             {false, 37, 2000, 1999, "1999 songs"},
             {false, 0, 0, 0, "0 songs"},
         })
        EXPECT_EQ(libraryStatusLine(c.building, c.processed, c.total, c.songs), c.status);
    EXPECT_EQ(libraryOverlayLine(3, 10), QStringLiteral("Added 3/10 files"));
}

// Three sources compete for the same rows: a running scan's progress, a finished estimate, and
// "..." when neither applies. The loading flag settles which one wins.
TEST(SettingsRules, EstimateRowsAndProgress)
{
    ScanEstimate estimate;
    estimate.totalFiles = 120;
    estimate.supportedFiles = 100;
    estimate.folderCount = 7;
    // Filled by position: files seen, then music files, then folders. The numbers all differ, as
    // do those of the estimate, so a swapped field or the wrong source shows up in the expected
    // rows.
    const ScanEstimateProgress progress{50, 40, 3};

    struct Case {
        std::optional<ScanEstimate> estimate;
        std::optional<ScanEstimateProgress> progress;
        bool loading;
        QString folders, files, music;
    };
    for (const Case &c : QList<Case>{
             {std::nullopt, std::nullopt, true, "...", "...", "..."},
             {std::nullopt, progress, true, "3", "50", "40"},
             {estimate, progress, true, "3", "50", "40"}, // still loading: the progress counts
             {estimate, std::nullopt, false, "7", "120", "100"},
             {std::nullopt, std::nullopt, false, "...", "...", "..."},
         }) {
        const EstimateValues values = estimateValues(c.estimate, c.progress, c.loading);
        EXPECT_EQ(values.folders, c.folders);
        EXPECT_EQ(values.files, c.files);
        EXPECT_EQ(values.musicFiles, c.music);
    }
    EXPECT_EQ(estimateProgressLine(progress), QStringLiteral("Scanning... 50 files, 3 folders"));
}

TEST(SettingsRules, VersionLineAndSitePages)
{
    EXPECT_EQ(versionLine("0.1.0", "abc1234"), QStringLiteral("v0.1.0 (abc1234)"));
    EXPECT_EQ(versionLine("0.1.0", ""), QStringLiteral("v0.1.0")) << "no parentheses without a build number";
    EXPECT_EQ(sitePage("/privacy-policy"), QStringLiteral("https://halvera.app/privacy-policy"));
}

TEST(SettingsRules, TimerMinutesFromTheField)
{
    // Up to three digits are read as a decimal number, so leading zeros drop out and "007" gives
    // 7. Everything else gives 0, including a fourth digit, a sign, a letter or a leading space,
    // which is not trimmed; the result therefore cannot tell rejected text from a typed "0".
    const QList<std::pair<QString, int>> cases{
        {"", 0}, {"0", 0}, {"000", 0}, {"1", 1}, {"007", 7}, {"90", 90}, {"999", 999},
        {"1000", 0}, {"12a", 0}, {" 5", 0}, {"-5", 0},
    };
    for (const auto &[text, minutes] : cases)
        EXPECT_EQ(timerMinutes(text), minutes) << text.toStdString();
}

TEST(SettingsRules, StepStatusIcons)
{
    // The last row is a status outside the five known ones: it must get the same icon, colour and
    // word as "pending".
    const QList<std::tuple<QString, QString, QString, QString>> cases{
        {"pending", "radio_button_unchecked", "#B3FFFFFF", "not started"},
        {"inProgress", "sync", "#FF90CAF9", "in progress"},
        {"success", "check_circle", "#FF01FE7B", "done"},
        {"failed", "error", "#FFEF5350", "failed"},
        {"skipped", "skip_next", "#FFFFA726", "skipped"},
        {"unknown", "radio_button_unchecked", "#B3FFFFFF", "not started"},
    };
    for (const auto &[status, icon, color, word] : cases) {
        EXPECT_EQ(stepLook(status).icon, icon) << status.toStdString();
        EXPECT_EQ(stepLook(status).color, color) << status.toStdString();
        EXPECT_EQ(stepLook(status).word, word) << status.toStdString();
    }
}

} // namespace
