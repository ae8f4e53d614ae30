#ifndef SMALLFILESYSTEM_H
#define SMALLFILESYSTEM_H

#include "plexatest.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace PlexaTest {

// Puts this process (the calling thread, and the threads and processes it starts from now on) in a
// mount namespace of its own, whose mounts reach no other namespace and end with it: false, with
// the reason in *error, when it cannot (it needs root, CAP_SYS_ADMIN). Once is enough.
inline bool ownMountNamespace(QString* error)
{
    static bool made = false;
    if (made)
        return true;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = QStringLiteral("cannot have a mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    made = true;
    return true;
}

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
        if (!ownMountNamespace(&m_error))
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
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

// A small ext4 file system, Debian's default (an image of `bytes` made by mkfs.ext4 beside it at
// `image`, mounted through a loop device at `folder`), in the process's own mount namespace
// (ownMountNamespace): where a file's inode number goes to the next file made, at once. Needs root
// and mkfs.ext4; error() says why it could not be made.
class SmallExt4
{
public:
    SmallExt4(const QString& folder, const QString& image, qint64 bytes)
        : m_folder(folder)
    {
        if (!ownMountNamespace(&m_error))
            return;
        QDir().mkpath(folder);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
            m_error = QStringLiteral("cannot make the image: ") + file.errorString();
            return;
        }
        file.close();
        // Inodes of a disk's size, with room for the birth time, whatever size the image is.
        if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                               QStringLiteral("256"), image})
            || !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, folder}))
            return;
        m_mounted = true;
    }
    ~SmallExt4()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallExt4(const SmallExt4&) = delete;
    SmallExt4& operator=(const SmallExt4&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    bool run(const QString& program, const QStringList& args)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(program, args);
        if (tool.waitForFinished(ProcessWaitMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        m_error = program + QStringLiteral(" failed: ") + tool.errorString() + QLatin1Char(' ')
            + QString::fromLocal8Bit(tool.readAll()).trimmed();
        return false;
    }

    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

// A share that stops answering, as a server gone away does: a FUSE file system mounted at `folder`
// whose server never reads a request (not even the kernel's first), in the process's own mount
// namespace (ownMountNamespace). Any look at a name under the folder, or at the folder itself,
// waits until release() (or the end of the object) ends the connection, which fails it; the wait
// is one a fatal signal ends. Needs root and /dev/fuse; error() says why it could not be made.
class UnansweringShare
{
public:
    explicit UnansweringShare(const QString& folder)
        : m_folder(folder)
    {
        if (!ownMountNamespace(&m_error))
            return;
        QDir().mkpath(folder);
        m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_device < 0) {
            m_error = QStringLiteral("cannot open /dev/fuse: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        const QByteArray options = "fd=" + QByteArray::number(m_device) + ",rootmode=40000,user_id="
            + QByteArray::number(::geteuid()) + ",group_id=" + QByteArray::number(::getegid());
        if (::mount("plexa-unanswering", QFile::encodeName(folder).constData(), "fuse", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_error = QStringLiteral("cannot mount a FUSE file system: ") + QString::fromLocal8Bit(std::strerror(errno));
            ::close(m_device);
            m_device = -1;
            return;
        }
        m_mounted = true;
    }
    ~UnansweringShare() { release(); }
    UnansweringShare(const UnansweringShare&) = delete;
    UnansweringShare& operator=(const UnansweringShare&) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Ends the connection (every waiting look fails) and takes the share away: the folder is the
    // plain folder it was again.
    void release()
    {
        if (m_device >= 0)
            ::close(m_device);
        m_device = -1;
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QString m_folder;
    QString m_error;
    int m_device = -1;
    bool m_mounted = false;
};

} // namespace PlexaTest

#endif // SMALLFILESYSTEM_H
