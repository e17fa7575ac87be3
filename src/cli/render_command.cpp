// halvera-cli render: retuned copies of audio files, of one file or of a whole folder
// tree, made offline through the player's own decoder and retuner, written in the
// format the output's name asks for, with the source's tags and cover picture.

#include "cli/cli_command.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "cli/ffmpeg_messages.h"
#include "cli/status_line.h"
#include "platform/audio/audio_decoder.h"
#include "platform/audio/measured_recording_pitch.h"
#include "platform/audio/offline_render.h"
#include "platform/folders/tree_walker.h"
#include "platform/tags/tag_copy.h"
#include "utilities/frequency.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char *const kName = "render";
constexpr int kStoppedStatus = 130; // 128 + SIGINT, as shells report a stop by Ctrl-C
// Two octaves either way, at 1200 cents an octave: from a quarter to four times the original
// pitch. The error text for --cents spells these numbers out and has to change with them.
constexpr double kMaxCents = 2400.0;
constexpr int kMaxJobs = 64;

// ---- Stopping by Ctrl-C: the file being written is removed, nothing half-written stays ----

std::atomic<bool> g_stopRequested{false};

// A signal handler may do very little, so this only sets the flag. The rendering code polls it
// through the progress callback and does the cleaning up on its own thread.
extern "C" void requestStop(int)
{
    g_stopRequested.store(true);
}

// Catches SIGINT and SIGTERM for as long as it lives and then puts the earlier handlers back. It
// should span the whole render: without it, Ctrl-C would end the process at once and leave the
// temporary file behind.
class StopOnSignals {
public:
    StopOnSignals()
    {
        g_stopRequested.store(false);
        struct sigaction action {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_int);
        sigaction(SIGTERM, &action, &m_term);
    }
    ~StopOnSignals()
    {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }

private:
    struct sigaction m_int {};
    struct sigaction m_term {};
};

// ---- The command line ----

struct Retune {
    // Only the cents shift the audio; the frequency is kept so that messages can name it, and is
    // empty after --cents.
    double cents = 0.0;
    std::optional<int> frequency; // when chosen from the table

    QString text() const
    {
        if (frequency)
            return QStringLiteral("retuned to %1 Hz (%2 cents)").arg(*frequency).arg(cli::centsText(cents));
        return QStringLiteral("retuned by %1 cents").arg(cli::centsText(cents));
    }
};

struct Settings {
    // Without a retune option the copies go to the home frequency, with the offset and the Hz
    // value taken from the same table entry.
    Retune retune{kFrequencyTable[size_t(kHomeFrequencyIndex)].cents, kHomeFrequency};
    // Empty leaves the choice to the encoder's default for the format. The value is checked
    // against a range only once the format is known, in qualityProblem.
    std::optional<double> quality;
    // Null when the option was not given. It points to a shared format entry that is not owned
    // here, and renderSingle compares such pointers to tell formats apart.
    const EncodedFormat *format = nullptr; // --format
    bool overwrite = false;
    int jobs = 1;
    // Take each source's own measured concert pitch off the offset, as the player's
    // option does.
    bool fromRecordingPitch = false;
};

QString frequencyList()
{
    QStringList hz;
    for (const FrequencyEntry &entry : kFrequencyTable)
        hz.append(QString::number(entry.frequency));
    return hz.join(QStringLiteral(", "));
}

