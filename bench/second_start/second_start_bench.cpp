// A second start of the program while a player runs, as a second click on the desktop
// entry makes it: the time from its launch until it has ended, once with the session
// bus (it asks the running player to raise its window) and once with no bus, where
// the lock file alone tells it a player runs. The player and a private session bus are
// started here on a temporary home, offscreen. Prints RESULT lines (milliseconds).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 15;

struct Figures {
    double median = 0;
    double worst = 0;
    int failed = 0;
};

Figures secondStarts(const QProcessEnvironment &env)
{
    std::vector<double> times;
    Figures figures;
    for (int run = 0; run < kRuns; ++run) {
        QProcess second;
        second.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(HALVERA_BINARY), {});
        const bool ended = second.waitForFinished(30000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!ended || second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0 ||
            !second.readAllStandardError().contains("already running")) {
            ++figures.failed;
            if (!ended)
                second.kill(), second.waitForFinished(5000);
            continue;
        }
        times.push_back(ms);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        figures.median = times[times.size() / 2];
        figures.worst = times.back();
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"config", "data", "cache", "runtime"})
        QDir().mkpath(home.filePath(QString::fromLatin1(sub)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
        std::fprintf(stderr, "second-start-bench: dbus-daemon did not start\n");
        return 1;
    }
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QDBusConnection watch = QDBusConnection::connectToBus(address, QStringLiteral("bench"));

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(HALVERA_BINARY), {});
    player.waitForStarted(10000);
    QElapsedTimer clock;
    clock.start();
    // Up once its window and media controls are: its MPRIS name is on the bus.
    while (!watch.interface()->isServiceRegistered(QStringLiteral("org.mpris.MediaPlayer2.halvera")).value()) {
        if (clock.elapsed() > 120000 || player.state() != QProcess::Running) {
            std::fprintf(stderr, "second-start-bench: the player did not come up (bus %s: %s): %s\n",
                         watch.isConnected() ? "connected" : "not connected", qPrintable(watch.lastError().message()),
                         player.readAllStandardError().constData());
            return 1;
        }
        QThread::msleep(50);
    }
    QThread::msleep(1000);

    const Figures withBus = secondStarts(env);
    QProcessEnvironment noBus = env;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    const Figures withLock = secondStarts(noBus);

    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    player.waitForFinished(30000);
    bus.terminate();
    bus.waitForFinished(5000);

    std::printf("RESULT second_start_bus_median=%.1f ms\n", withBus.median);
    std::printf("RESULT second_start_bus_worst=%.1f ms\n", withBus.worst);
    std::printf("RESULT second_start_lock_median=%.1f ms\n", withLock.median);
    std::printf("RESULT second_start_lock_worst=%.1f ms\n", withLock.worst);
    std::printf("RESULT second_start_failed=%d runs\n", withBus.failed + withLock.failed);
    std::printf("(%d runs each; target: every second start ends within 1000 ms)\n", kRuns);
    return withBus.failed + withLock.failed == 0 ? 0 : 1;
}
