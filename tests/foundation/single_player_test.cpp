// One player per library, with the real programs as a user starts them, on a private
// session bus and again without any bus: a second start of the program hands over to
// the running player and ends with status 0 having written nothing; the running
// player's window comes to the front; halvera-cli refuses to change the library under
// it; and a player killed with SIGKILL leaves nothing that keeps the next one from
// starting.

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Every file and folder below `root`: its size, change time and content hash.
using Snapshot = QMap<QString, QString>;

Snapshot snapshot(const QString &root)
{
    Snapshot files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString state = info.isDir() ? QStringLiteral("folder") : QString::number(info.size());
        state += QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch());
        QFile file(path);
        if (!info.isDir() && file.open(QIODevice::ReadOnly))
            state += QLatin1Char(' ') +
                     QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        files.insert(QDir(root).relativeFilePath(path), state);
    }
    return files;
}

std::string describe(const Snapshot &before, const Snapshot &after)
{
    std::string text;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key()) != it.value())
            text += "changed or new: " + it.key().toStdString() + "\n";
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            text += "gone: " + it.key().toStdString() + "\n";
    return text;
}

struct Ended {
    int status = -1; // -1: did not end normally
    QString out;
    QString err;
};

struct BusCase {
    const char *name;
    bool withBus;
};

void PrintTo(const BusCase &busCase, std::ostream *out)
{
    *out << busCase.name;
}

class SinglePlayerTest : public ::testing::TestWithParam<BusCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char *sub : {"config", "data", "cache", "runtime", "music"})
            QDir().mkpath(home.filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (GetParam().withBus) {
            ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A bare console: an address where no bus answers (an unset one could start one).
        if (!GetParam().withBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        return env;
    }

    // Everything the programs may write in: the preferences, the library, the log,
    // the caches and the runtime folder with the lock.
    Snapshot everything() const
    {
        Snapshot all;
        for (const char *sub : {"config", "data", "cache", "runtime"}) {
            const Snapshot part = snapshot(home.filePath(QString::fromLatin1(sub)));
            for (auto it = part.begin(); it != part.end(); ++it)
                all.insert(QString::fromLatin1(sub) + QLatin1Char('/') + it.key(), it.value());
        }
        return all;
    }

    // The running player's files once its delayed saves are done: the same twice in a row.
    Snapshot settled() const
    {
        Snapshot last = everything();
        for (int tries = 0; tries < 60; ++tries) {
            QThread::msleep(500);
            const Snapshot now = everything();
            if (now == last)
                return now;
            last = now;
        }
        ADD_FAILURE() << "the player's files did not settle";
        return last;
    }

    // Starts the frame harness (the real frame with a scripted host) and waits for
    // "ready"; output read so far is kept in `output`.
    bool startPlayer(QProcess &player, QString &output, const QStringList &args = {}) const
    {
        player.setProcessEnvironment(environment());
        player.start(QStringLiteral(HALVERA_HARNESS), args);
        if (!player.waitForStarted(10000))
            return false;
        return waitForLine(player, output, QStringLiteral("ready\n"));
    }

    static bool waitForLine(QProcess &process, QString &output, const QString &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(line) && clock.elapsed() < 90000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.contains(line);
    }

    Ended run(const QString &program, const QStringList &args) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        std::printf("%s %s ended after %lld ms\n", qPrintable(QFileInfo(program).fileName()),
                    qPrintable(args.join(QLatin1Char(' '))), static_cast<long long>(clock.elapsed()));
        Ended ended;
        ended.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ended.out = QString::fromUtf8(process.readAllStandardOutput());
        ended.err = QString::fromUtf8(process.readAllStandardError());
        return ended;
    }

    static QStringList mprisNames()
    {
        QStringList names;
        for (const QString &name : QDBusConnection::sessionBus().interface()->registeredServiceNames().value())
            if (name.startsWith(QLatin1String("org.mpris.MediaPlayer2.")))
                names.append(name);
        return names;
    }

    QTemporaryDir home;
};

