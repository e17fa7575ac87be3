// Background measurement of the recordings' own pitch over a real scanned folder, with
// a stand-in for the estimator so the test controls each answer.

#include "scan_test_support.h"

#include "providers/pitch_measurer.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <sched.h>

using halvera::test::runTask;
using halvera::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Records every call and how it ran; answers by file name.
struct FakeEstimator {
    QMutex mutex;
    QStringList paths;
    bool offUiThread = true;
    bool idle = true;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    PitchMeasurer::Measure measure()
    {
        return [this](const QString &path, const std::atomic<bool> *) -> std::optional<MeasuredPitch> {
            const int now = ++inFlight;
            int seen = maxInFlight.load();
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
            }
            {
                QMutexLocker lock(&mutex);
                paths.append(path);
                offUiThread = offUiThread && QThread::currentThread() != qApp->thread();
                idle = idle && QThread::currentThread()->priority() == QThread::IdlePriority &&
                       sched_getscheduler(0) == SCHED_IDLE;
            }
            QThread::msleep(2);
            --inFlight;
            return answerFor(path);
        };
    }

    static std::optional<MeasuredPitch> answerFor(const QString &path)
    {
        if (path.endsWith(QLatin1String("garbage.m4a")))
            return MeasuredPitch{MeasuredPitch::Result::undecodable};
        if (path.endsWith(QLatin1String(".ogg")))
            return MeasuredPitch{MeasuredPitch::Result::noClearPitch};
        return MeasuredPitch{MeasuredPitch::Result::pitched, double(path.size() % 40) - 20.0, 0.75};
    }

    qsizetype calls()
    {
        QMutexLocker lock(&mutex);
        return paths.size();
    }
};

bool allMeasured(LibraryProvider *library)
{
    return std::all_of(library->allSongList.cbegin(), library->allSongList.cend(),
                       [](const SongPtr &song) { return song->measuredPitch.has_value(); });
}

} // namespace

// After a scan every song is measured once, one file at a time on an idle-priority
// thread; the answers reach the songs, the database and the cache file, survive a
// restart without a second measurement, and only a changed file is measured again.
TEST_F(ScanTest, EverySongIsMeasuredOnceInTheBackgroundAndOnlyAChangedFileAgain)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    ASSERT_EQ(library->allSongList.size(), kFixtureSongs);
    const auto whileScanning = [this] { return library->isBuilding(); };
    {
        FakeEstimator estimator;
        PitchMeasurer measurer(library, estimator.measure());
        measurer.setHoldBack(whileScanning);
        measurer.scheduleCollect(0ms);
        ASSERT_TRUE(waitUntil([&] { return allMeasured(library) && !measurer.measuring(); }, 30s));
        EXPECT_EQ(estimator.calls(), kFixtureSongs);
        EXPECT_EQ(estimator.maxInFlight.load(), 1);
        EXPECT_TRUE(estimator.offUiThread);
        EXPECT_TRUE(estimator.idle);
        for (const SongPtr &song : library->allSongList)
            EXPECT_EQ(song->measuredPitch, FakeEstimator::answerFor(song->path)) << song->path.toStdString();
        // A later change of the library queues nothing that is measured already.
        measurer.scheduleCollect(0ms);
        halvera::test::pump(100ms);
        EXPECT_EQ(estimator.calls(), kFixtureSongs);
    }
    runTask(library->flushPendingSaves(), 30s);
    const QList<DbTrack> stored = storedTracks();
    ASSERT_EQ(stored.size(), kFixtureSongs);
    for (const DbTrack &track : stored)
        EXPECT_EQ(track.song->measuredPitch, FakeEstimator::answerFor(track.song->path));
    const QByteArray cacheFile = [] {
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                   QStringLiteral("/metadata_cache.json"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    EXPECT_EQ(cacheFile.count("\"measuredPitch\""), kFixtureSongs);

    // The next run has every answer and measures nothing; a forced re-read of the tags
    // keeps the answers of unchanged files.
    restartLibrary();
    ASSERT_EQ(library->allSongList.size(), kFixtureSongs);
    EXPECT_TRUE(allMeasured(library));
    scan(false, true);
    EXPECT_TRUE(allMeasured(library));

    // A file that changes loses its answer at the next scan and is measured again alone.
    const QString changed = music + QStringLiteral("/tagged.mp3");
    QFile file(changed);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    scan(true);
    ASSERT_TRUE(songAt(QStringLiteral("tagged.mp3")));
    EXPECT_FALSE(songAt(QStringLiteral("tagged.mp3"))->measuredPitch);
    FakeEstimator estimator;
    PitchMeasurer measurer(library, estimator.measure());
    measurer.setHoldBack(whileScanning);
    measurer.scheduleCollect(0ms);
    ASSERT_TRUE(waitUntil([&] { return allMeasured(library) && !measurer.measuring(); }, 30s));
    EXPECT_EQ(estimator.paths, QStringList{changed});
}

// While held back nothing is measured; a cancel gives up the file under way at once,
// keeps no answer for it and starts nothing more.
TEST_F(ScanTest, MeasuringHoldsBackAndACancelEndsItAtOnce)
{
    startLibrary();
    runTask(library->addFolderPath(music));
    scan();
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
    auto measure = [&](const QString &, const std::atomic<bool> *cancel) -> std::optional<MeasuredPitch> {
        ++calls;
        while (!cancel->load())
            QThread::msleep(1);
        sawCancel = true;
        return std::nullopt;
    };
    bool hold = true;
    auto measurer = std::make_unique<PitchMeasurer>(library, measure);
    measurer->setHoldBack([&] { return hold; });
    measurer->scheduleCollect(0ms);
    halvera::test::pump(200ms);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(measurer->queued(), kFixtureSongs);

    hold = false;
    measurer->scheduleCollect(0ms);
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }, 10s));
    QElapsedTimer clock;
    clock.start();
    measurer->cancel();
    measurer.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(sawCancel.load());
    halvera::test::pump(100ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(std::any_of(library->allSongList.cbegin(), library->allSongList.cend(),
                             [](const SongPtr &song) { return song->measuredPitch.has_value(); }));
}
