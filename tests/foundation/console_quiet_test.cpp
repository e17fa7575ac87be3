// The player started and stopped the way a person does, on a desktop with a session
// bus and a sound server: its console shows nothing but the program's own diagnostic
// lines (toolkit, sound and media-control warnings would be noise no one can act on).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(ConsoleAtStartAndStop, ShowsOnlyTheProgramsOwnDiagnostics)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test sound server (scripts/test starts it)";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("HOME"), home.path());
    // A desktop session's own runtime folder (the sound server is named by PULSE_SERVER).
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QStringLiteral(HALVERA_BINARY), {});
    ASSERT_TRUE(player.waitForStarted(10000));
    const QString log = home.filePath(QStringLiteral("XDG_DATA_HOME/halvera/logs/app.log"));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(log) && clock.elapsed() < 60000 && player.state() == QProcess::Running)
        player.waitForFinished(100);
    player.waitForFinished(2000); // the window comes up, the library loads
    ASSERT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
    ::kill(pid_t(player.processId()), SIGTERM);
    ASSERT_TRUE(player.waitForFinished(30000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);

    EXPECT_EQ(player.readAllStandardOutput(), QByteArray());
    // A first start has no playlists file yet, and says so; nothing else is said.
    const QString err = QString::fromUtf8(player.readAllStandardError());
    EXPECT_EQ(err.toStdString(), QStringLiteral("No playlists file found at %1\n")
                                     .arg(home.filePath(QStringLiteral("XDG_DATA_HOME/halvera/playlists.json")))
                                     .toStdString());
}

} // namespace