TEST_P(SinglePlayerTest, SecondStartHandsOverTheCliWaitsAndAKilledPlayerBlocksNothing)
{
    const bool withBus = GetParam().withBus;
    QProcess first;
    QString firstOut;
    ASSERT_TRUE(startPlayer(first, firstOut, {QStringLiteral("--put-away")}))
        << firstOut.toStdString() << first.readAllStandardError().toStdString();
    ASSERT_TRUE(firstOut.contains(QStringLiteral("window: away")));
    const Snapshot before = settled();
    ASSERT_TRUE(before.contains(QStringLiteral("config/halvera/preferences.conf"))) << describe({}, before);
    ASSERT_TRUE(before.contains(QStringLiteral("data/halvera/logs/app.log"))) << describe({}, before);

    // The second start: status 0, one line, nothing written.
    const Ended second = run(QStringLiteral(HALVERA_BINARY), {});
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QString());
    const QString pid = QString::number(first.processId());
    const QString handedOver = withBus ? QStringLiteral("its window was brought to the front")
                                       : QStringLiteral("switch to its window");
    EXPECT_EQ(second.err.toStdString(),
              QStringLiteral("396 Halvera is already running (process %1); %2\n").arg(pid, handedOver).toStdString());
    EXPECT_EQ(describe(before, everything()), "");

    if (withBus) {
        // The running player's window, minimised and hidden, came to the front; its
        // media-player name is the only one on the bus.
        EXPECT_TRUE(waitForLine(first, firstOut, QStringLiteral("window: front\n"))) << firstOut.toStdString();
        EXPECT_EQ(mprisNames(), QStringList{QStringLiteral("org.mpris.MediaPlayer2.halvera")});
    }

    // halvera-cli: the commands that change the library refuse; the others work.
    const QString music = home.filePath(QStringLiteral("music"));
    const struct {
        QStringList args;
        int status;
        const char *says;
    } commands[] = {
        {{QStringLiteral("scan"), music}, 3, "rescan from its window, or close it first"},
        {{QStringLiteral("scan")}, 3, "rescan from its window, or close it first"},
        {{QStringLiteral("folders"), QStringLiteral("remove"), music}, 3, "remove the folder in its settings"},
        {{QStringLiteral("catalogue"), QStringLiteral("allow")}, 3, "\"Online artwork\" switch in its settings"},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.args.join(QLatin1Char(' ')).toStdString());
        const Ended cli = run(QStringLiteral(HALVERA_CLI), command.args);
        EXPECT_EQ(cli.status, command.status) << cli.err.toStdString();
        EXPECT_TRUE(cli.err.contains(QStringLiteral("the player is running (process %1)").arg(pid)))
            << cli.err.toStdString();
        EXPECT_TRUE(cli.err.contains(QString::fromUtf8(command.says))) << cli.err.toStdString();
    }
    EXPECT_EQ(describe(before, everything()), "");
    for (const QString &reader :
         {QStringLiteral("library"), QStringLiteral("frequencies"), QStringLiteral("folders"), QStringLiteral("catalogue")}) {
        const Ended cli = run(QStringLiteral(HALVERA_CLI), {reader});
        EXPECT_EQ(cli.status, 0) << reader.toStdString() << ": " << cli.err.toStdString();
    }

    // Killed: the lock file stays behind and must not block the next start.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));
    const QStringList locks =
        QDir(home.filePath(QStringLiteral("runtime/halvera"))).entryList({QStringLiteral("*.lock")}, QDir::Files);
    ASSERT_EQ(locks.size(), 1);
    QProcess next;
    QString nextOut;
    ASSERT_TRUE(startPlayer(next, nextOut)) << nextOut.toStdString() << next.readAllStandardError().toStdString();
    if (withBus) {
        EXPECT_EQ(mprisNames(), QStringList{QStringLiteral("org.mpris.MediaPlayer2.halvera")});
    }
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();

    // Once the player has ended, the library is halvera-cli's again.
    const Ended scan = run(QStringLiteral(HALVERA_CLI), {QStringLiteral("scan"), music});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();

    // And while halvera-cli holds it (held here the way the command holds it), the
    // player does not start: it says why and ends with status 1, having written nothing.
    QFile lock(home.filePath(QStringLiteral("runtime/halvera/")) + locks.first());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
    lock.resize(0);
    lock.write(QByteArray("cli ") + QByteArray::number(qint64(::getpid())) + '\n');
    lock.flush();
    const Snapshot whileCli = everything();
    const Ended refused = run(QStringLiteral(HALVERA_BINARY), {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.toStdString(), QStringLiteral("halvera-cli is changing the library (process %1); start 396 "
                                                        "Halvera again when it has finished\n")
                                             .arg(::getpid())
                                             .toStdString());
    EXPECT_EQ(describe(whileCli, everything()), "");
}

INSTANTIATE_TEST_SUITE_P(Buses, SinglePlayerTest,
                         ::testing::Values(BusCase{"OnASessionBus", true}, BusCase{"WithoutABus", false}),
                         [](const ::testing::TestParamInfo<BusCase> &info) { return std::string(info.param.name); });

} // namespace
