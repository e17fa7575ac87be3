/*
 * Keeps one log file open for the process and appends timestamped records to it. The shared state
 * is g_sink: init() sets it only after a successful open, and while it is null _writeLine() drops
 * records and filePath() answers an empty text. A record passes from one clock reading through
 * formatRecord() to the file and is flushed before the call returns.
 */
#include "services/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace {
std::unique_ptr<QFile> g_sink;

// Local time to the microsecond, taken from one clock reading.
std::pair<QDateTime, qint64> nowWithMicroseconds()
{
    using namespace std::chrono;
    // The count splits into whole milliseconds and the rest: 5000042 µs gives 5000 and 42, which
    // formatRecord() prints as the fraction .000042.
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return {QDateTime::fromMSecsSinceEpoch(us / 1000), us % 1000};
}
} // namespace

QString AppLogger::formatRecord(const QDateTime &time, qint64 microsecondPart, const QString &message,
                                const std::optional<QString> &error, const std::optional<QString> &stackTrace)
{
    QString record = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // A zero remainder is left out, so the fraction has three digits then and six otherwise;
    // padding turns 7 into 007.
    if (microsecondPart != 0)
        record += QStringLiteral("%1").arg(microsecondPart, 3, 10, QLatin1Char('0'));
    record += QLatin1Char(' ') + message;
    if (error)
        record += QStringLiteral(" | error: ") + *error;
    if (stackTrace)
        record += QLatin1Char('\n') + *stackTrace;
    record += QLatin1Char('\n');
    return record;
}

void AppLogger::init()
{
    // After a failed start g_sink is still null, so a further call tries again.
    if (g_sink)
        return;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString logsDir = base + QStringLiteral("/logs");
    QString failure;
    if (base.isEmpty()) {
        failure = QStringLiteral("no application data directory");
    } else if (!QDir().mkpath(logsDir)) {
        failure = QStringLiteral("cannot create directory ") + logsDir;
    } else {
        // Held locally until it is open, so g_sink never holds a file that failed to open.
        auto file = std::make_unique<QFile>(logsDir + QStringLiteral("/app.log"));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            failure = file->errorString() + QStringLiteral(": ") + file->fileName();
        } else {
            g_sink = std::move(file);
        }
    }
    if (!g_sink) {
        std::fprintf(stderr, "Failed to initialize logger: %s\n", failure.toLocal8Bit().constData());
        return;
    }
    _writeLine(QStringLiteral("Logger initialized"));
}

void AppLogger::_writeLine(const QString &message, const std::optional<QString> &error,
                           const std::optional<QString> &stackTrace)
{
    if (!g_sink)
        return;
    const auto [time, micro] = nowWithMicroseconds();
    const QString record = formatRecord(time, micro, message, error, stackTrace);
    // One record goes out whole; the buffer is handed to the file at once so a crash
    // right after an error still leaves the record on disk.
    g_sink->write(record.toUtf8());
    g_sink->flush();
}

QString AppLogger::filePath()
{
    return g_sink ? g_sink->fileName() : QString();
}

void AppLogger::_resetForTests()
{
    // Destroying the QFile closes it, and the null sink lets init() open the log again.
    g_sink.reset();
}
