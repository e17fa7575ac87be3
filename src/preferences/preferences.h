#pragma once

// The single typed access point to the preference store. Every key the program reads
// or writes has one getter and one setter here, with its type and its default.
// A write changes the in-memory value at once (the next read sees it) and reaches
// the file in the background.

#include "models/enums.h"

#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

class Preferences {
public:
    // Opens the store; must run before any other call. Tests may point it at a file.
    static QSettings *load();
    static void loadFromFile(const QString &path);
    // Writes pending values to disk now.
    static void flush();
    static QSettings *store();

    static int appOpenCount();
    static void setAppOpenCount(int value);

    static int frequencyIndex();
    static void setFrequencyIndex(int value);

    static std::optional<int> lastAppFrequency();
    static void setLastAppFrequency(int value);

    static PlayMode playMode();
    static void setPlayMode(PlayMode value);

    static std::optional<QString> lastSongPath();
    static void setLastSongPath(const QString &value);

    static int lastSongTime();
    static void setLastSongTime(int value);

    static void setLastPlaylist(const QString &value);
    static void setLastPlaylistType(const QString &value);

    static bool isDarkMode();
    static void setIsDarkMode(bool value);

    static bool isListView();
    static void setIsListView(bool value);

    static bool hasRatedApp();
    static void setHasRatedApp(bool value);

    // Retune each song from its own measured concert pitch rather than from 440 Hz.
    static bool tuneFromRecording();
    static void setTuneFromRecording(bool value);

    // The player's volume as the slider shows it, 0 to 1 (1 when unset or out of range).
    static double volume();
    static void setVolume(double value);

    // Loudness levelling from the files' gain tags: 0 off, 1 by track, 2 by album
    // (0 when unset or unknown).
    static int replayGainMode();
    static void setReplayGainMode(int value);

    static QStringList folderPaths();
    static void setFolderPaths(const QStringList &value);

    static QStringList bookmarks();
    static void setBookmarks(const QStringList &value);

    static std::optional<QString> lastScanFolderHash();
    static void setLastScanFolderHash(const QString &value);

    static std::optional<int> lastScanFolderCount();
    static void setLastScanFolderCount(int value);

    static std::optional<int> lastScanFileCount();
    static void setLastScanFileCount(int value);

    static std::optional<double> scanMsPerFile();
    static void setScanMsPerFile(double value);

    static bool onboardingCompleted();
    static void setOnboardingCompleted(bool value);

    static bool onboardingLibraryScanCompleted();
    static void setOnboardingLibraryScanCompleted(bool value);

    static bool onboardingArtworkSyncCompleted();
    static void setOnboardingArtworkSyncCompleted(bool value);

    static bool onboardingArtworkSyncSkipped();
    static void setOnboardingArtworkSyncSkipped(bool value);

    // Whether the user allows looking up album artwork and artist pictures online;
    // none until the user has answered.
    static std::optional<bool> onlineArtworkAllowed();
    static void setOnlineArtworkAllowed(bool value);

    static std::optional<QString> lastOnboardingError();
    static void setLastOnboardingError(const std::optional<QString> &value);

    static void setLastOnboardingFailedStep(const std::optional<QString> &value);
};

namespace PrefKey {
inline const QString appOpenCount = QStringLiteral("appOpenCount");
inline const QString frequencyIndex = QStringLiteral("frequencyIndex");
inline const QString lastAppFrequency = QStringLiteral("lastAppFrequency");
inline const QString playMode = QStringLiteral("playMode");
inline const QString lastSongPath = QStringLiteral("lastSongPath");
inline const QString lastSongTime = QStringLiteral("lastSongTime");
inline const QString lastPlaylist = QStringLiteral("lastPlaylist");
inline const QString lastPlaylistType = QStringLiteral("lastPlaylistType");
inline const QString isDarkmode = QStringLiteral("isDarkmode");
inline const QString isListView = QStringLiteral("isListView");
inline const QString hasRatedApp = QStringLiteral("hasRatedApp");
inline const QString tuneFromRecording = QStringLiteral("tuneFromRecording");
inline const QString volume = QStringLiteral("volume");
inline const QString replayGainMode = QStringLiteral("replayGainMode");
inline const QString folderPaths = QStringLiteral("folderPaths");
inline const QString bookmarks = QStringLiteral("bookmarks");
inline const QString lastScanFolderHash = QStringLiteral("lastScanFolderHash");
inline const QString lastScanFolderCount = QStringLiteral("lastScanFolderCount");
inline const QString lastScanFileCount = QStringLiteral("lastScanFileCount");
inline const QString scanMsPerFile = QStringLiteral("scanMsPerFile");
inline const QString onboardingCompleted = QStringLiteral("onboardingCompleted_halvera396");
inline const QString onboardingLibraryScanCompleted = QStringLiteral("onboardingLibraryScanCompleted_halvera396");
inline const QString onboardingArtworkSyncCompleted = QStringLiteral("onboardingArtworkSyncCompleted_halvera396");
inline const QString onboardingArtworkSyncSkipped = QStringLiteral("onboardingArtworkSyncSkipped_halvera396");
inline const QString onlineArtworkAllowed = QStringLiteral("onlineArtworkAllowed");
inline const QString lastOnboardingError = QStringLiteral("lastOnboardingError_halvera396");
inline const QString lastOnboardingFailedStep = QStringLiteral("lastOnboardingFailedStep_halvera396");
} // namespace PrefKey
