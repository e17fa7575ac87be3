#pragma once

#include <QString>

#include <array>
#include <utility>

namespace Constants {

inline const QString appName = QStringLiteral("396 Halvera");

// The logo asset, shipped inside the program (Qt resource) and used as the window icon.
inline const QString logoPath = QStringLiteral("assets/images/logo_396.png");
inline const QString logoResource = QStringLiteral(":/assets/images/logo_396.png");

// Store pages of the editions built for each reference frequency (none for 440 Hz,
// the untuned standard). Only this edition's row is read, by the rate prompt.
inline constexpr std::array<std::pair<int, const char *>, 10> storeRatingLinks{{
    {174, "https://halvera.app/rate/174"},
    {285, "https://halvera.app/rate/285"},
    {396, "https://halvera.app/rate/396"},
    {417, "https://halvera.app/rate/417"},
    {432, "https://halvera.app/rate/432"},
    {528, "https://halvera.app/rate/528"},
    {639, "https://halvera.app/rate/639"},
    {741, "https://halvera.app/rate/741"},
    {852, "https://halvera.app/rate/852"},
    {963, "https://halvera.app/rate/963"},
}};

// The row for a frequency, or "" when the table has none.
QString storeRatingUrlFor(int frequency);

// This edition's store rating link (the row for 396).
QString storeRatingUrl();

} // namespace Constants
