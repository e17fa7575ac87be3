#pragma once

#include <array>

// The eleven reference frequencies and the pitch offset, in cents, that tunes music
// written for 440 Hz to each. The offsets are sent to the host exactly as written.
struct FrequencyEntry {
    int frequency;
    double cents;
};

inline constexpr std::array<FrequencyEntry, 11> kFrequencyTable{{
    {174, -5.991},
    {285, 48.0},
    {396, 17.616},
    {417, 7.068},
    {432, -31.767},
    {440, 0.0},
    {528, 15.667},
    {639, 46.58},
    {741, -97.1},
    {852, -55.98},
    {963, -43.83},
}};

// The edition's home frequency.
inline constexpr int kHomeFrequency = 396;

// Position of a frequency in the table, searching from position 0; -1 when missing.
constexpr int frequencyIndexOf(int frequency)
{
    for (int i = 0; i < int(kFrequencyTable.size()); ++i)
        if (kFrequencyTable[i].frequency == frequency)
            return i;
    return -1;
}

inline constexpr int kHomeFrequencyIndex = frequencyIndexOf(kHomeFrequency);
static_assert(kHomeFrequencyIndex == 2);

constexpr bool isValidFrequencyIndex(int index)
{
    return index >= 0 && index < int(kFrequencyTable.size());
}
