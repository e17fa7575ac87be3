#pragma once

// The application frame: the start-up sequence, the root view with its state
// objects, the error hooks and the one way out, `onWindowClose`.

#include <QGuiApplication>
#include <QObject>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class MenuProvider;
class NativeChannel;
class NetworkImageCacheFactory;
class QQmlApplicationEngine;
class QQuickWindow;
class ThemeProvider;
class TimerProvider;

// The program's QGuiApplication: exceptions that escape event delivery are logged
// ("ViewkitError" for the views' own events, "Runloop error" for the rest) and
// treated as handled instead of ending the program.
class HalveraApplication : public QGuiApplication {
    Q_OBJECT
public:
    HalveraApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Frequency migration at start: every start begins at the home frequency, except
// that 440 Hz survives a restart once "lastAppFrequency" holds 396.
void migrateFrequency();

// The root view. Intercepts the window's close button and SIGTERM/SIGINT and sends
// both through `onWindowClose`.
class MyWindowsApp : public QObject {
    Q_OBJECT
public:
    explicit MyWindowsApp(QObject *parent = nullptr);
    ~MyWindowsApp() override;

    // Registers the state objects, loads the views and shows the window.
    bool show();

    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }

    // Stops playback, gives up folder access, stops the host (errors ignored), hides
    // and destroys the window, writes the pending saves (at most kCloseFlushLimit)
    // and ends the program with status 0.
    QCoro::Task<void> onWindowClose();

    // Sends SIGTERM and SIGINT through onWindowClose. Called first with no root, before
    // the application object exists (installs the handler), then with the root (which
    // then reads the signals caught, those before it too).
    static void _installSignalHandlers(MyWindowsApp *root);

    // Shows the window, brought back from minimised or hidden, in front and focused, in
    // the state it had (maximised, full screen, or its size and place).
    void raiseWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _init();
    void _fitToScreen();

    std::unique_ptr<NetworkImageCacheFactory> m_networkFactory;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    ThemeProvider *m_theme = nullptr;
    MenuProvider *m_menu = nullptr;
    TimerProvider *m_timer = nullptr;
    class PitchMeasurer *m_pitchMeasurer = nullptr;
    bool m_closing = false;
};

// Writes what the library and the artwork service hold back for a delay (track rows,
// the metadata cache, the artwork maps) and waits for the writes under way.
QCoro::Task<void> flushDelayedSaves();

// The longest the close path waits for those writes.
inline constexpr std::chrono::milliseconds kCloseFlushLimit{3000};

// The whole start-up. `hostFactory` makes the native host channel; returns the exit status.
int runHalvera(int argc, char **argv, const std::function<std::shared_ptr<NativeChannel>()> &hostFactory,
               const std::function<void(MyWindowsApp &)> &afterShow = {});
