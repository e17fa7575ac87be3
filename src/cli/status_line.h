#pragma once

// One line of progress at the bottom of a terminal, on stderr, redrawn in place
// ("[12/340] Artist/Album/track.mp3"). Other diagnostic lines printed through say()
// appear above it. When stderr is not a terminal (a log file, a pipe, cron) the
// progress is not drawn at all and say() prints plain lines. Safe from any thread.

#include <QString>

#include <mutex>

class StatusLine {
public:
    StatusLine();
    ~StatusLine();
    StatusLine(const StatusLine &) = delete;
    StatusLine &operator=(const StatusLine &) = delete;

    bool onTerminal() const { return m_terminal; }

    // Replaces the progress text.
    void show(const QString &text);
    // Prints `line` on stderr above the progress.
    void say(const QString &line);
    // Removes the progress text.
    void clear();

private:
    void _erase();
    void _draw();

    std::mutex m_mutex;
    bool m_terminal = false;
    QString m_text;
    bool m_drawn = false;
};