// Fills `settings` and `positional`; answers an exit status when the line is wrong.
std::optional<int> parseArguments(const QStringList &arguments, Settings *settings, QStringList *positional)
{
    // Counts every use, so both "--cents 5 --frequency 432" and a repeated --cents are refused
    // after the loop instead of the last one silently winning.
    int retuneOptions = 0;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString argument = arguments[i];
        // Anything that does not start with two dashes is a positional argument, including a name
        // such as "-x.wav". The first lone "--" is dropped and ends the options; everything after
        // it is positional, even a second "--".
        if (optionsEnded || !argument.startsWith(QLatin1String("--")) || argument == QLatin1String("--")) {
            if (!optionsEnded && argument == QLatin1String("--"))
                optionsEnded = true;
            else
                positional->append(argument);
            continue;
        }
        QString name = argument;
        std::optional<QString> inlineValue;
        // Splits at the first equals sign, so "--cents=-50" gives the name "--cents" and the value
        // "-50". An empty value as in "--cents=" still counts as given and is refused by the
        // number check further down.
        if (const qsizetype eq = argument.indexOf(QLatin1Char('=')); eq > 0) {
            name = argument.left(eq);
            inlineValue = argument.mid(eq + 1);
        }
        // A switch takes no value: "--overwrite=yes" does not match here and ends as an unknown
        // option.
        if (name == QLatin1String("--overwrite") && !inlineValue) {
            settings->overwrite = true;
            continue;
        }
        if (name == QLatin1String("--from-recording-pitch") && !inlineValue) {
            settings->fromRecordingPitch = true;
            continue;
        }
        static const QStringList valued = {QStringLiteral("--frequency"), QStringLiteral("--frequency-index"),
                                           QStringLiteral("--cents"),     QStringLiteral("--quality"),
                                           QStringLiteral("--format"),    QStringLiteral("--jobs")};
        // Tested before a value is taken, so a misspelt option at the end of the line is reported
        // as unknown and not as lacking a value.
        if (!valued.contains(name))
            return cli::wrongUsage(kName, QStringLiteral("unknown option %1").arg(argument));
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, which is what lets "--cents -50"
            // work. The increment keeps the loop from reading the value again as an argument.
            value = arguments[++i];
        } else {
            return cli::wrongUsage(kName, QStringLiteral("%1 needs a value").arg(name));
        }
        bool ok = false;
        if (name == QLatin1String("--frequency")) {
            // Accepts "432", "432Hz" and "432 hz": the unit is cut off in any case, and the second
            // trim removes the space before it.
            QString hz = value.trimmed();
            if (hz.endsWith(QLatin1String("hz"), Qt::CaseInsensitive))
                hz = hz.chopped(2).trimmed();
            const int frequency = hz.toInt(&ok);
            const int index = ok ? frequencyIndexOf(frequency) : -1;
            if (index < 0)
                return cli::wrongUsage(kName, QStringLiteral("--frequency takes one of %1 (Hz), not \"%2\"")
                                                  .arg(frequencyList(), value));
            settings->retune = {kFrequencyTable[size_t(index)].cents, frequency};
            ++retuneOptions;
        } else if (name == QLatin1String("--frequency-index")) {
            const int index = value.toInt(&ok);
            if (!ok || !isValidFrequencyIndex(index))
                return cli::wrongUsage(kName, QStringLiteral("the frequency index must be 0 to %1")
                                                  .arg(int(kFrequencyTable.size()) - 1));
            settings->retune = {kFrequencyTable[size_t(index)].cents, kFrequencyTable[size_t(index)].frequency};
            ++retuneOptions;
        } else if (name == QLatin1String("--cents")) {
            const double cents = value.toDouble(&ok);
            if (!ok || !std::isfinite(cents) || std::abs(cents) > kMaxCents)
                return cli::wrongUsage(kName, QStringLiteral("--cents takes a number from -2400 to 2400"));
            settings->retune = {cents, std::nullopt};
            ++retuneOptions;
        } else if (name == QLatin1String("--quality")) {
            const double quality = value.toDouble(&ok);
            if (!ok || !std::isfinite(quality))
                return cli::wrongUsage(kName, QStringLiteral("--quality takes a number, not \"%1\"").arg(value));
            settings->quality = quality;
        } else if (name == QLatin1String("--format")) {
            // Brings ".MP3" and "mp3" to the same form before the lookup.
            QString extension = value.trimmed().toLower();
            if (extension.startsWith(QLatin1Char('.')))
                extension.remove(0, 1);
            settings->format = encodedFormatForExtension(extension);
            if (!settings->format)
                return cli::wrongUsage(kName, QStringLiteral("--format takes one of %1, not \"%2\"")
                                                  .arg(encodedExtensionList(), value));
        } else if (name == QLatin1String("--jobs")) {
            const int jobs = value.toInt(&ok);
            if (!ok || jobs < 1 || jobs > kMaxJobs)
                return cli::wrongUsage(kName, QStringLiteral("--jobs takes a number from 1 to %1").arg(kMaxJobs));
            settings->jobs = jobs;
        }
    }
    if (retuneOptions > 1)
        return cli::wrongUsage(kName,
                               QStringLiteral("give one of --frequency, --frequency-index and --cents, not several"));
    // The count is checked last, so a wrong option is reported ahead of a missing IN or OUT.
    if (positional->size() != 2)
        return cli::wrongUsage(kName, QStringLiteral("give IN and OUT"));
    return std::nullopt;
}

