#pragma once

// The progress of the first-run flow: the library scan step (required) and the
// artwork step (optional), kept in the preferences so that a user who quits half-way
// finds the finished steps marked at the next start. One instance for the whole run.

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <map>
#include <optional>

enum class OnboardingStep { libraryScan, artworkSync };
enum class OnboardingStepStatus { pending, inProgress, success, failed, skipped };

class OnboardingCoordinator : public QObject {
    Q_OBJECT
    // The statuses by their names ("pending", "inProgress", "success", "failed", "skipped").
    Q_PROPERTY(QString libraryScanStatus READ libraryScanStatus NOTIFY changed)
    Q_PROPERTY(QString artworkSyncStatus READ artworkSyncStatus NOTIFY changed)
    // The last failure's message; empty when there is none.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(bool canSyncArtwork READ canSyncArtwork NOTIFY changed)

public:
    static OnboardingCoordinator *i();
    // Destroys the instance so the next i() starts as a new run would (tests only).
    static void _resetForTests();

    std::map<OnboardingStep, OnboardingStepStatus> statuses{
        {OnboardingStep::libraryScan, OnboardingStepStatus::pending},
        {OnboardingStep::artworkSync, OnboardingStepStatus::pending},
    };
    std::optional<QString> lastError;

    static QString stepName(OnboardingStep step);
    static QString statusName(OnboardingStepStatus status);

    QString libraryScanStatus() const { return statusName(statuses.at(OnboardingStep::libraryScan)); }
    QString artworkSyncStatus() const { return statusName(statuses.at(OnboardingStep::artworkSync)); }
    QString lastErrorText() const { return lastError.value_or(QString()); }
    bool canSyncArtwork() const { return statuses.at(OnboardingStep::libraryScan) == OnboardingStepStatus::success; }

    // Reloads the statuses and the error from the preferences and notifies.
    Q_INVOKABLE void refreshFromState();
    // A full rebuild of the library from the configured folders.
    QCoro::Task<void> scanLibrary();
    // The artwork service's album run over every album, once the library step succeeded.
    QCoro::Task<void> syncArtwork();
    Q_INVOKABLE void skipArtwork();
    // Records the flow as completed.
    QCoro::Task<void> finish();

    void _setStatus(OnboardingStep step, OnboardingStepStatus status);
    void _setFailure(OnboardingStep step, const QString &message);
    void _clearError();

signals:
    void changed();

private:
    OnboardingCoordinator();
};
