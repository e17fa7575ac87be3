#pragma once

#include "models/song.h"

// One row of the track database: a song with its file's modification time (ms since
// the epoch) and size in bytes as they were when the row was written.
struct DbTrack {
    SongPtr song;
    qint64 mtimeMs = 0;
    qint64 size = 0;
};
