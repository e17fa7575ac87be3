#pragma once

// A small filesystem of its own over a folder, for tests of saves on a full disk: a
// tmpfs mounted there (which needs root), unmounted when the object goes. `fill`
// writes a file until the filesystem has no byte left; `makeRoom` removes it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace halvera::test {

class SmallFilesystem {
public:
    // Mounts a tmpfs of `size` (as the mount option, e.g. "2m") over `folder`; on
    // failure `whyNot()` says why.
    SmallFilesystem(const QString &folder, const char *size) : m_at(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting a small filesystem needs root");
            return;
        }
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", m_at.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_whyNot = QStringLiteral("no tmpfs could be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool mounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }

    // Writes `file` until a write fails for want of room: whole blocks first, then
    // single bytes, so not one byte is left.
    static bool fill(const QString &file)
    {
        QFile filler(file);
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(16 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
        return true;
    }

private:
    QByteArray m_at;
    bool m_mounted = false;
    QString m_whyNot;
};

} // namespace halvera::test
