#pragma once

// Set-up for the scan tests: private XDG directories and preferences, a scripted host,
// fresh singletons, a music folder filled with the tagged fixtures, and a capture of
// the console lines.

#include "interfaces/player_provider.h"
#include "platform/channel/scripted_host.h"
#include "platform/folders/folder_watcher.h"
#include "platform/tags/tag_reader.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "services/artwork_service.h"
#include "services/library_database.h"
#include "services/my_audio_handler.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include "../support/console_capture.h"
#include "../support/record_names.h"
#include "../support/temp_home.h"

using halvera::test::ConsoleCapture;

class ScanTest : public ::testing::Test {
protected:
    static inline const QString kFixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        halvera::test::useTemporaryHome(m_root);
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

        host = std::make_shared<ScriptedHost>();
        host->answer(HostMethod::audioDuration, 0.25);
        NativeChannel::setInstance(host);
        ArtworkService::_resetForTests();
        halvera::test::runTask(ArtworkService::i()->init());

        music = m_root.filePath(QStringLiteral("Music"));
        QDir().mkpath(music);
        copyFixtures(music);
    }

    void TearDown() override
    {
        console.stop();
        if (library) {
            EXPECT_TRUE(halvera::test::waitUntil([this] { return !library->building; }, std::chrono::seconds(30)));
            library->dispose();
            halvera::test::runTask(library->waitForScanWork(), std::chrono::seconds(30));
            // A metadata cache save already under way finishes before the library goes.
            EXPECT_TRUE(halvera::test::waitUntil([this] { return library->cacheSavesRunning == 0; },
                                                 std::chrono::seconds(30)));
        }
        LibraryProvider::_resetForTests();
        PlayerProviderMacos::_resetForTests();
        PlayerProvider::setInstance(nullptr);
        MyAudioHandler::_resetForTests();
        halvera::test::pump(std::chrono::milliseconds(50));
        ArtworkService::_resetForTests();
        LibraryDatabase::_resetForTests();
    }

    // The tagged fixtures, the folder-album file, two damaged files, plus what a walk
    // must skip: an empty file, a text file and a symbolic link to a music file.
    void copyFixtures(const QString &into)
    {
        QDirIterator it(kFixtures, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            if (from.endsWith(QLatin1String(".sh")))
                continue;
            const QString to = into + from.mid(kFixtures.size());
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(from, to);
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        }
        QFile::copy(kFixtures + QStringLiteral("/tagged.mp3"), into + QStringLiteral("/.hidden.mp3"));
        QFile empty(into + QStringLiteral("/empty.mp3"));
        empty.open(QIODevice::WriteOnly);
        QFile text(into + QStringLiteral("/notes.txt"));
        text.open(QIODevice::WriteOnly);
        text.write("not music");
        ::symlink(QFile::encodeName(into + QStringLiteral("/tagged.mp3")).constData(),
                  QFile::encodeName(into + QStringLiteral("/link.mp3")).constData());
    }

    // Music files a scan must find in a folder made by copyFixtures.
    static constexpr int kFixtureSongs = 15;

    LibraryProvider *startLibrary()
    {
        library = LibraryProvider::i();
        EXPECT_TRUE(halvera::test::waitUntil([this] { return library->loaded; }));
        return library;
    }

    // Runs one scan and what it started. Unless `keepWatching`, the folder watches
    // it set up are ended, so the test's own changes to the folder start no scan of
    // their own (the next scan sets them up again).
    void scan(bool changedOnly = false, bool forceMetadata = false, bool keepWatching = false)
    {
        halvera::test::runTask(library->createLibrary(changedOnly, forceMetadata), std::chrono::seconds(60));
        halvera::test::runTask(library->waitForScanWork(), std::chrono::seconds(60));
        if (!keepWatching)
            library->_stopFolderWatchers();
    }

    // Ends this run of the library and starts a new one on the same files, as the
    // next start of the program would (the preferences stay; the database and the
    // library are opened anew).
    // `betweenRuns` runs while no run is under way.
    void restartLibrary(const std::function<void()> &betweenRuns = {})
    {
        EXPECT_TRUE(halvera::test::waitUntil([this] { return !library->building; }, std::chrono::seconds(30)));
        halvera::test::runTask(library->waitForScanWork(), std::chrono::seconds(30));
        halvera::test::runTask(library->flushPendingSaves(), std::chrono::seconds(30));
        library->dispose();
        LibraryProvider::_resetForTests();
        LibraryDatabase::_resetForTests();
        library = nullptr;
        if (betweenRuns)
            betweenRuns();
        startLibrary();
    }

    SongPtr songAt(const QString &relative)
    {
        return library->_songForPath(music + QLatin1Char('/') + relative);
    }

    QList<DbTrack> storedTracks()
    {
        return halvera::test::runTask(LibraryDatabase::i()->loadAllTracks());
    }

    QTemporaryDir m_root;
    QString music;
    std::shared_ptr<ScriptedHost> host;
    LibraryProvider *library = nullptr;
    ConsoleCapture console;
};
