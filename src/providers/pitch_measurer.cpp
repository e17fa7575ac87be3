#include "providers/pitch_measurer.h"

#include "providers/library_provider.h"

#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

PitchMeasurer::PitchMeasurer(LibraryProvider *library, Measure measure, QObject *parent)
    : QObject(parent), m_library(library), m_measure(std::move(measure))
{
    m_holdBack = [this] { return (m_library && m_library->isBuilding()) || machineBusy(); };
    // One thread, of idle priority (SCHED_IDLE on Linux): it runs only when nothing
    // else wants the processor.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::IdlePriority);
    m_pool.setExpiryTimeout(30000);

    m_collectTimer.setSingleShot(true);
    connect(&m_collectTimer, &QTimer::timeout, this, &PitchMeasurer::_collect);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kHoldRetry);
    connect(&m_retryTimer, &QTimer::timeout, this, &PitchMeasurer::_next);
    if (m_library)
        connect(m_library, &LibraryProvider::changed, this, [this] { scheduleCollect(); });
    scheduleCollect();
}

PitchMeasurer::~PitchMeasurer()
{
    cancel();
    // The file under way sees the cancel at its next block and returns at once.
    m_pool.waitForDone();
}

bool PitchMeasurer::machineBusy()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 && load[0] > double(QThread::idealThreadCount());
}

void PitchMeasurer::scheduleCollect(std::chrono::milliseconds delay)
{
    if (m_cancelled)
        return;
    m_collectTimer.start(delay);
}

void PitchMeasurer::cancel()
{
    m_cancelled = true;
    m_cancel->store(true);
    m_queue.clear();
    m_pending.clear();
    m_collectTimer.stop();
    m_retryTimer.stop();
}

void PitchMeasurer::_collect()
{
    if (m_cancelled || !m_library)
        return;
    for (const SongPtr &song : m_library->allSongList) {
        if (song && !song->measuredPitch && !m_pending.contains(song->path)) {
            m_pending.insert(song->path);
            m_queue.append(song->path);
        }
    }
    _next();
}

void PitchMeasurer::_next()
{
    if (m_cancelled || m_running || m_queue.isEmpty())
        return;
    if (m_holdBack && m_holdBack()) {
        if (!m_retryTimer.isActive())
            m_retryTimer.start();
        return;
    }
    const QString path = m_queue.takeFirst();
    m_running = true;
    auto cancel = m_cancel;
    auto measure = m_measure;
    QPointer<PitchMeasurer> self(this);
    QThreadPool *pool = &m_pool;
    pool->start([self, path, cancel, measure] {
        Outcome outcome;
        outcome.path = path;
        const QFileInfo info(path);
        outcome.exists = info.exists();
        if (outcome.exists && !cancel->load()) {
            outcome.mtimeMs = info.lastModified().toMSecsSinceEpoch();
            outcome.size = info.size();
            try {
                outcome.pitch = measure(path, cancel.get());
            } catch (...) {
                // A measurer that throws on one file is taken as that file not decoding.
                outcome.pitch = MeasuredPitch{MeasuredPitch::Result::undecodable};
            }
        }
        if (cancel->load())
            return;
        // The owner waits for this thread before it goes, so it is alive here; the
        // queued call is dropped if it is destroyed before the call is delivered.
        QMetaObject::invokeMethod(self.data(), [self, outcome] {
            if (self)
                self->_take(outcome);
        }, Qt::QueuedConnection);
    });
}

void PitchMeasurer::_take(const Outcome &outcome)
{
    m_running = false;
    m_pending.remove(outcome.path);
    if (m_cancelled)
        return;
    if (outcome.exists && outcome.pitch && m_library) {
        const CachedMetadata *entry = m_library->metadataCache.find(outcome.path);
        SongPtr song = m_library->_songForPath(outcome.path);
        // Kept only for the file as its tags were read: a file changed since then is
        // read again by the scan and measured after it.
        if (entry && song && entry->mtimeMs == outcome.mtimeMs) {
            CachedMetadata updated = *entry;
            updated.measuredPitch = outcome.pitch;
            m_library->metadataCache.insert(outcome.path, std::move(updated));
            song->measuredPitch = outcome.pitch;
            m_library->_scheduleCacheSave();
            m_library->_scheduleDbUpsert(outcome.path, outcome.mtimeMs, outcome.size);
            emit measured(outcome.path);
        }
    }
    _next();
}
