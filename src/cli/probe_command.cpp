// halvera-cli probe FILE: what the audio host answers for "audioDuration", and when it
// has no answer, why.

#include "cli/cli_command.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "cli/ffmpeg_messages.h"
#include "platform/audio/audio_decoder.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Why `path` has no length, for a file the probe could not answer for.
QString whyNoLength(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("no such file: %1").arg(path);
    if (!info.exists())
        return QStringLiteral("a link to nothing: %1").arg(path);
    if (info.isDir())
        return QStringLiteral("a folder, not a file: %1").arg(path);
    if (!info.isReadable())
        return QStringLiteral("cannot be read (permission denied): %1").arg(path);
    if (info.size() == 0)
        return QStringLiteral("an empty file, not an audio file: %1").arg(path);
    // A file the decoder takes is audio whose headers state no length; any other is
    // not audio it can read.
    AudioDecoder decoder;
    QString error;
    if (decoder.open(path, AudioFormat{}, &error))
        return QStringLiteral("an audio file that states no length: %1").arg(path);
    return QStringLiteral("not an audio file it can read: %1").arg(path);
}

int runProbe(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return cli::wrongUsage("probe", QStringLiteral("give one FILE"));
    const QString path = arguments.first();
    FfmpegMessages ffmpegMessages;
    // The host answers "audioDuration" with exactly this probe.
    const std::optional<double> seconds = probeDurationSeconds(path);
    if (!seconds) {
        std::printf("nothing\n");
        cli::printError("probe", QStringLiteral("no length: ") + whyNoLength(path));
        return cli::kFailed;
    }
    if (const std::optional<QString> reported = ffmpegMessages.warningFor(path))
        cli::printError("probe", QStringLiteral("warning: ") + *reported);
    std::printf("%.6f\n", *seconds);
    return cli::kDone;
}

const CliCommand reg("probe", "print the length of an audio file in seconds, as a scan reads it",
                     R"(usage: halvera-cli probe FILE

Prints the length of FILE in seconds (123.456000), read from the file's headers the
way the player's audio host reads it for a scan, without decoding the file.

When there is no length, prints "nothing" (the host's answer), says why on standard
error and ends with status 1: FILE does not exist, is a folder, cannot be read, is
not an audio file, or is an audio file whose headers state no length.

exit status: 0 printed; 1 no length; 2 wrong arguments)",
                     runProbe);

} // namespace
#endif
