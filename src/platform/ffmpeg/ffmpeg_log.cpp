#include "platform/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSet>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

thread_local const QString *t_path = nullptr;
// FFmpeg sometimes writes one line in several calls; the pieces wait here for its end.
thread_local std::string t_pending;
constexpr size_t kMaxPending = 4096;

struct Said {
    QSet<QString> messages;
    int lines = 0;
    bool cutOff = false;
};
std::mutex g_mutex;
QHash<QString, Said> g_said;
ffmpeg_log::Sink g_sink;

// Warnings that say nothing a listener could act on.
const QStringList kOnlyInforming = {
    QStringLiteral("Estimating duration from bitrate, this may be inaccurate"),
};
// Forget what was said once this many files have spoken (a long scan of damaged files).
constexpr qsizetype kRememberedFiles = 4096;

// How many lines one file may produce before the rest is left out.
constexpr int kLinesPerFile = 8;

QString diagnosticLine(const QString &path, const QString &message)
{
    if (path.isEmpty())
        return QStringLiteral("FFmpeg: ") + message;
    return QStringLiteral("FFmpeg: %1: %2").arg(path, message);
}

const QString kFilePrefix = QStringLiteral("file:");

QString pathOf(void *context)
{
    if (t_path)
        return *t_path;
    if (!context)
        return {};
    // Messages of the container layer carry the file's address in their context.
    const AVClass *kind = *static_cast<const AVClass *const *>(context);
    if (!kind || !kind->class_name || std::strcmp(kind->class_name, "AVFormatContext") != 0)
        return {};
    const char *url = static_cast<const AVFormatContext *>(context)->url;
    if (!url || !*url)
        return {};
    QString path = QFile::decodeName(url);
    if (path.startsWith(kFilePrefix))
        path.remove(0, kFilePrefix.size());
    return path;
}

// Control characters (from a damaged file's text, say) never reach the terminal.
QString printable(const std::string &text)
{
    QString out = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return out;
}

void say(const QString &path, const QString &message)
{
    if (message.isEmpty() || kOnlyInforming.contains(message))
        return;
    std::lock_guard lock(g_mutex);
    if (g_said.size() >= kRememberedFiles && !g_said.contains(path))
        g_said.clear();
    Said &said = g_said[path];
    if (said.cutOff || said.messages.contains(message))
        return;
    QString text = message;
    if (said.lines >= kLinesPerFile) {
        said.cutOff = true;
        text = QStringLiteral("further messages about this file left out");
    } else {
        said.messages.insert(message);
        ++said.lines;
    }
    if (g_sink) {
        g_sink(path, text);
        return;
    }
    const QByteArray bytes = diagnosticLine(path, text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void onFfmpegLog(void *context, int level, const char *format, va_list arguments)
{
    if ((level & 0xff) > AV_LOG_WARNING)
        return;
    char text[1024];
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    t_pending += text;
    if (t_pending.empty() || (t_pending.back() != '\n' && t_pending.size() < kMaxPending))
        return;
    const std::string whole = std::move(t_pending);
    t_pending.clear();
    const QString path = pathOf(context);
    size_t start = 0;
    while (start < whole.size()) {
        size_t end = whole.find('\n', start);
        if (end == std::string::npos)
            end = whole.size();
        say(path, printable(whole.substr(start, end - start)));
        start = end + 1;
    }
}

} // namespace

namespace ffmpeg_log {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(onFfmpegLog);
    });
}

void setSink(Sink sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

FileScope::FileScope(const QString &path) : m_previous(t_path)
{
    t_path = &path;
}

FileScope::~FileScope()
{
    t_path = m_previous;
}

} // namespace ffmpeg_log
