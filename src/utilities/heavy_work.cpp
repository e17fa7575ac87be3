/*
 * Counts living HeavyWorkHold objects in one atomic; relaxed order keeps the count exact but
 * orders no other data.
 */
#include "utilities/heavy_work.h"

namespace halvera {
namespace {
std::atomic<int> g_holds{0};
}

bool heavyWorkUnderWay()
{
    return g_holds.load(std::memory_order_relaxed) > 0;
}

HeavyWorkHold::HeavyWorkHold()
{
    g_holds.fetch_add(1, std::memory_order_relaxed);
}

HeavyWorkHold::~HeavyWorkHold()
{
    g_holds.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace halvera