// Answers nothing when the quality fits the format or none was given. Both ends of the range are
// allowed. The format has to be settled first, because the same number means different things: 2
// is near the best for MP3 and near the lowest for Ogg Vorbis.
std::optional<QString> qualityProblem(const EncodedFormat &format, std::optional<double> quality)
{
    if (!quality)
        return std::nullopt;
    if (!format.hasQuality())
        return QStringLiteral("--quality has no meaning for .%1 files: they are lossless").arg(format.extension);
    if (*quality < format.qualityMin || *quality > format.qualityMax)
        return QStringLiteral("--quality for .%1 files is the %2").arg(format.extension, format.qualityMeaning);
    return std::nullopt;
}

// The format a source is written in when the output is a folder: --format, else the
// source's own where it is one the encoder writes, else its nearest kin.
const EncodedFormat &formatForSource(const QString &source, const Settings &settings)
{
    if (settings.format)
        return *settings.format;
    const QString extension = QFileInfo(source).suffix().toLower();
    if (const EncodedFormat *same = encodedFormatForExtension(extension))
        return *same;
    // A bare .aac stream is not among the formats written, so AAC goes into an .m4a file. This
    // line and the next dereference the lookup unchecked and depend on "m4a" and "flac" staying in
    // the encoder's list.
    if (extension == QLatin1String("aac"))
        return *encodedFormatForExtension(QStringLiteral("m4a"));
    return *encodedFormatForExtension(QStringLiteral("flac"));
}

// ---- One file ----

struct Outcome {
    // `exists` is kept apart from `failed` because a folder render counts files left in place
    // without treating them as errors, while a single render ends with status 1 for them.
    enum class Kind { written, exists, failed, stopped };
    // Starts as failed, so a step in renderOne that gives up only has to fill in the message and
    // return.
    Kind kind = Kind::failed;
    QString message; // why it failed
    QStringList warnings;
    QString pitchNote; // with --from-recording-pitch: what was measured and the offset used
};

// The offset for `source` under `settings`, and a note of what its measurement gave.
double offsetFor(const QString &source, const Settings &settings, QString *note)
{
    // Without the option nothing is measured and the note stays empty, which renderSingle uses to
    // choose its output line.
    if (!settings.fromRecordingPitch)
        return settings.retune.cents;
    // The measurement gets the stop flag so that Ctrl-C can cut it short. The caller must look at
    // the flag afterwards, before relying on the offset.
    const std::optional<MeasuredPitch> measured = measureRecordingPitch(source, &g_stopRequested);
    // A recording at A4 = 443 Hz lies about 11.8 cents above 440 Hz, so for 432 Hz, about -31.8
    // cents from 440, it needs about -43.5 cents in all.
    const double cents = retuneOffsetCents(settings.retune.cents, true, measured);
    if (measured && measured->trusted())
        *note = QStringLiteral("recorded at A4 = %1 Hz, shifted by %2 cents")
                    .arg(measured->a4Hz(), 0, 'f', 1)
                    .arg(cli::centsText(cents));
    else
        *note = QStringLiteral("no clear recorded pitch, shifted by %1 cents").arg(cli::centsText(cents));
    return cents;
}

// Creates an empty file in the target's own folder, since a rename cannot cross file systems. For
// "out/song.mp3" the name is like "out/.song.halvera-0a1b2c3d.mp3". On success the file exists and
// the caller has to publish or remove it.
bool createTemporaryBeside(const QString &target, QString *path, QString *error)
{
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Hidden, and ending as the target does: some containers look at the name.
        const QString candidate = folder.filePath(QStringLiteral(".%1.halvera-%2.%3")
                                                      .arg(info.completeBaseName())
                                                      .arg(QRandomGenerator::global()->generate(), 8, 16,
                                                           QLatin1Char('0'))
                                                      .arg(info.suffix()));
        // Created with the user's usual permissions (0666 less the umask).
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes the open fail if the name is taken, so success means this call made the
        // file and no other job shares it. The descriptor is closed because the encoder is given
        // the path, not the descriptor.
        if (fd >= 0) {
            ::close(fd);
            *path = candidate;
            return true;
        }
        // Only a taken name is worth another try; a missing permission or a full disk would fail
        // the same way under every name.
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot write in %1: %2").arg(folder.path(), qt_error_string(errno));
            return false;
        }
    }
    *error = QStringLiteral("cannot find a free temporary name in %1").arg(folder.path());
    return false;
}

// Pushes the written data to the disk before the file gets its final name, so that a crash soon
// afterwards is less likely to leave a truncated file there. fsync works on the file itself, so a
// fresh read-only descriptor is enough.
bool flushToDisk(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, because close may overwrite errno before the message is made.
    const int problem = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(problem));
    return ok;
}

