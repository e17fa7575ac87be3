/*
 * Plain functions over paths, numbers and text that keep nothing between calls.
 * dedupeRootFolders() builds on normalizePath(), while hashFolderPaths() only trims its input, so
 * two spellings of one folder, such as "/a" and "/a/", give different keys. Paths are handled as
 * text with "/" as separator, and the disk is not consulted.
 */
#include "providers/scan_rules.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace scan_rules {

const QStringList kSupportedExtensions = {
    QStringLiteral(".OGG"), QStringLiteral(".OGA"), QStringLiteral(".OGX"), QStringLiteral(".AAC"),
    QStringLiteral(".M4A"), QStringLiteral(".MP3"), QStringLiteral(".WMA"), QStringLiteral(".WAV"),
    QStringLiteral(".AIFF"), QStringLiteral(".FLAC"), QStringLiteral(".OPUS"),
};

bool hasSupportedExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(fileName).mid(dot);
    // Lengths include the dot: ".MP3" has 4 characters and ".FLAC" has 5. A longer or shorter
    // extension in the list would need this range widened.
    if (extension.size() < 4 || extension.size() > 5)
        return false;
    for (const QString &supported : kSupportedExtensions)
        if (extension.compare(supported, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString normalizePath(const QString &path)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // "/a/b/../c" becomes "/a/c". A relative "a/../../b" becomes "../b", since a leading
            // ".." has nothing to remove and must stay. In an absolute path it is dropped, so
            // "/.." gives "/".
            if (!kept.isEmpty() && kept.last() != QLatin1String(".."))
                kept.removeLast();
            else if (!absolute)
                kept.append(segment);
            continue;
        }
        kept.append(segment);
    }
    const QString joined = kept.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : joined;
}

QStringList dedupeRootFolders(const QStringList &paths)
{
    QStringList normalized;
    normalized.reserve(paths.size());
    for (const QString &path : paths) {
        QString n = normalizePath(path);
        if (!n.isEmpty())
            normalized.append(std::move(n));
    }
    // Sorting puts a folder ahead of the paths below it, so a parent is already kept when its
    // children are tested.
    std::sort(normalized.begin(), normalized.end()); // QString's operator< compares code units
    QStringList roots;
    for (const QString &path : normalized) {
        bool covered = false;
        // Checking just the last root would not do: "/a-b" sorts between "/a" and "/a/c", because
        // "-" comes before "/".
        for (const QString &root : roots) {
            // The added separator stops "/music" from covering "/music2". The root "/" already
            // ends in one, and "//" would match nothing.
            const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
            if (path == root || path.startsWith(prefix)) {
                covered = true;
                break;
            }
        }
        if (!covered)
            roots.append(path);
    }
    return roots;
}

QString hashFolderPaths(const QStringList &paths)
{
    QStringList trimmed;
    trimmed.reserve(paths.size());
    for (const QString &path : paths)
        trimmed.append(path.trimmed());
    std::sort(trimmed.begin(), trimmed.end());
    return trimmed.join(QLatin1Char('|'));
}

std::optional<QString> deriveAlbumNameFromPath(const QString &path, const std::optional<QString> &albumName)
{
    if (albumName && !albumName->isEmpty())
        return albumName;
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    // Without a separator, or with only a leading one as in "/song.mp3", there is no folder name
    // to take. "/Music/Live/song.mp3" gives "Live".
    if (separator <= 0)
        return albumName;
    const QString folder = path.left(separator);
    const QString last = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    return last.isEmpty() ? albumName : std::optional<QString>(last);
}

double smoothScanRate(std::optional<double> stored, double rate)
{
    // A stored 10 and a new 20 give 7 + 6 = 13, so one unusual scan moves the rate only partly.
    return stored ? *stored * 0.7 + rate * 0.3 : rate;
}

QString formatEstimate(double seconds, bool initial)
{
    // Rounding comes before the choice of wording: 9.5 becomes 10 and is shown in seconds, 59.5
    // becomes 60 and is shown as 1 minutes. Minutes are rounded too, so 90 seconds reads as 2.
    const long long s = std::llround(seconds);
    const QString mark = initial ? QStringLiteral(" (initial estimate)") : QString();
    if (s < 10)
        return QStringLiteral("Estimated build time: under 10 seconds.") + mark;
    if (s > 59)
        return QStringLiteral("Estimated build time: about %1 minutes.").arg(std::llround(double(s) / 60.0)) + mark;
    return QStringLiteral("Estimated build time: about %1 seconds.").arg(s) + mark;
}

} // namespace scan_rules
