// halvera-cli catalogue: shows or sets the user's choice about looking up album
// artwork and artist pictures online, the same choice as the player's question and
// its "Online artwork" switch. halvera-cli never asks: its scan fetches pictures
// online only once the choice is "allowed".

#include "cli/cli_command.h"

#include "platform/catalogue/catalogue_consent.h"
#include "platform/catalogue/music_catalogue.h"
#include "preferences/preferences.h"

#include <cstdio>

namespace {

const char *const kName = "catalogue";

void printStatus()
{
    const std::optional<bool> choice = Preferences::onlineArtworkAllowed();
    if (!choice)
        std::printf("online artwork: not chosen yet (the player asks; halvera-cli looks nothing up)\n");
    else
        std::printf("online artwork: %s\n", *choice ? "allowed" : "not allowed");
    const MusicCatalogue::Endpoints endpoints = MusicCatalogue::Endpoints::fromEnvironment();
    std::printf("MusicBrainz: %s\nCover Art Archive: %s\nWikidata: %s\nWikimedia Commons: %s\n",
                qPrintable(endpoints.musicBrainz.toString()), qPrintable(endpoints.coverArt.toString()),
                qPrintable(endpoints.wikidata.toString()), qPrintable(endpoints.commons.toString()));
}

int runCatalogue(const QStringList &arguments)
{
    if (arguments.size() > 1)
        return cli::wrongUsage(kName, QStringLiteral("give one of allow, deny, status"));
    const QString action = arguments.isEmpty() ? QStringLiteral("status") : arguments.first();
    if (action != QLatin1String("allow") && action != QLatin1String("deny") && action != QLatin1String("status"))
        return cli::wrongUsage(kName, QStringLiteral("unknown action '%1'; give allow, deny or status").arg(action));
    // A running player keeps the choice in memory and writes its preferences itself:
    // the choice is changed in its settings instead, not behind its back.
    if (action != QLatin1String("status")) {
        if (const int claimed = cli::claimLibrary(kName, QStringLiteral("use the \"Online artwork\" switch in its settings"));
            claimed != cli::kDone)
            return claimed;
    }
    Preferences::load();
    if (action != QLatin1String("status")) {
        CatalogueConsent::i()->setAllowed(action == QLatin1String("allow"));
        Preferences::flush();
    }
    printStatus();
    return cli::kDone;
}

CliCommand reg("catalogue", "allow or deny looking up album artwork and artist pictures online",
               R"(usage: halvera-cli catalogue [allow|deny|status]

Shows or sets whether album artwork and artist pictures are looked up online: album
covers in MusicBrainz and the Cover Art Archive, artist pictures in MusicBrainz,
Wikidata and Wikimedia Commons. Only album and artist names are sent. It is the same
choice the player asks for once and shows as "Online artwork" in its settings; a
running player takes a change made here at its next start.

  allow    look pictures up online ("halvera-cli scan" then fetches them too)
  deny     send nothing
  status   print the choice and the services' addresses (the default)

The addresses can be pointed at a mirror with HALVERA_MUSICBRAINZ_URL,
HALVERA_COVERART_URL, HALVERA_WIKIDATA_URL and HALVERA_COMMONS_URL.

exit status: 0 done; 2 wrong arguments; 3 the player is running (allow and deny))",
               runCatalogue);

} // namespace
