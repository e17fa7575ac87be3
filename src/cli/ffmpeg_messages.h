#pragma once

// FFmpeg's messages about the files a command reads, held until the command knows how
// each file went: a file that failed is reported by the command's own line (FFmpeg's
// detail would only repeat it), and one that worked despite them gets them in one
// warning line. Messages about files the command writes (an encoder's bookkeeping)
// are nothing the listener could act on and are dropped. While one of these is alive
// no FFmpeg line reaches stderr directly. Thread-safe.

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

class FfmpegMessages {
public:
    FfmpegMessages();
    ~FfmpegMessages();
    FfmpegMessages(const FfmpegMessages &) = delete;
    FfmpegMessages &operator=(const FfmpegMessages &) = delete;

    // "FILE: FFmpeg: first message; second message" for `path`, or nothing; either
    // way its messages are forgotten.
    std::optional<QString> warningFor(const QString &path);
    void forget(const QString &path);

private:
    std::mutex m_mutex;
    QHash<QString, QStringList> m_messages;
};
