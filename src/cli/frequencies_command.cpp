// halvera-cli frequencies: the eleven reference frequencies the player retunes to.

#include "cli/cli_command.h"

#include "utilities/frequency.h"

#include <cstdio>

namespace {

int runFrequencies(const QStringList &arguments)
{
    if (!arguments.isEmpty())
        return cli::wrongUsage("frequencies", QStringLiteral("takes no arguments (got \"%1\")")
                                                  .arg(arguments.join(QLatin1Char(' '))));
    std::printf("index  frequency  cents\n");
    for (size_t i = 0; i < kFrequencyTable.size(); ++i) {
        const FrequencyEntry &entry = kFrequencyTable[i];
        // Index and frequency are right-aligned in fields of 5 and 6 characters to sit under the
        // header. The negative width pads the home row's cents on the right to 8 characters before
        // its mark; the other rows end at the cents text and carry no trailing spaces.
        QString line = QStringLiteral("%1  %2 Hz  %3")
                           .arg(i, 5)
                           .arg(entry.frequency, 6)
                           .arg(cli::centsText(entry.cents), entry.frequency == kHomeFrequency ? -8 : 0);
        if (entry.frequency == kHomeFrequency)
            line += QStringLiteral("  home");
        std::printf("%s\n", qPrintable(line));
    }
    return cli::kDone;
}

// Nothing here calls this object by name: its constructor enters the command in the registry that
// main searches, so defining it is all the wiring the command needs.
const CliCommand reg("frequencies", "list the eleven reference frequencies and their pitch offsets",
                     R"(usage: halvera-cli frequencies

Prints the eleven reference frequencies the player retunes to: the index, the
frequency in Hz and the pitch offset in cents that tunes music written for 440 Hz to
it. The home frequency, 396 Hz, is marked; the player starts there. "render" takes a
frequency by Hz (--frequency 432) or by index (--frequency-index 4).

exit status: 0 printed; 2 wrong arguments)",
                     runFrequencies);

} // namespace
