#pragma once

// Redirects the process's stderr (where the console diagnostics go) into a temporary
// file while alive, so tests can read the exact lines the code printed.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace halvera::test {

class ConsoleCapture {
public:
    ConsoleCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleCapture()
    {
        stop();
        if (m_file)
            std::fclose(m_file);
    }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    // Gives stderr back; later output goes to the console again.
    void stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    // Stops capturing and returns everything captured.
    QString text()
    {
        stop();
        return readAll();
    }

    // The lines captured so far; capturing goes on.
    QStringList lines()
    {
        std::fflush(stderr);
        return readAll().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList linesStartingWith(const QString &prefix)
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                out.append(line);
        return out;
    }

private:
    QString readAll()
    {
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, qsizetype(n));
        std::fseek(m_file, 0, SEEK_END);
        return QString::fromUtf8(bytes);
    }

    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

// The older name some tests use.
using StderrCapture = ConsoleCapture;

} // namespace halvera::test
