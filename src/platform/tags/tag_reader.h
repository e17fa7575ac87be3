#pragma once

// Reads the tags of one audio file: title, artists (multi-valued fields kept as
// separate entries), album, album artist, genre, track number, duration in milliseconds and the
// first embedded picture (the front cover when there is one). TagLib reads MP3
// (ID3v2, else ID3v1/APE), FLAC, Ogg Vorbis/Opus/FLAC, MP4/M4A, ASF/WMA and WAV/AIFF
// with their ID3 chunks; files TagLib cannot open (raw AAC, .ogx and the like) are
// read through FFmpeg, so every playable file gets what its container holds.

#include "models/tag_record.h"

#include <QString>
#include <QCoro/QCoroTask>

#include <stdexcept>

class TagReadError : public std::runtime_error {
public:
    explicit TagReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace tag_reader {

// Files larger than this are read by the background worker.
constexpr qint64 kWorkerThreshold = 5 * 1024 * 1024;

// Reads on the calling thread. Throws TagReadError when neither reader can make
// sense of the file.
TagRecord readTags(const QString &path);

// Reads a file held in memory as readTags reads a file whose name ends in `.extension`.
TagRecord readTagsFromMemory(const QByteArray &bytes, const QString &extension);

// Reads on the background worker: only the path goes there and only the tag record
// (or the error text) comes back. Throws TagReadError as readTags does.
QCoro::Task<TagRecord> readTagsInWorker(QString path);

// A track number as tags write it: the whole number at the start of the text, before
// any "/total" ("3/12" and "03" give 3); none when the text starts with no digit.
std::optional<qint64> trackNumberFromText(const QString &text);

// How many files have been opened for their tags in this process (benchmarks).
int readCount();

} // namespace tag_reader
