#pragma once

// The rules the views follow, as plain functions: what a picture reference shows,
// when a list is at its end and what its footer says, when the rate prompt appears,
// the subtitles and spoken labels of song rows, the add-to-playlist menu, the
// progress bar's numbers and the frequency labels. No event loop, no window.

#include "models/enums.h"
#include "models/playlist.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace view_rules {

inline const QString kNoMusicFound = QStringLiteral("No music has been found");
inline const QString kEndOfList = QStringLiteral("End Of List");
inline const QString kUnknownArtistLabel = QStringLiteral("unknown artist");
inline const QString kAddToHeading = QStringLiteral("Add to...");
inline const QString kNewPlaylistItem = QStringLiteral("New Playlist");
inline const QString kNewPlaylistValue = QStringLiteral("new");

// ---- Pictures ----
struct ArtworkChoice {
    enum Kind { placeholder, file, network };
    Kind kind = placeholder;
    QUrl url; // a file:// URL for a file, the address for a web picture
};
// What a picture reference shows: a "file" URI or an absolute path naming an existing
// file shows that file; an http or https address shows the web picture (placeholder
// while it loads and when it fails); anything else shows the placeholder. The file
// test is made at every call, so a picture written later shows at the next build.
ArtworkChoice chooseArtwork(const QString &artwork);

// ---- Lists ----
// True when the content fits (nothing to scroll) or the offset is within 24 points
// of the end.
bool isAtListEnd(double maxScrollOffset, double scrollOffset);
// The footer under a list: "No music has been found" for an empty list, else
// "End Of List" at the end, else nothing (an 8-point gap).
QString footerText(bool listEmpty, bool atEnd);

// Nothing when absent or "<unknown>", else the text.
QString artistSubtitle(const std::optional<QString> &artistNames);
// "Play TITLE by ARTIST", "unknown artist" standing in for a missing artist.
QString songAccessibleLabel(const QString &trackName, const std::optional<QString> &artistNames);

// ---- Button and menu labels ----
// The label a button, menu item or row delegate must be given so that a text from
// the user or the library reads as written. Those controls take "&" as a shortcut
// marker: of every run of "&" their label draws all but the last ("R&B" reads "RB"
// with the B underlined, "A && B" reads "A & B"), so each run gains one "&". The
// accessible name is given the text itself, not this label.
QString asWritten(const QString &text);

// ---- Menus ----
struct MenuItem {
    QString text;
    QString value; // empty for the heading
    bool heading = false;
};
// "Add to...", then the user's playlists (all but "My Favorites", in store order),
// or "New Playlist" when there are none.
QList<MenuItem> addToPlaylistItems(const QList<PlaylistPtr> &playlists);

struct PlayModeEntry {
    PlayMode mode;
    QString icon;
    QString text;
};
const QList<PlayModeEntry> &playModeEntries();

// ---- Rate prompt ----
// On every fifth start until the user has rated, once per run.
bool shouldShowRatePrompt(int appOpenCount, bool hasRatedApp, bool shownThisRun);

// ---- Progress bar ----
struct ProgressDisplay {
    double maximum = 1;      // seconds
    double value = 0;        // seconds, within 0..maximum
    bool seekable = false;   // a duration is known
    QString elapsed;
    QString remaining;
    QString spokenValue;     // "Position M:SS"
};
// `position` in seconds; `durationMs` counts when above 0. During the first second
// after a track starts or ends the position shows as 0.
ProgressDisplay progressDisplay(double position, std::optional<qint64> durationMs, bool ignoreSongEnded);

// ---- Frequencies ----
// "396 Hz" for a table index; "" outside the table.
QString frequencyLabel(int index);

} // namespace view_rules
