#pragma once

// The music folders and the scan as the library dialog and the settings drawer show
// and drive them: the folder list, the status and progress lines with the scan's
// counters (refreshed at most four times a second while a scan runs), what the last
// scan could not read, and the actions that ask the scan estimate dialog first:
// adding a folder, rescanning changed files, refreshing the metadata.

#include "utilities/async.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

class LibraryProvider;
class QQmlEngine;
class QJSEngine;

class MusicFoldersView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MusicFolders)
    QML_SINGLETON
    Q_PROPERTY(QStringList folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(bool hasFolders READ hasFolders NOTIFY foldersChanged)
    // The scan's processed and total file counts ("total": the expected count when
    // the estimate gave one, else the files found so far).
    Q_PROPERTY(int processedCount READ processedCount NOTIFY countsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    // "Building library P/T files..." or "N songs"; "Added P/T files".
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY countsChanged)
    Q_PROPERTY(QString overlayLine READ overlayLine NOTIFY countsChanged)
    // Folders the last scan could not read, and an action that failed, one per line.
    Q_PROPERTY(QString problemMessage READ problemMessage NOTIFY problemsChanged)
    // Names the last scan skipped because they are not valid UTF-8.
    Q_PROPERTY(QString skippedNamesMessage READ skippedNamesMessage NOTIFY problemsChanged)

public:
    static inline const QString kAddToLibrary = QStringLiteral("Add to library");
    static inline const QString kRescanTitle = QStringLiteral("Rescan Library");
    static inline const QString kRescanLabel = QStringLiteral("Rescan");
    static inline const QString kRefreshTitle = QStringLiteral("Refresh Metadata");
    static inline const QString kRefreshLabel = QStringLiteral("Refresh");
    static constexpr std::chrono::milliseconds kCountsInterval{250};

    explicit MusicFoldersView(QObject *parent = nullptr);
    static MusicFoldersView *create(QQmlEngine *engine, QJSEngine *);
    // The instance the views use (null before QML asked for it).
    static MusicFoldersView *current();

    QStringList folders() const { return m_folders; }
    bool hasFolders() const { return !m_folders.isEmpty(); }
    int processedCount() const { return m_processed; }
    int totalCount() const { return m_total; }
    QString statusLine() const { return m_statusLine; }
    QString overlayLine() const;
    QString problemMessage() const;
    QString skippedNamesMessage() const { return m_skippedNames; }

    // "Add folder": the chooser, the estimate for that folder, then the folder stored,
    // the player cleared and the whole library rebuilt.
    Q_INVOKABLE void addFolder();
    // "Rescan changed": the estimate for every folder, then a changed-files scan.
    Q_INVOKABLE void rescanChanged();
    // "Refresh metadata": with folders, the estimate for every folder, then a
    // changed-files scan that reads every file's tags again.
    Q_INVOKABLE void refreshMetadata();
    // At once, without asking.
    Q_INVOKABLE void removeFolder(const QString &path);
    // The estimate dialog's answer to a request.
    Q_INVOKABLE void answerEstimate(int request, bool confirmed);

    QCoro::Task<void> addFolderFlow();
    QCoro::Task<void> rescanChangedFlow();
    QCoro::Task<void> refreshMetadataFlow();
    // Opens the scan estimate dialog and waits for its answer: true when confirmed.
    // An empty title stands for the dialog's default one.
    QCoro::Task<bool> askEstimate(QStringList folders, QString title, QString confirmLabel);

signals:
    void foldersChanged();
    void countsChanged();
    void problemsChanged();
    // The window opens a scan estimate dialog and answers with answerEstimate().
    void estimateRequested(int request, const QStringList &folders, const QString &title,
                           const QString &confirmLabel);

private:
    void _sync();
    void _refreshCounts();
    void _setActionError(const QString &error);
    // Clears the player and rebuilds the whole library after a folder was added.
    static QCoro::Task<void> _restartLibrary(LibraryProvider *library);

    LibraryProvider *m_library;
    QTimer m_countsTimer;
    QStringList m_folders;
    bool m_building = false;
    int m_processed = 0;
    int m_total = 0;
    QString m_statusLine;
    QString m_scanProblems;
    QString m_actionError;
    QString m_skippedNames;
    int m_nextRequest = 0;
    QHash<int, halvera::OneShot<bool>> m_pendingEstimates;
};
