#include "platform/instance/player_instance.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock stays held while this descriptor is open, that is until the process ends.
int g_lockFd = -1;
bool g_owner = false;

const char *const kPlayerTag = "player";
const char *const kCliTag = "cli";

void warnOnce(const QString &message)
{
    static bool told = false;
    if (told)
        return;
    told = true;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A folder of this user's only: a real folder (not a link), owned by the user and
// closed to everyone else. Made when absent.
bool isPrivateFolder(const QByteArray &path, bool create)
{
    if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The folder of the lock: "halvera" in the user's runtime directory; where there is
// none or it cannot be used (a bare console), a private folder of the user's in the
// temporary directory.
std::optional<QByteArray> lockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime + "/halvera", true))
        return runtime + "/halvera";
    const QByteArray fallback =
        QFile::encodeName(QDir::tempPath()) + "/halvera-runtime-" + QByteArray::number(::getuid());
    if (isPrivateFolder(fallback, true))
        return fallback;
    return std::nullopt;
}

PlayerInstance::Claim heldBy(int fd)
{
    PlayerInstance::Claim claim;
    claim.outcome = PlayerInstance::Outcome::PlayerRunning;
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n > 0) {
        const QList<QByteArray> words = QByteArray(text, int(n)).trimmed().split(' ');
        if (words.size() == 2) {
            if (words[0] == kCliTag)
                claim.outcome = PlayerInstance::Outcome::CliRunning;
            claim.holderPid = words[1].toLongLong();
        }
    }
    return claim;
}

} // namespace

QString PlayerInstance::libraryKey()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(dataDir).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(hash.toHex().left(16));
}

QString PlayerInstance::busName()
{
    return QStringLiteral("org.halvera.Player.L") + libraryKey();
}

std::optional<QString> PlayerInstance::lockPath()
{
    const std::optional<QByteArray> folder = lockFolder();
    if (!folder)
        return std::nullopt;
    return QFile::decodeName(*folder) + QStringLiteral("/library-") + libraryKey() + QStringLiteral(".lock");
}

PlayerInstance::Claim PlayerInstance::claim(Role role)
{
    if (g_owner)
        return {};

    // A running player is found on the bus first, where it can be asked to raise its
    // window. Taking the name is atomic on the bus: of two players started at once,
    // one gets it.
    //
    // halvera-cli asks the bus only where the session names one: a command run from
    // cron or a bare console would otherwise have a bus started for it on the display.
    const bool askBus = role == Role::Player || !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = askBus ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    bool tookName = false;
    if (askBus && bus.isConnected() && bus.interface()) {
        const QString name = busName();
        bool running = false;
        if (role == Role::Player) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
                name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
            running = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered;
            tookName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
        } else {
            const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
            running = reply.isValid() && reply.value();
        }
        if (running) {
            Claim claim;
            claim.outcome = Outcome::PlayerRunning;
            claim.busOwner = name;
            const QDBusReply<uint> pid = bus.interface()->servicePid(name);
            if (pid.isValid())
                claim.holderPid = pid.value();
            return claim;
        }
    }

    // The lock file, for a player without a bus and for halvera-cli.
    const std::optional<QString> path = lockPath();
    if (!path) {
        warnOnce(QStringLiteral("halvera: no private runtime folder for the library lock; a second player or "
                                "halvera-cli is not kept from writing the same library"));
        g_owner = true;
        return {};
    }
    const int fd = ::open(QFile::encodeName(*path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        warnOnce(QStringLiteral("halvera: cannot open the library lock %1: %2")
                     .arg(*path, QString::fromLocal8Bit(std::strerror(errno))));
        g_owner = true;
        return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int problem = errno;
        Claim claim;
        if (problem == EWOULDBLOCK) {
            claim = heldBy(fd);
        } else {
            warnOnce(QStringLiteral("halvera: cannot lock %1: %2")
                         .arg(*path, QString::fromLocal8Bit(std::strerror(problem))));
            claim = {};
        }
        ::close(fd);
        if (claim.outcome != Outcome::Owner) {
            if (tookName)
                bus.interface()->unregisterService(busName());
            return claim;
        }
        g_owner = true;
        return claim;
    }
    // Who holds it, for the message of the one that finds it taken.
    const QByteArray text = QByteArray(role == Role::Player ? kPlayerTag : kCliTag) + ' ' +
                            QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        // The lock holds all the same; only the message of a second start is poorer.
    }
    g_lockFd = fd;
    g_owner = true;
    return {};
}

bool PlayerInstance::raiseRunningPlayer(const QString &busOwner, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage raise = QDBusMessage::createMethodCall(busOwner, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                        QStringLiteral("org.mpris.MediaPlayer2"),
                                                        QStringLiteral("Raise"));
    const QDBusMessage answer = bus.call(raise, QDBus::Block, timeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}
