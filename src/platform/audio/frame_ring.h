#pragma once

// A single-producer, single-consumer ring of interleaved float frames. The producer
// and the consumer each own one index and never wait for each other: no lock, no
// allocation after construction.
//
// Indices count frames since construction and only grow; a position in the ring is the
// index modulo the capacity. The consumer may jump its index forward to any index the
// producer has published (to drop a stale stream).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

class FrameRing {
public:
    FrameRing(int channels, uint64_t minFrames) : m_channels(channels)
    {
        m_capacity = 1;
        while (m_capacity < minFrames)
            m_capacity <<= 1;
        m_data.assign(size_t(m_capacity) * size_t(channels), 0.0f);
    }

    int channels() const { return m_channels; }
    uint64_t capacity() const { return m_capacity; }

    // Producer side.
    uint64_t writeIndex() const { return m_write.load(std::memory_order_relaxed); }
    uint64_t freeFrames() const
    {
        return m_capacity - (m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }
    // Writes up to `frames` frames; answers how many fitted.
    uint64_t write(const float *frames, uint64_t count)
    {
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        count = std::min(count, freeFrames());
        _copyIn(w, frames, count);
        m_write.store(w + count, std::memory_order_release);
        return count;
    }

    // Consumer side.
    uint64_t readIndex() const { return m_read.load(std::memory_order_relaxed); }
    uint64_t publishedWriteIndex() const { return m_write.load(std::memory_order_acquire); }
    // Reads `count` frames from `from` (between the read index and a published write
    // index) and moves the read index past them.
    void read(uint64_t from, float *frames, uint64_t count)
    {
        _copyOut(from, frames, count);
        m_read.store(from + count, std::memory_order_release);
    }
    // Drops everything before `index` (a published write index or older).
    void skipTo(uint64_t index) { m_read.store(index, std::memory_order_release); }

private:
    void _copyIn(uint64_t index, const float *frames, uint64_t count)
    {
        const uint64_t at = index & (m_capacity - 1);
        const uint64_t first = std::min(count, m_capacity - at);
        const size_t ch = size_t(m_channels);
        std::memcpy(m_data.data() + at * ch, frames, first * ch * sizeof(float));
        std::memcpy(m_data.data(), frames + first * ch, (count - first) * ch * sizeof(float));
    }
    void _copyOut(uint64_t index, float *frames, uint64_t count) const
    {
        const uint64_t at = index & (m_capacity - 1);
        const uint64_t first = std::min(count, m_capacity - at);
        const size_t ch = size_t(m_channels);
        std::memcpy(frames, m_data.data() + at * ch, first * ch * sizeof(float));
        std::memcpy(frames + first * ch, m_data.data(), (count - first) * ch * sizeof(float));
    }

    int m_channels;
    uint64_t m_capacity;
    std::vector<float> m_data;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
};
