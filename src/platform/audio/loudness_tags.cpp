/*
 * Turns the gain and peak tags of a file into one multiplier for its samples. readLevelTags
 * gathers the tag fields into one map, where a field found earlier wins over the same one in a
 * later tag, and levelTagsFrom parses that map into optionals. levellingFactor then picks a gain
 * and a peak for the mode. A missing field and a rejected one both end as an empty optional, so
 * the later steps only test for presence.
 */
#include "platform/audio/loudness_tags.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLargestGainDb = 60.0;
// R128 gains are relative to -23 LUFS, ReplayGain's to about -18 LUFS.
constexpr double kR128ToReplayGainDb = 5.0;

// Nothing means the field is absent or has no values. Blank text comes back as an empty string,
// which the parsers below reject with a warning. Of several values the first counts.
std::optional<QString> firstValue(const TagLib::PropertyMap &properties, const char *key)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty())
        return std::nullopt;
    return QString::fromStdString(found->second.front().to8Bit(true)).trimmed();
}

void warnIgnored(const QString &path, const char *key, const QString &value)
{
    qWarning().noquote() << "Audio host: ignoring" << key << "=" << ("\"" + value + "\"") << "of" << path;
}

// "-6.02 dB", "+1.5 dB", "3": the number, with an optional unit after it.
std::optional<double> gainDb(const TagLib::PropertyMap &properties, const char *key, const QString &path)
{
    const std::optional<QString> text = firstValue(properties, key);
    if (!text)
        return std::nullopt;
    // A digit must follow the decimal point: ".5 dB" passes, "5." and "-6,02 dB" do not.
    static const QRegularExpression form(QStringLiteral("^([+-]?[0-9]*\\.?[0-9]+(?:[eE][+-]?[0-9]+)?)\\s*(?:dB)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(*text);
    bool ok = false;
    // Without a match ok stays false, so the one test below covers malformed text as well as
    // values out of range.
    const double value = match.hasMatch() ? match.captured(1).toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value) || std::abs(value) > kLargestGainDb) {
        warnIgnored(path, key, *text);
        return std::nullopt;
    }
    return value;
}

std::optional<double> r128GainDb(const TagLib::PropertyMap &properties, const char *key, const QString &path)
{
    const std::optional<QString> text = firstValue(properties, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int steps = text->toInt(&ok);
    // -1280 steps are -5 dB, which becomes 0 dB here. Text that fails to parse leaves steps at 0
    // and would pass as +5 dB, so ok has to be tested too.
    const double value = double(steps) / 256.0 + kR128ToReplayGainDb;
    if (!ok || std::abs(value) > kLargestGainDb) {
        warnIgnored(path, key, *text);
        return std::nullopt;
    }
    return value;
}

std::optional<double> peak(const TagLib::PropertyMap &properties, const char *key, const QString &path)
{
    const std::optional<QString> text = firstValue(properties, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    // levellingFactor divides by the peak, so zero must not get through. A peak above 1 is
    // accepted.
    if (!ok || !std::isfinite(value) || value <= 0.0) {
        warnIgnored(path, key, *text);
        return std::nullopt;
    }
    return value;
}

} // namespace

LevelTags levelTagsFrom(const TagLib::PropertyMap &properties, const QString &path)
{
    LevelTags tags;
    // The fallback tests the parsed result, so an R128 value that was rejected also gives way to
    // the ReplayGain one. Track and album are decided separately.
    tags.trackGain = r128GainDb(properties, "R128_TRACK_GAIN", path);
    if (!tags.trackGain)
        tags.trackGain = gainDb(properties, "REPLAYGAIN_TRACK_GAIN", path);
    tags.albumGain = r128GainDb(properties, "R128_ALBUM_GAIN", path);
    if (!tags.albumGain)
        tags.albumGain = gainDb(properties, "REPLAYGAIN_ALBUM_GAIN", path);
    tags.trackPeak = peak(properties, "REPLAYGAIN_TRACK_PEAK", path);
    tags.albumPeak = peak(properties, "REPLAYGAIN_ALBUM_PEAK", path);
    return tags;
}

LevelTags readLevelTags(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The false skips reading the audio properties, such as the length, which are not needed for
    // tags.
    TagLib::FileRef ref(name.constData(), false);
    if (ref.isNull() || !ref.file()->isValid())
        return {};
    TagLib::PropertyMap properties = ref.file()->properties();
    // An MP3 answers with its ID3v2 tag when it has one; gains kept in an APE tag
    // beside it count as well.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(ref.file()); mpeg && mpeg->hasAPETag()) {
        // Only keys missing so far are added: a gain in the first tag hides the APE one even if it
        // later fails to parse.
        const TagLib::PropertyMap ape = mpeg->APETag()->properties();
        for (const auto &[key, values] : ape)
            if (!properties.contains(key))
                properties.insert(key, values);
    }
    // An MP4 keeps them as iTunes freeform items, which its property map leaves out.
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(ref.file()); mp4 && mp4->hasMP4Tag()) {
        const TagLib::String prefix("----:com.apple.iTunes:");
        for (const auto &[key, item] : mp4->tag()->itemMap()) {
            if (!key.startsWith(prefix))
                continue;
            // "----:com.apple.iTunes:replaygain_track_gain" becomes "REPLAYGAIN_TRACK_GAIN", the
            // form levelTagsFrom asks for.
            const TagLib::String name = key.substr(prefix.size()).upper();
            if (!properties.contains(name))
                properties.insert(name, item.toStringList());
        }
    }
    return levelTagsFrom(properties, path);
}

double levellingFactor(const LevelTags &tags, Levelling mode)
{
    std::optional<double> gain;
    std::optional<double> peak;
    // Album mode without an album gain takes the second branch, so the track gain is paired with
    // the track peak. With levelling off, gain stays empty.
    if (mode == Levelling::album && tags.albumGain) {
        gain = tags.albumGain;
        peak = tags.albumPeak ? tags.albumPeak : tags.trackPeak;
    } else if (mode != Levelling::off) {
        gain = tags.trackGain;
        peak = tags.trackPeak;
    }
    if (!gain)
        return 1.0;
    // +6 dB gives about 2.0, but a peak of 0.8 caps it at 1 / 0.8 = 1.25. A peak of 1.25 lowers
    // even a 0 dB gain, to 0.8.
    double factor = std::pow(10.0, *gain / 20.0);
    if (peak)
        factor = std::min(factor, 1.0 / *peak);
    return factor;
}
