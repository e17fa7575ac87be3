#pragma once

#include <QString>
#include <optional>

// Appends timestamped records to "app.log" in "logs" under the application data
// directory. Only the opening of the log and the errors that escape everything else
// are written here; everyday diagnostics go to the console.
class AppLogger {
public:
    // Opens the log once per process. A failure prints "Failed to initialize logger: "
    // with the reason on the console and leaves the log closed for the whole run.
    static void init();

    // Builds one record and hands it to the file. Dropped while the log is closed.
    static void _writeLine(const QString &message,
                           const std::optional<QString> &error = std::nullopt,
                           const std::optional<QString> &stackTrace = std::nullopt);

    // The record text for a message at a given time (exposed for the format's tests).
    static QString formatRecord(const class QDateTime &time, qint64 microsecondPart, const QString &message,
                                const std::optional<QString> &error, const std::optional<QString> &stackTrace);

    // Full path of the log file, or empty while the log is closed.
    static QString filePath();

    // Closes the log (tests only, so one process can check several starts).
    static void _resetForTests();
};
