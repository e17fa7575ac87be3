// halvera-cli scan: adds folders to the library the way the library dialog does and
// runs the scan with the real pipeline (tag reader, the audio host's duration probe,
// track database, metadata cache, artwork service), headless; without folders it
// scans the stored ones again. Waits until the scan and the work it started have
// ended; the scan's console lines go to stderr as in the player.

#include "cli/cli_command.h"

#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"
#include "providers/folder_watching.h"
#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "utilities/async.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "cli/probe_host.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

void printError(const QString &message)
{
    std::fprintf(stderr, "halvera-cli scan: %s\n", message.toUtf8().constData());
}

QCoro::Task<void> scanFolders(QStringList folders, bool changedOnly, bool forceMetadata, int *status)
{
    try {
        auto artworkInit = ArtworkService::i()->init();
        co_await std::move(artworkInit);
        LibraryProvider *library = LibraryProvider::i();
        // One scan, not followed (see folder_watching.h).
        folder_watching::setEnabled(false);
        while (!library->loaded)
            co_await halvera::delay(std::chrono::milliseconds(20));
        for (const QString &folder : folders) {
            auto adding = library->addFolderPath(folder);
            co_await std::move(adding);
        }
        auto scanning = library->createLibrary(changedOnly, forceMetadata);
        co_await std::move(scanning);
        auto settling = library->waitForScanWork();
        co_await std::move(settling);
        // What waits for a delay (track rows, the metadata cache, the artwork maps) is
        // written before the program ends.
        auto flushing = library->flushPendingSaves();
        co_await std::move(flushing);
        auto flushingArtwork = ArtworkService::i()->flushPendingSaves();
        co_await std::move(flushingArtwork);
        library->dispose();
        *status = 0;
        if (LibraryDatabase::i()->isDisabled()) {
            printError(QStringLiteral("the track database %1 could not be opened; the songs found were not stored")
                           .arg(LibraryDatabase::i()->path()));
            *status = 1;
        }
    } catch (...) {
        printError(halvera::describeException(std::current_exception()));
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

int runScan(const QStringList &arguments)
{
    bool changedOnly = false;
    bool forceMetadata = false;
    QStringList folders;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--changed-only")) {
            changedOnly = true;
        } else if (argument == QLatin1String("--force-metadata")) {
            forceMetadata = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            return cli::wrongUsage("scan", QStringLiteral("unknown option %1").arg(argument));
        } else {
            const QFileInfo info(argument);
            if (!info.isDir()) {
                printError(QStringLiteral("not a folder: %1").arg(argument));
                return 1;
            }
            if (!info.isReadable() || !info.isExecutable()) {
                printError(QStringLiteral("folder cannot be read: %1").arg(argument));
                return 1;
            }
            folders.append(QDir::cleanPath(info.absoluteFilePath()));
        }
    }

    if (const int claimed = cli::claimLibrary("scan", QStringLiteral("rescan from its window")); claimed != cli::kDone)
        return claimed;
    Preferences::load();
    if (folders.isEmpty() && Preferences::folderPaths().isEmpty()) {
        printError(QStringLiteral("no music folders are stored yet; give a FOLDER to add and scan"));
        return 1;
    }
#ifdef HALVERA_HAVE_AUDIO_HOST
    // Durations come from the audio host's probe; nothing here plays, so no sound
    // output is opened.
    NativeChannel::setInstance(std::make_shared<ProbeHost>());
#endif
    int status = 1;
    // Started from inside the event loop, so its exit() always reaches a running loop.
    QTimer::singleShot(0, [&] { halvera::spawn(scanFolders(folders, changedOnly, forceMetadata, &status)); });
    QCoreApplication::exec();
    Preferences::flush();
    // The host's threads and timers end here, while the application still exists.
    NativeChannel::setInstance(nullptr);
    return status;
}

CliCommand reg("scan", "add music folders and scan them, or scan the stored ones again",
               R"(usage: halvera-cli scan [--changed-only] [--force-metadata] [FOLDER...]

Adds each FOLDER to the music folders, as the player's "Add folder" does, then scans
all the music folders into the library with the player's own scan: tags, lengths,
embedded artwork, the track database and the metadata cache. Without FOLDER it scans
the stored music folders again, so a scheduled rescan is one command, for example
from cron:
  0 3 * * *  halvera-cli scan --changed-only
The scan's diagnostic lines go to standard error. See "halvera-cli folders" for the
stored folders.

options:
  --changed-only     read again only files that are new or changed since the last scan
  --force-metadata   read every file's tags again instead of taking them from the
                     metadata cache

exit status: 0 scanned; 1 a FOLDER cannot be read, no folder is stored, or the scan
failed; 2 wrong arguments; 3 the player is running (rescan from its window, or close
it first))",
               runScan);

} // namespace
