/*
 * Serves a byte array to FFmpeg through an AVIO context whose callbacks, read and seek, share
 * m_position. open makes that context on first use, sets it on a new format context, and FFmpeg
 * then calls back into this object through the opaque pointer. The destructor frees the AVIO
 * context, since FFmpeg leaves custom input to its creator.
 */
#include "platform/ffmpeg/memory_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {
constexpr int kBufferSize = 32 * 1024;
}

MemoryInput::MemoryInput(QByteArray bytes) : m_bytes(std::move(bytes)) {}

MemoryInput::~MemoryInput()
{
    if (m_io) {
        // FFmpeg may have replaced the buffer given at creation, so the current one is freed, and
        // before the context that holds its pointer.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

int MemoryInput::open(AVFormatContext **context, const QString &name)
{
    if (!m_io) {
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        if (!buffer)
            return AVERROR(ENOMEM);
        m_io = avio_alloc_context(buffer, kBufferSize, 0, this, &MemoryInput::read, nullptr, &MemoryInput::seek);
        if (!m_io) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
    }
    *context = avformat_alloc_context();
    if (!*context)
        return AVERROR(ENOMEM);
    (*context)->pb = m_io;
    (*context)->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context (not the custom input).
    return avformat_open_input(context, QFile::encodeName(name).constData(), nullptr, nullptr);
}

int MemoryInput::read(void *opaque, unsigned char *buffer, int size)
{
    auto *self = static_cast<MemoryInput *>(opaque);
    const qint64 left = self->m_bytes.size() - self->m_position;
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<qint64>(left, size));
    std::memcpy(buffer, self->m_bytes.constData() + self->m_position, size_t(count));
    self->m_position += count;
    return count;
}

int64_t MemoryInput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<MemoryInput *>(opaque);
    const qint64 size = self->m_bytes.size();
    switch (whence & ~AVSEEK_FORCE) {
    // A size query leaves the position where it is.
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += self->m_position;
        break;
    case SEEK_END:
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // The position just past the last byte is allowed; the next read answers end of file. With
    // 1000 bytes, SEEK_END and -128 give 872.
    if (offset < 0 || offset > size)
        return AVERROR(EINVAL);
    self->m_position = offset;
    return offset;
}
