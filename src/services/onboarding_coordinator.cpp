#include "services/onboarding_coordinator.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "utilities/async.h"

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <stdexcept>

namespace {
OnboardingCoordinator *&instance()
{
    static OnboardingCoordinator *coordinator = nullptr;
    return coordinator;
}

// Why the artwork step fetched nothing online. Either the user has not allowed online
// artwork (the question answered "Don't allow", or never answered), which the settings'
// switch turns on, or the catalogue could not be asked at all.
const char kOnlineArtworkOff[] =
    "online artwork is turned off, so no album covers were looked up. Pictures embedded in your music files are "
    "still shown. To look covers up online, turn on \"Online artwork\" in Settings.";
const char kNoCatalogue[] =
    "the online music catalogue is not available, so no artwork was fetched (pictures embedded in your music "
    "files are still shown)";
} // namespace

OnboardingCoordinator::OnboardingCoordinator()
{
    refreshFromState();
}

OnboardingCoordinator *OnboardingCoordinator::i()
{
    if (!instance())
        instance() = new OnboardingCoordinator();
    return instance();
}

void OnboardingCoordinator::_resetForTests()
{
    delete instance();
    instance() = nullptr;
}

QString OnboardingCoordinator::stepName(OnboardingStep step)
{
    return step == OnboardingStep::libraryScan ? QStringLiteral("libraryScan") : QStringLiteral("artworkSync");
}

QString OnboardingCoordinator::statusName(OnboardingStepStatus status)
{
    switch (status) {
    case OnboardingStepStatus::pending: return QStringLiteral("pending");
    case OnboardingStepStatus::inProgress: return QStringLiteral("inProgress");
    case OnboardingStepStatus::success: return QStringLiteral("success");
    case OnboardingStepStatus::failed: return QStringLiteral("failed");
    case OnboardingStepStatus::skipped: return QStringLiteral("skipped");
    }
    return QString();
}

void OnboardingCoordinator::refreshFromState()
{
    statuses[OnboardingStep::libraryScan] = Preferences::onboardingLibraryScanCompleted()
                                                ? OnboardingStepStatus::success
                                                : OnboardingStepStatus::pending;
    if (Preferences::onboardingArtworkSyncCompleted())
        statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::success;
    else if (Preferences::onboardingArtworkSyncSkipped())
        statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::skipped;
    else
        statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::pending;
    lastError = Preferences::lastOnboardingError();
    emit changed();
}

QCoro::Task<void> OnboardingCoordinator::scanLibrary()
{
    _setStatus(OnboardingStep::libraryScan, OnboardingStepStatus::inProgress);
    LibraryProvider *library = LibraryProvider::i();
    try {
        // A request made while a scan runs is merged into a later scan: the step
        // ends with that one.
        const int runningScan = library->building ? library->scansStarted : 0;
        auto scanning = library->createLibrary();
        co_await std::move(scanning);
        while (runningScan > 0 && library->scansEnded <= runningScan)
            co_await qCoro(library, &LibraryProvider::changed);
        // The scan handles its own failures and goes on; folders it could not read
        // would otherwise end the step as a success with no songs.
        if (!library->scanProblems.isEmpty())
            throw std::runtime_error(library->scanProblems.join(QStringLiteral("; ")).toStdString());
    } catch (...) {
        _setFailure(OnboardingStep::libraryScan,
                    QStringLiteral("Library scan failed: ") + halvera::describeException(std::current_exception()));
        co_return;
    }
    Preferences::setOnboardingLibraryScanCompleted(true);
    _clearError();
    _setStatus(OnboardingStep::libraryScan, OnboardingStepStatus::success);
}

QCoro::Task<void> OnboardingCoordinator::syncArtwork()
{
    if (!canSyncArtwork())
        co_return;
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::inProgress);
    LibraryProvider *library = LibraryProvider::i();
    ArtworkService *artwork = ArtworkService::i();
    try {
        const bool wanted = std::any_of(library->albums.cbegin(), library->albums.cend(),
                                        [](const Album &album) { return !album.albumArt; });
        auto fetching = artwork->fetchAlbumsArtwork(library->albums, [this] { emit changed(); });
        co_await std::move(fetching);
        // The run ends quietly when the catalogue may not be asked; the step says why
        // rather than claiming artwork it did not fetch. The run still gave every album
        // the picture already known for it (embedded pictures included).
        if (wanted && !artwork->musicAuthorized)
            throw std::runtime_error(Preferences::onlineArtworkAllowed().value_or(false) ? kNoCatalogue
                                                                                       : kOnlineArtworkOff);
    } catch (...) {
        _setFailure(OnboardingStep::artworkSync,
                    QStringLiteral("Artwork sync failed: ") + halvera::describeException(std::current_exception()));
        co_return;
    }
    Preferences::setOnboardingArtworkSyncCompleted(true);
    Preferences::setOnboardingArtworkSyncSkipped(false);
    _clearError();
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::success);
}

void OnboardingCoordinator::skipArtwork()
{
    Preferences::setOnboardingArtworkSyncSkipped(true);
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::skipped);
}

QCoro::Task<void> OnboardingCoordinator::finish()
{
    Preferences::setOnboardingCompleted(true);
    emit changed();
    co_return;
}

void OnboardingCoordinator::_setStatus(OnboardingStep step, OnboardingStepStatus status)
{
    statuses[step] = status;
    emit changed();
}

void OnboardingCoordinator::_setFailure(OnboardingStep step, const QString &message)
{
    lastError = message;
    Preferences::setLastOnboardingFailedStep(stepName(step));
    Preferences::setLastOnboardingError(message);
    statuses[step] = OnboardingStepStatus::failed;
    emit changed();
}

void OnboardingCoordinator::_clearError()
{
    lastError.reset();
    Preferences::setLastOnboardingError(std::nullopt);
    Preferences::setLastOnboardingFailedStep(std::nullopt);
}
