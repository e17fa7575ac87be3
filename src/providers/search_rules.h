#pragma once

// Search matching as plain functions: songs are found by their title and artists by
// their name, by a substring test that ignores case and accents on both sides
// (halvera::foldForSearch): "bjork" finds "Björk" and "björk" finds "BJORK".

#include "models/artist.h"
#include "models/song.h"

#include <QList>
#include <QString>

namespace search_rules {

// The query as matched: folded (case and accents, locale-independent), then trimmed.
QString normalizeQuery(const QString &query);

// The songs of `songs`, in their order, whose title folded (untrimmed) contains
// the normalised `query`. An empty query matches every song.
SongList matchSongs(const SongList &songs, const QString &query);

// The artists of `artists`, in their order, whose name folded (untrimmed)
// contains the normalised `query`. An empty query matches every artist.
QList<Artist> matchArtists(const QList<Artist> &artists, const QString &query);

} // namespace search_rules
