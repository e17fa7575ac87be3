#pragma once

// FFmpeg prints its own messages ("[mp3 @ 0x55d0...] Failed to read frame size") on
// stderr, naming a memory address instead of the file. Once installed, its warnings
// and errors become our own diagnostic lines instead:
//     FFmpeg: /music/a.mp3: Failed to read frame size: Could not seek to 1026.
// Its informational and debugging chatter is dropped (and the few warnings that only
// inform), the same message is said once per file, and a file that keeps failing gets
// a few lines, not thousands.

#include <QString>

#include <functional>

namespace ffmpeg_log {

// Installs the handler; later calls do nothing. Safe from any thread.
void install();

// Where the messages go instead of stderr, for a program that reports them its own
// way: `path` is the file (empty when not known), `message` FFmpeg's text. Called
// from any thread, never concurrently. An empty sink restores the stderr lines.
using Sink = std::function<void(const QString &path, const QString &message)>;
void setSink(Sink sink);

// While one is alive, FFmpeg's messages on this thread concern `path` (the handler
// otherwise names the file only when the message comes from the container layer).
class FileScope {
public:
    explicit FileScope(const QString &path);
    ~FileScope();
    FileScope(const FileScope &) = delete;
    FileScope &operator=(const FileScope &) = delete;

private:
    const QString *m_previous;
};

} // namespace ffmpeg_log
