#ifndef DISCOVERY_H
#define DISCOVERY_H

#include "nosetup.h"

class Ui_MainUI;
#include "device.h"
#include "discoverydatagrams.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QItemSelection>
#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QTableWidgetItem>
#include <QVector>
#include <QWidget>

#include <functional>

class QComboBox;
class QNetworkDatagram;
class QTimer;
class QUdpSocket;

// The "IP Address" cell of the device table: sorts addresses numerically (10.0.0.9 before
// 10.0.0.10); cells that are no address sort after all addresses.
class CTableWidgetItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override;
};

// Finds the Ethernet units by UDP broadcast and multicast and drives the "Discover" page: the
// device table, the PC's own interface and the settings pane of the selected unit.
//
// Every unit record is created and owned here, keyed by its MAC value. The lists handed to the hub
// stay valid until the hub has taken a newer list and a later scan has released the records
// nobody lists any more. The settings pane remembers its unit by MAC and looks the record up
// again each time; each table row carries its unit's MAC as a value, not only as text.
class Discovery : public QWidget
{
    Q_OBJECT

public:
    explicit Discovery(Ui_MainUI* ui);
    ~Discovery() override;

    // The most units the device table holds, far above any real network: a flood of replies
    // with ever new MACs fills it and no further. Units already listed keep their places while
    // they answer. When the table is full, a new unit takes the place of a listed unit that has
    // not answered the scan in progress (those that missed the most scans first, then the most
    // recently listed), so a unit that appears after a flood is listed at the next comparison;
    // a listed unit that answers after it gave its place takes it back from the newest of them.
    // When no place can be made, replies of further new units are ignored (one debug line while
    // it lasts).
    static constexpr int MaxUnits = 1024;

    virtual void setDetectEnabled(bool enabled);
    virtual void findDevices();
    // Takes the replies of the last scan as the listed units, refills the table and returns them.
    virtual QList<_Device*> updateDeviceList();
    // The units listed now (after a reboot: the units that remain), in the table's order. Unlike
    // updateDeviceList() it changes nothing: a scan's replies are taken as the list only at its
    // check, so a lookup between a scan and its check neither drops the units that have not
    // answered yet nor keeps the check from counting their misses.
    virtual QList<_Device*> removedDevices();
    QList<_Device*> currentDevices() { return removedDevices(); }
    virtual void rebootDevice();
    virtual void selectDeviceRow(_Device* unit);

    // The single-shot timer whose time-out runs detectChanges(); firmware uploads that must not
    // be disturbed by a change check block its signals.
    QTimer* changeDetectionTimer() const;

    // The unit shown in the settings pane, looked up by its MAC; null when none is listed.
    _Device* currentDevice() const;
    // The unit of a row of the device table; null when the row shows none.
    MacAddress macAtRow(int row) const;

signals:
    void refreshPerformed();
    void ipTableClicked(QString macAddress);

public slots:
    void saveChangesHandler();
    void readPendingDatagrams();
    void showDeviceSettings(QString macAddress);
    virtual void clearDeviceSettings();
    void showYourself();
    void ipModeChanged(int index);
    void detectChanges();
    void findDevicesHandlerWrapper();
    void selectedRowChanged(QItemSelection selected, QItemSelection deselected);
    void selectedInterfaceChanged(int index);
    void myIpInfoClicked(QTableWidgetItem* item);
    void checkSubnetError(QString theURL);
    void updateProductForDiscovery();
    void readPendingDatagramsSendPort();
    void onTableDoubleClick(QModelIndex indx);

protected:
    Discovery(Ui_MainUI* ui, NoSetup);

    Ui_MainUI* ui = nullptr;

private slots:
    void openProductPage(const QString& link);

private:
    using DeviceHash = QHash<MacAddress, _Device*>;

    void setUpPage();
    void setUpSockets();
    void setUpInterfaces();
    void send(const QByteArray& datagram);
    bool sharedRepliesCoverListedUnits() const;
    bool answeringOwnRequest() const;
    void logRequestsOfOtherHosts(const char* outcome);
    static bool isOwnAddress(const QHostAddress& sender, const QList<QHostAddress>& own);
    static void readOneTurn(QUdpSocket* socket, const std::function<void(const QNetworkDatagram&)>& take);
    bool parseDeviceInfo(const char* datagram, int size);
    bool hasRoomFor(const MacAddress& key);
    bool displaceUnanswered();
    bool withdrawNewest();
    void recountNewUnits();
    void orderPlacesToGive();
    void listingTaken();
    void releaseOrphanRecords();
    void fillDeviceTable();
    QList<_Device*> listedInTableOrder() const;
    void showUnitSettings(const MacAddress& mac);
    int rowOfMac(const MacAddress& mac) const;
    static bool openWebLink(const QString& link);

    QUdpSocket* m_sendSocket = nullptr;
    QUdpSocket* m_requestSocket = nullptr;   // replies, port 53354
    QUdpSocket* m_listeningSocket = nullptr; // other hosts' scan requests, port 53355
    DiscoveryNetwork m_network;
    QComboBox* interfaceCombo = nullptr;
    QList<int> interfaceIndexes;
    MacAddress m_currentMac; // the unit the pane's buttons act on
    MacAddress m_shownMac;   // the unit the pane shows; null once cleared or showing this PC
    QTimer* detectTimer = nullptr;
    QTimer* scanTimer = nullptr;
    bool firstRun = true;
    MacAddress selectedMac; // the unit to select again when the table is refilled
    bool otherHostScanned = false;
    // The PC's own request is being answered from its sending until its check (the first scan,
    // which has no check, for as long as a check would wait): every reply then is this scan's,
    // and another host's request heard meanwhile starts no share.
    bool m_ownRequestOut = false;
    QDeadlineTimer m_ownRequestDeadline;
    // The last request of another host that was not a copy: its sender and since when. Each
    // request comes twice (broadcast, then the group); the second copy is the same request.
    QHostAddress m_lastRequestSender;
    QElapsedTimer m_lastRequestHeard;
    // Other hosts' scan requests since the last scan, logged once per scan period with their
    // count: a peer that floods them must not grow the log by a line for each.
    struct RequestTally {
        qint64 count = 0;
        QHostAddress firstSender;
        void note(const QHostAddress& sender, qint64 requests);
    };
    RequestTally m_requestsHeard;       // on the listening port
    RequestTally m_requestsOnReplyPort; // scan requests sent to the reply port
    int handlerCount = 0;
    DeviceHash listedDevices;
    DeviceHash scanReplies;
    DeviceHash sharedReplies;
    QHash<MacAddress, int> missCounts;
    QSet<_Device*> allRecords;
    bool detectEnabled = true;
    int fullTableSinceScan = 0; // replies of new units that found the table full since the last scan began
    bool tableFullLogged = false;
    // Making room in a full table during one scan. The listed units that may give their place,
    // in the order they give it (checked again when their turn comes: one that has answered
    // since keeps it); the next to ask; those that gave it; and the new units of this scan (those
    // of scanReplies that listedDevices does not hold) in the order they came.
    QVector<MacAddress> m_placesToGive;
    int m_nextPlace = 0;
    QSet<MacAddress> m_gavePlace;
    QVector<MacAddress> m_newcomers;
    QHash<MacAddress, quint64> m_listedSince; // the hand-over that first listed each unit
    quint64 m_handOvers = 0;
};

#endif // DISCOVERY_H
