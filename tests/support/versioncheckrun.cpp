/*
 * Runs the program's start-up version check in a real window against a server the test chooses,
 * and collects what the check left behind. The per-user files are written first, since a window
 * reads them as it checks. The server address is global state that is set only around the
 * construction of each window and cleared right after it. A run has ended when the window's own
 * download flag is down and the shared appcast instance has signalled.
 */
#include "versioncheckrun.h"

#include "appcast.h"
#include "endpoints.h"
#include "mainwin.h"
#include "plexatest.h"
#include "recordingcontrollers.h"
#include "scripteddialogs.h"
#include "smalldownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class VersionWindow : public MainWin
{
public:
    using MainWin::MainWin;
    using MainWindow::appXmlDownloading;
    using MainWindow::updateWarningShown;
};

// The per-user files a check reads besides the download: a last good copy naming 2.8.7 (unless
// `ownOkCopy`), and consent to the statistics already refused, so that no question interleaves.
void prepareFiles(bool ownOkCopy)
{
    // With `ownOkCopy` nothing is written here, so the check meets whatever the test left at that
    // path, or no file.
    if (!ownOkCopy)
        PlexaTest::writeFile(VersionCheckRun::okCopyPath(), VersionCheckRun::appXml("2.8.7"));
    PlexaTest::writeFile(VersionCheckRun::dataDir() + QStringLiteral("/VelmoPlexa-T-Stat.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n"
                         "<data>\n <accepted>false</accepted>\n</data>\n");
}

} // namespace

namespace VersionCheckRun {

QString dataDir()
{
    return QDir::homePath() + QStringLiteral("/VelmoPlexaT");
}

QString okCopyPath()
{
    return dataDir() + QStringLiteral("/VelmoPlexa-T-OK.xml");
}

QString targetPath()
{
    return dataDir() + QStringLiteral("/VelmoPlexa-T.xml");
}

QByteArray appXml(const QByteArray& version)
{
    return "<?xml version=\"1.0\"?>\n<Velmo>\n <VelmoPlexaT version=\"" + version + "\"/>\n</Velmo>\n";
}

QByteArray readFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile f(path);
    // The one byte past the cap lets a test tell a file exactly at the cap from a larger one.
    return f.open(QIODevice::ReadOnly) ? f.read(Platform::SmallDownload::MaxBytes + 1) : QByteArray();
}

int updateWarnings(const ScriptedDialogs& dialogs)
{
    int n = 0;
    for (const ScriptedDialogs::Shown& shown : dialogs.shown())
        n += shown.title == QLatin1String("Update Available");
    return n;
}

void run(const QString& serverUrl, Outcome& outcome, bool ownOkCopy, ScriptedDialogs* ownDialogs)
{
    prepareFiles(ownOkCopy);
    // A failing QtTest check returns only from the function it stands in, so the failure has to be
    // asked for here.
    if (QTest::currentTestFailed())
        return;
    Endpoints::setServer(serverUrl);
    ScriptedDialogs scripted;
    ScriptedDialogs& dialogs = ownDialogs ? *ownDialogs : scripted;
    ScriptedDialogs::Scope scope(dialogs);
    // Connected before the window exists, so that a check ending during its construction is
    // counted too.
    QSignalSpy appcastDone(Platform::Appcast::instance(), &Platform::Appcast::checkFinished);
    {
        // Declared before the window, so it is destroyed after it.
        RecordingControllerFactory factory;
        VersionWindow window(&factory);
        // Cleared before the wait, because a timeout there returns from this function at once.
        Endpoints::setServer(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!window.appXmlDownloading && !appcastDone.isEmpty(), 20000);
        QTest::qWait(50); // the queued announcement, if any
        // Counts all that `dialogs` has recorded, so warnings already in a caller's `ownDialogs`
        // are included.
        outcome.warnings = updateWarnings(dialogs);
        outcome.startupCheck = factory.log.contains(QStringLiteral("UpdateTabControl::startupUpdatesCheck()"));
    }
    outcome.okCopy = readFile(okCopyPath());
    outcome.target = readFile(targetPath());
}

void runTogether(const QStringList& serverUrls, QList<bool>* warned)
{
    prepareFiles(false);
    if (QTest::currentTestFailed())
        return;
    ScriptedDialogs dialogs;
    ScriptedDialogs::Scope scope(dialogs);
    QSignalSpy appcastDone(Platform::Appcast::instance(), &Platform::Appcast::checkFinished);
    // The windows go before the factories they were made by.
    std::vector<std::unique_ptr<RecordingControllerFactory>> factories;
    std::vector<std::unique_ptr<VersionWindow>> windows;
    for (const QString& url : serverUrls) {
        Endpoints::setServer(url);
        factories.push_back(std::make_unique<RecordingControllerFactory>());
        windows.push_back(std::make_unique<VersionWindow>(factories.back().get()));
    }
    Endpoints::setServer(QString());
    const auto ended = [&] {
        // The signals carry no window here, so they are only counted: three windows need three.
        return appcastDone.size() >= int(windows.size())
            && std::none_of(windows.begin(), windows.end(), [](const auto& window) { return window->appXmlDownloading; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
    QTest::qWait(50); // the queued announcements, if any
    // Appends without clearing, so the caller hands in an empty list; after a timeout it gets
    // nothing.
    for (const auto& window : windows)
        warned->append(window->updateWarningShown);
    windows.clear();
}

} // namespace VersionCheckRun
