/*
 * Connects the onboarding screen to the coordinator. The window's first swapped frame triggers one
 * refresh of the step statuses, and the screen's actions start coroutines that run on after the
 * call returns.
 */
#include "view_models/onboarding_flow.h"

#include "providers/library_provider.h"
#include "settings/routes.h"
#include "utilities/async.h"
#include "view_models/frame_singletons.h"
#include "view_models/settings_rules.h"

OnboardingCoordinator *OnboardingSingleton::create(QQmlEngine *, QJSEngine *)
{
    return frame_singletons::keepCppOwned(OnboardingCoordinator::i());
}

OnboardingFlow::OnboardingFlow(QObject *parent) : QObject(parent) {}

void OnboardingFlow::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    // Dropping the old window's connection first means that only the current window's frames can
    // trigger the refresh.
    if (m_frameConnection)
        disconnect(m_frameConnection);
    m_window = window;
    if (m_window && !m_refreshed) {
        // frameSwapped may come from the render thread: queued onto this thread.
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, &OnboardingFlow::_afterFirstFrame,
                                    Qt::QueuedConnection);
        // Asks for a frame, since a window that is already drawn and idle might not swap another
        // by itself.
        m_window->update();
    }
    emit windowChanged();
}

void OnboardingFlow::_afterFirstFrame()
{
    // The connection is queued, so further frames may already be posted when the first one is
    // handled; the flag lets only one through.
    if (m_refreshed)
        return;
    m_refreshed = true;
    disconnect(m_frameConnection);
    OnboardingCoordinator::i()->refreshFromState();
}

void OnboardingFlow::pickFolderAndScan()
{
    halvera::spawn(_pickFolderAndScan());
}

QCoro::Task<void> OnboardingFlow::_pickFolderAndScan()
{
    LibraryProvider *library = LibraryProvider::i();
    auto picking = library->pickFolder();
    co_await std::move(picking);
    // Tests the stored folders, not the chooser's outcome: cancelling with a folder stored earlier
    // still goes on to the scan.
    if (library->folderPaths.isEmpty())
        co_return;
    auto scanning = OnboardingCoordinator::i()->scanLibrary();
    co_await std::move(scanning);
}

void OnboardingFlow::syncArtwork()
{
    halvera::spawn(OnboardingCoordinator::i()->syncArtwork());
}

void OnboardingFlow::continueToApp()
{
    // The pointer is a parameter, not a capture: parameters live in the coroutine's frame, while
    // captures would die with the temporary lambda at the first suspension. If the screen is
    // destroyed while finish() runs, the pointer is null and no navigation happens.
    halvera::spawn([](QPointer<OnboardingFlow> self) -> QCoro::Task<void> {
        auto finishing = OnboardingCoordinator::i()->finish();
        co_await std::move(finishing);
        if (self && Routes::router())
            Routes::router()->go(Routes::root);
    }(QPointer<OnboardingFlow>(this)));
}

QVariantMap OnboardingFlow::statusLook(const QString &status) const
{
    const settings_rules::StepLook look = settings_rules::stepLook(status);
    return {{QStringLiteral("icon"), look.icon}, {QStringLiteral("color"), look.color},
            {QStringLiteral("word"), look.word}};
}
