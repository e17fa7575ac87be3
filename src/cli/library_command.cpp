// halvera-cli library: loads the stored library the way the player does at start
// and prints it as one JSON object on stdout.

#include "cli/cli_command.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/playlist_provider.h"
#include "services/library_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include <cstdio>

namespace {

void printError(const QString &message)
{
    std::fprintf(stderr, "halvera-cli library: %s\n", message.toUtf8().constData());
}

// Builds a JSON array by running toJson on each item. PushBack takes over the value it is given
// rather than copying it, so what toJson returns must be built with the same allocator `a` as the
// document. An empty list gives an empty array, so the member is still present in the output.
template <typename List, typename ToJson>
json::Value arrayOf(const List &items, json::Allocator &a, ToJson toJson)
{
    json::Value array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(items.size()), a);
    for (const auto &item : items)
        array.PushBack(toJson(item), a);
    return array;
}

int runLibrary(const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        return cli::wrongUsage("library", QStringLiteral("takes no arguments (got \"%1\")")
                                              .arg(arguments.join(QLatin1Char(' '))));
    }
    Preferences::load();

    // The same start as the player's: the library's start-up load and the playlist
    // store's load, both run on this thread's event loop until they have ended.
    LibraryProvider *library = LibraryProvider::i();
    PlaylistProvider *store = PlaylistProvider::i();
    // All three must hold: the library's load has ended, the playlist store is no longer loading,
    // and the favorites playlist exists. An idle store without that playlist is not yet taken as
    // loaded.
    auto ready = [&] { return library->loaded && !store->isLoading && store->favoritesPlaylist; };
    QEventLoop untilReady;
    QTimer poll; // the store's first-run path ends without a notification
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &untilReady, [&] {
        if (ready())
            untilReady.quit();
    });
    // The signal only shortens the wait. If it comes before the store is ready, or not at all, the
    // poll finds the finished state within about 20 ms.
    QObject::connect(library, &LibraryProvider::changed, &untilReady, [&] {
        if (ready())
            untilReady.quit();
    });
    poll.start();
    // There is no time limit: the loop runs for as long as the two loads take, and is not entered
    // when both have already ended.
    if (!ready())
        untilReady.exec();

    rapidjson::Document document(rapidjson::kObjectType);
    auto &a = document.GetAllocator();
    // The member names are string literals, which RapidJSON refers to without copying, while the
    // arrays take their memory from the document's own allocator. The document must therefore stay
    // alive until it has been written.
    document.AddMember("songs", arrayOf(library->allSongList, a, [&](const SongPtr &s) { return s->toJson(a); }), a);
    document.AddMember("albums", arrayOf(library->albums, a, [&](const Album &x) { return x.toJson(a); }), a);
    document.AddMember("artists", arrayOf(library->artistList, a, [&](const Artist &x) { return x.toJson(a); }), a);
    document.AddMember("genres", arrayOf(library->genres, a, [&](const QString &g) { return json::textValue(g, a); }),
                       a);
    document.AddMember("playlists",
                       arrayOf(store->playlists, a, [&](const PlaylistPtr &p) { return p->toJson(a); }), a);

    // The stream gathers output in these 65536 bytes and keeps only a pointer to them, so the
    // buffer has to outlive both the stream and the writer.
    char buffer[1 << 16];
    rapidjson::FileWriteStream out(stdout, buffer, sizeof buffer);
    rapidjson::Writer<rapidjson::FileWriteStream> writer(out);
    document.Accept(writer);
    // The newline goes through the same stream as the JSON, so it cannot overtake text still in
    // the buffer. Flush then hands that buffer to stdio, and the fflush below hands stdio's own
    // buffer to the system.
    out.Put('\n');
    out.Flush();
    // RapidJSON's file stream does not report a failed write, so a full disk or a closed output
    // only shows here, in the result of fflush or the error flag of stdout.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(QStringLiteral("could not write the library to standard output"));
        return 1;
    }
    // Tested after printing, so the caller still gets whatever loaded, while status 1 tells a
    // script that the output may be incomplete.
    if (LibraryDatabase::i()->isDisabled()) {
        printError(QStringLiteral("the track database %1 could not be opened; what was printed is what loaded "
                                  "without it")
                       .arg(LibraryDatabase::i()->path()));
        return 1;
    }
    return 0;
}

const CliCommand reg("library", "print the stored library as JSON",
                     R"(usage: halvera-cli library

Loads the stored library the way the player does at start and prints it on standard
output as one JSON object with the members "songs", "albums", "artists", "genres" and
"playlists", in the player's orders. Diagnostic lines go to standard error, so the
output can go straight into a file or a JSON tool:
  halvera-cli library > library.json

exit status: 0 printed; 1 the output could not be written, or the track database
could not be opened (what loaded without it is printed); 2 wrong arguments)",
                     runLibrary);

} // namespace
