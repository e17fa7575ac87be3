#pragma once

// Helpers of the audio tests: tone files written on the fly and the fixture folder.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <numbers>

inline QString audioFixture(const QString &name)
{
    return QStringLiteral(HALVERA_AUDIO_FIXTURES "/") + name;
}

// A 16-bit PCM WAV file holding a sine of `hz` at half scale; `silenceBefore` seconds of
// silence lead in when set. `firstFrame` starts the sine that many frames in, so that
// consecutive files can be cut from one continuous tone.
inline bool writeToneWav(const QString &path, int rate, int channels, double hz, double seconds,
                         double silenceBefore = 0.0, qint64 firstFrame = 0)
{
    const qint64 frames = qint64(std::llround(seconds * rate));
    const qint64 lead = qint64(std::llround(silenceBefore * rate));
    const quint32 dataBytes = quint32((frames + lead) * channels * 2);
    QByteArray out;
    auto le32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    auto le16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    out.append("RIFF", 4); le32(36 + dataBytes); out.append("WAVEfmt ", 8); le32(16); le16(1);
    le16(quint16(channels)); le32(quint32(rate)); le32(quint32(rate * channels * 2));
    le16(quint16(channels * 2)); le16(16); out.append("data", 4); le32(dataBytes);
    for (qint64 i = 0; i < lead + frames; ++i) {
        const double v =
            i < lead ? 0.0 : 0.5 * std::sin(2.0 * std::numbers::pi * hz * double(i - lead + firstFrame) / rate);
        for (int c = 0; c < channels; ++c)
            le16(quint16(qint16(std::lrint(v * 32767.0))));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// Keeps the test sound server's sink running with a silent low-latency stream, as the
// other clients of a desktop do. Against an otherwise idle null sink, Qt's PulseAudio
// stream is often left waiting for its first refill request; the host recovers by
// restarting the stream, but the timing checks here want the steady state.
class SinkKeepAlive {
public:
    SinkKeepAlive()
    {
        const QString sink = qEnvironmentVariable("HALVERA_TEST_SINK");
        QStringList args{QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")};
        if (!sink.isEmpty())
            args << QStringLiteral("--device=") + sink;
        m_process.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_process.start(QStringLiteral("pacat"), args);
        m_process.waitForStarted(3000);
    }
    ~SinkKeepAlive()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};
