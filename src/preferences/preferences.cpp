/*
 * Turns typed getter and setter calls into reads and writes on one process-wide QSettings object.
 * A getter fetches its key through a reader that gives none for an absent or unparsable value,
 * then applies its default or range check, so bad stored values are dealt with on reading, not on
 * writing. Setters hand their value to a shared write step that stores it and then looks at the
 * store's status; clearing an optional value removes its key instead. The object is opened by load
 * or loadFromFile, or by the first access that finds none.
 */
#include "preferences/preferences.h"

#include "utilities/frequency.h"
#include "utilities/save_failure.h"

#include <cmath>
#include <QSettings>

#include <cstdio>

#include <memory>

namespace {
// Null until the store is first opened. The pointers given out by load and store point to this
// object, so they dangle once loadFromFile replaces it.
std::unique_ptr<QSettings> g_store;

// Opens the default store when none is open yet, so a read or write that comes before load still
// works.
QSettings &s()
{
    if (!g_store)
        Preferences::load();
    return *g_store;
}

// Values read back from the INI file arrive as text; a value that does not parse
// as its type reads as absent, so a hand-edited file cannot break the program.
std::optional<int> readInt(const QString &key)
{
    const QVariant v = s().value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // toInt returns 0 for text it cannot parse, so only ok tells a stored "0" from a stored "abc":
    // the first gives 0, the second none.
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Text such as "nan" or "inf" parses as a double and comes back as present, so a caller that needs
// a finite number must check for it, as volume does.
std::optional<double> readDouble(const QString &key)
{
    const QVariant v = s().value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> readBool(const QString &key)
{
    const QVariant v = s().value(key);
    if (!v.isValid())
        return std::nullopt;
    // A value set during this run is still a bool, while one read back from the file is text and
    // needs the comparison below.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // QVariant's own toBool takes nearly any non-empty text as true, so "off" would switch a flag
    // on. Here " TRUE " and "1" give true, while "off" gives none and the getter's default
    // applies.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// An empty text counts as present; a getter for which empty means unset has to test for that
// itself, as lastSongPath does.
std::optional<QString> readString(const QString &key)
{
    const QVariant v = s().value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

QStringList readList(const QString &key)
{
    const QVariant v = s().value(key);
    if (!v.isValid())
        return {};
    // A list of one entry comes back from the file as plain text, which toStringList turns into a
    // one-entry list again.
    QStringList list = v.toStringList();
    // The INI form cannot tell an empty list from a list of one empty text; neither
    // a folder path nor a permission is ever empty, so both read as empty.
    if (list.size() == 1 && list.first().isEmpty())
        return {};
    return list;
}

// The store writes its file in the background; a write that failed (a full disk, a
// folder that cannot be written) shows in its status. Said once until one succeeds;
// the values stay in memory and the program runs on.
void reportSaveStatus()
{
    // Needs an open store: write has just gone through s(), and flush tests the pointer first.
    const QString file = g_store->fileName();
    if (g_store->status() != QSettings::AccessError) {
        halvera::SaveFailures::succeeded(file);
        return;
    }
    if (halvera::SaveFailures::shouldReport(file)) {
        std::fprintf(stderr, "Failed to save preferences: %s could not be written; the previous file is kept\n",
                     file.toUtf8().constData());
        std::fflush(stderr);
    }
}

void write(const QString &key, const QVariant &value)
{
    s().setValue(key, value);
    // The file is written later than setValue, so the status seen here tells of earlier writes; a
    // failure to write this value shows at a following write or at flush.
    reportSaveStatus();
}
} // namespace

QSettings *Preferences::load()
{
    // Keeps a store that is already open, one from loadFromFile included, so a later load does not
    // switch from the chosen file back to the user's own.
    if (!g_store)
        g_store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QStringLiteral("halvera"), QStringLiteral("preferences"));
    return g_store.get();
}

void Preferences::loadFromFile(const QString &path)
{
    // Replaces any open store. The old object writes its pending values to its own file as it is
    // destroyed, and none of them carry over to the new one.
    g_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void Preferences::flush()
{
    // With no store open nothing can be pending; going through s() here would open one for no
    // purpose.
    if (g_store) {
        g_store->sync();
        reportSaveStatus();
    }
}

QSettings *Preferences::store()
{
    // Goes through s() rather than reading the pointer, so the result is not null even before
    // load.
    return &s();
}

int Preferences::appOpenCount() { return readInt(PrefKey::appOpenCount).value_or(0); }
void Preferences::setAppOpenCount(int value) { write(PrefKey::appOpenCount, value); }

// The default is looked up from the home frequency, so it follows that frequency's position if the
// table changes. A stored index is returned whatever its range.
int Preferences::frequencyIndex() { return readInt(PrefKey::frequencyIndex).value_or(frequencyIndexOf(kHomeFrequency)); }
void Preferences::setFrequencyIndex(int value) { write(PrefKey::frequencyIndex, value); }

std::optional<int> Preferences::lastAppFrequency() { return readInt(PrefKey::lastAppFrequency); }
void Preferences::setLastAppFrequency(int value) { write(PrefKey::lastAppFrequency, value); }

PlayMode Preferences::playMode()
{
    const auto stored = readInt(PrefKey::playMode);
    // Only 0 to 3 may reach the cast; a hand-edited 7 or -1 reads as normal. A further play mode
    // needs a higher limit here, or it would be saved and then read back as normal.
    if (!stored || *stored < 0 || *stored > 3)
        return PlayMode::normal;
    return static_cast<PlayMode>(*stored);
}
// Saved as the enumerator's number, so reordering PlayMode would change what existing files mean.
void Preferences::setPlayMode(PlayMode value) { write(PrefKey::playMode, static_cast<int>(value)); }

std::optional<QString> Preferences::lastSongPath()
{
    auto v = readString(PrefKey::lastSongPath);
    // The setter takes plain text, so storing an empty path is the way to clear it, and it reads
    // as none.
    if (v && v->isEmpty())
        return std::nullopt;
    return v;
}
void Preferences::setLastSongPath(const QString &value) { write(PrefKey::lastSongPath, value); }

int Preferences::lastSongTime() { return readInt(PrefKey::lastSongTime).value_or(0); }
void Preferences::setLastSongTime(int value) { write(PrefKey::lastSongTime, value); }

void Preferences::setLastPlaylist(const QString &value) { write(PrefKey::lastPlaylist, value); }
void Preferences::setLastPlaylistType(const QString &value) { write(PrefKey::lastPlaylistType, value); }

// The one flag here whose default is true.
bool Preferences::isDarkMode() { return readBool(PrefKey::isDarkmode).value_or(true); }
void Preferences::setIsDarkMode(bool value) { write(PrefKey::isDarkmode, value); }

bool Preferences::isListView() { return readBool(PrefKey::isListView).value_or(false); }
void Preferences::setIsListView(bool value) { write(PrefKey::isListView, value); }

bool Preferences::hasRatedApp() { return readBool(PrefKey::hasRatedApp).value_or(false); }
void Preferences::setHasRatedApp(bool value) { write(PrefKey::hasRatedApp, value); }

bool Preferences::tuneFromRecording() { return readBool(PrefKey::tuneFromRecording).value_or(false); }
void Preferences::setTuneFromRecording(bool value) { write(PrefKey::tuneFromRecording, value); }

double Preferences::volume()
{
    const std::optional<double> stored = readDouble(PrefKey::volume);
    // NaN compares false with both bounds, so the range tests alone would let it through; isfinite
    // stops it. A stored 1.5 gives full volume, not the nearest bound by clamping.
    if (!stored || !std::isfinite(*stored) || *stored < 0.0 || *stored > 1.0)
        return 1.0;
    return *stored;
}
void Preferences::setVolume(double value) { write(PrefKey::volume, value); }

int Preferences::replayGainMode()
{
    const int stored = readInt(PrefKey::replayGainMode).value_or(0);
    // An unknown mode such as 3 turns levelling off instead of reaching the player.
    return stored >= 0 && stored <= 2 ? stored : 0;
}
void Preferences::setReplayGainMode(int value) { write(PrefKey::replayGainMode, value); }

QStringList Preferences::folderPaths() { return readList(PrefKey::folderPaths); }
void Preferences::setFolderPaths(const QStringList &value) { write(PrefKey::folderPaths, value); }

QStringList Preferences::bookmarks() { return readList(PrefKey::bookmarks); }
void Preferences::setBookmarks(const QStringList &value) { write(PrefKey::bookmarks, value); }

std::optional<QString> Preferences::lastScanFolderHash() { return readString(PrefKey::lastScanFolderHash); }
void Preferences::setLastScanFolderHash(const QString &value) { write(PrefKey::lastScanFolderHash, value); }

std::optional<int> Preferences::lastScanFolderCount() { return readInt(PrefKey::lastScanFolderCount); }
void Preferences::setLastScanFolderCount(int value) { write(PrefKey::lastScanFolderCount, value); }

std::optional<int> Preferences::lastScanFileCount() { return readInt(PrefKey::lastScanFileCount); }
void Preferences::setLastScanFileCount(int value) { write(PrefKey::lastScanFileCount, value); }

// Left without a default so that estimateLine can tell a recorded rate from its own fallback.
std::optional<double> Preferences::scanMsPerFile() { return readDouble(PrefKey::scanMsPerFile); }
void Preferences::setScanMsPerFile(double value) { write(PrefKey::scanMsPerFile, value); }

bool Preferences::onboardingCompleted() { return readBool(PrefKey::onboardingCompleted).value_or(false); }
void Preferences::setOnboardingCompleted(bool value) { write(PrefKey::onboardingCompleted, value); }

bool Preferences::onboardingLibraryScanCompleted() { return readBool(PrefKey::onboardingLibraryScanCompleted).value_or(false); }
void Preferences::setOnboardingLibraryScanCompleted(bool value) { write(PrefKey::onboardingLibraryScanCompleted, value); }

bool Preferences::onboardingArtworkSyncCompleted() { return readBool(PrefKey::onboardingArtworkSyncCompleted).value_or(false); }
void Preferences::setOnboardingArtworkSyncCompleted(bool value) { write(PrefKey::onboardingArtworkSyncCompleted, value); }

bool Preferences::onboardingArtworkSyncSkipped() { return readBool(PrefKey::onboardingArtworkSyncSkipped).value_or(false); }
void Preferences::setOnboardingArtworkSyncSkipped(bool value) { write(PrefKey::onboardingArtworkSyncSkipped, value); }

std::optional<bool> Preferences::onlineArtworkAllowed() { return readBool(PrefKey::onlineArtworkAllowed); }
void Preferences::setOnlineArtworkAllowed(bool value) { write(PrefKey::onlineArtworkAllowed, value); }

std::optional<QString> Preferences::lastOnboardingError() { return readString(PrefKey::lastOnboardingError); }
void Preferences::setLastOnboardingError(const std::optional<QString> &value)
{
    // None removes the key, so the getter gives none again; an empty text written instead would
    // read back as a present, empty error.
    if (value)
        write(PrefKey::lastOnboardingError, *value);
    else
        s().remove(PrefKey::lastOnboardingError);
}

void Preferences::setLastOnboardingFailedStep(const std::optional<QString> &value)
{
    // Removes the key on none, for the same reason as the error text above.
    if (value)
        write(PrefKey::lastOnboardingFailedStep, *value);
    else
        s().remove(PrefKey::lastOnboardingFailedStep);
}
