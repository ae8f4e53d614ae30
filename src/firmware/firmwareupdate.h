#ifndef FIRMWAREUPDATE_H
#define FIRMWAREUPDATE_H

#include "firmwareupdatepackage.h"
#include "nosetup.h"
#include "statuscolour.h"

class QThread;
class Ui_MainUI;

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

// The serial firmware page: installs a firmware package over a COM port on the first group of
// serial models (router code 1). Never shown itself: it drives widgets of the main form (the
// Update page's file field and the port its list shows chosen, its own hidden tab's console and
// progress bar), the status bar and message boxes. The install unpacks the package (platform work,
// left to the subclass; the window runs on meanwhile), reads the product's package description and
// runs an UpgradeWorker on a worker thread of its own, mirroring its progress, messages and console
// output.
class FirmwareUpdate : public QWidget
{
    Q_OBJECT

public:
    explicit FirmwareUpdate(Ui_MainUI* ui);
    ~FirmwareUpdate() override;

    // Unpacks the package; on failure `unzipError` says why (the end of a sentence, lower case),
    // and is left empty only when the program was asked to quit meanwhile (nothing is told then).
    // On success the names of the folder that two or more of the package's files landed on are
    // recorded (UnpackedPackage), for the package reader. The window's events may run during the
    // call (the unpacking runs off its thread), and the page may be deleted before it returns.
    virtual bool unzip() = 0;

    // The install's state, for tests and the log.
    FwProduct packageDescription() const { return product; }
    QString extractFolder() const { return extractDir; }
    // From the start of an install (its unpacking included) until its upload has ended.
    bool isUpgrading() const { return starting || !workerThread.isNull(); }
    // Whether a page of this kind runs an install: the Update page asks before it unpacks a package
    // over the folder an upload may be reading from.
    static bool anyUpgrading();
    // What a second install is told while one runs.
    static QString alreadyRunningText();
    // What an install is told when the Update page shows no serial port chosen.
    static QString noPortChosenText();

public slots:
    void slot_ui_browse();
    virtual void slot_ui_startUpgrading();
    void slot_ui_startDownload();
    void slot_ui_updateProgressBar(int currentSize, int total);
    void slot_ui_updateMessage(QString msg);
    void slot_ui_updateConsole(QString msg);
    void slot_ui_errorString(QString err);
    void slot_upgrade_quit();

protected:
    FirmwareUpdate(Ui_MainUI* ui, NoSetup);

    bool parseProd();
    void loadLocalProductsXML();
    void showStatus(QString msg, StatusOutcome outcome);
    void setUiDisabled(bool disabled);

    QString downloadDir;
    QByteArray productsXml; // the products list's bytes as read
    Ui_MainUI* ui = nullptr;
    FwProduct product;
    QString extractDir;
    QString filePath;
    QString zipName;
    QString unzipError;

private:
    // The thread of the running install; it deletes itself when the run ends.
    QPointer<QThread> workerThread;
    // While an install starts (its package unpacks, the window running on) until its thread runs.
    bool starting = false;
};

#endif // FIRMWAREUPDATE_H
