#include "services/library_database.h"

#include "models/song_fields.h"
#include "utilities/save_failure.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

void consoleDiagnostic(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

namespace {

// The columns: the song's identity first, the other song fields in their table's
// order, then the file's modification time and size, then the recording's measured
// pitch (result, cents, confidence; all NULL when not measured). Reads and writes
// both use this order.
constexpr int kMtimeColumn = int(song_fields::kCount);
constexpr int kSizeColumn = kMtimeColumn + 1;
constexpr int kPitchResultColumn = kSizeColumn + 1;
constexpr int kPitchCentsColumn = kPitchResultColumn + 1;
constexpr int kPitchConfidenceColumn = kPitchCentsColumn + 1;
constexpr int kColumnCount = kPitchConfidenceColumn + 1;

// The measured pitch's columns with their declarations. A database made before they
// existed gets them added on open (its rows then read as not measured).
const char *const kPitchColumns[][2] = {
    {"pitchResult", "INTEGER"},
    {"pitchCents", "REAL"},
    {"pitchConfidence", "REAL"},
};

// Calls `visit(field, column)` for every song field, with its 0-based column.
template <typename Visit>
void forEachSongColumn(Visit &&visit)
{
    int column = 1;
    song_fields::forEach([&](const auto &field) { visit(field, field.key ? 0 : column++); });
}

QStringList songColumnNames()
{
    QStringList names(song_fields::kCount);
    forEachSongColumn([&](const auto &field, int column) { names[column] = QString::fromUtf8(field.name); });
    return names;
}

QString createTableStatement()
{
    QStringList columns(song_fields::kCount);
    forEachSongColumn([&](const auto &field, int column) {
        columns[column] = QString::fromUtf8(field.name) + QLatin1Char(' ') + QString::fromUtf8(field.sqlType);
    });
    columns << QStringLiteral("mtimeMs INTEGER") << QStringLiteral("size INTEGER");
    for (const auto &column : kPitchColumns)
        columns << QString::fromUtf8(column[0]) + QLatin1Char(' ') + QString::fromUtf8(column[1]);
    return QStringLiteral("CREATE TABLE tracks (%1)").arg(columns.join(QStringLiteral(", ")));
}

const char *const kCreateIndexes[] = {
    "CREATE INDEX idx_tracks_artist ON tracks(artistNames)",
    "CREATE INDEX idx_tracks_album ON tracks(albumName)",
    "CREATE INDEX idx_tracks_genre ON tracks(genre)",
    "CREATE INDEX idx_tracks_title ON tracks(trackName)",
};

const QString &columnList()
{
    static const QString columns = [] {
        QStringList names = songColumnNames() << QStringLiteral("mtimeMs") << QStringLiteral("size");
        for (const auto &column : kPitchColumns)
            names << QString::fromUtf8(column[0]);
        return names.join(QStringLiteral(", "));
    }();
    return columns;
}

// 1: the song fields with the file's time and size; 2: the measured pitch added.
constexpr int kSchemaVersion = 2;

std::runtime_error sqliteError(sqlite3 *db, const QString &what)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    return std::runtime_error((what + QStringLiteral(": ") + message).toStdString());
}

// The answer of one database job: a value or the error that stopped it.
template <typename T>
struct JobResult {
    std::optional<T> value;
    QString error;
};

} // namespace

