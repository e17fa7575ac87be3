// Starts the real program as a process, offscreen, with its own temporary XDG
// directories, and checks what a user's machine would see: the files it writes, the
// route it lands on, and how it ends.

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class FrameProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime"})
            QDir().mkpath(home.filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts `program`, waits for `readyLine` on its output, sends `signal`, and
    // returns everything it printed. The exit status is left in `exitCode`.
    QString runUntilSignal(const QString &program, const QStringList &args, const QString &readyLine, int signal,
                           int &exitCode, QProcess::ExitStatus &status)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted(10000));
        QString out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(readyLine) && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            out += QString::fromUtf8(process.readAllStandardOutput());
        }
        EXPECT_TRUE(out.contains(readyLine)) << out.toStdString()
                                             << QString::fromUtf8(process.readAllStandardError()).toStdString();
        // A process that already ended has no id: a signal to id 0 would reach this
        // test's whole process group.
        if (process.processId() > 0)
            ::kill(static_cast<pid_t>(process.processId()), signal);
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        out += QString::fromUtf8(process.readAllStandardOutput());
        exitCode = process.exitCode();
        status = process.exitStatus();
        return out;
    }

    QString logText() const
    {
        QFile f(home.filePath(QStringLiteral("data/halvera/logs/app.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir home;
};

TEST_F(FrameProcessTest, FirstStartOfTheRealProgramAndItsEndBySigterm)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(HALVERA_BINARY), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The log's first record is written during start-up.
    QElapsedTimer clock;
    clock.start();
    while (!logText().contains(QStringLiteral("Logger initialized")) && clock.elapsed() < 60000)
        process.waitForFinished(100);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    process.waitForFinished(1500); // let the window come up
    ASSERT_GT(process.processId(), 0) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QSettings prefs(home.filePath(QStringLiteral("config/halvera/preferences.conf")), QSettings::IniFormat);
    EXPECT_EQ(prefs.value(QStringLiteral("appOpenCount")).toInt(), 1);
    EXPECT_EQ(prefs.value(QStringLiteral("frequencyIndex")).toInt(), 2);
    EXPECT_EQ(prefs.value(QStringLiteral("lastAppFrequency")).toInt(), 396);
    EXPECT_EQ(logText().count(QStringLiteral("Logger initialized")), 1);
}

TEST_F(FrameProcessTest, LandsOnOnboardingAndClosesCleanlyWhenTheHostFailsStop)
{
    int exitCode = -1;
    QProcess::ExitStatus status;
    const QString out = runUntilSignal(QStringLiteral(HALVERA_HARNESS), {QStringLiteral("--fail-stop")},
                                       QStringLiteral("ready"), SIGTERM, exitCode, status);
    EXPECT_TRUE(out.contains(QStringLiteral("route: /onboarding\n"))) << out.toStdString();
    // The player sent its pitch when the frame was built; closing paused playback
    // before stopping the host.
    const qsizetype pitch = out.indexOf(QStringLiteral("host: setPitch\n"));
    const qsizetype pause = out.indexOf(QStringLiteral("host: pause\n"));
    const qsizetype stop = out.indexOf(QStringLiteral("host: stop\n"));
    EXPECT_GE(pitch, 0) << out.toStdString();
    EXPECT_GT(pause, pitch) << out.toStdString();
    EXPECT_GT(stop, pause) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("exit: 0\n"))) << out.toStdString();
    EXPECT_EQ(status, QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0);
}

