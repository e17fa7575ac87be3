/*
 * Points the data location at a temporary directory and puts a scripted host behind NativeChannel,
 * so a test drives the artwork service without touching the user's own data. SetUp leaves the
 * service unstarted: a test first writes the cache files it wants in place, then calls start(),
 * which must come before countSaves() or other use of the service pointer. Calling start() again
 * within one test models a restart over the same directory.
 */
#pragma once

// Shared set-up for the artwork tests: a private data directory per test, a scripted
// host, a fresh service whose diagnostic lines and clock the test holds.

#include "platform/channel/scripted_host.h"
#include "services/artwork_service.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using halvera::test::pump;
using halvera::test::runTask;
using halvera::test::waitUntil;

class ArtworkTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // On Linux QStandardPaths derives AppDataLocation from this variable, so it has to be set
        // before cacheDir() or the service asks for a path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
        host = std::make_shared<ScriptedHost>();
        NativeChannel::setInstance(host);
        ArtworkService::_resetForTests();
    }

    void TearDown() override
    {
        ArtworkService::_resetForTests();
        NativeChannel::setInstance(nullptr);
    }

    // The service of a new run: created, its clock and diagnostics taken over, init done.
    ArtworkService *start()
    {
        ArtworkService::_resetForTests();
        service = ArtworkService::i();
        // Both hooks go in before init(), so that init already runs with them. The clock reads the
        // member at each call, so a test moves time by assigning to it.
        service->_now = [this] { return now; };
        service->_diagnostic = [this](const QString &line) { diagnostics.append(line); };
        runTask(service->init());
        return service;
    }

    QString cacheDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/artwork_cache");
    }
    QString cacheFile(const QString &name) const { return cacheDir() + QLatin1Char('/') + name; }
    QString artworksPath() const { return cacheFile(ArtworkService::kArtworksFileName); }
    QString artistsPath() const { return cacheFile(ArtworkService::kArtistImagesFileName); }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A file that is missing and one that is empty both read as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Counts the cache writes of this service from now on.
    void countSaves()
    {
        // Watches only the service current at the call; a second call on the same service would
        // record each save twice.
        QObject::connect(service, &ArtworkService::saved, service, [this](const QString &file) { saves.append(file); });
    }

    // The keys of a map, oldest first.
    static QStringList keysOf(const ArtworkMap &map)
    {
        QStringList out;
        for (const QString &key : map.keys())
            out.append(key);
        return out;
    }

    QTemporaryDir m_root;
    std::shared_ptr<ScriptedHost> host;
    ArtworkService *service = nullptr;
    ArtworkService::Clock::time_point now{std::chrono::hours(1000)};
    QStringList diagnostics;
    QStringList saves;
};

inline Album makeAlbum(const QString &name, const QString &artist, std::optional<QString> art = std::nullopt)
{
    Album album;
    album.albumName = name;
    album.artistNames = artist;
    album.albumArt = std::move(art);
    return album;
}

inline Artist makeArtist(const QString &name, std::optional<QString> image = std::nullopt)
{
    Artist artist;
    artist.name = name;
    artist.imageUrl = std::move(image);
    return artist;
}
