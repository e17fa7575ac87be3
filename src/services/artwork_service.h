#pragma once

// Album artwork and artist images: the caches of found pictures and the pictures
// embedded in audio files. Created on first use and alive for the whole run.

#include <QObject>
#include <QCoro/QCoroTask>

class ArtworkService : public QObject {
    Q_OBJECT
public:
    static ArtworkService *i();

    // Prepares the caches at start-up. This build keeps no artwork yet, so there is
    // nothing to load; the fetching and caching service replaces it.
    QCoro::Task<void> init();

private:
    ArtworkService() = default;
};
