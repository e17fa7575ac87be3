/*
 * Builds the network managers that load web pictures, each with its own disk cache object on the
 * shared cache directory. The allowed flag is read for every request rather than when a manager is
 * made, so a change also reaches managers already in use.
 */
#include "view_models/network_image_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <atomic>

namespace {

// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> g_networkAllowed{true};

class ImageNetworkManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        if (NetworkImageCacheFactory::networkAllowed())
            return QNetworkAccessManager::createRequest(operation, request, outgoingData);
        // The incoming request is const, so a copy carries the cache attribute. With AlwaysCache a
        // picture missing from the cache ends in an error reply instead of a download.
        QNetworkRequest cachedOnly(request);
        cachedOnly.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
        return QNetworkAccessManager::createRequest(operation, cachedOnly, outgoingData);
    }
};

} // namespace

void NetworkImageCacheFactory::setNetworkAllowed(bool allowed)
{
    g_networkAllowed.store(allowed, std::memory_order_relaxed);
}

bool NetworkImageCacheFactory::networkAllowed()
{
    return g_networkAllowed.load(std::memory_order_relaxed);
}

QString NetworkImageCacheFactory::cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/network");
}

QNetworkAccessManager *NetworkImageCacheFactory::create(QObject *parent)
{
    auto *manager = new ImageNetworkManager(parent);
    // Parented to the manager, so the cache is deleted together with it.
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(cacheDirectory());
    cache->setMaximumCacheSize(kMaxCacheBytes);
    manager->setCache(cache);
    return manager;
}