enum class Published { done, exists, failed };

// Moves the finished temporary file to its name: over what is there with
// `overwrite`, else only when nothing is there, decided by the file system at the
// moment of the move.
Published publish(const QString &temporary, const QString &target, bool overwrite, QString *error)
{
    // The temporary file is used up either way: moved on success, deleted on failure. The caller
    // has nothing left to remove after this call.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    int result;
    if (overwrite) {
        result = ::rename(from.constData(), to.constData());
    } else {
        result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // link also fails with EEXIST when the target is there, so the fallback keeps the promise
        // not to replace anything. For a moment the file has both names, and then the temporary
        // one is removed.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) { // a file system without it
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
    }
    if (result == 0)
        return Published::done;
    // Read before unlink, which could change errno and hide the reason the move failed.
    const int problem = errno;
    ::unlink(from.constData());
    // Reached when another program created the target after renderOne had looked, possibly minutes
    // earlier during a long render.
    if (!overwrite && problem == EEXIST)
        return Published::exists;
    *error = QStringLiteral("cannot write %1: %2").arg(target, qt_error_string(problem));
    return Published::failed;
}

// Renders `source` into `target`. Thread-safe: a folder render runs several at once.
Outcome renderOne(const QString &source, const QString &target, const EncodedFormat &format,
                  const Settings &settings, const std::function<bool(double)> &progress)
{
    // The steps run in a fixed order: check the target, reserve a temporary file, find the offset,
    // render, copy the tags, flush, publish. The final name is touched only by the last step, and
    // each failure after the reservation removes the temporary file.
    Outcome outcome;
    const QFileInfo targetInfo(target);
    // exists() follows links and is false for a link to nothing, so isSymLink is asked too; such a
    // link also occupies the name.
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        // Canonical paths resolve links and different spellings, so a target that is a link to its
        // source is caught. This comes before the overwrite test because --overwrite must not
        // permit it either.
        if (targetInfo.canonicalFilePath() == QFileInfo(source).canonicalFilePath()) {
            outcome.message = QStringLiteral("%1 would replace its source").arg(target);
            return outcome;
        }
        if (targetInfo.isDir()) {
            outcome.message = QStringLiteral("a folder is in the way of %1").arg(target);
            return outcome;
        }
        // Saves rendering a file that could not be published. It is only an early answer; publish
        // makes the binding decision at the moment of the move.
        if (!settings.overwrite) {
            outcome.kind = Outcome::Kind::exists;
            return outcome;
        }
    }
    QString temporary;
    // Done before the measurement, so a folder that cannot be written to is reported without first
    // spending time on analysing the source.
    if (!createTemporaryBeside(target, &temporary, &outcome.message))
        return outcome;
    const double cents = offsetFor(source, settings, &outcome.pitchNote);
    // A stop during the measurement may have cut it short, so the offset is not used and the empty
    // temporary file is removed.
    if (g_stopRequested.load()) {
        QFile::remove(temporary);
        outcome.kind = Outcome::Kind::stopped;
        return outcome;
    }
    const RenderResult rendered = renderFileToFormat(source, temporary, cents, format, settings.quality, progress);
    if (!rendered.ok) {
        QFile::remove(temporary);
        // A stop also comes back as not ok; the separate flag keeps Ctrl-C from being reported as
        // a file that could not be rendered.
        outcome.kind = rendered.stopped ? Outcome::Kind::stopped : Outcome::Kind::failed;
        outcome.message = rendered.error;
        return outcome;
    }
    if (!rendered.warning.isEmpty())
        outcome.warnings.append(rendered.warning);
    QString tagError;
    // Lost tags are only a warning and the audio is still published. Copying has to happen before
    // the flush and the move, so that the file appears under its final name with its tags already
    // in it.
    if (!tag_copy::copyTags(source, temporary, format.extension, &tagError))
        outcome.warnings.append(QStringLiteral("%1 was written without tags: %2").arg(target, tagError));
    if (!flushToDisk(temporary, &outcome.message)) {
        QFile::remove(temporary);
        return outcome;
    }
    switch (publish(temporary, target, settings.overwrite, &outcome.message)) {
    case Published::done: outcome.kind = Outcome::Kind::written; break;
    case Published::exists: outcome.kind = Outcome::Kind::exists; break;
    // The kind is still failed from the start, and publish has filled in the message.
    case Published::failed: break;
    }
    return outcome;
}

