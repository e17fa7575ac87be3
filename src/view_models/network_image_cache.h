#pragma once

// Web pictures (album artwork and artist images from the catalogue) load through the
// toolkit's network image loading with a disk cache in the user's cache directory,
// so a picture seen once shows again without the network.

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class NetworkImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kMaxCacheBytes = 200ll * 1024 * 1024;

    // Whether web pictures may be fetched; when not (the user turned online artwork
    // off), pictures come from the disk cache alone and nothing leaves the machine.
    // Managers live on the image loader's threads, so this is one atomic flag.
    static void setNetworkAllowed(bool allowed);
    static bool networkAllowed();

    // The cache directory: "network" under the XDG cache directory of the program.
    static QString cacheDirectory();
    QNetworkAccessManager *create(QObject *parent) override;
};
