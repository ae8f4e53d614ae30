#ifndef VERSIONCHECKRUN_H
#define VERSIONCHECKRUN_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class ScriptedDialogs;

// The start-up check for a newer version, run the way the program runs it: a window started
// against a server of the test's choosing, with the per-user files the check reads and writes.
// Shared by the tests of the application XML, of the appcast feed and of hostile servers.
namespace VersionCheckRun {

// The per-user folder the check keeps its files in, the last good copy of the application XML
// and the file each download is written to.
QString dataDir();
QString okCopyPath();
QString targetPath();

// An application XML naming `version`.
QByteArray appXml(const QByteArray& version);

// A file's bytes, at most one over the download's size cap; empty when it is no regular file
// (a FIFO left in place is never waited on) or cannot be read.
QByteArray readFile(const QString& path);

// How many "Update Available" warnings `dialogs` showed.
int updateWarnings(const ScriptedDialogs& dialogs);

// What one start-up check left behind.
struct Outcome {
    QByteArray okCopy;
    QByteArray target;
    int warnings = 0;
    bool startupCheck = false; // the Update page was asked to check as well
};

// Starts a window against `serverUrl` with a last good copy naming 2.8.7 (unless the test has put
// something of its own there: `ownOkCopy`), waits until both the application XML download and the
// appcast check have ended, and reports into `outcome`. Dialogs go to `ownDialogs` when given.
// A failure fails the running test: check QTest::currentTestFailed() after it.
void run(const QString& serverUrl, Outcome& outcome, bool ownOkCopy = false, ScriptedDialogs* ownDialogs = nullptr);

// Starts a window against each of `serverUrls` at once, as copies of the program started together
// (each with its own server), with a last good copy naming 2.8.7, and waits until every window's
// application XML download and appcast check have ended. *warned: whether each window, in the
// order of `serverUrls`, announced a newer version. A failure fails the running test.
void runTogether(const QStringList& serverUrls, QList<bool>* warned);

} // namespace VersionCheckRun

#endif // VERSIONCHECKRUN_H
