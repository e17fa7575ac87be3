/*
 * Gives each library test a clean environment and a way to drive asynchronous code from a plain
 * test body. SetUp points the home at a temporary directory, a test then stores songs and starts
 * the providers through the load helpers, and TearDown waits for their work before resetting the
 * singletons. The order matters: tracks have to be stored before the library is created, since
 * creating it starts the load. Both run() and waitUntil() process events on the test's own thread,
 * so other queued work can run during either call.
 */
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
#include "../support/console_capture.h"
#include "../support/record_names.h"
#include "../support/temp_home.h"

// Runs a task to its end on the test's event loop; what it throws is thrown here.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    // The lambda captures nothing, because captures live in the lambda object and not in the
    // coroutine's frame. The task is moved in as a parameter, and the error is a local that
    // outlives the call, as waitFor returns only when the coroutine has ended.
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
    // With no error caught the optional holds a value, so it can be read without a test. Wrapping
    // T also spares it a default constructor.
    return std::move(*result);
}

// A task of void has no value to wrap, so this overload only passes on the exception.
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
    // The condition is tested before the clock, so one that already holds answers true without
    // processing any event.
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        // The 20 ms limit the time spent on events before the condition is tested again. The call
        // does not wait for events, so an idle loop keeps polling.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Duration comes before track number, and both are optional integers, so swapping them compiles.
// Fields without a parameter, such as albumId, stay unset.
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

using halvera::test::StderrCapture;

// Every test gets its own XDG directories and home, so nothing touches real files.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Has to come before dataDir() is asked for, as the standard paths follow from the home
        // set here.
        halvera::test::useTemporaryHome(m_root);
        QDir().mkpath(dataDir());
    }

    void TearDown() override
    {
        // A load still running would go on using the provider, so it is waited for before the
        // resets below. The pointer is null when the test loaded no library.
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
    // A file that cannot be opened reads the same as an empty one. Tests that compare before and
    // after therefore first check that the content is there.
    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Stores songs in the track database of this test's data directory.
    void storeTracks(const SongList &songs, qint64 mtimeMs = 1000)
    {
        // The local object is gone when this returns, so the library later opens the file on its
        // own. Every row gets the same size, 42.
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
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that answers a pointer.
        EXPECT_TRUE(waitUntil([this] { return m_library->loaded; }));
        return m_library;
    }

    PlaylistProvider *loadPlaylists()
    {
        m_playlists = PlaylistProvider::i();
        // Waits for the favorites playlist as well as the flag, so a test can use it at once.
        EXPECT_TRUE(waitUntil([this] { return !m_playlists->isLoading && m_playlists->favoritesPlaylist; }));
        return m_playlists;
    }

    // As a member it outlives TearDown, so the files are still there while the last saves finish.
    // The directory is removed with the fixture.
    QTemporaryDir m_root;
    LibraryProvider *m_library = nullptr;
    PlaylistProvider *m_playlists = nullptr;
};
