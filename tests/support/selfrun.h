#ifndef SELFRUN_H
#define SELFRUN_H

#include "plexatest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

namespace PlexaTest {

// The test program run again as a child, `mode` its first argument (what its main() does then) and
// `args` after it, in `env`, its errors forwarded to the test's: started, or null.
inline std::unique_ptr<QProcess> startSelf(const QString& mode, const QStringList& args,
                                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), QStringList{mode} + args);
    if (!child->waitForStarted(ProcessWaitMs))
        return nullptr;
    return child;
}

// The same, run to its end: its output's lines.
inline QStringList runSelf(const QString& mode, const QStringList& args,
                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    const auto child = startSelf(mode, args, env);
    if (!child || !child->waitForFinished(ProcessWaitMs))
        return {QStringLiteral("the child did not run to its end")};
    return QString::fromLocal8Bit(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace PlexaTest

#endif // SELFRUN_H
