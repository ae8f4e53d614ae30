#include "firmwareupdatewin.h"

#include "filecopy.h"
#include "ui_mainui.h"
#include "unpackedpackage.h"
#include "updatetabcontrol.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QPointer>

namespace {

// One component of a path: never empty, ".", ".." or anything with a separator.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

FirmwareUpdateWin::FirmwareUpdateWin(Ui_MainUI* ui)
    : FirmwareUpdate(ui)
{
}

FirmwareUpdateWin::~FirmwareUpdateWin() = default;

bool FirmwareUpdateWin::unzip()
{
    unzipError.clear();
    // <firmware folder>/<product>/<the package's name up to its last ".">, as the Update page names
    // it: never the package itself, whatever its extension.
    const QString productName = ui->productCombobox->currentText();
    const QString productFolder = QDir(downloadDir).filePath(productName);
    const QString folder = isPlainName(productName) ? unpackFolderFor(productFolder, zipName) : QString();
    if (folder.isEmpty()) {
        qDebug() << "FirmwareUpdateWin::unzip: no folder for" << productName << zipName;
        unzipError = QStringLiteral("the package or the product has no name a folder can take.");
        return false;
    }
    // The package's own folder is made (or replaced) by the unpacking, once the whole package came
    // out good: a refused package leaves none behind, or the last one as it was.
    QString why;
    if (!makeFolderPath(productFolder, &why)) {
        qDebug() << "FirmwareUpdateWin::unzip: cannot create" << productFolder << ":" << why;
        unzipError = QStringLiteral("the folder %1 cannot be created: %2.")
                         .arg(QDir::toNativeSeparators(productFolder), why);
        return false;
    }
    extractDir = folder;
    // The package is extracted flat (each file under the last component of its name) into a new
    // folder that replaces the program's earlier unpack there whole, as the Update page's unpack
    // does: a file of an earlier package of the same name is never taken for one of this package's,
    // and a folder the program did not unpack (the user's, one holding the package) is left as it
    // is, the package unpacking beside it instead. The unpacking runs off the window's thread while
    // the window runs on: the page may be gone when it returns, or the program closing (nothing
    // more is done or told).
    // Handed the download by the Update page's Install, the page takes it only as that Install
    // checked and unpacked it: a download landing at its name meanwhile is not installed in its
    // stead.
    const QByteArray checked = UpdateTabControl::handedOverDigest(filePath);
    const QPointer<FirmwareUpdateWin> alive(this);
    const PackageUnpack unpacked = unpackPackage(filePath, extractDir, checked);
    if (!alive || !unpacked.ended)
        return false;
    unzipError = unpacked.error;
    if (unpacked.changed && !checked.isEmpty())
        unzipError = QStringLiteral(
            "the downloaded package is no longer as it was downloaded. Download it again, then install.");
    if (unpacked.ok())
        extractDir = unpacked.folder;
    return unpacked.ok();
}
