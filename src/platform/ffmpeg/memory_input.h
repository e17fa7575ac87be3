#pragma once

// An FFmpeg input over bytes held in memory: no file and no protocol is involved, so
// readers can be run on a buffer as they run on a file (the fuzzing harness does).

#include <QByteArray>
#include <QString>

struct AVFormatContext;
struct AVIOContext;

class MemoryInput {
public:
    explicit MemoryInput(QByteArray bytes);
    ~MemoryInput();
    MemoryInput(const MemoryInput &) = delete;
    MemoryInput &operator=(const MemoryInput &) = delete;

    // Opens `*context` over the bytes as avformat_open_input does over a file; `name`
    // only hints at the container by its extension, as a file name would. The input
    // must outlive the context (close the context first).
    int open(AVFormatContext **context, const QString &name);

private:
    static int read(void *opaque, unsigned char *buffer, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    QByteArray m_bytes;
    qint64 m_position = 0;
    AVIOContext *m_io = nullptr;
};
