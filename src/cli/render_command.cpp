// halvera-cli render IN OUT.wav (--frequency-index N | --cents C): a retuned copy of a
// file, made offline through the player's own decoder and retuner.

#include "cli/cli_command.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "platform/audio/offline_render.h"
#include "utilities/frequency.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: halvera-cli render IN OUT.wav (--frequency-index N | --cents C)\n");
    return 2;
}

int runRender(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return usage();
    const QString input = arguments[0];
    const QString output = arguments[1];
    const QString option = arguments[2];
    bool ok = false;
    double cents = 0.0;
    if (option == QLatin1String("--frequency-index")) {
        const int index = arguments[3].toInt(&ok);
        if (!ok || !isValidFrequencyIndex(index)) {
            std::fprintf(stderr, "halvera-cli render: the frequency index must be 0 to %d\n",
                         int(kFrequencyTable.size()) - 1);
            return 2;
        }
        cents = kFrequencyTable[size_t(index)].cents;
    } else if (option == QLatin1String("--cents")) {
        cents = arguments[3].toDouble(&ok);
        if (!ok || !std::isfinite(cents) || std::abs(cents) > 2400.0) {
            std::fprintf(stderr, "halvera-cli render: --cents takes a number from -2400 to 2400\n");
            return 2;
        }
    } else {
        return usage();
    }
    // The copy never replaces the original.
    const QFileInfo in(input), out(output);
    if (out.exists() && in.exists() && out.canonicalFilePath() == in.canonicalFilePath()) {
        std::fprintf(stderr, "halvera-cli render: the output would replace the input %s\n", qPrintable(input));
        return 2;
    }
    QString error;
    if (!renderFileToWav(input, output, cents, &error)) {
        std::fprintf(stderr, "halvera-cli render: %s\n", qPrintable(error));
        return 1;
    }
    if (!error.isEmpty())
        std::fprintf(stderr, "halvera-cli render: %s\n", qPrintable(error));
    std::printf("%s: retuned by %g cents\n", qPrintable(output), cents);
    return 0;
}

const CliCommand reg("render", "render IN OUT.wav (--frequency-index N | --cents C)   write a retuned copy",
                     runRender);
} // namespace
#endif
