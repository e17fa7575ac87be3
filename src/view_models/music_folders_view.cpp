/*
 * Shows the library's folders, scan progress and problems, and runs the actions that change them.
 * State comes in through _sync() on library notifications, and through a timer for the counters
 * while a scan runs. Adding, rescanning and refreshing are coroutines with one pattern:
 * askEstimate() puts a numbered question to QML, waits until answerEstimate() brings that number
 * back, and only a yes starts the library's work. Removing a folder goes to the library without a
 * question.
 */
#include "view_models/music_folders_view.h"

#include "providers/library_provider.h"
#include "providers/player_provider_macos.h"
#include "view_models/settings_rules.h"

#include <QMetaMethod>
#include <QPointer>
#include <QQmlEngine>

namespace {
// The view made last; the pointer turns null by itself when that view is destroyed.
QPointer<MusicFoldersView> g_current;
}

MusicFoldersView::MusicFoldersView(QObject *parent) : QObject(parent), m_library(LibraryProvider::i())
{
    g_current = this;
    // While a scan runs its counters are read on this clock, not at every notification
    // of the library, so a large scan redraws the dialog a few times a second only.
    m_countsTimer.setInterval(kCountsInterval);
    connect(&m_countsTimer, &QTimer::timeout, this, &MusicFoldersView::_refreshCounts);
    connect(m_library, &LibraryProvider::changed, this, &MusicFoldersView::_sync);
    _sync();
}

MusicFoldersView *MusicFoldersView::create(QQmlEngine *engine, QJSEngine *)
{
    return new MusicFoldersView(engine);
}

MusicFoldersView *MusicFoldersView::current()
{
    return g_current.data();
}

void MusicFoldersView::_sync()
{
    if (m_folders != m_library->folderPaths) {
        m_folders = m_library->folderPaths;
        emit foldersChanged();
    }
    const QString problems = m_library->scanProblemMessage();
    const QString skipped = m_library->skippedNamesMessage();
    // One signal serves both texts, so both are stored before it goes out.
    if (problems != m_scanProblems || skipped != m_skippedNames) {
        m_scanProblems = problems;
        m_skippedNames = skipped;
        emit problemsChanged();
    }
    // A notification in the middle of a scan, with both flags true, matches neither branch, so the
    // counters wait for the timer.
    if (m_library->building != m_building) {
        // The start and the end of a scan show at once.
        m_building = m_library->building;
        if (m_building)
            m_countsTimer.start();
        else
            m_countsTimer.stop();
        // Needed at both ends of a scan: once the timer has stopped, no later tick would bring the
        // final counts and status line.
        _refreshCounts();
    } else if (!m_building) {
        _refreshCounts(); // the song count, after a load or a removed folder
    }
}

void MusicFoldersView::_refreshCounts()
{
    const int processed = m_library->scanProcessedCount();
    const int total = m_library->scanTotalCount();
    const QString status =
        settings_rules::libraryStatusLine(m_library->building, processed, total, m_library->songCount());
    // The status line is compared as well, since it also depends on the song count and on whether
    // a scan runs, which can change while both counters stand still.
    if (processed == m_processed && total == m_total && status == m_statusLine)
        return;
    m_processed = processed;
    m_total = total;
    m_statusLine = status;
    emit countsChanged();
}

QString MusicFoldersView::overlayLine() const
{
    return settings_rules::libraryOverlayLine(m_processed, m_total);
}

QString MusicFoldersView::problemMessage() const
{
    // The action's error comes first and the scan's problems follow on a new line. When one is
    // empty the other stands alone, without a stray line break.
    if (m_actionError.isEmpty())
        return m_scanProblems;
    if (m_scanProblems.isEmpty())
        return m_actionError;
    return m_actionError + QLatin1Char('\n') + m_scanProblems;
}

void MusicFoldersView::_setActionError(const QString &error)
{
    if (error == m_actionError)
        return;
    m_actionError = error;
    emit problemsChanged();
}

void MusicFoldersView::addFolder()
{
    halvera::spawn(addFolderFlow());
}

