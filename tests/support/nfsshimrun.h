#ifndef NFSSHIMRUN_H
#define NFSSHIMRUN_H

#include <QProcessEnvironment>
#include <QStringList>

namespace PlexaTest {

// The environment of a run of a test program again whose file system acts as NFS does (no unnamed
// files, no rename flags) under the shim tests/support/nfsshim.c, with the shim's `switches` set
// ("NFSSHIM_NO_LINKS" set to 1, "NFSSHIM_RENAME_FAILS=<value>" to its value). For a test program
// built with PLEXA_NFS_SHIM, the shim's path.
inline QProcessEnvironment environmentUnderNfsShim(const QStringList& switches = QStringList())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(PLEXA_NFS_SHIM));
    // The sanitizers' runtime asks to be loaded first; the shim is plain C and intercepts nothing
    // of theirs.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    for (const QString& setting : switches) {
        const int equals = setting.indexOf(QLatin1Char('='));
        env.insert(setting.left(equals), equals < 0 ? QStringLiteral("1") : setting.mid(equals + 1));
    }
    return env;
}

} // namespace PlexaTest

#endif // NFSSHIMRUN_H
