#pragma once

// Shared set-up for the player tests: private XDG directories and preferences per
// test, a scripted host as the channel, a fresh player and media session, and the
// library list filled with small songs.

#include "../support/run_task.h"

#include "platform/channel/scripted_host.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "services/my_audio_handler.h"
#include "utilities/my_show_dialog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <unistd.h>
#include "../support/console_capture.h"
#include "../support/temp_home.h"

// Readable failure output for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace std::chrono_literals;
using halvera::test::pump;
using halvera::test::runTask;
using halvera::test::waitUntil;

inline SongPtr makeSong(int number, std::optional<qint64> durationMs = std::nullopt)
{
    auto song = std::make_shared<Song>();
    song->path = QStringLiteral("/music/song%1.mp3").arg(number);
    song->trackName = QStringLiteral("Song %1").arg(number);
    song->artistNames = QStringLiteral("Artist %1").arg(number);
    song->albumName = QStringLiteral("Album");
    song->trackDuration = durationMs;
    song->platform = kThisPlatform;
    return song;
}

inline SongList makeSongs(int count)
{
    SongList songs;
    for (int k = 0; k < count; ++k)
        songs.append(makeSong(k));
    return songs;
}

using halvera::test::StderrCapture;

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        halvera::test::useTemporaryHome(m_root);
        host = std::make_shared<ScriptedHost>();
        NativeChannel::setInstance(host);
    }

    void TearDown() override
    {
        if (player)
            waitUntil([this] { return !player->isStarting; }, 5s);
        pump(20ms); // lets detached host calls finish before the host goes
        while (!DialogBridge::i()->messages().isEmpty())
            DialogBridge::i()->closeTop();
        PlayerProviderMacos::_resetForTests();
        MyAudioHandler::_resetForTests();
        LibraryProvider::filteredSongList()->clear();
        NativeChannel::setInstance(nullptr);
    }

    // Makes the player, after the test has set preferences and answers.
    PlayerProviderMacos *makePlayer()
    {
        player = PlayerProviderMacos::i();
        return player;
    }

    // The library list (what the songs view shows) holds `songs`.
    void setLibrary(const SongList &songs) { *LibraryProvider::filteredSongList() = songs; }

    // Plays the library list from `index` and waits until the start has gone through
    // the media session to its "resume" and settled.
    void startLibrary(int index)
    {
        const qsizetype resumes = host->callsOf(HostMethod::resume).size();
        runTask(player->playFromPlaylist(index, LibraryProvider::libraryPlaylist()));
        EXPECT_TRUE(waitUntil([&] { return host->callsOf(HostMethod::resume).size() > resumes; }));
        pump(20ms);
    }

    QStringList startedPaths() const
    {
        QStringList out;
        for (const auto &call : host->callsOf(HostMethod::playWithLocalPath))
            out.append(call.arguments.value(QStringLiteral("path")).toString());
        return out;
    }

    // The calls that drive playback, without the position reads of the desktop controls
    // and the naming of the track that follows.
    QStringList transportCalls() const
    {
        QStringList out = host->methodsCalled();
        out.removeAll(HostMethod::trackPosition);
        out.removeAll(HostMethod::setNextSource);
        return out;
    }

    // The paths named to the host as the track that follows, in order.
    QStringList nextSources() const
    {
        QStringList out;
        for (const auto &call : host->callsOf(HostMethod::setNextSource))
            out.append(call.arguments.value(QStringLiteral("path")).toString());
        return out;
    }

    QStringList messages() const { return DialogBridge::i()->messages(); }

    void run(QCoro::Task<void> task) { runTask(std::move(task)); }

    // Lets the one-second window after a start or an end-of-track report run out.
    void passIgnoreWindow() { pump(PlayerProviderMacos::kSongEndedIgnoreWindow + 100ms); }

    QTemporaryDir m_root;
    std::shared_ptr<ScriptedHost> host;
    PlayerProviderMacos *player = nullptr;
};
