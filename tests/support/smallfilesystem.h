#ifndef SMALLFILESYSTEM_H
#define SMALLFILESYSTEM_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace PlexaTest {

// A real file system that fills up: a tmpfs of `bytes` in all mounted at `folder` (made when
// missing; what it held is hidden while the file system stands), in a mount namespace of this
// process's own, so that nothing else on the machine sees it and the kernel drops it with the
// process whatever becomes of the test. The first one takes the process out of the machine's
// namespace (threads started before stay there: the test makes it before it starts any that use
// the folder). Needs root (CAP_SYS_ADMIN); error() says why it could not be made.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& folder, qint64 bytes)
        : m_folder(folder)
    {
        if (!ownNamespace())
            return;
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_error = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return m_mounted; }

    // Mounts the file system again read-only, as a write-protected medium: every write is
    // refused (EROFS), root's too. False when it cannot; error() says why.
    bool makeReadOnly()
    {
        if (!m_mounted)
            return false;
        if (::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
            != 0) {
            m_error = QStringLiteral("cannot mount the tmpfs read-only: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
    }
    QString error() const { return m_error; }

    // The bytes a file written now may take.
    qint64 freeBytes() const
    {
        struct statvfs st;
        if (::statvfs(QFile::encodeName(m_folder).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    // Fills the file system with a file of its own (".filler", as a user's file fills a disk)
    // until no more than `bytes` are free (a page less, at most); false when it cannot.
    bool leaveFree(qint64 bytes)
    {
        const qint64 take = freeBytes() - bytes;
        if (take <= 0)
            return take == 0;
        const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/.filler")).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(int(qMin<qint64>(take, 1 << 20)), 'f');
        qint64 left = take;
        bool ok = true;
        while (ok && left > 0) {
            const ssize_t n = ::write(fd, block.constData(), size_t(qMin<qint64>(left, block.size())));
            ok = n > 0;
            left -= n;
        }
        ::close(fd);
        return ok && freeBytes() <= bytes;
    }

private:
    // Puts this process (the calling thread, and the threads it starts from now on) in a mount
    // namespace of its own, whose mounts reach no other namespace.
    bool ownNamespace()
    {
        static bool made = false;
        if (made)
            return true;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_error = QStringLiteral("cannot have a mount namespace of its own: ")
                + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        made = true;
        return true;
    }

    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace PlexaTest

#endif // SMALLFILESYSTEM_H
