#pragma once

// What a benchmark that measures the program in an X window gives the fresh process it
// measures: a display and a session bus (started here when the environment has none),
// the program's environment, its home and the way it is run.

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace bench {

// Without DISPLAY, an Xvfb of `screen` (found through -displayfd); without a session
// bus, a private dbus-daemon, as a desktop session would have them. Both end with the
// session.
class DesktopSession {
public:
    // `program` names the benchmark in its diagnostics. With `announce`, the display
    // started and a missing session bus are noted on stdout.
    DesktopSession(const char *program, QSize screen, bool announce = false);
    ~DesktopSession();

    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // DISPLAY and DBUS_SESSION_BUS_ADDRESS for the program, started here when absent;
    // false when there is no display (no session bus only leaves the program without
    // its media controls).
    bool start(QProcessEnvironment &env);

private:
    const char *m_program;
    QSize m_screen;
    bool m_announce;
    QProcess m_xvfb;
    QProcess m_dbus;
};

// The measured program's environment: shown through X11, its data, configuration and
// cache in `root` ("data", "config", "cache"), with Qt Quick's own backend and render
// loop whatever the caller's environment asked for.
void useWindowedProgram(QProcessEnvironment &env, const QString &root);

// The preferences of a listener past onboarding who has rated the program (so no
// dialog opens by itself at start), in the list form, with `musicFolder` as the one
// music folder, and `more` beside them; writes root/config/halvera/preferences.conf
// and makes the music folder and root/cache.
bool writeListenerHome(const QString &root, const QString &musicFolder, const QVariantMap &more = {});

// Runs this program again with `arguments` in `env`, its output and errors passed
// through, for an hour at the most; false, with a line naming `program` on stderr,
// when it failed.
bool runMeasuringProgram(const char *program, const QProcessEnvironment &env, const QStringList &arguments);

// `built` when it exists, else the program called `name` beside this one.
QString benchProgram(const QString &built, const QString &name);

} // namespace bench