TEST_F(FrameProcessTest, CompletedOnboardingShowsTheLibraryAndCountsStarts)
{
    {
        QDir().mkpath(home.filePath(QStringLiteral("config/halvera")));
        QSettings prefs(home.filePath(QStringLiteral("config/halvera/preferences.conf")), QSettings::IniFormat);
        prefs.setValue(QStringLiteral("onboardingCompleted_halvera396"), true);
        prefs.setValue(QStringLiteral("appOpenCount"), 4);
        prefs.setValue(QStringLiteral("frequencyIndex"), 5);
        prefs.setValue(QStringLiteral("lastAppFrequency"), 396);
    }
    int exitCode = -1;
    QProcess::ExitStatus status;
    const QString out =
        runUntilSignal(QStringLiteral(HALVERA_HARNESS), {}, QStringLiteral("ready"), SIGINT, exitCode, status);
    EXPECT_TRUE(out.contains(QStringLiteral("route: /\n"))) << out.toStdString();
    EXPECT_EQ(exitCode, 0);
    QSettings prefs(home.filePath(QStringLiteral("config/halvera/preferences.conf")), QSettings::IniFormat);
    EXPECT_EQ(prefs.value(QStringLiteral("appOpenCount")).toInt(), 5);
    EXPECT_EQ(prefs.value(QStringLiteral("frequencyIndex")).toInt(), 5); // 440 Hz kept
}

// SIGTERM in the first fraction of a second of start-up: the program either had not
// reached its own code yet (the signal's default ends it, and nothing was written) or
// ends through the close path with status 0, its preferences whole.
TEST_F(FrameProcessTest, SigtermDuringStartUpTakesTheClosePath)
{
    // The last run waits for the first file the program writes: its handler is in place
    // by then however slow the machine, so at least that run takes the close path.
    constexpr int kAtFirstWrite = -1;
    int closed = 0;
    for (const int delayMs : {0, 30, 100, 250, kAtFirstWrite}) {
        SCOPED_TRACE(delayMs);
        QDir(home.filePath(QStringLiteral("config"))).removeRecursively();
        QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(HALVERA_HARNESS), {});
        ASSERT_TRUE(process.waitForStarted(10000));
        if (delayMs > 0)
            process.waitForFinished(delayMs);
        if (delayMs == kAtFirstWrite) {
            QDeadlineTimer deadline(30000);
            while (!QDir(home.filePath(QStringLiteral("config/halvera"))).exists()
                   && !QDir(home.filePath(QStringLiteral("data/halvera"))).exists() && !deadline.hasExpired())
                process.waitForFinished(5);
        }
        ASSERT_GT(process.processId(), 0);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString prefs = home.filePath(QStringLiteral("config/halvera/preferences.conf"));
        if (process.exitStatus() == QProcess::CrashExit) {
            EXPECT_EQ(process.exitCode(), SIGTERM);
            EXPECT_FALSE(QFile::exists(prefs)) << "killed by the signal after writing";
            EXPECT_FALSE(QDir(home.filePath(QStringLiteral("data/halvera"))).exists());
            continue;
        }
        ++closed;
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("exit: 0\n")));
        if (QFile::exists(prefs)) {
            QSettings settings(prefs, QSettings::IniFormat);
            EXPECT_EQ(settings.status(), QSettings::NoError);
        }
    }
    EXPECT_GT(closed, 0);
}

