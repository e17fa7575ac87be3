#include "app_frame.h"

#include "platform/catalogue/catalogue_consent.h"
#include "platform/channel/native_channel.h"
#include "platform/instance/player_instance.h"
#include "platform/mpris/mpris_service.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/pitch_measurer.h"
#include "providers/player_provider_macos.h"
#include "providers/playlist_provider.h"
#include "providers/timer_provider.h"
#include "services/app_logger.h"
#include "services/artwork_service.h"
#include "services/onboarding_coordinator.h"
#include "settings/routes.h"
#include "theme/theme_provider.h"
#include "utilities/async.h"
#include "utilities/constants.h"
#include "utilities/frequency.h"
#include "utilities/my_show_dialog.h"
#include "utilities/stack_trace.h"
#include "view_models/accessible_enabled_state.h"
#include "view_models/network_image_cache.h"

#ifdef HALVERA_HAVE_AUDIO_HOST
#include "platform/audio/measured_recording_pitch.h"
#endif

#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <csignal>
#include <stdexcept>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(HalveraPlugin)

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

bool isViewObject(QObject *object)
{
    return qobject_cast<QQuickItem *>(object) || qobject_cast<QQuickWindow *>(object);
}

void loadTypeface()
{
    QDirIterator fonts(QStringLiteral(":/fonts"), {QStringLiteral("*.woff")});
    bool loaded = false;
    while (fonts.hasNext())
        loaded = QFontDatabase::addApplicationFont(fonts.next()) >= 0 || loaded;
    if (!loaded)
        std::fprintf(stderr, "The Changa typeface could not be loaded; using the system font\n");
}

} // namespace

HalveraApplication::HalveraApplication(int &argc, char **argv) : QGuiApplication(argc, argv) {}

bool HalveraApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        const QString error = halvera::describeException(std::current_exception());
        const QString trace = halvera::currentStackTrace(1);
        if (isViewObject(receiver)) {
            AppLogger::_writeLine(QStringLiteral("ViewkitError"), error, trace);
            qWarning("ViewkitError: %s", qPrintable(error));
        } else {
            AppLogger::_writeLine(QStringLiteral("Runloop error"), error, trace);
        }
        return true;
    }
}

void migrateFrequency()
{
    const int home = frequencyIndexOf(kHomeFrequency);
    const int stored = Preferences::frequencyIndex();
    if (!isValidFrequencyIndex(stored) ||
        (kFrequencyTable[stored].frequency != 440 && kFrequencyTable[stored].frequency != kHomeFrequency))
        Preferences::setFrequencyIndex(home);
    if (Preferences::lastAppFrequency() != kHomeFrequency) {
        Preferences::setFrequencyIndex(home);
        Preferences::setLastAppFrequency(kHomeFrequency);
    }
}

MyWindowsApp::MyWindowsApp(QObject *parent)
    : QObject(parent), m_networkFactory(std::make_unique<NetworkImageCacheFactory>())
{
}

MyWindowsApp::~MyWindowsApp() = default;

bool MyWindowsApp::show()
{
    // The views are drawn in the Material style, in the program and in every test.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // A screen reader hears disabled controls as disabled.
    accessible_enabled_state::install();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The views' module "Halvera" lives in the program's resources at ":/Halvera".
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &e : errors)
            AppLogger::_writeLine(QStringLiteral("ViewkitError"), e.description(),
                                  QStringLiteral("at %1:%2:%3").arg(e.url().toString()).arg(e.line()).arg(e.column()));
    });

    // The state objects, in their registration order. The player is created with the
    // frame (it sends the pitch to the host at once) and published on the session bus
    // for the desktop's media controls; creating the library starts its load. The
    // views reach them as QML singletons.
    m_theme = new ThemeProvider(this);
    PlayerProviderMacos *player = PlayerProviderMacos::i();
    MprisService *mpris = MprisService::start(player);
    if (mpris)
        connect(mpris, &MprisService::raiseRequested, this, &MyWindowsApp::raiseWindow);
    LibraryProvider *library = LibraryProvider::i();
    if (mpris)
        mpris->followLibrary(library);
    m_menu = new MenuProvider(this);
    PlaylistProvider *playlists = PlaylistProvider::i();
    // The track that follows the current one depends on the library list and on the
    // stored playlists the player may be playing from.
    connect(library, &LibraryProvider::changed, player, &PlayerProviderMacos::refreshNextSource);
    connect(playlists, &PlaylistProvider::changed, player, &PlayerProviderMacos::refreshNextSource);
    m_timer = new TimerProvider(this);
    OnboardingCoordinator::i();
#ifdef HALVERA_HAVE_AUDIO_HOST
    // Each recording's own concert pitch, measured in the background for the option
    // that retunes from it.
    m_pitchMeasurer = new PitchMeasurer(library, &measureRecordingPitch, this);
    connect(m_pitchMeasurer, &PitchMeasurer::measured, player, &PlayerProviderMacos::recordingPitchMeasured);
