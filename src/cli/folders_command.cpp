// halvera-cli folders: the stored music folders, listed or removed one at a time with
// the same rule as the player's settings.

#include "cli/cli_command.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

const char *const kName = "folders";

int listFolders()
{
    const QStringList folders = Preferences::folderPaths();
    if (folders.isEmpty()) {
        cli::printError(kName, QStringLiteral("no music folders are stored; add one with 'halvera-cli scan FOLDER'"));
        return cli::kDone;
    }
    for (const QString &folder : folders) {
        std::printf("%s\n", qPrintable(folder));
        if (!QFileInfo(folder).isDir())
            cli::printError(kName, QStringLiteral("%1 no longer exists; remove it with 'halvera-cli folders remove %1'")
                                       .arg(folder));
    }
    return cli::kDone;
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The stored entry `given` names: the same text, else the same folder once both are
// made absolute and clean ("~/Music/" typed for a stored "/home/me/Music").
std::optional<QString> storedFolderFor(const QString &given, const QStringList &folders)
{
    if (folders.contains(given))
        return given;
    const QString wanted = normalised(given);
    for (const QString &folder : folders)
        if (normalised(folder) == wanted)
            return folder;
    return std::nullopt;
}

void waitUntilLoaded(LibraryProvider *library)
{
    QEventLoop untilLoaded;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &untilLoaded, [&] {
        if (library->loaded)
            untilLoaded.quit();
    });
    poll.start();
    if (!library->loaded)
        untilLoaded.exec();
}

int removeFolder(const QString &given)
{
    const std::optional<QString> folder = storedFolderFor(given, Preferences::folderPaths());
    if (!folder) {
        cli::printError(kName, QStringLiteral("%1 is not one of the music folders ('halvera-cli folders' lists them)")
                                   .arg(given));
        return cli::kFailed;
    }
    // The player's own removal: the list, the stored permissions, and then either the
    // changed-files scan that drops the folder's songs, or, when it was the last folder,
    // an empty library in memory with the track database kept as it is.
    LibraryProvider *library = LibraryProvider::i();
    waitUntilLoaded(library);
    library->removeFolder(*folder);
    std::printf("removed %s from the music folders\n", qPrintable(*folder));
    std::fflush(stdout);
    if (library->folderPaths.isEmpty()) {
        library->dispose();
        Preferences::flush();
        std::printf("no music folders remain; the stored library is kept until a folder is scanned again\n");
        return cli::kDone;
    }
    // The player scans 800 ms after a removal; here that scan runs at once, through the
    // scan command, which waits for it and for the work it starts.
    if (library->rescanTimer)
        library->rescanTimer->stop();
    return cliCommands().at("scan")->run({QStringLiteral("--changed-only")});
}

int runFolders(const QStringList &arguments)
{
    Preferences::load();
    if (arguments.isEmpty() || (arguments.size() == 1 && arguments.first() == QLatin1String("list")))
        return listFolders();
    if (arguments.first() == QLatin1String("remove")) {
        if (arguments.size() != 2)
            return cli::wrongUsage(kName, QStringLiteral("give the one FOLDER to remove"));
        if (const int claimed = cli::claimLibrary(kName, QStringLiteral("remove the folder in its settings"));
            claimed != cli::kDone)
            return claimed;
        return removeFolder(arguments[1]);
    }
    return cli::wrongUsage(kName, QStringLiteral("unknown action \"%1\"").arg(arguments.join(QLatin1Char(' '))));
}

const CliCommand reg(kName, "list the music folders, or remove one",
                     R"(usage: halvera-cli folders [list]
       halvera-cli folders remove FOLDER

list            print the music folders, one a line (the default); a folder that no
                longer exists is also named on standard error
remove FOLDER   remove FOLDER from the music folders as the player's settings do,
                then scan the folders that remain, so its songs leave the library.
                When it was the last folder, the stored library is kept as it is
                and the player asks for a folder at its next start.

Add a folder with "halvera-cli scan FOLDER".

exit status: 0 done; 1 FOLDER is not a music folder, or the scan failed; 2 wrong
arguments; 3 the player is running (remove the folder in its settings, or close it
first))",
                     runFolders);

} // namespace
