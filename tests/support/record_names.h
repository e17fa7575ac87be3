#pragma once

// The names of a list of artists, in list order, for comparing lists in one line.

#include "models/artist.h"

#include <QList>
#include <QStringList>

inline QStringList artistNames(const QList<Artist> &artists)
{
    QStringList out;
    for (const Artist &artist : artists)
        out.append(artist.name);
    return out;
}
