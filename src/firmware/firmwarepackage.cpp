#include "firmwarepackage.h"

#include "constants.h"
#include "dialogs.h"
#include "filecopy.h"
#include "ui_mainui.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

void pickFirmwarePackage(QWidget* parent, Ui_MainUI* ui)
{
    const QString chosen = Dialogs::getOpenFileName(parent, QStringLiteral("Select File"), QString(),
                                                    QStringLiteral("Files (*.zip)"));
    if (chosen.isEmpty())
        return;

    const QString folder = QDir::toNativeSeparators(QDir::homePath() + QDir::separator() + QStringLiteral("VelmoFWUpgrade"));
    QString error;
    // The settings and the products catalogue (with its last good copy and the one being
    // downloaded) live in this folder too: a chosen file of one of their names would replace them.
    const QString name = QFileInfo(chosen).fileName();
    const bool ownFile = name == PERSISTENT_FILE || name == FIRMWARE_TAB_INFO_FILE || name == FIRMWARE_TAB_INFO_OK_FILE
        || name == FIRMWARE_TAB_INFO_IN_FILE;
    if (ownFile)
        error = QStringLiteral("the program keeps its own file of that name there.");
    const QString copy = ownFile ? QString() : copyIntoFolder(chosen, folder, &error);
    if (copy.isEmpty()) {
        Dialogs::critical(parent, QStringLiteral("I/O Error"),
                          QStringLiteral("Could not copy %1 into %2: %3").arg(chosen, folder, error));
        return;
    }
    ui->updateFilename->setText(copy);
    ui->updateFilename_2->setText(copy);
    ui->updatePlxInstall_3->setEnabled(true);
}
