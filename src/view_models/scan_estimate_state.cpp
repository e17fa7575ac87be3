/*
 * Supplies the numbers of the scan estimate dialog, from a cached estimate or from a coroutine
 * that counts the folders. start chooses between the two; the coroutine then fills m_progress and
 * finally m_estimate, emitting changed each time, and the text getters format whatever is there.
 * The cancel token is shared with the count and tells it to stop, while m_closed makes late
 * reports and results be dropped.
 */
#include "view_models/scan_estimate_state.h"

#include "providers/library_provider.h"
#include "utilities/async.h"
#include "view_models/settings_rules.h"

#include <QPointer>

ScanEstimateState::ScanEstimateState(QObject *parent) : QObject(parent) {}

ScanEstimateState::~ScanEstimateState()
{
    m_token->cancelled = true; // a count still running stops at its next entry
}

void ScanEstimateState::setFolders(const QStringList &folders)
{
    if (folders == m_folders)
        return;
    m_folders = folders;
    emit foldersChanged();
}

// The folders are read once here, so they must be set before; a later setFolders does not restart
// the count.
void ScanEstimateState::start()
{
    if (m_started)
        return;
    m_started = true;
    m_estimate = LibraryProvider::i()->getCachedEstimateIfAvailable(m_folders);
    if (m_estimate) {
        m_loading = false;
        emit changed();
        return;
    }
    // The coroutine is static and gets a QPointer, the folders and the token as its own
    // parameters, because the dialog may delete this object while the count is suspended.
    halvera::spawn(_count(QPointer<ScanEstimateState>(this), m_folders, m_token));
}

QCoro::Task<void> ScanEstimateState::_count(QPointer<ScanEstimateState> self, QStringList folders,
                                            ScanEstimateCancelTokenPtr token)
{
    // The dialog shows its first frame ("...") before the count takes the thread.
    co_await halvera::delay(std::chrono::milliseconds(0));
    // The dialog can be closed or destroyed during the delay; then the count is never begun.
    if (!self || self->m_closed || token->cancelled)
        co_return;
    auto onProgress = [self](const ScanEstimateProgress &progress) {
        if (!self || self->m_closed)
            return;
        self->m_progress = progress;
        emit self->changed();
    };
    auto counting = LibraryProvider::i()->estimateScanForFolders(folders, token, onProgress);
    const ScanEstimate estimate = co_await std::move(counting);
    // Checked again after the wait, since the object may have gone or been closed meanwhile.
    if (!self || self->m_closed)
        co_return;
    self->m_estimate = estimate;
    self->m_loading = false;
    self->m_progress.reset();
    emit self->changed();
}

void ScanEstimateState::_close()
{
    m_token->cancelled = true;
    m_closed = true;
}

void ScanEstimateState::cancel()
{
    _close();
}

bool ScanEstimateState::confirm()
{
    // Tested before _close, so a refused confirm leaves the state as it was.
    if (m_estimate && m_estimate->cancelled)
        return false;
    _close();
    // _close keeps both values, so they can still be read here. Confirming midway, with a latest
    // progress of 12 folders and 300 supported files, hands over 12 and 300. With neither value
    // the library's expected counts are left untouched, and the answer is still true.
    if (m_estimate)
        LibraryProvider::i()->setExpectedScanCounts(m_estimate->folderCount, m_estimate->supportedFiles);
    else if (m_progress)
        LibraryProvider::i()->setExpectedScanCounts(m_progress->folderCount, m_progress->supportedFiles);
    return true;
}

QString ScanEstimateState::progressLine() const
{
    return m_progress ? settings_rules::estimateProgressLine(*m_progress) : QString();
}

QString ScanEstimateState::folderCountText() const
{
    return settings_rules::estimateValues(m_estimate, m_progress, m_loading).folders;
}

QString ScanEstimateState::fileCountText() const
{
    return settings_rules::estimateValues(m_estimate, m_progress, m_loading).files;
}

QString ScanEstimateState::musicFileCountText() const
{
    return settings_rules::estimateValues(m_estimate, m_progress, m_loading).musicFiles;
}

QString ScanEstimateState::estimateLine() const
{
    return LibraryProvider::estimateLine(m_estimate, m_progress, m_loading);
}
