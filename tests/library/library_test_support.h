#pragma once

// Shared set-up for the library tests: a private data, config and home directory
// per test, fresh singletons, and small builders for songs and stored files.

#include "interfaces/player_provider.h"
#include "models/song.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/playlist_provider.h"
#include "services/library_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Runs a task to its end on the test's event loop; what it throws is thrown here.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr &caught) -> QCoro::Task<std::optional<T>> {
        try {
            co_return std::optional<T>(co_await std::move(inner));
        } catch (...) {
            caught = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<void> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr &caught) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            caught = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// Processes events until `condition` holds; false when `ms` ran out first.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline SongPtr makeSong(const QString &path, const QString &title, std::optional<QString> artists = std::nullopt,
                        std::optional<QString> album = std::nullopt, std::optional<QString> genre = std::nullopt,
                        std::optional<qint64> duration = std::nullopt, std::optional<qint64> trackNumber = std::nullopt)
{
    auto song = std::make_shared<Song>();
    song->path = path;
    song->trackName = title;
    song->artistNames = std::move(artists);
    song->albumName = std::move(album);
    song->genre = std::move(genre);
    song->trackDuration = duration;
    song->trackNumber = trackNumber;
    song->platform = kThisPlatform;
    return song;
}

inline QStringList titles(const SongList &songs)
{
    QStringList out;
    for (const SongPtr &song : songs)
        out.append(song->trackName);
    return out;
}

// Captures what the code under test writes to stderr (the console diagnostics).
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(2);
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, qsizetype(n));
        return QString::fromUtf8(bytes);
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
    }
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

// Every test gets its own XDG directories and home, so nothing touches real files.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(m_root.filePath(QStringLiteral("home"))));
        QDir().mkpath(m_root.filePath(QStringLiteral("home/Documents")));
        Preferences::loadFromFile(m_root.filePath(QStringLiteral("preferences.ini")));
        QDir().mkpath(dataDir());
    }

    void TearDown() override
    {
        if (LibraryProvider *existing = m_library) {
            waitUntil([existing] { return existing->loaded; });
        }
        if (m_playlists)
            waitUntil([this] { return !m_playlists->isLoading && !m_playlists->_isSaving(); });
        LibraryProvider::_resetForTests();
        PlaylistProvider::_resetForTests();
        LibraryDatabase::_resetForTests();
        PlayerProvider::setInstance(nullptr);
    }

    QString dataDir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    QString dataFile(const QString &name) const { return dataDir() + QLatin1Char('/') + name; }
    QString documentsFile(const QString &name) const
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + name;
    }

    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Stores songs in the track database of this test's data directory.
    void storeTracks(const SongList &songs, qint64 mtimeMs = 1000)
    {
        LibraryDatabase db(dataFile(LibraryDatabase::kFileName));
        QList<DbTrack> tracks;
        for (const SongPtr &song : songs)
            tracks.append(DbTrack{song, mtimeMs, 42});
        run(db.upsertTracks(tracks));
    }

    // Creates the library (which starts its load) and waits for the loaded flag.
    LibraryProvider *loadLibrary()
    {
        m_library = LibraryProvider::i();
        EXPECT_TRUE(waitUntil([this] { return m_library->loaded; }));
        return m_library;
    }

    PlaylistProvider *loadPlaylists()
    {
        m_playlists = PlaylistProvider::i();
        EXPECT_TRUE(waitUntil([this] { return !m_playlists->isLoading && m_playlists->favoritesPlaylist; }));
        return m_playlists;
    }

    QTemporaryDir m_root;
    LibraryProvider *m_library = nullptr;
    PlaylistProvider *m_playlists = nullptr;
};