// ---- A file ----

int renderSingle(const QString &source, const QString &out, const Settings &settings)
{
    QString target = out;
    const EncodedFormat *format = nullptr;
    // Into an existing folder the copy takes the source's name with the new extension: "a.b.flac"
    // with --format mp3 becomes "a.b.mp3", since only the last suffix is dropped. Any other OUT is
    // a file name, whose extension decides the format.
    if (QFileInfo(out).isDir()) {
        format = &formatForSource(source, settings);
        target = QDir(out).filePath(QFileInfo(source).completeBaseName() + QLatin1Char('.') + format->extension);
    } else {
        format = encodedFormatForPath(out);
        if (!format)
            return cli::wrongUsage(kName, QStringLiteral("cannot tell what to write from the name %1: its extension "
                                                         "chooses the format, one of %2")
                                              .arg(out, encodedExtensionList()));
        // Compares addresses, which works as long as both lookups return the same entry for the
        // same format.
        if (settings.format && settings.format != format)
            return cli::wrongUsage(kName, QStringLiteral("--format %1 does not match the name %2")
                                              .arg(settings.format->extension, out));
    }
    if (const std::optional<QString> problem = qualityProblem(*format, settings.quality))
        return cli::wrongUsage(kName, *problem);
    const QFileInfo targetInfo(target);
    // renderOne makes this check as well, but here it ends with the status for wrong arguments
    // before any work is begun.
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return cli::wrongUsage(kName, QStringLiteral("the output would replace the input %1").arg(source));
    // A single render does not create missing folders, unlike a folder render, so a mistyped path
    // is reported instead of created.
    if (!QFileInfo(targetInfo.absolutePath()).isDir()) {
        cli::printError(kName, QStringLiteral("the folder %1 does not exist").arg(targetInfo.absolutePath()));
        return cli::kFailed;
    }

    StatusLine status;
    FfmpegMessages ffmpegMessages;
    // Installed only after the checks, so until this point Ctrl-C ends the process in the usual
    // way.
    const StopOnSignals stopOnSignals;
    const QString name = QFileInfo(source).fileName();
    // The callback serves two purposes: it shows progress, cutting a fraction such as 0.426 down
    // to 42%, and its answer false tells the renderer to stop.
    Outcome outcome = renderOne(source, target, *format, settings, [&](double done) {
        status.show(QStringLiteral("%1  %2%").arg(name).arg(int(done * 100.0)));
        return !g_stopRequested.load();
    });
    // Cleared before anything else is printed, so that warnings and the result do not run into the
    // progress text.
    status.clear();
    if (outcome.kind == Outcome::Kind::written)
        if (std::optional<QString> reported = ffmpegMessages.warningFor(source))
            outcome.warnings.prepend(*reported);
    for (const QString &warning : outcome.warnings)
        cli::printError(kName, QStringLiteral("warning: ") + warning);
    switch (outcome.kind) {
    case Outcome::Kind::written:
        if (outcome.pitchNote.isEmpty())
            std::printf("%s: %s\n", qPrintable(target), qPrintable(settings.retune.text()));
        else
            std::printf("%s: %s; %s\n", qPrintable(target), qPrintable(settings.retune.text()),
                        qPrintable(outcome.pitchNote));
        return cli::kDone;
    case Outcome::Kind::exists:
        cli::printError(kName, QStringLiteral("%1 exists; give --overwrite to replace it").arg(target));
        return cli::kFailed;
    case Outcome::Kind::stopped:
        cli::printError(kName, QStringLiteral("stopped; nothing was written"));
        return kStoppedStatus;
    case Outcome::Kind::failed: break;
    }
    cli::printError(kName, outcome.message);
    return cli::kFailed;
}

// ---- A folder ----

struct FolderJob {
    QString source;
    QString relative; // to the source folder, for messages
    QString target;
    const EncodedFormat *format = nullptr;
};

