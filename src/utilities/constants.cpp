/*
 * Finds a store link by scanning storeRatingLinks in order; 440 has no row and gives an empty
 * string.
 */
#include "utilities/constants.h"

#include "utilities/frequency.h"

namespace Constants {

QString storeRatingUrlFor(int frequency)
{
    for (const auto &[hz, url] : storeRatingLinks)
        if (hz == frequency)
            return QString::fromLatin1(url);
    return QString();
}

QString storeRatingUrl()
{
    return storeRatingUrlFor(kHomeFrequency);
}

} // namespace Constants
