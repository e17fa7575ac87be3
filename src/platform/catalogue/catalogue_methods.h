#pragma once

// The native host's three catalogue methods, shared by the player's audio host and
// halvera-cli's headless host:
//   "requestMusicAuthorization"                  true when the user allows the online
//                                                catalogue (asked once, then remembered)
//   "fetchAlbumArtwork" {"albumName", "artistName"}  the front cover's address, or nothing
//   "fetchArtistImages" {"artistName"}           the artist picture's address, or nothing
// Without the user's consent the fetches answer nothing and send no request. A failed
// lookup fails the call with NativeChannelError.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QCoro/QCoroTask>

namespace catalogue_methods {

bool handles(const QString &method);

QCoro::Task<QVariant> answer(QString method, QVariantMap arguments);

} // namespace catalogue_methods
