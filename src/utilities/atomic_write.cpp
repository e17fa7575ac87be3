/*
 * Saves and sets aside files by renaming within one directory. atomicWrite fills a sibling file,
 * forces its bytes to disk, renames it over the target and then has syncDirectoryOf record the
 * rename. That order matters: a rename reaching the disk before the data could leave a short file
 * after a crash. keepAside only renames and touches no contents.
 */
#include "utilities/atomic_write.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvera {

namespace {
void syncDirectoryOf(const QString &path)
{
    // Makes the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    // A directory that cannot be opened is passed over: the rename has already happened, so
    // atomicWrite still reports success.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool atomicWrite(const QString &path, const QByteArray &data, QString *error)
{
    // The same directory means the same file system, which rename needs to replace the target in
    // one step.
    const QString tmpPath = path + QStringLiteral(".tmp");
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        QFile::remove(tmpPath);
        return false;
    };

    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot open %1: %2").arg(tmpPath, tmp.errorString()));
    // fsync sees only what the kernel holds, so Qt's own buffer has to be flushed first.
    if (tmp.write(data) != data.size() || !tmp.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(tmpPath, tmp.errorString()));
    if (::fsync(tmp.handle()) != 0)
        return fail(QStringLiteral("cannot flush %1 to disk: %2").arg(tmpPath, QString::fromLocal8Bit(std::strerror(errno))));
    tmp.close();

    const QByteArray from = QFile::encodeName(tmpPath);
    const QByteArray to = QFile::encodeName(path);
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    syncDirectoryOf(path);
    return true;
}

QString keepAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // With the plain stamped name taken, the next tries end in "-2", then "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-") + QString::number(n);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) != 0)
        return {};
    return target;
}

} // namespace halvera
