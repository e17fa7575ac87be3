#pragma once

// The track database "library.db": one SQLite table with a row per song. One
// connection lives on its own single-thread pool, so jobs run one after another;
// every operation is awaited from the UI thread and resumes there.

#include "models/db_track.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// Writes one diagnostic line to the console (stderr), which is where background
// failures of the library are reported.
void consoleDiagnostic(const QString &line);

class LibraryDatabase {
public:
    static inline const QString kDisabledMessage = QStringLiteral("LibraryDatabase disabled");
    static inline const QString kFileName = QStringLiteral("library.db");

    // `path` empty: "library.db" in the application data directory.
    explicit LibraryDatabase(const QString &path = {});
    ~LibraryDatabase();
    LibraryDatabase(const LibraryDatabase &) = delete;
    LibraryDatabase &operator=(const LibraryDatabase &) = delete;

    // A database over a copy of a file's bytes held in memory (SQLite's deserialize): it
    // reads and migrates as a file would, and nothing reaches the disk (fuzzing).
    static std::unique_ptr<LibraryDatabase> fromImage(const QByteArray &image);

    static LibraryDatabase *i();
    // Closes and forgets the instance; the next i() opens the file again (tests only).
    static void _resetForTests();

    QString path() const { return m_path; }

    // Opens the file, creating the table and its indexes on a new file. A failure
    // disables the database for the rest of the run and is thrown to the caller;
    // every later call then fails with "LibraryDatabase disabled".
    QCoro::Task<void> _openDb();
    // INSERT OR REPLACE of every track in one transaction. Failures are not thrown.
    QCoro::Task<void> upsertTracks(QList<DbTrack> tracks);
    // Every row; an empty list on any failure, a single unreadable row included.
    QCoro::Task<QList<DbTrack>> loadAllTracks();
    // Every row in table order, handed to `onChunk` on the database thread in chunks
    // of consecutive rows while the table is read, so that work on the rows can
    // start before the last one is read. True when the whole table was read; false
    // on any failure (a single unreadable row included), after which the chunks
    // handed over are not the whole table and are to be dropped.
    QCoro::Task<bool> loadAllTracksInChunks(std::function<void(QList<DbTrack>)> onChunk);
    // The number of rows; 0 on any failure.
    QCoro::Task<int> countTracks();
    // Deletes every row whose path is not in `keep`, at most 400 paths per statement.
    QCoro::Task<void> deleteTracksNotIn(QSet<QString> keep);

    // True once an open has failed (readable from any thread).
    bool isDisabled() const { return m_disabled.load(); }

    // Called on the database thread with the SQL text of every statement prepared
    // (tests use it to see what reaches SQLite).
    void _setStatementObserver(std::function<void(const QString &sql)> observer);

    static constexpr int kDeleteChunk = 400;
    static constexpr int kLoadChunk = 4096;

private:
    // Database-thread side.
    sqlite3 *_openOnThread(); // throws std::runtime_error
    template <typename F>
    auto _run(F job);

    QString m_path;
    std::optional<QByteArray> m_image; // the bytes to open instead of the file at m_path
    QThreadPool m_pool;
    sqlite3 *m_db = nullptr; // touched only on the pool's thread
    std::atomic<bool> m_disabled{false};
    std::atomic<bool> m_closing{false}; // set when the program ends during a read
    std::function<void(const QString &)> m_observer;
    friend struct DbStatement;
};