// A prepared statement that finalizes itself.
struct DbStatement {
    DbStatement(LibraryDatabase &owner, sqlite3 *db, const QString &sql) : db(db)
    {
        if (owner.m_observer)
            owner.m_observer(sql);
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            throw sqliteError(db, QStringLiteral("cannot prepare \"%1\"").arg(sql));
    }
    ~DbStatement() { sqlite3_finalize(stmt); }
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    // Steps once; true while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw sqliteError(db, QStringLiteral("statement failed"));
    }
    void reset()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    void bindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bindText(int index, const std::optional<QString> &text)
    {
        if (text)
            bindText(index, *text);
        else
            check(sqlite3_bind_null(stmt, index));
    }
    void bind(int index, const QString &text) { bindText(index, text); }
    void bind(int index, const std::optional<QString> &text) { bindText(index, text); }
    void bind(int index, const std::optional<qint64> &number) { bindInteger(index, number); }
    // The measured pitch's three columns from `index` on: result, cents, confidence.
    void bindPitch(int index, const std::optional<MeasuredPitch> &pitch)
    {
        if (!pitch) {
            for (int k = 0; k < 3; ++k)
                check(sqlite3_bind_null(stmt, index + k));
            return;
        }
        check(sqlite3_bind_int64(stmt, index, qint64(pitch->result)));
        if (pitch->result == MeasuredPitch::Result::pitched) {
            check(sqlite3_bind_double(stmt, index + 1, pitch->cents));
            check(sqlite3_bind_double(stmt, index + 2, pitch->confidence));
        } else {
            check(sqlite3_bind_null(stmt, index + 1));
            check(sqlite3_bind_null(stmt, index + 2));
        }
    }
    void bindInteger(int index, const std::optional<qint64> &number)
    {
        if (number)
            check(sqlite3_bind_int64(stmt, index, *number));
        else
            check(sqlite3_bind_null(stmt, index));
    }
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw sqliteError(db, QStringLiteral("cannot bind a value"));
    }

    sqlite3 *db;
    sqlite3_stmt *stmt = nullptr;
};

namespace {

void exec(LibraryDatabase &owner, sqlite3 *db, const QString &sql)
{
    DbStatement statement(owner, db, sql);
    while (statement.step()) {
    }
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
}

// A row that cannot be read: the column holds a value of the wrong type.
[[noreturn]] void wrongColumnType(sqlite3_stmt *stmt, int column, const char *what)
{
    throw std::runtime_error(QStringLiteral("column \"%1\" %2")
                                 .arg(QString::fromUtf8(sqlite3_column_name(stmt, column)), QLatin1String(what))
                                 .toStdString());
}

// A text column: the text, or none for NULL; any other type makes the row unreadable.
std::optional<QString> optionalTextColumn(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_TEXT: return columnText(stmt, column);
    default: wrongColumnType(stmt, column, "holds a value that is not a text");
    }
}

QString requiredTextColumn(sqlite3_stmt *stmt, int column)
{
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
        wrongColumnType(stmt, column, "must hold a text");
    return columnText(stmt, column);
}

std::optional<qint64> optionalIntegerColumn(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    default: wrongColumnType(stmt, column, "holds a value that is not an integer");
    }
}

// Columns whose values repeat across many rows (artists, albums, genres, platform)
// are read into one shared text per distinct value: less memory, fewer allocations,
// and later passes over the songs meet the same text object again. Each column has
// its own table (a genre table stays small and hot), checks the previous row's
// value first (rows of one album tend to follow each other) and probes a flat
// open-addressing table keyed by the column's UTF-8 bytes.
class TextInterner {
public:
    std::optional<QString> column(sqlite3_stmt *stmt, int column)
    {
        if (sqlite3_column_type(stmt, column) != SQLITE_TEXT)
            return optionalTextColumn(stmt, column);
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        const std::string_view bytes(data, size_t(sqlite3_column_bytes(stmt, column)));
        if (m_last && m_last->bytes == bytes)
            return m_last->text;
        const uint64_t hash = hashOf(bytes);
        size_t slot = size_t(hash) & m_mask;
        while (const uint32_t at = m_slots[slot]) {
            Entry &entry = m_entries[at - 1];
            if (entry.hash == hash && entry.bytes == bytes) {
                m_last = &entry;
                return entry.text;
            }
            slot = (slot + 1) & m_mask;
        }
        QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (m_entries.size() < kLimit) {
            m_entries.push_back(Entry{hash, std::string(bytes), text});
            m_slots[slot] = uint32_t(m_entries.size());
            m_last = &m_entries.back(); // the push may have moved the entries; this one is current
            if (m_entries.size() * 2 > m_slots.size())
                grow();
        }
        return text;
    }

private:
    struct Entry {
        uint64_t hash;
        std::string bytes;
        QString text;
    };