// Compares text only, so both paths must be in the same canonical form. The added slash keeps
// "/music-528" from counting as inside "/music"; the root "/" already ends in one.
bool isWithin(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Every audio file below `sourceRoot` (not below `skip`), with the file it becomes
// below `targetRoot`, in the order of their relative paths.
std::vector<FolderJob> planFolder(const QString &sourceRoot, const QString &targetRoot, const QString &skip,
                                  const Settings &settings, TreeWalker &walker)
{
    std::vector<FolderJob> jobs;
    const QDir root(sourceRoot);
    while (const std::optional<TreeWalker::Entry> entry = walker.next()) {
        // The skip matters when OUT lies inside IN: without it, the copies from an earlier run
        // would be picked up as sources and retuned again.
        if (entry->kind != TreeWalker::Kind::file || !isSupportedAudioExtension(entry->path)
            || isWithin(entry->path, skip))
            continue;
        FolderJob job;
        job.source = entry->path;
        job.relative = root.relativeFilePath(entry->path);
        job.format = &formatForSource(entry->path, settings);
        jobs.push_back(job);
    }
    // Sorting makes the order of work independent of the order in which the file system lists its
    // entries.
    std::sort(jobs.begin(), jobs.end(), [](const FolderJob &a, const FolderJob &b) { return a.relative < b.relative; });
    // "a.mp3" and "a.wav" side by side would both become "a.flac": such files keep
    // their own extension in the new name ("a.mp3.flac", "a.wav.flac").
    auto plainName = [](const FolderJob &job) {
        // The name a job would get without a clash, relative to the target: "cd1/a.mp3" written as
        // FLAC gives "cd1/a.flac". For a file directly in the root, path() is "." and is left out.
        const QFileInfo info(job.relative);
        const QString folder = info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/');
        return folder + info.completeBaseName() + QLatin1Char('.') + job.format->extension;
    };
    // All names are counted before any is given out, so every file in a clash gets the longer
    // name, not just the second one. The result then does not depend on which came first.
    QHash<QString, int> uses;
    for (const FolderJob &job : jobs)
        ++uses[plainName(job)];
    const QDir targets(targetRoot);
    for (FolderJob &job : jobs) {
        const QString name = plainName(job);
        job.target = targets.filePath(uses.value(name) > 1 ? job.relative + QLatin1Char('.') + job.format->extension
                                                           : name);
    }
    return jobs;
}

int renderFolder(const QString &in, const QString &out, const Settings &settings)
{
    if (settings.quality && !settings.format)
        return cli::wrongUsage(kName, QStringLiteral("--quality needs --format when IN is a folder (each format "
                                                     "has its own quality scale)"));
    if (settings.format)
        if (const std::optional<QString> problem = qualityProblem(*settings.format, settings.quality))
            return cli::wrongUsage(kName, *problem);
    const QFileInfo outInfo(out);
    if (outInfo.exists() && !outInfo.isDir())
        return cli::wrongUsage(kName, QStringLiteral("IN is a folder, so OUT must be a folder; %1 is a file").arg(out));
    const QString sourceRoot = QFileInfo(in).canonicalFilePath();
    const QString wantedTarget = QDir::cleanPath(outInfo.absoluteFilePath());
    // canonicalFilePath is empty for a path that does not exist, so a folder still to be made is
    // compared by its cleaned absolute path.
    if ((outInfo.exists() ? outInfo.canonicalFilePath() : wantedTarget) == sourceRoot)
        return cli::wrongUsage(kName, QStringLiteral("OUT is IN: the copies would mix with the originals; choose "
                                                     "another folder"));
    if (!QDir().mkpath(wantedTarget)) {
        cli::printError(kName, QStringLiteral("cannot create the folder %1").arg(out));
        return cli::kFailed;
    }
    // Resolved only now because the folder has to exist for it. It gives planFolder a path in the
    // same form as sourceRoot for its text comparison.
    const QString targetRoot = QFileInfo(wantedTarget).canonicalFilePath();

    TreeWalker walker(sourceRoot);
    const std::vector<FolderJob> jobs = planFolder(sourceRoot, targetRoot, targetRoot, settings, walker);
    // The walker is read to its end inside planFolder, so its error state is asked for afterwards.
    // An unreadable root fails the command; unreadable folders below it only cause a warning.
    if (walker.rootFailed()) {
        cli::printError(kName, QStringLiteral("cannot read the folder %1").arg(in));
        return cli::kFailed;
    }
    if (walker.skippedFolders() > 0)
        cli::printError(kName, QStringLiteral("warning: %1 folders below %2 could not be read; their files are left out")
                                   .arg(walker.skippedFolders())
                                   .arg(in));
    if (jobs.empty()) {
        std::printf("no audio files in %s\n", qPrintable(in));
        return cli::kDone;
    }

    StatusLine status;
    FfmpegMessages ffmpegMessages;
    const StopOnSignals stopOnSignals;
    const size_t total = jobs.size();

    // Workers take the files in order; this thread reports what they finish.
    std::mutex mutex;
    // The mutex guards results, lastStarted and workersLeft, which the workers and this thread
    // share. `next` is atomic and needs no lock, and `jobs` is not changed once the workers run.
    std::condition_variable finished;
    std::deque<std::pair<size_t, Outcome>> results;
    QString lastStarted;
    std::atomic<size_t> next{0};
    // No more workers than files: with --jobs 8 and three files, three threads start.
    int workersLeft = int(std::min<size_t>(size_t(settings.jobs), total));
    auto work = [&] {
        for (;;) {
            // fetch_add gives each index to one worker only. Indexes past the end are harmless, as
            // they just end the loop. After a stop, files not yet begun produce no result at all.
            const size_t index = next.fetch_add(1);
            if (index >= total || g_stopRequested.load())
                break;
            const FolderJob &job = jobs[index];
            {
                std::lock_guard lock(mutex);
                lastStarted = job.relative;
            }
            Outcome outcome;
            // The subfolders of the tree are made as their files come up. If that fails, the
            // outcome keeps its initial kind, failed, and only needs the message.
            if (QDir().mkpath(QFileInfo(job.target).absolutePath()))
                outcome = renderOne(job.source, job.target, *job.format, settings,
                                    [](double) { return !g_stopRequested.load(); });
            else
                outcome.message = QStringLiteral("cannot create the folder %1").arg(QFileInfo(job.target).absolutePath());
            std::lock_guard lock(mutex);
            results.emplace_back(index, std::move(outcome));
            finished.notify_one();
        }
        // A worker signs off after queueing its last result, under the same mutex. An empty queue
        // with workersLeft at zero therefore means that nothing more will come.
        std::lock_guard lock(mutex);
        --workersLeft;
        finished.notify_one();
    };
    std::vector<std::thread> workers;
    // The count is copied into n first: workers already running may lower workersLeft while this
    // loop is still starting others.
    for (int i = 0, n = workersLeft; i < n; ++i)
        workers.emplace_back(work);

    size_t done = 0, written = 0, existing = 0, failed = 0;
    bool stopped = false;
    std::unique_lock lock(mutex);
    for (;;) {
        // The 200 ms limit wakes this thread even when no file has finished, so the status line
        // can show what is being worked on.
        finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return !results.empty() || workersLeft == 0; });
        while (!results.empty()) {
            // The result is moved out of the queue and the lock released before reporting, so slow
            // terminal output does not hold up the workers. lastStarted is copied first because it
            // may only be read under the lock.
            auto [index, outcome] = std::move(results.front());
            results.pop_front();
            const QString current = lastStarted;
            lock.unlock();
            ++done;
            if (outcome.kind == Outcome::Kind::written) {
                if (std::optional<QString> reported = ffmpegMessages.warningFor(jobs[index].source))
                    outcome.warnings.prepend(*reported);
            } else {
                // Kept, stopped and failed files give no FFmpeg warning, and dropping their
                // messages keeps them from piling up over a large folder.
                ffmpegMessages.forget(jobs[index].source);
            }
            for (const QString &warning : outcome.warnings)
                status.say(QStringLiteral("halvera-cli render: warning: ") + warning);
            switch (outcome.kind) {
            case Outcome::Kind::written: ++written; break;
            case Outcome::Kind::exists: ++existing; break;
            case Outcome::Kind::stopped: stopped = true; break;
            case Outcome::Kind::failed:
                ++failed;
                status.say(QStringLiteral("halvera-cli render: skipped %1: %2").arg(jobs[index].relative,
                                                                                    outcome.message));
                break;
            }
            status.show(QStringLiteral("[%1/%2] %3").arg(done).arg(total).arg(current));
            // Taken again before the loop condition looks at the queue, and still held for the
            // test of workersLeft and the next wait.
            lock.lock();
        }
        if (workersLeft == 0)
            break;
        if (!lastStarted.isEmpty()) // a long first file shows too
            status.show(QStringLiteral("[%1/%2] %3").arg(done).arg(total).arg(lastStarted));
    }
    lock.unlock();
    // The threads use this function's locals by reference, so they must have ended before it
    // returns; destroying a std::thread that was not joined would also terminate the program.
    for (std::thread &worker : workers)
        worker.join();
    status.clear();

    // A stop that falls between two files leaves no outcome marked as stopped, so the flag itself
    // is asked as well.
    if (g_stopRequested.load())
        stopped = true;
    QStringList summary{QStringLiteral("rendered %1 of %2 audio files from %3 into %4, %5")
                            .arg(written)
                            .arg(total)
                            .arg(in, out, settings.retune.text())};
    if (existing > 0)
        summary.append(QStringLiteral("%1 already there and kept (--overwrite replaces them)").arg(existing));
    if (failed > 0)
        summary.append(QStringLiteral("%1 could not be rendered").arg(failed));
    if (stopped)
        summary.append(QStringLiteral("stopped before the end"));
    std::printf("%s\n", qPrintable(summary.join(QStringLiteral("; "))));
    // A stop takes precedence over failed files in the exit status. Files that were already there
    // do not count as failures here.
    if (stopped)
        return kStoppedStatus;
    return failed > 0 ? cli::kFailed : cli::kDone;
}

