/*
 * Works out what the views show from the plain values they pass in: picture choice, labels, menu
 * entries, footers and progress numbers. The functions do not call each other and keep no changing
 * state; chooseArtwork also looks at the disk. Missing or unusable input mostly leads to a
 * placeholder, an empty text or zero.
 */
#include "view_models/view_rules.h"

#include "models/song.h"
#include "utilities/duration_format.h"
#include "utilities/frequency.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace view_rules {

ArtworkChoice chooseArtwork(const QString &artwork)
{
    if (artwork.isEmpty())
        return {};
    // Strict parsing refuses a malformed address instead of repairing it. A plain path has no
    // "file" scheme and is caught by the isAbsolutePath() test.
    const QUrl url(artwork, QUrl::StrictMode);
    QString file;
    if (url.isValid() && url.scheme() == QLatin1String("file"))
        file = url.toLocalFile();
    else if (QDir::isAbsolutePath(artwork))
        file = artwork;
    if (!file.isEmpty() && QDir::isAbsolutePath(file) && QFileInfo(file).isFile())
        return {ArtworkChoice::file, QUrl::fromLocalFile(file)};
    // A "file" address whose file does not exist gets this far, fails the scheme test and ends as
    // the placeholder.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty())
        return {ArtworkChoice::network, url};
    return {};
}

QString asWritten(const QString &text)
{
    // The label drops the last "&" of every run of them: one more in each run.
    QString label;
    label.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the first "&" of a run is doubled: "R&B" becomes "R&&B" and "A && B" becomes "A &&&
        // B".
        if (text.at(i) == QLatin1Char('&') && (i == 0 || text.at(i - 1) != QLatin1Char('&')))
            label += QLatin1Char('&');
        label += text.at(i);
    }
    return label;
}

bool isAtListEnd(double maxScrollOffset, double scrollOffset)
{
    // With a maximum of 500 the end begins at offset 476.
    return maxScrollOffset <= 0 || scrollOffset >= maxScrollOffset - 24;
}

QString footerText(bool listEmpty, bool atEnd)
{
    if (listEmpty)
        return kNoMusicFound;
    if (atEnd)
        return kEndOfList;
    return QString();
}

QString artistSubtitle(const std::optional<QString> &artistNames)
{
    if (!artistNames || *artistNames == kUnknown)
        return QString();
    return *artistNames;
}

QString songAccessibleLabel(const QString &trackName, const std::optional<QString> &artistNames)
{
    return QStringLiteral("Play ") + trackName + QStringLiteral(" by ") + artistNames.value_or(kUnknownArtistLabel);
}

QList<MenuItem> addToPlaylistItems(const QList<PlaylistPtr> &playlists)
{
    QList<MenuItem> items{{kAddToHeading, QString(), true}};
    for (const PlaylistPtr &playlist : playlists)
        if (playlist && playlist->name != QLatin1String("My Favorites"))
            items.append({playlist->name, playlist->name, false});
    // A size of 1 means the heading stands alone, which is also the case when "My Favorites" is
    // the only playlist.
    if (items.size() == 1)
        items.append({kNewPlaylistItem, kNewPlaylistValue, false});
    return items;
}

const QList<PlayModeEntry> &playModeEntries()
{
    static const QList<PlayModeEntry> entries{
        {PlayMode::normal, QStringLiteral("album"), QStringLiteral("  Normal playback")},
        {PlayMode::shuffle, QStringLiteral("shuffle"), QStringLiteral("  Shuffle all")},
        {PlayMode::repeatOne, QStringLiteral("repeat_one"), QStringLiteral("  Repeat one")},
        {PlayMode::repeatAll, QStringLiteral("repeat"), QStringLiteral("  Repeat all")},
    };
    return entries;
}

bool shouldShowRatePrompt(int appOpenCount, bool hasRatedApp, bool shownThisRun)
{
    // In C++ the remainder of a negative number is not positive; adding 5 brings it into 0 to 4,
    // so -3 gives 2. A count of 0 passes as a fifth start.
    const int remainder = ((appOpenCount % 5) + 5) % 5;
    return !hasRatedApp && remainder == 0 && !shownThisRun;
}

ProgressDisplay progressDisplay(double position, std::optional<qint64> durationMs, bool ignoreSongEnded)
{
    ProgressDisplay shown;
    if (ignoreSongEnded || !std::isfinite(position))
        position = 0;
    // Both texts use the same whole second, so they change together: 12.7 s of 200 s gives 12 s
    // elapsed and 188 s remaining.
    const qint64 wholeSecondsMs = qint64(std::floor(std::max(0.0, position))) * 1000;
    const std::optional<qint64> duration =
        durationMs && *durationMs > 0 ? durationMs : std::nullopt;
    shown.seekable = duration.has_value();
    // Without a known duration the maximum is 1, which keeps the bar's range from being empty.
    shown.maximum = duration ? double(*duration) / 1000.0 : 1.0;
    shown.value = std::clamp(position, 0.0, shown.maximum);
    shown.elapsed = formatDuration(wholeSecondsMs);
    shown.remaining = formatDuration(duration ? *duration - wholeSecondsMs : 0);
    shown.spokenValue = QStringLiteral("Position ") + formatMinutes(qint64(std::llround(shown.value)));
    return shown;
}

QString frequencyLabel(int index)
{
    // Has to come before the table is read, as the index is used there unchecked.
    if (!isValidFrequencyIndex(index))
        return QString();
    return QString::number(kFrequencyTable[index].frequency) + QStringLiteral(" Hz");
}

} // namespace view_rules
