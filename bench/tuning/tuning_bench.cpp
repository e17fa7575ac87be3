// Recording-pitch estimation, cost and accuracy: a mixed set of MP3, FLAC, Ogg Vorbis
// and M4A files of 3 to 6 minutes, stereo at 44.1 kHz, of synthetic polyphonic music
// (chords, a plucked line, a sung line with vibrato, drums) at known concert pitches
// from 415 to 466 Hz, each estimated from its file as the player will.
//
// Prints RESULT lines: the error in cents (modulo a semitone) of each file, the CPU
// seconds each took (decoding included; the mean of three runs), their mean per track
// and per minute of track; then the CPU of odd files (192 kHz 24-bit, 8 kHz mono, a
// ten-hour file).

#include "platform/audio/recording_pitch.h"
#include "audio_file_writer.h"
#include "results.h"
#include "synthetic_music.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kRate = 44100;
constexpr int kRuns = 3;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double foldedCents(double a4Hz)
{
    const double cents = 1200.0 * std::log2(a4Hz / 440.0);
    return cents - 100.0 * std::floor(cents / 100.0 + 0.5);
}

// One minute of music at `a4Hz`, repeated (with a little level change each time) to
// `seconds`, in stereo with the two channels a little apart.
std::vector<float> track(double a4Hz, double seconds, uint32_t seed)
{
    const double loop = 60.0;
    std::vector<float> music = synth::chords(kRate, a4Hz, loop, seed);
    synth::setRms(music, 0.08);
    std::vector<float> line = synth::pluckedLine(kRate, a4Hz, loop, seed + 1);
    synth::setRms(line, 0.06);
    synth::mixInto(music, line);
    std::vector<float> voice = synth::vibratoVoice(kRate, a4Hz, loop, seed + 2);
    synth::setRms(voice, 0.07);
    synth::mixInto(music, voice);
    music = synth::withDrumsAndNoise(std::move(music), kRate, seed + 3);
    const size_t loopFrames = music.size();
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> stereo(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double level = 0.8 + 0.2 * std::sin(double(i) / kRate * 0.05);
        const float v = float(music[i % loopFrames] * level);
        const float w = float(music[(i + 37) % loopFrames] * level);
        stereo[2 * i] = v;
        stereo[2 * i + 1] = 0.7f * v + 0.3f * w;
    }
    return stereo;
}

struct Measured {
    double cpu = 0.0;
    std::optional<RecordingPitch> pitch;
    bool decoded = false;
};

Measured measure(const QString &path)
{
    Measured m;
    for (int run = 0; run < kRuns; ++run) {
        const double before = cpuSeconds();
        const RecordingPitchOfFile result = estimateRecordingPitchOfFile(path);
        m.cpu += cpuSeconds() - before;
        m.pitch = result.pitch;
        m.decoded = result.decoded;
    }
    m.cpu /= kRuns;
    return m;
}