// A close at once after a scan has read its files: the track rows, the metadata cache
// and the artwork maps still wait for their delayed saves then. The close path writes
// them, so the next start has every song.
TEST_F(FrameProcessTest, CloseRightAfterAScanKeepsEverySong)
{
    const QString fixtures = QStringLiteral(HALVERA_SCAN_FIXTURES);
    const QString music = home.filePath(QStringLiteral("Music"));
    int files = 0;
    for (int disc = 1; disc <= 4; ++disc) {
        const QString folder = music + QStringLiteral("/Disc %1").arg(disc);
        QDir().mkpath(folder);
        QDirIterator it(fixtures, {QStringLiteral("tagged.*")}, QDir::Files);
        while (it.hasNext()) {
            const QString from = it.next();
            ASSERT_TRUE(QFile::copy(from, folder + QLatin1Char('/') + QFileInfo(from).fileName()));
            ++files;
        }
    }
    ASSERT_GT(files, 20);

    int exitCode = -1;
    QProcess::ExitStatus status;
    const QString out = runUntilSignal(QStringLiteral(HALVERA_HARNESS), {QStringLiteral("--scan"), music},
                                       QStringLiteral("songs: %1\n").arg(files), SIGTERM, exitCode, status);
    EXPECT_EQ(status, QProcess::NormalExit);
    EXPECT_EQ(exitCode, 0) << out.toStdString();

    // The next start loads the library from the track database.
    QProcess cli;
    cli.setProcessEnvironment(environment());
    cli.start(QStringLiteral(HALVERA_CLI), {QStringLiteral("library")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QJsonArray songs =
        QJsonDocument::fromJson(cli.readAllStandardOutput()).object().value(QStringLiteral("songs")).toArray();
    EXPECT_EQ(songs.size(), files);

    // The metadata cache holds every file too, so the next scan reads no tag again.
    QFile cache(home.filePath(QStringLiteral("data/halvera/metadata_cache.json")));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QJsonDocument cached = QJsonDocument::fromJson(cache.readAll());
    const qsizetype entries = cached.isObject() ? cached.object().size() : cached.array().size();
    EXPECT_EQ(entries, files);
}

// The player's own command line. Help and version are answered before anything starts:
// here with no display and no session bus to be found, and the X11 platform asked
// for, so a start that went as far as the application object would fail, and one
// that went as far as the library lock or the preferences would leave files behind.
TEST_F(FrameProcessTest, CommandLineIsAnsweredWithoutStartingThePlayer)
{
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    const QString usageStart = QStringLiteral("usage: halvera");
    const QStringList usageNames{
        QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("halvera-cli frequencies"),
        home.filePath(QStringLiteral("config/halvera/preferences.conf")), home.filePath(QStringLiteral("data/halvera/")),
        home.filePath(QStringLiteral("cache/halvera/"))};
    struct Case {
        QStringList args;
        int status;
        QString outStart; // what standard output begins with
        QString err;      // what standard error holds ("" for nothing)
    };
    const QList<Case> cases{
        {{QStringLiteral("--help")}, 0, usageStart, {}},
        {{QStringLiteral("-h")}, 0, usageStart, {}},
        {{QStringLiteral("--version")}, 0, QStringLiteral("halvera "), {}},
        // Qt's options and their values are Qt's.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")}, 0, usageStart, {}},
        {{QStringLiteral("--frobnicate")}, 2, {}, QStringLiteral("unknown option '--frobnicate'")},
        {{QStringLiteral("-x"), QStringLiteral("--help")}, 2, {}, QStringLiteral("unknown option '-x'")},
        {{QStringLiteral("song.mp3")}, 2, {}, QStringLiteral("unexpected argument 'song.mp3'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(HALVERA_BINARY), c.args);
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(process.exitCode(), c.status) << err.toStdString();
        if (c.outStart.isEmpty())
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        else
            EXPECT_TRUE(out.startsWith(c.outStart)) << out.toStdString();
        if (c.outStart == usageStart) {
            for (const QString &name : usageNames)
                EXPECT_TRUE(out.contains(name)) << name.toStdString() << " missing from\n" << out.toStdString();
        }
        if (c.outStart == QLatin1String("halvera ")) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^halvera \\d+\\.\\d+\\.\\d+( \\(build \\w+\\))?\n$"))
                            .match(out)
                            .hasMatch())
                << out.toStdString();
        }
        if (c.err.isEmpty())
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        else
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
    // Nothing was written: no preferences, no log, no lock or its folder.
    QStringList written;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(home.path()).relativeFilePath(it.next());
        if (!QStringList{"config", "data", "cache", "runtime"}.contains(path))
            written.append(path);
    }
    EXPECT_TRUE(written.isEmpty()) << written.join(QLatin1Char('\n')).toStdString();
}

} // namespace