    // FNV-1a over the bytes, eight at a time where it can, then a final mix so that
    // the last bytes reach the low bits the slot is taken from (names that differ
    // only in their last characters, "Hits 01", "Hits 02", must not bunch up).
    static uint64_t hashOf(std::string_view bytes)
    {
        uint64_t hash = 14695981039346656037ull;
        size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            hash = (hash ^ word) * 1099511628211ull;
            hash ^= hash >> 29;
        }
        for (; i < bytes.size(); ++i)
            hash = (hash ^ uint8_t(bytes[i])) * 1099511628211ull;
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        hash *= 0xc4ceb9fe1a85ec53ull;
        hash ^= hash >> 33;
        return hash;
    }

    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        m_mask = m_slots.size() - 1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t slot = size_t(m_entries[i].hash) & m_mask;
            while (m_slots[slot])
                slot = (slot + 1) & m_mask;
            m_slots[slot] = uint32_t(i + 1);
        }
    }

    static constexpr size_t kLimit = 200000; // per column: bounds the table for columns that hardly repeat
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_slots = std::vector<uint32_t>(64, 0); // entry index + 1; 0 is free
    size_t m_mask = 63;
    const Entry *m_last = nullptr;
};

// The songs of one load are placed side by side in large blocks, each advised to
// the kernel for huge pages: 100,000 songs then take a few dozen pages instead of
// ten thousand, which makes the first touch and every later pass over the songs
// (grouping, filtering, sorting) much cheaper in page faults and TLB misses. A song
// shares its block's ownership; the block goes when its last song does.
class SongBlock {
public:
    static constexpr size_t kAlignment = size_t(2) << 20;
    static constexpr size_t kBytes = size_t(4) << 20;
    static constexpr size_t kCapacity = kBytes / sizeof(Song);

    SongBlock()
    {
        m_memory = std::aligned_alloc(kAlignment, kBytes);
        if (!m_memory)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(m_memory, kBytes, MADV_HUGEPAGE); // only advice: a refusal changes nothing
#endif
    }
    ~SongBlock()
    {
        Song *songs = static_cast<Song *>(m_memory);
        for (size_t i = 0; i < m_constructed; ++i)
            songs[i].~Song();
        std::free(m_memory);
    }
    SongBlock(const SongBlock &) = delete;
    SongBlock &operator=(const SongBlock &) = delete;

    bool full() const { return m_constructed == kCapacity; }
    Song *construct() { return new (static_cast<Song *>(m_memory) + m_constructed++) Song(); }

private:
    void *m_memory = nullptr;
    size_t m_constructed = 0;
};

class SongMaker {
public:
    SongPtr make()
    {
        if (!m_block || m_block->full())
            m_block = std::make_shared<SongBlock>();
        return SongPtr(m_block, m_block->construct());
    }

private:
    std::shared_ptr<SongBlock> m_block;
};

// One interner per column (those of texts that repeat use theirs).
struct SharedTexts {
    TextInterner columns[song_fields::kCount];
};

