#pragma once

// Loudness levelling: the gain tags of a file (ReplayGain, and the R128 gains of Opus)
// and the factor they ask for. Levelling is off, by track or by album; a file without
// a usable gain plays unchanged, and the gain never lifts the tagged peak above full
// scale.

#include <QString>

#include <optional>

namespace TagLib {
class PropertyMap;
}

enum class Levelling { off = 0, track = 1, album = 2 };

struct LevelTags {
    // Gains in dB relative to the ReplayGain reference level; peaks as sample values
    // (1 = full scale).
    std::optional<double> trackGain;
    std::optional<double> albumGain;
    std::optional<double> trackPeak;
    std::optional<double> albumPeak;
};

// The gain tags among a file's tag fields. A gain that is not a number or beyond
// +-60 dB, and a peak that is not above 0, is left out with one warning line naming
// `path`. An R128 gain (a whole number in 1/256 dB relative to -23 LUFS) stands in for
// the ReplayGain one of its kind, 5 dB higher.
LevelTags levelTagsFrom(const TagLib::PropertyMap &properties, const QString &path);

// The gain tags of the file at `path`, from whichever of its tags carry them (ID3v2,
// APE, Vorbis comments, MP4 items); none when the file cannot be read.
LevelTags readLevelTags(const QString &path);

// The factor the samples are multiplied by. The album gain falls back to the track
// gain; without a gain the factor is 1.
double levellingFactor(const LevelTags &tags, Levelling mode);
