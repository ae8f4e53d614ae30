#ifndef UPDATETABCONTROL_H
#define UPDATETABCONTROL_H

#include "nosetup.h"
#include "updatexmlmanager.h"

class QComboBox;
class Ui_MainUI;
class updateDownloadManager;
#include "device.h"
#include "hdbtparts.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// The "Update" page: shows the selected product's firmware state, downloads and unpacks its
// firmware and asks the window to run the family's uploader (FirmwareUpdateSignal).
//
// The page owns no widgets: the form has two copies of it, the first for most products, the
// second ("_2"/"_3" widgets and `firmwareFolder`) for the products whose whole package is
// unpacked into a folder. The uploaders read what the page leaves in `updateFilename` and
// `firmwareFolder`, and the choices the page shows in `updateOptionOne` and `updateOptionTwo`
// (`shownChoice`).
class UpdateTabControl : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateTabControl(Ui_MainUI* ui);
    ~UpdateTabControl() override;

    // The update target, one call per kind of product the drop-down can hold.
    virtual void setUSBDevice(Device device);
    virtual void setUSBSerialDevice(Device device);
    virtual void setUSBSerialProductAlt(Device device);
    virtual void setUSBProduct(QString name);
    virtual void setUSBProductChecked(QString name);
    virtual void setUSBSerialProduct(QString name);
    virtual void setCALTORDevice(QString name);
    // `unit` is valid during the call only.
    virtual void setIPProduct(_Device* unit);
    virtual void setRS232Product(QString name);
    // True for the models updated over RS-232 through the serial firmware page.
    virtual bool isGroupOneDevice(QString name);
    // Once after start: prepares the firmware folder and, when the start-up check is on,
    // downloads the products XML without a success message.
    virtual void startupUpdatesCheck();

    // The family code Install emits for a product (0: none).
    static int firmwareCode(const QString& productName);
    // Whether an Install of a page of this kind is unpacking its package and choosing the file
    // (from its click until it hands the package to the uploader): the serial firmware page asks
    // before it starts an install of its own.
    static bool anyUnpacking();
    // Whether an Install of a page of this kind runs, from its click until the uploader it started
    // has returned: the second pages' Browse, which writes the fields an Install hands its package
    // over in, waits its turn.
    static bool anyInstalling();
    // Whether an Update page Browse is copying its package: the second page's Browse, which
    // writes the fields an Install hands its package over in, waits its turn.
    static bool anyBrowsing();
    // How many products were picked so far, on either page: work that ends after another pick
    // shows nothing of itself.
    static quint64 productPicks();
    // The SHA-256 (hexadecimal) the download's Install checked and unpacked `package` as, while it
    // hands that package over to its uploader; empty otherwise. An uploader that reads the package
    // again (the serial firmware page unpacks it anew) takes it only as it reads so.
    static QByteArray handedOverDigest(const QString& package);
    // What `list`, one of the Update page's option lists (the serial port, the Rolvane firmware type
    // and unit), shows chosen: its text while the page shows the list (not hidden on the page,
    // enabled) with an item chosen; empty otherwise. An Install takes these choices only so: a list
    // the page hides still holds the items of an earlier pick.
    static QString shownChoice(const Ui_MainUI* ui, const QComboBox* list);
    // "Rolvane Series" and the eight unit models.
    static bool isRolvaneFamily(const QString& productName);
    static const QStringList& rolvaneUnitModels();

signals:
    void FirmwareUpdateSignal(int type);

public slots:
    UpdateInfo getUpdateInfo(QString devName);
    void setUpdateInfo(QString devName);
    void downloadToPlexaTHandler();
    void downloadToCompHandler();
    void startFirmwareUpdateInstall();
    virtual void setOfflineDevice(QString name);
    void getLatestUpdatesFinish(bool finished);
    void updateOptionTwoHandler(QString inp);
    virtual void setFirmwareColors();
    // The second page's Installs as the page stands once a unit has been read: "Install from File"
    // for a package browsed for the product picked, the download's Install for its download.
    void showSecondPageInstalls();
    void updateSelectBrowse();
    void getLatestUpdates();
    void toggleStartupCheck();
    void firmwareUpdateEmitter();

