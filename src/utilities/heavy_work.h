#pragma once

// A process-wide count of heavy work under way (a retuned copy being written), so
// that work that can wait, such as measuring recordings in the background, holds
// back meanwhile.

#include <atomic>

namespace halvera {

// True while at least one HeavyWorkHold lives, on any thread.
bool heavyWorkUnderWay();

class HeavyWorkHold {
public:
    HeavyWorkHold();
    ~HeavyWorkHold();
    HeavyWorkHold(const HeavyWorkHold &) = delete;
    HeavyWorkHold &operator=(const HeavyWorkHold &) = delete;
};

} // namespace halvera