#endif

    // The online catalogue asks its question in this window; a change of the choice
    // (the question, the settings switch) applies to the next artwork fetch.
    CatalogueConsent::i()->setPromptAvailable(true);
    connect(CatalogueConsent::i(), &CatalogueConsent::choiceChanged, this, [](bool allowed) {
        ArtworkService::i()->catalogueChoiceChanged();
        NetworkImageCacheFactory::setNetworkAllowed(allowed);
    });

    // Web pictures load through a disk cache in the user's cache directory; once the
    // user has said no to online artwork, from that cache alone (pictures found before
    // still show where they were seen, and nothing is fetched).
    NetworkImageCacheFactory::setNetworkAllowed(Preferences::onlineArtworkAllowed().value_or(true));
    m_engine->setNetworkAccessManagerFactory(m_networkFactory.get());

    m_engine->load(QUrl(QStringLiteral("qrc:/Halvera/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    if (!m_window)
        return false;
    _init();
    return true;
}

void MyWindowsApp::_init()
{
    // Intercept the close button, then set the title.
    m_window->installEventFilter(this);
    m_window->setTitle(Constants::appName);
    _fitToScreen();
}

void MyWindowsApp::_fitToScreen()
{
    // A screen smaller than the window's first size (a small laptop, a panel taking
    // height) gets a window that fits in its free area, so the playing bar and the
    // settings button are on the screen. The offscreen platform's screen is a nominal
    // one that says nothing about where the window is seen.
    QScreen *screen = m_window->screen();
    if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    const QRect area = screen->availableGeometry();
    const QSize fitted = m_window->size().boundedTo(area.size()).expandedTo(m_window->minimumSize());
    if (fitted != m_window->size())
        m_window->resize(fitted);
}

void MyWindowsApp::raiseWindow()
{
    if (!m_window || m_closing)
        return;
    // Back in the state it had: maximised, full screen, or at its own size and place.
    // Only the minimised flag goes; QWindow::show() is not used, as on the desktop it
    // is showNormal() and would give a maximised window its normal size back.
    const Qt::WindowStates states = m_window->windowStates();
    if (states & Qt::WindowMinimized)
        m_window->setWindowStates(states & ~Qt::WindowMinimized);
    if (!m_window->isVisible())
        m_window->setVisible(true);
    m_window->raise();
    m_window->requestActivate();
}

bool MyWindowsApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        event->ignore();
        halvera::spawn(onWindowClose());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MyWindowsApp::_installSignalHandlers(MyWindowsApp *root)
{
    // The handler writes to a socket pair; a signal that came before this object
    // existed waits there and is read as soon as the notifier runs.
    if (g_signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
            std::perror("socketpair");
            return;
        }
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    if (!root || g_signalPipe[1] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, root);
    connect(notifier, &QSocketNotifier::activated, root, [root]() {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[1], &byte, 1);
        halvera::spawn(root->onWindowClose());
    });
}

QCoro::Task<void> MyWindowsApp::onWindowClose()
{
    if (m_closing)
        co_return;
    m_closing = true;

    // A stop during start-up, before the window exists: what start-up wrote so far
    // reaches the disk and the program ends.
    if (!m_window) {
        Preferences::flush();
        QCoreApplication::exit(0);
        co_return;
    }

    // Playback holds at once (not waited for); the folders are given up; then the
    // host is told to stop, whatever it answers.
    PlayerProviderMacos::i()->stop();
    if (m_pitchMeasurer)
        m_pitchMeasurer->cancel(); // the file under way is measured again next run
    LibraryProvider::i()->_stopAccessingScopedDirs();
    try {
        co_await NativeChannel::i()->invokeMethod(HostMethod::stop);
    } catch (...) {
        // The window closes whatever the host says.
    }

    if (m_window)
        m_window->hide();
    m_window = nullptr;
    m_engine.reset();
    // What waits for a delay (track rows a scan read, the metadata cache, the artwork
    // maps) is written now, within a bounded time: a close right after a scan keeps
    // its songs. A write still under way when the time is up is left to its
    // transaction or temporary file, so the previous version stays.
    try {
        auto flushing = halvera::withTimeout(flushDelayedSaves(), kCloseFlushLimit);
        if (!co_await std::move(flushing))
            std::fprintf(stderr, "Pending saves did not finish within %lld seconds; closing anyway\n",
                         static_cast<long long>(kCloseFlushLimit.count() / 1000));
    } catch (...) {
        std::fprintf(stderr, "Pending saves failed at close: %s\n",
                     qPrintable(halvera::describeException(std::current_exception())));
    }
    // A playlist change already being written reaches the disk before the end (the
    // writer thread would otherwise be stopped with the process).
    for (int waited = 0; PlaylistProvider::i()->_isSaving() && waited < 500; ++waited)
        co_await halvera::delay(std::chrono::milliseconds(10));
    Preferences::flush();
    QCoreApplication::exit(0);
}

QCoro::Task<void> flushDelayedSaves()
{
    if (LibraryProvider *library = LibraryProvider::existing()) {
        auto flushing = library->flushPendingSaves();
        co_await std::move(flushing);
    }
    if (ArtworkService *artwork = ArtworkService::existing()) {
        auto flushing = artwork->flushPendingSaves();
        co_await std::move(flushing);
    }
}

namespace {

// Start-up, every step waited for in turn. Runs inside the event loop so that steps
// that wait (the artwork caches) can do so without blocking the window.
QCoro::Task<void> startUp(MyWindowsApp &root, std::function<std::shared_ptr<NativeChannel>()> hostFactory,
                          std::function<void(MyWindowsApp &)> afterShow)
{
    // The typeface ships inside the program; nothing is fetched at run time.
    loadTypeface();
    QGuiApplication::setFont(QFont(QStringLiteral("Changa")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setWindowIcon(QIcon(Constants::logoResource));

    Preferences::load();
    Preferences::setAppOpenCount(Preferences::appOpenCount() + 1);
    migrateFrequency();
    AppLogger::init();
    co_await ArtworkService::i()->init();
    NativeChannel::setInstance(hostFactory());
    Routes::init();
    if (!root.show())
        throw std::runtime_error("the main window could not be created");
    if (afterShow)
        afterShow(root);
}

// The guarded scope around start-up: what escapes it is logged. Without a window
// there is nothing to close, so the program ends with a failure status.
QCoro::Task<void> guardedStartUp(MyWindowsApp &root, std::function<std::shared_ptr<NativeChannel>()> hostFactory,
                                 std::function<void(MyWindowsApp &)> afterShow)
{
    try {
        auto steps = startUp(root, std::move(hostFactory), std::move(afterShow));
        co_await std::move(steps);
    } catch (...) {
        const QString error = halvera::describeException(std::current_exception());
        std::fprintf(stderr, "Uncaught zone error: %s\n", qPrintable(error));
        AppLogger::_writeLine(QStringLiteral("Uncaught zone error"), error, halvera::currentStackTrace(1));
        if (!root.window())
            QCoreApplication::exit(1);
    }
}

// A second start on a library that a player already owns: the running player is asked
// to show its window, one console line says so, and this start ends having written
// nothing. Status 0, as the user's request is met; 1 when halvera-cli holds the
// library and the player cannot start now.
int handOver(const PlayerInstance::Claim &claim)
{
    const QString pid = claim.holderPid > 0 ? QStringLiteral(" (process %1)").arg(claim.holderPid) : QString();
    if (claim.outcome == PlayerInstance::Outcome::CliRunning) {
        std::fprintf(stderr, "halvera-cli is changing the library%s; start %s again when it has finished\n",
                     qPrintable(pid), qPrintable(Constants::appName));
        return 1;
    }
    if (!claim.busOwner.isEmpty() && PlayerInstance::raiseRunningPlayer(claim.busOwner)) {
        std::fprintf(stderr, "%s is already running%s; its window was brought to the front\n",
                     qPrintable(Constants::appName), qPrintable(pid));
        return 0;
    }
    std::fprintf(stderr, "%s is already running%s; switch to its window\n", qPrintable(Constants::appName),
                 qPrintable(pid));
    return 0;
}

} // namespace

int runHalvera(int argc, char **argv, const std::function<std::shared_ptr<NativeChannel>()> &hostFactory,
               const std::function<void(MyWindowsApp &)> &afterShow)
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("halvera"));
    QGuiApplication::setApplicationDisplayName(Constants::appName);
    QGuiApplication::setDesktopFileName(QStringLiteral("halvera"));

    // SIGTERM and SIGINT go through the close path from the first moment on: the
    // handler is installed before anything else runs (the application object takes a
    // while to start), and the close path reads what it caught once the loop runs.
    MyWindowsApp::_installSignalHandlers(nullptr);
    HalveraApplication app(argc, argv);
    MyWindowsApp root;
    MyWindowsApp::_installSignalHandlers(&root);
    // One player per library: before anything is read or written, a second start
    // hands over to the running player and ends.
    const PlayerInstance::Claim claim = PlayerInstance::claim(PlayerInstance::Role::Player);
    if (claim.outcome != PlayerInstance::Outcome::Owner)
        return handOver(claim);
    QTimer::singleShot(0, &app, [&]() { halvera::spawn(guardedStartUp(root, hostFactory, afterShow)); });
    const int status = app.exec();
    // The host (its decoder and output threads and its sound-server stream) ends here,
    // while the application object still exists: left to the program's static objects
    // it would go after the application, and Qt Multimedia's sink crashes when it is
    // destroyed then.
    NativeChannel::setInstance(nullptr);
    return status;
}