private slots:
    void packageDownloadFinished(QString deviceName, bool intoFirmwareFolder, bool ok);
    // "Install from File" of the Update page and of the second page.
    void installFromFile();
    void installFromFile_2();

protected:
    UpdateTabControl(Ui_MainUI* ui, NoSetup);

    Ui_MainUI* ui = nullptr;

private:
    // Which of the catalogue's texts the second page shows for its product.
    enum class SecondPageNotes { None, Notes, InstructionsAndNotes };
    // The lists the product's Installs take a choice from.
    enum class ProductOptions { None, SerialPorts, RolvaneLists };

    void initConnections();
    void setProductName(const QString& name);
    void setProduct(const Device& d);
    void setUpdateMethod(const QString& m);
    // The page for the product set, from the catalogue as it stands: its buttons, its download and
    // its option lists. Every pick ends with it, and so does a check that brings a catalogue.
    void showProductState();
    void setFieldsForNewDevice();
    // Shows the product's option lists, filled by its pick, or "None".
    void showProductOptions();
    void refreshForSelectedDeviceChanged();
    bool packageDownloadRunning() const;
    void setDownloadButtons();
    void setUnavailableDevice();
    void checkIfDownloaded();
    void populateComPorts();
    void fillRolvaneLists();
    void updateSelectedProduct(const QString& name);
    void applyFirmwareBoxStyle(int state);
    void showConnectionStatus();
    // Shows and stores the time of a check now; false, with why in *error, when the settings file
    // could not be written (it stays as it was).
    bool setLastCheckedNow(QString* error);
    void showLastChecked();
    UpdateInfo setSecondPage(const QString& name, const QString& method, SecondPageNotes notes);
    UpdateInfo showSecondPageCatalogue();
    // Shows the catalogue a check brought on the pages set for the product shown.
    void showNewCatalogue();
    QString productFolder() const;
    // The product's download as recorded, when its file still stands as the record describes it;
    // no record (empty names) otherwise.
    DownloadRecord standingDownload();
    bool busyWithPackage();
    // `sha256`: the bytes the package must still be (the download's), or empty (a browsed package).
    void installPackage(const QString& package, const QByteArray& sha256 = QByteArray());
    bool unpack(const QString& zip, const QString& product);
    QString unzip(const QString& product);
    // The firmware file of `product` in the unpacked package; an HDBaseT unit's later parts, read
    // and checked, go into `laterParts`.
    QString unzipAndChooseFile(const QString& product, std::optional<HdbtFirmware::LaterParts>* laterParts);

    QString currentProductName;
    QString currentUpdateMethod;
    QString browsedFile;
    bool noUpdate = false;
    updateXMLManager* xmlManager = nullptr;
    updateDownloadManager* downloadManager = nullptr;
    bool internetAvailable = true;
    bool silentCheck = false;
    bool secondPageButtonHeld = false;       // updateDLComp_2 held off by a running download
    bool secondPageButtonWasEnabled = false;
    bool installing = false; // from Install's click until the uploader it starts has returned
    bool browsing = false;   // while Browse copies the chosen package
    quint64 selections = 0;    // products picked so far: tells whether the page still shows the one an action began with
    QByteArray expectedSha256; // of the package the running Install unpacks, when it is the download
    // The product each page was last set for, and which of the catalogue's texts the second page
    // shows: a check that brings a new catalogue shows it on the page set for the product shown.
    QString firstPageProduct;
    QString secondPageProduct;
    SecondPageNotes secondPageNotes = SecondPageNotes::None;
    ProductOptions productOptions = ProductOptions::None; // of the first page's product
};

#endif // UPDATETABCONTROL_H
