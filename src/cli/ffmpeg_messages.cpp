/*
 * Collects FFmpeg's log messages per file path while the object lives, until a caller takes them
 * as one warning or drops them.
 */
#include "cli/ffmpeg_messages.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "platform/ffmpeg/ffmpeg_log.h"

FfmpegMessages::FfmpegMessages()
{
    ffmpeg_log::install();
    ffmpeg_log::setSink([this](const QString &path, const QString &message) {
        std::lock_guard lock(m_mutex);
        m_messages[path].append(message);
    });
}

FfmpegMessages::~FfmpegMessages()
{
    // The sink captures this object, so it must not outlive it.
    ffmpeg_log::setSink({});
}

std::optional<QString> FfmpegMessages::warningFor(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // Taking removes the entry, so a second call for the same path returns nullopt unless new
    // messages came in.
    const QStringList messages = m_messages.take(path);
    if (messages.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1: FFmpeg: %2").arg(path, messages.join(QStringLiteral("; ")));
}

void FfmpegMessages::forget(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_messages.remove(path);
}
#endif
