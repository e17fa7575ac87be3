// halvera-cli probe FILE: what the audio host answers for "audioDuration".

#include "cli/cli_command.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "platform/audio/audio_decoder.h"

#include <cstdio>

namespace {
int runProbe(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: halvera-cli probe FILE\n");
        return 2;
    }
    // The host answers "audioDuration" with exactly this probe.
    const std::optional<double> seconds = probeDurationSeconds(arguments.first());
    if (!seconds) {
        std::printf("nothing\n");
        std::fprintf(stderr, "halvera-cli probe: no length known for %s\n", qPrintable(arguments.first()));
        return 1;
    }
    std::printf("%.6f\n", *seconds);
    return 0;
}

const CliCommand reg("probe", "probe FILE   the length in seconds the audio host answers for FILE", runProbe);
} // namespace
#endif