void MusicFoldersView::rescanChanged()
{
    halvera::spawn(rescanChangedFlow());
}

void MusicFoldersView::refreshMetadata()
{
    halvera::spawn(refreshMetadataFlow());
}

void MusicFoldersView::removeFolder(const QString &path)
{
    // Drops the error of an earlier action, which says nothing about this one.
    _setActionError(QString());
    m_library->removeFolder(path);
}

QCoro::Task<void> MusicFoldersView::addFolderFlow()
{
    // The view can be destroyed while the chooser or the question is open, so the guard is tested
    // after those waits, before members are used again. The library is held in a local for the
    // steps that follow.
    QPointer<MusicFoldersView> self(this);
    LibraryProvider *library = m_library;
    auto choosing = library->pickFolderPath();
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || !self)
        co_return;
    auto asking = askEstimate({*path}, QString(), kAddToLibrary);
    // The order of the two tests matters: the guard is read after the wait has ended, so it tells
    // whether the view is still there now.
    if (!co_await std::move(asking) || !self)
        co_return;
    _setActionError(QString());
    try {
        auto adding = library->addFolderPath(*path);
        co_await std::move(adding);
    } catch (...) {
        // Storing the folders' permissions failed (a listed folder is gone, or this
        // one cannot be read): nothing is rebuilt, and the dialog says why.
        if (self)
            _setActionError(QStringLiteral("Could not add ") + *path + QStringLiteral(": ") +
                            halvera::describeException(std::current_exception()));
        co_return;
    }
    co_await _restartLibrary(library);
}

QCoro::Task<void> MusicFoldersView::_restartLibrary(LibraryProvider *library)
{
    // The player is cleared before the rebuild begins. The rescan and refresh flows call
    // createLibrary() without this step.
    PlayerProviderMacos::i()->clearState();
    auto rebuilding = library->createLibrary(false);
    co_await std::move(rebuilding);
}

QCoro::Task<void> MusicFoldersView::rescanChangedFlow()
{
    if (m_library->folderPaths.isEmpty())
        co_return;
    auto asking = askEstimate(m_library->folderPaths, kRescanTitle, kRescanLabel);
    if (!co_await std::move(asking))
        co_return;
    _setActionError(QString());
    // Spawned, not awaited: this flow ends without waiting for the scan, unlike addFolderFlow(),
    // which awaits its rebuild.
    halvera::spawn(m_library->createLibrary(true));
}

QCoro::Task<void> MusicFoldersView::refreshMetadataFlow()
{
    if (m_library->folderPaths.isEmpty())
        co_return;
    auto asking = askEstimate(m_library->folderPaths, kRefreshTitle, kRefreshLabel);
    if (!co_await std::move(asking))
        co_return;
    _setActionError(QString());
    // The second argument is what sets this apart from the rescan; the question beforehand differs
    // only in its wording.
    halvera::spawn(m_library->createLibrary(true, true));
}

QCoro::Task<bool> MusicFoldersView::askEstimate(QStringList folders, QString title, QString confirmLabel)
{
    // Without a window to show the dialog nobody can confirm.
    if (!isSignalConnected(QMetaMethod::fromSignal(&MusicFoldersView::estimateRequested)))
        co_return false;
    // Each question gets its own number, so answers reach the right caller even when several
    // questions are open.
    const int request = ++m_nextRequest;
    halvera::OneShot<bool> answer;
    // Stored before the signal, because a handler may answer at once, inside the emit. The map's
    // copy is the one resolved, while this coroutine waits on its own.
    m_pendingEstimates.insert(request, answer);
    // An empty title, as addFolderFlow() passes, falls back to the default one.
    emit estimateRequested(request, folders, title.isEmpty() ? settings_rules::kDefaultEstimateTitle : title,
                           confirmLabel);
    co_return co_await answer;
}

void MusicFoldersView::answerEstimate(int request, bool confirmed)
{
    // take() removes the entry, so a question is answered once. An unknown or repeated number
    // yields a new one-shot that no coroutine waits on, and resolving it wakes nobody.
    const auto pending = m_pendingEstimates.take(request);
    pending.resolve(confirmed);
}
