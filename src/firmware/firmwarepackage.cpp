#include "firmwarepackage.h"

#include "constants.h"
#include "dialogs.h"
#include "filecopy.h"
#include "firmwareupdate.h"
#include "offthread.h"
#include "stagedfiles.h"
#include "statuscolour.h"
#include "ui_mainui.h"
#include "updatedownloadmanager.h"
#include "updatetabcontrol.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

namespace {
bool copying = false; // a pick copies its package
}

bool firmwarePackageCopying()
{
    return copying;
}

void removeUnnamedCopy(Ui_MainUI* ui, const QString& copy, const QByteArray& stamp)
{
    if (copy.isEmpty())
        return;
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(copy));
    for (const QLineEdit* field : {ui->updateFilename, ui->updateFilename_2}) {
        if (!field->text().isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(field->text())) == path)
            return;
    }
    removeIfStillStamped(QFile::encodeName(path), stamp);
}

void pickFirmwarePackage(QWidget* parent, Ui_MainUI* ui)
{
    // An Install hands its package over in the fields this writes, and a pick under way (of this
    // page or the Update page's Browse) writes them when its copy is done.
    const auto busy = [ui] {
        const bool copyRuns = copying || UpdateTabControl::anyBrowsing();
        if (!copyRuns && !UpdateTabControl::anyInstalling())
            return false;
        showStatusMessage(ui->statusBar,
                          copyRuns ? QStringLiteral("The chosen package is still being copied.")
                                   : FirmwareUpdate::alreadyRunningText(),
                          StatusOutcome::Neutral, StatusColour::LightBlue);
        return true;
    };
    if (busy())
        return;
    const QString chosen = Dialogs::getOpenFileName(parent, QStringLiteral("Select File"), QString(),
                                                    QStringLiteral("Files (*.zip)"));
    if (chosen.isEmpty() || busy())
        return;

    const QString folder = QDir::toNativeSeparators(QDir::homePath() + QDir::separator() + QStringLiteral("VelmoFWUpgrade"));
    QString error;
    // The settings and the products catalogue (with its last good copy and the one being
    // downloaded) live in this folder too: a chosen file of one of their names would replace them.
    const auto ownName = [](const QString& name) {
        return name == PERSISTENT_FILE || name == FIRMWARE_TAB_INFO_FILE || name == FIRMWARE_TAB_INFO_OK_FILE
            || name == FIRMWARE_TAB_INFO_IN_FILE;
    };
    const bool ownFile = ownName(QFileInfo(chosen).fileName());
    if (ownFile)
        error = QStringLiteral("the program keeps its own file of that name there.");
    QString copy;
    QByteArray madeStamp;
    const quint64 picks = UpdateTabControl::productPicks();
    if (!ownFile) {
        // Copied off the window's thread (a package of hundreds of MiB takes seconds), the page's
        // buttons held meanwhile.
        const QPointer<QWidget> page(ui->groupBox_24);
        const QPointer<QWidget> asker(parent);
        const bool wasEnabled = page->isEnabled();
        page->setEnabled(false);
        copying = true;
        const bool ended = runOffThread([&] {
            copy = copyIntoFolderUnderFreeName(chosen, folder, [&](const QString& name) { return !ownName(name); },
                                               updateDownloadManager::MaxPackageBytes, &error, &madeStamp);
        });
        copying = false;
        if (page)
            page->setEnabled(wasEnabled);
        if (!page || !asker || !ended)
            return; // the window or the page that asked is gone, or the program is closing
        // Another product picked meanwhile: the package was chosen for the one before, and the
        // page shows the other one now, which it was never chosen for. A copy made for nothing is
        // not left behind.
        if (UpdateTabControl::productPicks() != picks) {
            removeUnnamedCopy(ui, copy, madeStamp);
            return;
        }
    }
    if (copy.isEmpty()) {
        Dialogs::critical(parent, QStringLiteral("I/O Error"),
                          QStringLiteral("Could not copy %1 into %2: %3").arg(chosen, folder, error));
        return;
    }
    ui->updateFilename_2->setText(copy);
    ui->updatePlxInstall_3->setEnabled(true);
}
