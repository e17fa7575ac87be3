/*
 * Holds the library screen's prompts back until a frame has been drawn. Notifications from the
 * providers only set a flag and ask the window for an update; the window's frame signal later runs
 * _afterFrame(), which clears the flag and decides. Several notifications before one frame
 * therefore lead to a single check. No check runs until setWindow() has supplied a window, as the
 * frame signal is connected there.
 */
#include "view_models/library_screen_state.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider_macos.h"
#include "theme/theme_provider.h"
#include "utilities/async.h"
#include "utilities/constants.h"
#include "utilities/my_show_dialog.h"
#include "view_models/view_rules.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace {
// Kept outside the object, so a screen built again in the same process does not prompt a second
// time.
bool g_ratePromptShown = false;
}

LibraryScreenState::LibraryScreenState(QObject *parent) : QObject(parent)
{
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &LibraryScreenState::_arm);
    connect(PlayerProviderMacos::i(), &PlayerProviderMacos::changed, this, &LibraryScreenState::_arm);
    // The menu and the theme can be absent at this point; they are then left unwatched, as the
    // connection is not tried again later.
    if (MenuProvider *menu = MenuProvider::current())
        connect(menu, &MenuProvider::changed, this, &LibraryScreenState::_arm);
    if (ThemeProvider *theme = ThemeProvider::current())
        connect(theme, &ThemeProvider::changed, this, &LibraryScreenState::_arm);
}

void LibraryScreenState::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    // Without this, frames of the previous window would still trigger checks.
    if (m_frameConnection)
        disconnect(m_frameConnection);
    m_window = window;
    if (m_window) {
        // frameSwapped comes from the render thread on some back ends: the check is
        // queued onto this object's thread.
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, &LibraryScreenState::_afterFrame,
                                    Qt::QueuedConnection);
    }
    emit windowChanged();
    _arm(); // the screen's first build
}

void LibraryScreenState::_arm()
{
    m_armed = true;
    if (m_window)
        m_window->update(); // make sure a frame follows
}

void LibraryScreenState::_afterFrame()
{
    // Frames are also drawn for other reasons, such as animations; those pass without a check.
    if (!m_armed)
        return;
    // Cleared before the checks, so a notification raised while they run arms the next frame
    // instead of being lost.
    m_armed = false;

    LibraryProvider *library = LibraryProvider::i();
    if (library->folderPrompt) {
        // The request is used up here, so later checks do not open the dialog again for it.
        library->folderPrompt = false;
        // Both open at once, the message first, so the library dialog lies on top of it.
        if (library->folderAccessLostFlag)
            halvera::spawn(myShowDialog(kFolderAccessMessage));
        emit libraryDialogRequested();
    }
    if (view_rules::shouldShowRatePrompt(Preferences::appOpenCount(), Preferences::hasRatedApp(),
                                         g_ratePromptShown)) {
        g_ratePromptShown = true;
        emit ratePromptRequested();
    }
}

bool LibraryScreenState::ratingLinkAvailable()
{
    return !Constants::storeRatingUrl().isEmpty();
}

bool LibraryScreenState::rate()
{
    const QString link = Constants::storeRatingUrl();
    if (link.isEmpty())
        return false;
    const bool opened = QDesktopServices::openUrl(QUrl(link));
    // A link that failed to open leaves the user unrated, so the prompt can return in a later run.
    if (opened)
        Preferences::setHasRatedApp(true);
    return opened;
}

void LibraryScreenState::_resetRatePromptForTests()
{
    g_ratePromptShown = false;
}
