// The views' rules as tables: durations, list ends and footers, the rate prompt,
// the progress bar's numbers, row subtitles and spoken labels, the add-to-playlist
// menu.

#include "utilities/duration_format.h"
#include "view_models/view_rules.h"

#include <gtest/gtest.h>

using namespace view_rules;

namespace {

// Milliseconds are cut down to whole seconds, never rounded up, so 59999 gives 0:59. Minutes do
// not roll over into hours: 36000000 ms is 36000 s, shown as 600:00.
TEST(ViewRules, DurationFormats)
{
    // A missing duration gives an empty text, while zero and negative ones give dashes. Even 1 ms
    // counts as a real duration and shows 0:00.
    const QList<std::pair<std::optional<qint64>, QString>> durations{
        {std::nullopt, ""},  {0, "--:--"},      {-40, "--:--"},     {1, "0:00"},       {999, "0:00"},
        {59999, "0:59"},     {60000, "1:00"},   {185000, "3:05"},   {4500000, "75:00"}, {36000000, "600:00"},
    };
    // The -1 only labels a missing duration in the failure message; no row uses it as input.
    for (const auto &[ms, text] : durations)
        EXPECT_EQ(formatDuration(ms), text) << (ms ? *ms : -1);
    // This formatter takes seconds, and zero is a valid time here, so it gives 0:00 instead of
    // dashes. Negative input is held at 0:00.
    const QList<std::pair<qint64, QString>> minutes{{0, "0:00"}, {9, "0:09"}, {65, "1:05"}, {6000, "100:00"}, {-3, "0:00"}};
    for (const auto &[seconds, text] : minutes)
        EXPECT_EQ(formatMinutes(seconds), text) << seconds;
}

TEST(ViewRules, ListEndAndFooter)
{
    struct Case {
        double maxOffset, offset;
        bool atEnd;
    };
    // The end counts as reached slightly early: with a maximum of 1000, offset 975 (25 short) is
    // not the end but 976 (24 short) is. A zero or negative maximum leaves nothing to scroll, so
    // it is already the end.
    for (const Case &c : QList<Case>{{0, 0, true}, {-10, 0, true}, {1000, 975, false}, {1000, 976, true},
                                     {1000, 1000, true}, {1000, 0, false}})
        EXPECT_EQ(isAtListEnd(c.maxOffset, c.offset), c.atEnd) << c.maxOffset << " " << c.offset;
    EXPECT_EQ(footerText(true, false), QStringLiteral("No music has been found"));
    EXPECT_EQ(footerText(true, true), QStringLiteral("No music has been found")) << "an empty list wins";
    EXPECT_EQ(footerText(false, true), QStringLiteral("End Of List"));
    EXPECT_EQ(footerText(false, false), QString());
}

TEST(ViewRules, RatePrompt)
{
    struct Case {
        int opens;
        bool rated, shown, expected;
    };
    // The prompt is due when the open count divides evenly by five, which also holds for -5 but
    // not -4. At 10 opens, either flag alone is enough to suppress it.
    for (const Case &c : QList<Case>{{5, false, false, true},
                                     {10, false, false, true},
                                     {15, false, false, true},
                                     {11, false, false, false},
                                     {4, false, false, false},
                                     {10, true, false, false},
                                     {10, false, true, false},
                                     {-5, false, false, true},
                                     {-4, false, false, false}})
        EXPECT_EQ(shouldShowRatePrompt(c.opens, c.rated, c.shown), c.expected) << c.opens << c.rated << c.shown;
}

TEST(ViewRules, ProgressBarNumbers)
{
    struct Case {
        double position;
        std::optional<qint64> duration;
        bool firstSecond;
        double maximum, value;
        bool seekable;
        QString elapsed, remaining, spoken;
    };
    // Position is in seconds but duration in milliseconds, so 200000 gives a maximum of 200.
    // Without a usable duration the maximum falls back to 1, which is why position 12 yields value
    // 1. At 65.7 the elapsed text truncates to 1:05, the remaining 2:15 adds up with it to 3:20,
    // and the spoken value rounds to 1:06. Past the end, the value stops at 200 while elapsed
    // still shows 4:10. The first-second flag gives the same display as position 0.
    const QList<Case> cases{
        {0, std::nullopt, false, 1, 0, false, "--:--", "--:--", "Position 0:00"},
        {12, 0, false, 1, 1, false, "0:12", "--:--", "Position 0:01"},
        {0, 200000, false, 200, 0, true, "--:--", "3:20", "Position 0:00"},
        {65.7, 200000, false, 200, 65.7, true, "1:05", "2:15", "Position 1:06"},
        {65.7, 200000, true, 200, 0, true, "--:--", "3:20", "Position 0:00"},
        {250, 200000, false, 200, 200, true, "4:10", "--:--", "Position 3:20"},
        {-3, 200000, false, 200, 0, true, "--:--", "3:20", "Position 0:00"},
    };
    for (const Case &c : cases) {
        const ProgressDisplay shown = progressDisplay(c.position, c.duration, c.firstSecond);
        EXPECT_DOUBLE_EQ(shown.maximum, c.maximum) << c.position;
        EXPECT_DOUBLE_EQ(shown.value, c.value) << c.position;
        EXPECT_EQ(shown.seekable, c.seekable) << c.position;
        EXPECT_EQ(shown.elapsed, c.elapsed) << c.position;
        EXPECT_EQ(shown.remaining, c.remaining) << c.position;
        EXPECT_EQ(shown.spokenValue, c.spoken) << c.position;
    }
}

TEST(ViewRules, RowTexts)
{
    // A missing artist and the literal tag <unknown> both leave the subtitle blank.
    EXPECT_EQ(artistSubtitle(std::nullopt), QString());
    EXPECT_EQ(artistSubtitle(QStringLiteral("<unknown>")), QString());
    EXPECT_EQ(artistSubtitle(QStringLiteral("Nina")), QStringLiteral("Nina"));
    EXPECT_EQ(songAccessibleLabel(QStringLiteral("Blue"), QStringLiteral("Nina")), QStringLiteral("Play Blue by Nina"));
    // The spoken label names the gap instead of leaving it out.
    EXPECT_EQ(songAccessibleLabel(QStringLiteral("Blue"), std::nullopt), QStringLiteral("Play Blue by unknown artist"));
    EXPECT_EQ(frequencyLabel(2), QStringLiteral("396 Hz"));
    EXPECT_EQ(frequencyLabel(4), QStringLiteral("432 Hz"));
    // An index without a frequency gives an empty label.
    EXPECT_EQ(frequencyLabel(11), QString());
}

TEST(ViewRules, AddToPlaylistItems)
{
    // Each entry becomes text=value, with a trailing star for headings, so one list comparison
    // covers order, texts, values and heading flags.
    auto texts = [](const QList<PlaylistPtr> &playlists) {
        QStringList out;
        for (const MenuItem &item : addToPlaylistItems(playlists))
            out.append(item.text + QLatin1Char('=') + item.value + (item.heading ? QStringLiteral("*") : QString()));
        return out;
    };
    const auto favorites = Playlist::create(QStringLiteral("My Favorites"), PlaylistType::playlist);
    EXPECT_EQ(texts({}), (QStringList{"Add to...=*", "New Playlist=new"}));
    // My Favorites is not offered as a target, so having it alone gives the same menu as having no
    // playlists.
    EXPECT_EQ(texts({favorites}), (QStringList{"Add to...=*", "New Playlist=new"}));
    // Once another playlist exists, the New Playlist entry disappears. Names keep the order they
    // came in, Road before Gym, without sorting.
    EXPECT_EQ(texts({favorites, Playlist::create("Road", PlaylistType::playlist),
                     Playlist::create("Gym", PlaylistType::playlist)}),
              (QStringList{"Add to...=*", "Road=Road", "Gym=Gym"}));
}

} // namespace
