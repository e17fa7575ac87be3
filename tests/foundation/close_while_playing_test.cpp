// The real program, with the real audio host, closed while it plays: a library of two
// tone files is scanned with halvera-cli, the program is started, told to play by the
// desktop's media controls (playerctl over MPRIS, on the private session bus this test
// runs under) and, once the track is heard playing, ended with SIGTERM as the desktop's
// close would. Twenty times; every run must end normally with status 0 and without a
// warning of objects torn down on the wrong thread.

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

class CloseWhilePlayingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run this test under dbus-run-session";
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "music"})
            QDir().mkpath(home.filePath(QString::fromLatin1(sub)));
        for (const char *name : {"one.flac", "two.flac"}) {
            QProcess sox;
            sox.start(QStringLiteral("sox"),
                      {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                       QStringLiteral("2"), home.filePath(QStringLiteral("music/") + QString::fromLatin1(name)),
                       QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440"),
                       QStringLiteral("vol"), QStringLiteral("0.5")});
            ASSERT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0)
                << sox.readAllStandardError().toStdString();
        }
        QProcess scan;
        scan.setProcessEnvironment(environment());
        scan.start(QStringLiteral(HALVERA_CLI), {QStringLiteral("scan"), home.filePath(QStringLiteral("music"))});
        ASSERT_TRUE(scan.waitForFinished(120000) && scan.exitCode() == 0)
            << scan.readAllStandardError().toStdString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Asks the program through its media controls; answers what playerctl printed, or
    // nothing when it failed (the program is not on the bus).
    static std::optional<QString> playerctl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=halvera")} + arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static bool waitFor(const std::function<bool()> &done, int ms, QProcess &program)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms || program.state() != QProcess::Running)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    QTemporaryDir home;
};

TEST_F(CloseWhilePlayingTest, EndsWithStatusZeroEveryTime)
{
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(HALVERA_BINARY), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Up on the bus, told to play (again, should the first request come too early),
        // until the position moves past a quarter second.
        const bool playing = waitFor(
            [] {
                if (playerctl({QStringLiteral("position")}).value_or(QString()).toDouble() > 0.25)
                    return true;
                playerctl({QStringLiteral("play")});
                return false;
            },
            90000, program);
        if (!playing)
            program.kill();
        ASSERT_TRUE(playing) << "it did not play: " << program.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("from another thread"))) << errors.toStdString();
        if (HasFailure())
            break;
    }
}

} // namespace
