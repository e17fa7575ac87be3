/*
 * Sets up the surroundings for a benchmark's child process and then runs it. One
 * QProcessEnvironment carries the results: start() adds the display and bus addresses,
 * useWindowedProgram() adds the platform and folders, and runMeasuringProgram() hands it to the
 * child. writeListenerHome() fills the same root that useWindowedProgram() points at, so both need
 * the same path. The DesktopSession has to outlive the child, because its destructor stops the
 * servers the child is connected to.
 */
#include "desktop_session.h"

#include "results.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace bench {

DesktopSession::DesktopSession(const char *program, QSize screen, bool announce)
    : m_program(program), m_screen(screen), m_announce(announce)
{
}

DesktopSession::~DesktopSession()
{
    // The bus goes before the display. A server that was never started is NotRunning and is
    // skipped; a running one gets up to five seconds to exit after the request.
    for (QProcess *process : {&m_dbus, &m_xvfb}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
}

bool DesktopSession::start(QProcessEnvironment &env)
{
    if (env.value(QStringLiteral("DISPLAY")).isEmpty()) {
        // Descriptor 1 is the server's stdout, which QProcess pipes back here, so the first
        // readable output also shows that a display number was chosen. A 1280 by 720 screen is
        // passed as "1280x720x24", with 24 bits of colour depth.
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("%1x%2x24").arg(m_screen.width()).arg(m_screen.height()),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForStarted(10000) || !m_xvfb.waitForReadyRead(20000)) {
            std::fprintf(stderr, "%s: no DISPLAY, and Xvfb did not start\n", m_program);
            return false;
        }
        // The server prints a bare number: "99" and a newline are trimmed and become DISPLAY
        // ":99".
        const QString display = QString::fromLatin1(m_xvfb.readLine()).trimmed();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
        if (m_announce)
            note(QStringLiteral("started Xvfb on :%1").arg(display));
    }
    if (env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty()) {
        // Without --nofork the daemon could detach, and the destructor's terminate() would no
        // longer reach it.
        m_dbus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        if (m_dbus.waitForStarted(10000) && m_dbus.waitForReadyRead(10000))
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(m_dbus.readLine()).trimmed());
        else if (m_announce)
            note(QStringLiteral("no session bus: the program runs without its media controls"));
    }
    return true;
}

void useWindowedProgram(QProcessEnvironment &env, const QString &root)
{
    const QDir folder(root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RENDER_LOOP"));
}

bool writeListenerHome(const QString &root, const QString &musicFolder, const QVariantMap &more)
{
    QDir().mkpath(musicFolder);
    QDir().mkpath(root + QStringLiteral("/config/halvera"));
    QDir().mkpath(root + QStringLiteral("/cache"));
    QSettings preferences(root + QStringLiteral("/config/halvera/preferences.conf"), QSettings::IniFormat);
    preferences.setValue(QStringLiteral("onboardingCompleted_halvera396"), true);
    preferences.setValue(QStringLiteral("folderPaths"), QStringList{musicFolder});
    preferences.setValue(QStringLiteral("hasRatedApp"), true);
    preferences.setValue(QStringLiteral("isListView"), true);
    // Written after the defaults, so an entry in `more` with the same key replaces the default.
    for (auto value = more.cbegin(); value != more.cend(); ++value)
        preferences.setValue(value.key(), value.value());
    // Writes the file now, so that status() covers write errors and the child finds the settings
    // complete.
    preferences.sync();
    return preferences.status() == QSettings::NoError;
}

bool runMeasuringProgram(const char *program, const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // waitForFinished() is false on a timeout or a failed start. The exit status is tested before
    // the code because a crashed process has no meaningful exit code.
    if (!child.waitForFinished(60 * 60 * 1000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: the measuring program failed (exit %d)\n", program, child.exitCode());
        return false;
    }
    return true;
}

QString benchProgram(const QString &built, const QString &name)
{
    if (QFileInfo::exists(built))
        return built;
    // This path is returned without a check that the file exists.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

} // namespace bench
