#pragma once

#include <QString>

namespace halvera {
// The calling thread's stack, one frame a line, for the log's error records.
QString currentStackTrace(int skipFrames = 1);
}
