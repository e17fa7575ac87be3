#pragma once

// Runs the real halvera-cli as a person would, with its own private home (XDG data
// and config folders, HOME) and working folder, and reads back what it wrote: audio
// decoded with the program's own decoder, the codec FFmpeg finds, the tags the
// program's tag reader finds.

#include "platform/audio/audio_decoder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <vector>

struct CliRun {
    int status = -1; // -1: did not end normally
    QString out;
    QString err;
};

class CliTest : public ::testing::Test {
protected:
    static inline const QString kAudioFixtures = QStringLiteral(HALVERA_AUDIO_FIXTURES);
    static inline const QString kScanFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString path(const QString &name) const { return m_root.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        return env;
    }

    CliRun cli(const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_root.path());
        process.start(QStringLiteral(HALVERA_CLI_PATH), arguments);
        EXPECT_TRUE(process.waitForStarted(30000));
        EXPECT_TRUE(process.waitForFinished(300000)) << arguments.join(QLatin1Char(' ')).toStdString();
        CliRun run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    CliRun cli(const QStringList &arguments) { return cli(arguments, environment()); }

    // Copies a fixture to `name` below the test's folder, making its folders.
    QString copy(const QString &fixture, const QString &name)
    {
        const QString target = path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(fixture, target)) << fixture.toStdString();
        return target;
    }

    QTemporaryDir m_root;
};

inline std::string describe(const CliRun &run)
{
    return QStringLiteral("status %1\nstdout:\n%2\nstderr:\n%3").arg(run.status).arg(run.out, run.err).toStdString();
}

struct DecodedAudio {
    std::vector<float> samples;
    AudioFormat format;
};

// The whole file decoded in its own rate and channels.
inline DecodedAudio decodeAll(const QString &path)
{
    DecodedAudio decoded;
    AudioDecoder decoder;
    QString error;
    if (!decoder.open(path, AudioFormat{}, &error)) {
        ADD_FAILURE() << error.toStdString();
        return decoded;
    }
    decoded.format = decoder.outputFormat();
    std::vector<float> block(size_t(4096) * size_t(decoded.format.channels));
    while (const int got = decoder.read(block.data(), 4096))
        decoded.samples.insert(decoded.samples.end(), block.begin(),
                               block.begin() + qsizetype(got) * decoded.format.channels);
    return decoded;
}

// The name of the codec of the file's audio, as FFmpeg finds it.
inline QString audioCodecOf(const QString &path)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    QString name;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream >= 0)
            name = QString::fromLatin1(avcodec_get_name(context->streams[stream]->codecpar->codec_id));
    }
    avformat_close_input(&context);
    return name;
}
