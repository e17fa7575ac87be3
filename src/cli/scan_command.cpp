// halvera-cli scan: adds folders to the library the way the library dialog does and
// runs the scan with the real pipeline (tag reader, audio host for durations, track
// database, metadata cache, artwork service), headless. Waits until the scan and the
// work it started have ended; the scan's console lines go to stderr as in the player.

#include "cli/cli_command.h"

#include "platform/channel/native_channel.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "utilities/async.h"

#if defined(HALVERA_HAVE_AUDIO_HOST) && __has_include("platform/audio/audio_host.h")
#include "platform/audio/audio_host.h"
#define HALVERA_SCAN_USES_AUDIO_HOST 1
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
            printError(QStringLiteral("unknown option %1").arg(argument));
            return 2;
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
    if (folders.isEmpty()) {
        printError(QStringLiteral("give at least one folder"));
        return 2;
    }

    Preferences::load();
#ifdef HALVERA_SCAN_USES_AUDIO_HOST
    NativeChannel::setInstance(std::make_shared<AudioHost>());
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

CliCommand reg("scan", "scan [--changed-only] [--force-metadata] FOLDER...", runScan);

} // namespace
