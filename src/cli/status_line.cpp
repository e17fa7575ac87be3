/*
 * Keeps the last progress text so that a diagnostic line can erase it, print, and have it redrawn
 * beneath. show(), say() and clear() hold the mutex while calling the underscore helpers, which
 * must not lock it themselves because std::mutex is not recursive.
 */
#include "cli/status_line.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
int terminalWidth()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}
} // namespace

StatusLine::StatusLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine()
{
    clear();
}

void StatusLine::show(const QString &text)
{
    std::lock_guard lock(m_mutex);
    if (!m_terminal || text == m_text)
        return;
    m_text = text;
    _draw();
}

void StatusLine::say(const QString &line)
{
    std::lock_guard lock(m_mutex);
    _erase();
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    _draw();
}

void StatusLine::clear()
{
    std::lock_guard lock(m_mutex);
    _erase();
    m_text.clear();
}

void StatusLine::_erase()
{
    // Only _draw() sets m_drawn, and only on a terminal, so no escape codes reach a log file.
    if (m_drawn)
        std::fputs("\r\033[K", stderr);
    m_drawn = false;
    std::fflush(stderr);
}

void StatusLine::_draw()
{
    if (!m_terminal || m_text.isEmpty())
        return;
    QString text = m_text;
    // Never wider than the terminal: a wrapped line could not be redrawn in place.
    const int width = terminalWidth() - 1;
    // With 80 columns width is 79: 100 characters become the ellipsis plus the last 78.
    if (text.size() > width) // the end holds the file's name
        text = QChar(0x2026) + text.right(std::max(0, width - 1));
    std::fprintf(stderr, "\r\033[K%s", text.toUtf8().constData());
    std::fflush(stderr);
    m_drawn = true;
}
