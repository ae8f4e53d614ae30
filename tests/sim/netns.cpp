/*
 * Sets up the namespace pair through a sequence of ip commands, then swaps the temporary names for
 * open descriptors. create() stops at the first failing step and undoes what was made, so the
 * object ends up with both descriptors or neither. A thread moves with enter(), and NamespaceScope
 * wraps that call to bring the thread back at the end of a block.
 */
#include "netns.h"

#include "plexatest.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Runs one ip command and waits for it. Clean-up calls pass a null error, which keeps an earlier
// failure's message intact.
bool run(const QStringList& arguments, QString* error)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForStarted(PlexaTest::ProcessWaitMs)) {
        if (error)
            *error = QStringLiteral("cannot run ip: %1").arg(ip.errorString());
        return false;
    }
    ip.waitForFinished(PlexaTest::ProcessWaitMs);
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                      QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// Names left behind by test processes that died between creating and unnaming their namespaces.
void removeStaleNames()
{
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList({QStringLiteral("plexa-disc-*")}, QDir::Files);
    for (const QString& name : names) {
        // The process id is the third part of the name: "plexa-disc-1234-1-h" gives 1234. A part
        // that is no number gives 0, which must not reach kill(), where 0 means the caller's own
        // process group.
        const int pid = name.section(QLatin1Char('-'), 2, 2).toInt();
        // Signal 0 only asks whether the process exists. Just ESRCH proves it gone; EPERM would
        // mean it runs under another user, and its names stay.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            run({QStringLiteral("netns"), QStringLiteral("del"), name}, nullptr);
    }
}

} // namespace

VethNamespacePair::~VethNamespacePair()
{
    if (m_hostFd >= 0)
        ::close(m_hostFd);
    if (m_simFd >= 0)
        ::close(m_simFd);
}

bool VethNamespacePair::create(QString* error)
{
    if (isValid())
        return true;
    if (::geteuid() != 0) {
        if (error)
            *error = QStringLiteral("creating network namespaces needs root");
        return false;
    }
    removeStaleNames();

    // The process id keeps parallel test processes apart, the serial keeps several pairs within
    // one process apart.
    static int serial = 0;
    const QString base = QStringLiteral("plexa-disc-%1-%2").arg(::getpid()).arg(++serial);
    const QString host = base + QStringLiteral("-h");
    const QString sim = base + QStringLiteral("-s");
    const QString netns = QStringLiteral("netns");
    if (!run({netns, QStringLiteral("add"), host}, error))
        return false;
    if (!run({netns, QStringLiteral("add"), sim}, error)) {
        // The first namespace already has its name, so it is removed before giving up.
        run({netns, QStringLiteral("del"), host}, nullptr);
        return false;
    }

    const QString hostIf = hostInterface();
    const QString simIf = QStringLiteral("pxs0");
    // Configures one end. The chain stops at the first failure, so the error names the command
    // that failed. The link has to be up before the routes, because the kernel refuses routes over
    // a device that is down.
    auto side = [&](const QString& ns, const QString& dev, const QString& address) {
        return run({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), address + QStringLiteral("/24"),
                    QStringLiteral("dev"), dev},
                   error)
            && run({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                    QStringLiteral("up")},
                   error)
            && run({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), dev, QStringLiteral("up")},
                   error)
            && run({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"),
                    QStringLiteral("255.255.255.255/32"), QStringLiteral("dev"), dev},
                   error)
            && run({QStringLiteral("-n"), ns, QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
                    QStringLiteral("dev"), dev},
                   error);
    };
    // The link is created inside the host namespace with its peer placed straight into the other
    // one, so neither end ever appears in the machine's own namespace.
    bool ok = run({QStringLiteral("-n"), host, QStringLiteral("link"), QStringLiteral("add"), hostIf,
                   QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), simIf,
                   netns, sim},
                  error)
        && side(host, hostIf, hostAddress()) && side(sim, simIf, simAddress());
    if (ok) {
        // Close-on-exec keeps child processes, such as the ip calls below, from inheriting a
        // descriptor and holding the namespace open.
        m_hostFd = ::open(QByteArray("/run/netns/" + host.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        m_simFd = ::open(QByteArray("/run/netns/" + sim.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        if (!isValid()) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot open the namespaces: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        }
    }
    // From here on only our descriptors keep the namespaces (and the veth pair) alive.
    run({netns, QStringLiteral("del"), host}, nullptr);
    run({netns, QStringLiteral("del"), sim}, nullptr);
    // One open may have succeeded while the other failed. Resetting both to -1 makes isValid()
    // false and keeps the destructor from closing them again.
    if (!ok) {
        if (m_hostFd >= 0)
            ::close(m_hostFd);
        if (m_simFd >= 0)
            ::close(m_simFd);
        m_hostFd = m_simFd = -1;
    }
    return ok;
}

bool VethNamespacePair::enter(int namespaceFd, QString* error)
{
    // CLONE_NEWNET makes the kernel reject a descriptor that is not a network namespace.
    if (::setns(namespaceFd, CLONE_NEWNET) == 0)
        return true;
    if (error)
        *error = QStringLiteral("setns: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
}

NamespaceScope::NamespaceScope(int namespaceFd)
{
    // thread-self and not self: the latter shows the main thread's namespace, which can differ
    // from the calling thread's.
    m_previousFd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // Without a descriptor for the way back the thread is not moved at all.
    m_entered = m_previousFd >= 0 && VethNamespacePair::enter(namespaceFd);
}

NamespaceScope::~NamespaceScope()
{
    if (m_entered)
        VethNamespacePair::enter(m_previousFd);
    if (m_previousFd >= 0)
        ::close(m_previousFd);
}