// One row, in the column order of columnList().
DbTrack fromRow(sqlite3_stmt *stmt, SharedTexts &shared, SongMaker &songs)
{
    SongPtr song = songs.make();
    forEachSongColumn([&](const auto &field, int column) {
        using F = std::remove_cvref_t<decltype(field)>;
        auto &value = (*song).*F::song;
        using V = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<V, QString>)
            value = requiredTextColumn(stmt, column);
        else if constexpr (std::is_same_v<V, std::optional<QString>>)
            value = shared.columns[column].column(stmt, column);
        else
            value = optionalIntegerColumn(stmt, column);
    });
    DbTrack track;
    track.song = std::move(song);
    track.mtimeMs = optionalIntegerColumn(stmt, kMtimeColumn).value_or(0);
    track.size = optionalIntegerColumn(stmt, kSizeColumn).value_or(0);
    // Only a cache of a measurement: a value of the wrong type reads as not measured
    // (the song is measured again) rather than making the row unreadable.
    const auto realColumn = [stmt](int column) {
        const int type = sqlite3_column_type(stmt, column);
        return (type == SQLITE_FLOAT || type == SQLITE_INTEGER) ? sqlite3_column_double(stmt, column) : std::nan("");
    };
    const std::optional<qint64> pitchResult = sqlite3_column_type(stmt, kPitchResultColumn) == SQLITE_INTEGER
                                                  ? std::optional<qint64>(sqlite3_column_int64(stmt, kPitchResultColumn))
                                                  : std::nullopt;
    track.song->measuredPitch = MeasuredPitch::fromColumns(pitchResult, realColumn(kPitchCentsColumn),
                                                     realColumn(kPitchConfidenceColumn));
    return track;
}

std::unique_ptr<LibraryDatabase> &instance()
{
    static std::unique_ptr<LibraryDatabase> db;
    return db;
}

} // namespace

