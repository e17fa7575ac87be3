#pragma once

// One writer per library. The running player owns a session-bus name and an
// exclusive lock on a file in the user's runtime directory, both named after the
// library's data directory, so a second start finds it with or without a bus.
// halvera-cli takes the same lock for the commands that write the library.
//
// The lock is an flock(2) on an open file: the kernel lets go of it when the holder
// ends however it ends (kill -9 included), so a lock file left behind never blocks.

#include <QString>

#include <memory>
#include <optional>

class PlayerInstance {
public:
    enum class Role { Player, Cli };

    enum class Outcome {
        Owner,         // this process now owns the library until it ends
        PlayerRunning, // a player already runs on this library
        CliRunning,    // halvera-cli is writing this library
    };

    struct Claim {
        Outcome outcome = Outcome::Owner;
        qint64 holderPid = 0; // the other process, where known
        QString busOwner;     // the running player's bus name, where it has one
    };

    // Takes the library for this process: the bus name (a player only) and the lock.
    // A second call in the same process answers Owner again.
    static Claim claim(Role role);

    // Asks the running player, reached by its bus name, to bring its window to the
    // front. Waits at most `timeoutMs` for the answer; true when it answered.
    static bool raiseRunningPlayer(const QString &busOwner, int timeoutMs = 800);

    // The names, for tests and messages.
    static QString busName();
    static std::optional<QString> lockPath();

    // The library's key: a short hash of its data directory.
    static QString libraryKey();
};
