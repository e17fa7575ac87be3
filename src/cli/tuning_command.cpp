// halvera-cli tuning FILE...: the concert pitch each recording was tuned to, estimated
// from its sound.

#include "cli/cli_command.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "cli/ffmpeg_messages.h"
#include "platform/audio/recording_pitch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace {

// Rounds halves away from zero. For -0.04 and one decimal, std::round(-0.4) gives -0.0, which
// compares equal to 0.0 and is replaced by the positive zero.
double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0.0 ? 0.0 : rounded; // never "-0"
}

QString textLine(const QString &path, const std::optional<RecordingPitch> &pitch)
{
    if (!pitch)
        return QStringLiteral("%1\tnone\tnone\t0.00").arg(path);
    // Rounded before the sign is chosen, so 0.04 prints as "0.0" and not "+0.0". 12.34 becomes
    // "+12.3", while a negative value brings its own minus.
    const double cents = roundTo(pitch->cents, 1);
    return QStringLiteral("%1\t%2\t%3%4\t%5")
        .arg(path)
        .arg(pitch->a4Hz, 0, 'f', 2)
        .arg(cents > 0.0 ? QStringLiteral("+") : QString())
        .arg(cents, 0, 'f', 1)
        .arg(pitch->confidence, 0, 'f', 2);
}

QJsonObject jsonEntry(const QString &path, const std::optional<RecordingPitch> &pitch)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("path"), path);
    // Without a pitch the keys stay in the object with null values, so every entry has the same
    // four keys; confidence is then the number 0, as in the text form.
    entry.insert(QStringLiteral("a4Hz"), pitch ? QJsonValue(roundTo(pitch->a4Hz, 2)) : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("cents"), pitch ? QJsonValue(roundTo(pitch->cents, 1)) : QJsonValue(QJsonValue::Null));
    entry.insert(QStringLiteral("confidence"), pitch ? roundTo(pitch->confidence, 2) : 0.0);
    return entry;
}

int runTuning(const QStringList &arguments)
{
    bool json = false;
    QStringList files;
    // After the first "--" everything is a file name, so a file called "--json" can still be
    // given. A lone "-" also counts as a file name, through the size check below.
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--"))
            optionsEnded = true;
        else if (!optionsEnded && argument == QLatin1String("--json"))
            json = true;
        else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1)
            return cli::wrongUsage("tuning", QStringLiteral("unknown option \"%1\"").arg(argument));
        else
            files << argument;
    }
    if (files.isEmpty())
        return cli::wrongUsage("tuning", QStringLiteral("give at least one FILE"));

    // One object serves the whole loop: it is created before the first file is decoded and asked
    // about each path afterwards.
    FfmpegMessages ffmpegMessages;
    int status = cli::kDone;
    QJsonArray entries;
    for (const QString &path : files) {
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path);
        // A failed file gets its error line but no text line or JSON entry. The status then stays
        // kFailed even if later files succeed. A file that decodes but yields no pitch is no
        // failure: it passes on to the output below with an empty optional.
        if (!result.decoded) {
            ffmpegMessages.forget(path);
            cli::printError("tuning", result.error);
            status = cli::kFailed;
            continue;
        }
        if (const std::optional<QString> reported = ffmpegMessages.warningFor(path))
            cli::printError("tuning", QStringLiteral("warning: ") + *reported);
        if (json) {
            entries.append(jsonEntry(path, result.pitch));
        } else {
            std::printf("%s\n", textLine(path, result.pitch).toUtf8().constData());
            // Flushed per file, because stdout into a pipe is usually buffered in blocks and
            // results would otherwise show up long after their file was done.
            std::fflush(stdout);
        }
    }
    // JSON is printed only once the loop has ended, since the entries form a single array; if
    // every file failed, it is an empty array. The indented form already ends with a newline, so
    // the format adds none.
    if (json)
        std::printf("%s", QJsonDocument(entries).toJson(QJsonDocument::Indented).constData());
    return status;
}

const CliCommand reg("tuning", "estimate the concert pitch (A4) that recordings were tuned to",
                     R"(usage: halvera-cli tuning [--json] FILE...

Estimates, from the sound alone, how far each recording's notes sit from the
equal-tempered grid of A4 = 440 Hz, and prints one line per file:

  PATH<TAB>A4_HZ<TAB>CENTS<TAB>CONFIDENCE

CENTS is the deviation from that grid, from -50.0 to +49.9; A4_HZ the A4 it stands
for (440 * 2^(CENTS/1200)). The estimate is only known modulo a semitone: music
tuned to A4 = 415 Hz (a semitone low) reads as about -0.7 cents, 439.80 Hz, which is
what retuning it needs. CONFIDENCE, from 0 to 1, says how tonal the recording is and
how well its notes agree. When the sound gives no answer (silence, noise, speech,
drums alone) A4_HZ and CENTS are "none" and CONFIDENCE is 0.00.

Only a few excerpts from the first four minutes are decoded, so a long file costs no
more than a short one.

options:
  --json   print one JSON array of objects with "path", "a4Hz", "cents" (both null
           when there is no answer) and "confidence"

A file that cannot be decoded gets a line on standard error saying why; the other
files are still printed.

exit status: 0 every file analysed; 1 a file could not be decoded; 2 wrong arguments)",
                     runTuning);

} // namespace
#endif