int runRender(const QStringList &arguments)
{
    Settings settings;
    // Set before parsing, so --jobs can replace it. The clamp holds the default to the same limits
    // as the option on machines with very many cores.
    settings.jobs = std::clamp(QThread::idealThreadCount(), 1, kMaxJobs);
    QStringList positional;
    if (const std::optional<int> status = parseArguments(arguments, &settings, &positional))
        return *status;
    const QString in = positional[0];
    const QString out = positional[1];
    const QFileInfo inInfo(in);
    if (!inInfo.exists()) {
        cli::printError(kName, QStringLiteral("no such file or folder: %1").arg(in));
        return cli::kFailed;
    }
    if (inInfo.isDir())
        return renderFolder(in, out, settings);
    return renderSingle(in, out, settings);
}

// Registered only when the audio host is built in; otherwise main answers "render" as an unknown
// command. The text repeats frequencies, ranges and limits that the code takes from tables and
// constants, so a change there has to be made here too.
const CliCommand reg(kName, "write retuned copies of audio files, one file or a whole folder",
                     R"(usage: halvera-cli render IN OUT [--frequency HZ | --frequency-index N | --cents C]
                          [--from-recording-pitch] [--quality Q] [--format EXT] [--overwrite]
                          [--jobs N]

Writes a copy of IN retuned the way the player plays it: pitch-shifted, tempo and
length kept. The copy carries IN's tags (title, artists, album, genre, track number,
...) and cover picture. IN is an audio file or a folder:

  a file    OUT names the new file, or is a folder to put it in
  a folder  OUT is a folder (made when missing) that receives the same tree: every
            audio file below IN, retuned. A file that cannot be decoded is skipped
            with one line; at the end a summary is printed. On a terminal, progress
            is shown as files done / total.