LibraryDatabase::LibraryDatabase(const QString &path) : m_path(path)
{
    if (m_path.isEmpty())
        m_path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kFileName;
    // One thread, kept for the whole run: the connection is used from it alone.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

LibraryDatabase::~LibraryDatabase()
{
    m_closing.store(true); // a table still being read stops at its next row
    m_pool.waitForDone();
    auto closing = QtConcurrent::run(&m_pool, [this] {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    });
    closing.waitForFinished();
    m_pool.waitForDone();
}

std::unique_ptr<LibraryDatabase> LibraryDatabase::fromImage(const QByteArray &image)
{
    auto db = std::make_unique<LibraryDatabase>(QStringLiteral("(database in memory)"));
    db->m_image = image;
    return db;
}

LibraryDatabase *LibraryDatabase::i()
{
    if (!instance())
        instance() = std::make_unique<LibraryDatabase>();
    return instance().get();
}

void LibraryDatabase::_resetForTests()
{
    instance().reset();
}

void LibraryDatabase::_setStatementObserver(std::function<void(const QString &)> observer)
{
    m_observer = std::move(observer);
}

// Coroutine bodies below hand their jobs over by copy (the lists are implicitly
// shared, so a copy is cheap) and await them from a named variable: this compiler
// mishandles coroutine parameters moved into a lambda and temporaries inside a
// co_await expression.
template <typename F>
auto LibraryDatabase::_run(F job)
{
    using T = decltype(job(std::declval<sqlite3 *>()));
    return QtConcurrent::run(&m_pool, [this, job = std::move(job)]() mutable -> JobResult<T> {
        JobResult<T> result;
        try {
            sqlite3 *db = _openOnThread();
            result.value.emplace(job(db));
        } catch (const std::exception &error) {
            result.error = QString::fromUtf8(error.what());
        } catch (...) {
            result.error = QStringLiteral("unknown error");
        }
        return result;
    });
}

sqlite3 *LibraryDatabase::_openOnThread()
{
    if (m_disabled.load())
        throw std::runtime_error(kDisabledMessage.toStdString());
    if (m_db)
        return m_db;

    sqlite3 *db = nullptr;
    try {
        if (m_image) {
            if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
                throw sqliteError(db, QStringLiteral("cannot open %1").arg(m_path));
            // SQLite owns (and may grow) the copy it is handed.
            const auto size = sqlite3_int64(m_image->size());
            auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(std::max<sqlite3_int64>(size, 1))));
            if (!copy)
                throw std::runtime_error("out of memory");
            std::memcpy(copy, m_image->constData(), size_t(size));
            if (sqlite3_deserialize(db, "main", copy, size, size,
                                    SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
                throw sqliteError(db, QStringLiteral("cannot open %1").arg(m_path));
        } else {
            QDir().mkpath(QFileInfo(m_path).absolutePath());
            const QByteArray file = QFile::encodeName(m_path);
            if (sqlite3_open_v2(file.constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
                throw sqliteError(db, QStringLiteral("cannot open %1").arg(m_path));
        }
        sqlite3_busy_timeout(db, 5000);

        int version = 0;
        {
            DbStatement pragma(*this, db, QStringLiteral("PRAGMA user_version"));
            if (pragma.step())
                version = sqlite3_column_int(pragma.stmt, 0);
        }
        if (version == 1) {
            // A database of the first shape: the measured pitch's columns are added,
            // every row kept (and read as not measured).
            exec(*this, db, QStringLiteral("BEGIN IMMEDIATE"));
            try {
                for (const auto &column : kPitchColumns)
                    exec(*this, db,
                         QStringLiteral("ALTER TABLE tracks ADD COLUMN %1 %2")
                             .arg(QString::fromUtf8(column[0]), QString::fromUtf8(column[1])));
                exec(*this, db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
                exec(*this, db, QStringLiteral("COMMIT"));
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } else if (version == 0) {
            // A new file: the table and its indexes, all or nothing.
            exec(*this, db, QStringLiteral("BEGIN IMMEDIATE"));
            try {
                exec(*this, db, createTableStatement());
                for (const char *index : kCreateIndexes)
                    exec(*this, db, QString::fromUtf8(index));
                exec(*this, db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
                exec(*this, db, QStringLiteral("COMMIT"));
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    } catch (const std::exception &error) {
        if (db)
            sqlite3_close_v2(db);
        m_disabled.store(true);
        consoleDiagnostic(QStringLiteral("LibraryDatabase: %1; the library works from memory for this run")
                              .arg(QString::fromUtf8(error.what())));
        throw;
    }
    m_db = db;
    return m_db;
}

QCoro::Task<void> LibraryDatabase::_openDb()
{
    auto job = _run([](sqlite3 *) { return true; });
    const auto result = co_await job;
    if (!result.value)
        throw std::runtime_error(result.error.toStdString());
}

QCoro::Task<void> LibraryDatabase::upsertTracks(QList<DbTrack> tracks)
{
    if (tracks.isEmpty())
        co_return;
    // The songs are shared with the views and may change in place on this thread (a
    // measurement arriving, say) while the write runs: the write reads copies taken now.
    for (DbTrack &track : tracks)
        track.song = std::make_shared<Song>(*track.song);
    auto job = _run([this, tracks](sqlite3 *db) {
        exec(*this, db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            const QString places = QStringList(kColumnCount, QStringLiteral("?")).join(QLatin1Char(','));
            DbStatement insert(
                *this, db, QStringLiteral("INSERT OR REPLACE INTO tracks (%1) VALUES (%2)").arg(columnList(), places));
            for (const DbTrack &track : tracks) {
                const Song &song = *track.song;
                forEachSongColumn([&](const auto &field, int column) {
                    using F = std::remove_cvref_t<decltype(field)>;
                    insert.bind(column + 1, song.*F::song);
                });
                insert.bindInteger(kMtimeColumn + 1, track.mtimeMs);
                insert.bindInteger(kSizeColumn + 1, track.size);
                insert.bindPitch(kPitchResultColumn + 1, song.measuredPitch);
                insert.step();
                insert.reset();
            }
            exec(*this, db, QStringLiteral("COMMIT"));
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    });
    const auto result = co_await job;
    if (result.value)
        halvera::SaveFailures::succeeded(m_path);
    else if (result.error != kDisabledMessage && halvera::SaveFailures::shouldReport(m_path))
        consoleDiagnostic(QStringLiteral("LibraryDatabase: writing tracks failed: ") + result.error);
}

QCoro::Task<bool> LibraryDatabase::loadAllTracksInChunks(std::function<void(QList<DbTrack>)> onChunk)
{
    auto job = _run([this, onChunk](sqlite3 *db) {
        SharedTexts shared;
        SongMaker songs;
        QList<DbTrack> chunk;
        chunk.reserve(kLoadChunk);
        DbStatement select(*this, db, QStringLiteral("SELECT %1 FROM tracks").arg(columnList()));
        while (select.step()) {
            if (m_closing.load(std::memory_order_relaxed))
                throw std::runtime_error("the database is closing");
            chunk.append(fromRow(select.stmt, shared, songs));
            if (chunk.size() == kLoadChunk) {
                onChunk(std::exchange(chunk, {}));
                chunk.reserve(kLoadChunk);
            }
        }
        if (!chunk.isEmpty())
            onChunk(std::move(chunk));
        return true;
    });
    const auto result = co_await job;
    if (!result.value) {
        if (result.error != kDisabledMessage)
            consoleDiagnostic(QStringLiteral("LibraryDatabase: reading tracks failed: ") + result.error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<QList<DbTrack>> LibraryDatabase::loadAllTracks()
{
    // The chunks are gathered on the database thread, which runs one job at a time.
    auto tracks = std::make_shared<QList<DbTrack>>();
    auto loading = loadAllTracksInChunks([tracks](QList<DbTrack> chunk) { tracks->append(std::move(chunk)); });
    const bool complete = co_await loading;
    if (!complete)
        co_return QList<DbTrack>{};
    co_return std::move(*tracks);
}

QCoro::Task<int> LibraryDatabase::countTracks()
{
    auto job = _run([this](sqlite3 *db) {
        DbStatement count(*this, db, QStringLiteral("SELECT COUNT(*) as count FROM tracks"));
        if (!count.step() || sqlite3_column_type(count.stmt, 0) == SQLITE_NULL)
            return 0;
        return int(sqlite3_column_int64(count.stmt, 0));
    });
    const auto result = co_await job;
    if (!result.value) {
        if (result.error != kDisabledMessage)
            consoleDiagnostic(QStringLiteral("LibraryDatabase: counting tracks failed: ") + result.error);
        co_return 0;
    }
    co_return *result.value;
}

QCoro::Task<void> LibraryDatabase::deleteTracksNotIn(QSet<QString> keep)
{
    auto job = _run([this, keep](sqlite3 *db) {
        if (keep.isEmpty()) {
            exec(*this, db, QStringLiteral("DELETE FROM tracks"));
            return true;
        }
        QList<QString> stale;
        {
            DbStatement select(*this, db, QStringLiteral("SELECT path FROM tracks"));
            while (select.step()) {
                if (sqlite3_column_type(select.stmt, 0) != SQLITE_TEXT)
                    continue; // a row without a text path cannot be named by a bound text
                QString path = columnText(select.stmt, 0);
                if (!keep.contains(path))
                    stale.append(std::move(path));
            }
        }
        for (qsizetype start = 0; start < stale.size(); start += kDeleteChunk) {
            const qsizetype count = std::min<qsizetype>(kDeleteChunk, stale.size() - start);
            QString placeholders = QStringLiteral("?");
            for (qsizetype n = 1; n < count; ++n)
                placeholders += QStringLiteral(",?");
            DbStatement remove(*this, db, QStringLiteral("DELETE FROM tracks WHERE path IN (%1)").arg(placeholders));
            for (qsizetype n = 0; n < count; ++n)
                remove.bindText(int(n + 1), stale[start + n]);
            remove.step();
        }
        return true;
    });
    const auto result = co_await job;
    if (!result.value && result.error != kDisabledMessage)
        consoleDiagnostic(QStringLiteral("LibraryDatabase: deleting tracks failed: ") + result.error);
}
