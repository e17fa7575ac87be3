#pragma once

// The scan estimate dialog's own state: the estimate of the last scan when the
// folders are the same, else a live count of the folders with its progress, which
// the dialog's buttons stop. Made by the dialog for the folders it was given; the
// count starts when the dialog is complete.

#include "providers/scan_estimate.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <optional>

class ScanEstimateState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QStringList folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "Scanning... N files, M folders" once a count has reported, else "".
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    Q_PROPERTY(QString folderCountText READ folderCountText NOTIFY changed)
    Q_PROPERTY(QString fileCountText READ fileCountText NOTIFY changed)
    Q_PROPERTY(QString musicFileCountText READ musicFileCountText NOTIFY changed)
    Q_PROPERTY(QString estimateLine READ estimateLine NOTIFY changed)

public:
    explicit ScanEstimateState(QObject *parent = nullptr);
    ~ScanEstimateState() override;

    QStringList folders() const { return m_folders; }
    void setFolders(const QStringList &folders);
    bool loading() const { return m_loading; }
    QString progressLine() const;
    QString folderCountText() const;
    QString fileCountText() const;
    QString musicFileCountText() const;
    QString estimateLine() const;

    const std::optional<ScanEstimate> &estimate() const { return m_estimate; }
    const std::optional<ScanEstimateProgress> &progress() const { return m_progress; }

    // The cached estimate, or the live count started. Runs once.
    Q_INVOKABLE void start();
    // "Cancel": stops a running count; what arrives later is dropped.
    Q_INVOKABLE void cancel();
    // The confirm button: false (nothing happens) when the estimate was cancelled;
    // otherwise stops the count, hands the expected file count to the library (the
    // estimate's, else the latest progress's, else none) and answers true.
    Q_INVOKABLE bool confirm();

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void foldersChanged();
    void changed();

private:
    static QCoro::Task<void> _count(QPointer<ScanEstimateState> self, QStringList folders,
                                    ScanEstimateCancelTokenPtr token);
    void _close();

    QStringList m_folders;
    bool m_started = false;
    bool m_closed = false;
    bool m_loading = true;
    std::optional<ScanEstimate> m_estimate;
    std::optional<ScanEstimateProgress> m_progress;
    ScanEstimateCancelTokenPtr m_token = std::make_shared<ScanEstimateCancelToken>();
};