The format follows OUT's extension (for a folder, --format, else each file keeps its
format where it is one of these, .aac becomes .m4a and the others .flac):
  .wav    WAV, 16-bit PCM
  .flac   FLAC, lossless, 16-bit
  .mp3    MP3; --quality: VBR quality 0 (best) to 9, default 2 (about 190 kbit/s)
  .ogg    Ogg Vorbis; --quality: 0 to 10 (best), default 6 (about 190 kbit/s)
  .opus   Ogg Opus at 48 kHz; --quality: kbit/s, 6 to 510, default 64 per channel
  .m4a    AAC; --quality: kbit/s, 32 to 512, default 128 per channel
A file that exists at OUT is not replaced unless --overwrite is given; a copy appears
whole or not at all, also when stopped with Ctrl-C.

options:
  --frequency HZ        retune to a reference frequency: 174, 285, 396, 417, 432, 440,
                        528, 639, 741, 852 or 963 (default 396, the home frequency;
                        see "halvera-cli frequencies")
  --frequency-index N   the same by its index in that table, 0 to 10
  --cents C             retune by C cents, -2400 to 2400
  --from-recording-pitch
                        measure each source's own concert pitch first and retune
                        from it rather than from A4 = 440 Hz, so that a recording
                        at A4 = 443 Hz written at 432 Hz has its A4 at 432 Hz; a
                        source without a clear pitch gets the offset as it stands
  --quality Q           the encoder's quality for OUT's format, as listed above
  --format EXT          the format of the files written into a folder
  --overwrite           replace files that exist at OUT
  --jobs N              render N files at once in a folder (default: the number of
                        processor cores)

examples:
  halvera-cli render song.flac song-432.mp3 --frequency 432
  halvera-cli render ~/Music ~/Music-528 --frequency 528 --format opus

exit status: 0 written (for a folder: every file that could be rendered, files
already at OUT kept); 1 a file could not be read or written, or OUT exists without
--overwrite; 2 wrong arguments; 130 stopped by Ctrl-C)",
                     runRender);

} // namespace
#endif