// A 16-bit mono WAV of `frames` frames whose first part is `start` and the rest a
// hole in the file: a long file that takes little disk.
bool writeLongWav(const QString &path, const std::vector<float> &start, int rate, qint64 frames)
{
    QByteArray out;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    const qint64 dataBytes = frames * 2;
    out.append("RIFF", 4); le32(quint32(36 + dataBytes)); out.append("WAVEfmt ", 8); le32(16); le16(1); le16(1);
    le32(quint32(rate)); le32(quint32(rate * 2)); le16(2); le16(16); out.append("data", 4); le32(quint32(dataBytes));
    const qint64 header = out.size();
    for (float v : start) {
        char b[2];
        qToLittleEndian(qint16(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)), b);
        out.append(b, 2);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.resize(header + dataBytes);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    struct Track {
        const char *name;
        double a4Hz;
        double minutes;
    };
    const Track tracks[] = {
        {"mp3_415", 415.0, 3.0}, {"flac_432", 432.0, 4.0}, {"ogg_437", 437.0, 5.0}, {"m4a_440", 440.0, 6.0},
        {"mp3_443", 443.0, 5.5}, {"flac_446", 446.0, 3.5}, {"ogg_452", 452.0, 4.5}, {"m4a_466", 466.0, 3.0},
    };
    bench::note(QStringLiteral("writing %1 tracks").arg(std::size(tracks)));
    std::vector<QString> paths;
    uint32_t seed = 10;
    for (const Track &t : tracks) {
        const QString name = QString::fromLatin1(t.name);
        const QString path = dir.filePath(name.section(QLatin1Char('_'), 1) + QLatin1Char('.') + name.section(QLatin1Char('_'), 0, 0));
        QString error;
        if (!writeAudioFile(path, track(t.a4Hz, t.minutes * 60.0, seed += 10), kRate, 2, &error)) {
            std::fprintf(stderr, "tuning bench: %s\n", qPrintable(error));
            return 1;
        }
        paths.push_back(path);
    }

    std::vector<double> errors, cpu;
    double minutes = 0.0;
    for (size_t i = 0; i < std::size(tracks); ++i) {
        const Track &t = tracks[i];
        const Measured m = measure(paths[i]);
        const QString name = QString::fromLatin1(t.name);
        if (m.pitch) {
            double error = m.pitch->cents - foldedCents(t.a4Hz);
            error -= 100.0 * std::floor(error / 100.0 + 0.5);
            errors.push_back(std::abs(error));
            bench::result(QStringLiteral("tuning_error_cents_") + name, error, "cents");
            bench::note(QStringLiteral("%1: A4 %2 Hz estimated as %3 Hz (%4 cents), confidence %5")
                            .arg(name).arg(t.a4Hz).arg(m.pitch->a4Hz, 0, 'f', 2).arg(m.pitch->cents, 0, 'f', 2)
                            .arg(m.pitch->confidence, 0, 'f', 2));
        } else {
            errors.push_back(100.0);
            bench::result(QStringLiteral("tuning_error_cents_") + name, std::nan(""), "cents");
            bench::note(name + (m.decoded ? QStringLiteral(": no answer") : QStringLiteral(": not decoded")));
        }
        bench::result(QStringLiteral("tuning_cpu_s_") + name, m.cpu, "s");
        cpu.push_back(m.cpu);
        minutes += t.minutes;
    }
    double total = 0.0;
    for (double c : cpu)
        total += c;
    bench::result(QStringLiteral("tuning_error_cents_worst"), bench::worst(errors), "cents");
    bench::verdict(QStringLiteral("worst error"), bench::worst(errors), 1.0, "cents");
    bench::result(QStringLiteral("tuning_cpu_s_per_track"), total / double(cpu.size()), "s");
    bench::verdict(QStringLiteral("CPU per track"), total / double(cpu.size()), 0.150, "s");
    bench::result(QStringLiteral("tuning_cpu_s_per_track_minute"), total / minutes, "s");
    bench::result(QStringLiteral("tuning_cpu_s_worst_track"), bench::worst(cpu), "s");

    // Odd files: a minute at 192 kHz in 24 bits, a minute of 8 kHz mono, ten hours.
    const QString hires = dir.filePath(QStringLiteral("hires.flac"));
    const QString low = dir.filePath(QStringLiteral("low.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("-i"), paths[1], QStringLiteral("-ar"), QStringLiteral("192000"),
                  QStringLiteral("-sample_fmt"), QStringLiteral("s32"), QStringLiteral("-c:a"), QStringLiteral("flac"),
                  hires, QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-ar"), QStringLiteral("8000"), low});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "tuning bench: ffmpeg failed\n");
        return 1;
    }
    const QString tenHours = dir.filePath(QStringLiteral("ten-hours.wav"));
    // Four minutes of chords at 446 Hz, then nothing.
    std::vector<float> minute = synth::chords(8000, 446.0, 60.0, 99);
    synth::setRms(minute, 0.1);
    std::vector<float> start;
    for (int i = 0; i < 4; ++i)
        start.insert(start.end(), minute.begin(), minute.end());
    if (!writeLongWav(tenHours, start, 8000, qint64(8000) * 36000)) {
        std::fprintf(stderr, "tuning bench: cannot write %s\n", qPrintable(tenHours));
        return 1;
    }
    for (const auto &[name, path] : {std::pair{"hires_192k_24bit", hires}, std::pair{"mono_8k", low},
                                     std::pair{"ten_hours", tenHours}}) {
        const Measured m = measure(path);
        bench::result(QStringLiteral("tuning_cpu_s_") + QString::fromLatin1(name), m.cpu, "s");
        bench::note(QStringLiteral("%1: %2").arg(QString::fromLatin1(name),
                                                 m.pitch ? QStringLiteral("%1 Hz").arg(m.pitch->a4Hz, 0, 'f', 2)
                                                         : QStringLiteral("no answer")));
    }
    return 0;
}
