#include "discovery.h"

#include "constants.h"
#include "dialogs.h"
#include "myxmlmanager.h"
#include "netparams.h"
#include "productcatalogue.h"
#include "statuscolour.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QComboBox>
#include <QDebug>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <algorithm>
#include <cstring>

using namespace DiscoveryProtocol;

namespace {

const int FirstScanMs = 7000;
const int ScanIntervalMs = 14000;
const int DetectDelayMs = 5000;
const int MissesBeforeRemoval = 2; // the third scan in a row that misses a unit drops it
// A host sends each scan request twice, to the broadcast address and then to the group, back to
// back; a request from the same sender this soon after is the second copy, not a new request.
// (Not scaled: the network sets the copies' spacing, not our timers.)
const int RequestCopyGapMs = 500;
const int ReceiveBufferBytes = 1 << 20; // a scan of a large network answers in one burst
// Datagrams read in one turn of the event loop; a flood is read on over several turns, so the
// window keeps answering in between.
const int DatagramsPerTurn = 256;

bool isZero(const quint8* bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

QString link(const QString& url, const QString& text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

// Each row of the device table carries its unit's MAC here, in the MAC column's cell.
const int MacColumn = 2;
const int MacRole = Qt::UserRole;

QString webGuiUrl(const _Device& unit)
{
    QString url = QStringLiteral("http://") + addressToString(unit.ip);
    if (unit.webPort != 0)
        url += QLatin1Char(':') + QString::number(unit.webPort);
    return url;
}

} // namespace

// ---- CTableWidgetItem -------------------------------------------------------------------------

bool CTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    const QStringList mine = text().split(QLatin1Char('.'));
    const QStringList theirs = other.text().split(QLatin1Char('.'));
    if (mine.size() < 4)
        return false;
    if (theirs.size() < 4)
        return true;
    for (int i = 0; i < 4; ++i) {
        const int a = mine.at(i).toInt(); // no number: 0
        const int b = theirs.at(i).toInt();
        if (a != b)
            return a < b;
    }
    return false;
}

// ---- Construction -----------------------------------------------------------------------------

Discovery::Discovery(Ui_MainUI* ui)
    : Discovery(ui, NoSetup())
{
    setUpPage();

    otherHostScanned = false;
    m_network = DiscoveryNetwork::current();
    setUpSockets();

    firstRun = true;
    scanTimer = new QTimer(this);
    connect(scanTimer, SIGNAL(timeout()), this, SLOT(findDevicesHandlerWrapper()));
    detectEnabled = true;
    scanTimer->start(TimeScale::ms(FirstScanMs));

    setUpInterfaces();
}

Discovery::Discovery(Ui_MainUI* ui, NoSetup)
    : QWidget(nullptr)
    , ui(ui)
    , detectTimer(new QTimer(this))
{
    detectTimer->setSingleShot(true);
    connect(detectTimer, SIGNAL(timeout()), this, SLOT(detectChanges()));
}

Discovery::~Discovery()
{
    qDeleteAll(allRecords);
}

void Discovery::setUpPage()
{
    QTableWidget* table = ui->tableWidget;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setTextElideMode(Qt::ElideNone);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Units are listed by address until the user sorts by another column.
    table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);

    QTableWidget* pc = ui->myIpInfo;
    pc->setColumnCount(4);
    pc->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    pc->setSelectionBehavior(QAbstractItemView::SelectRows);
    pc->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pc->horizontalHeader()->hide();
    pc->verticalHeader()->hide();

    // What a unit reports is shown as it is, never interpreted as rich text.
    for (QLabel* label : {ui->label_ProdName, ui->label_MacAddr, ui->label_FVersion, ui->label_HVersion})
        label->setTextFormat(Qt::PlainText);

    connect(ui->refreshDevices, SIGNAL(clicked()), this, SLOT(findDevicesHandlerWrapper()));
    connect(pc, SIGNAL(itemPressed(QTableWidgetItem*)), this, SLOT(myIpInfoClicked(QTableWidgetItem*)));
    interfaceCombo = new QComboBox; // square-cornered in its cell: see the application style sheet
    connect(interfaceCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(selectedInterfaceChanged(int)));
    connect(ui->label_WebGUI, SIGNAL(linkActivated(QString)), this, SLOT(checkSubnetError(QString)));
    ui->label_ProdPage->setOpenExternalLinks(false);
    connect(ui->label_ProdPage, SIGNAL(linkActivated(QString)), this, SLOT(openProductPage(QString)));
    connect(ui->showYourselfButton, SIGNAL(clicked()), this, SLOT(showYourself()));
    connect(ui->combobox_IPMode, SIGNAL(currentIndexChanged(int)), this, SLOT(ipModeChanged(int)));
    connect(table->selectionModel(), SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this,
            SLOT(selectedRowChanged(QItemSelection, QItemSelection)));
    connect(ui->saveButton, SIGNAL(clicked()), this, SLOT(saveChangesHandler()));
    connect(table, SIGNAL(doubleClicked(QModelIndex)), this, SLOT(onTableDoubleClick(QModelIndex)));
}

void Discovery::setUpSockets()
{
    // Bound to IPv4 before anything is sent: an unbound socket opens dual-stack on its first
    // write, and on a dual-stack socket the multicast TTL option sets only the IPv6 hop limit, so
    // every group copy would leave with TTL 1.
    m_sendSocket = new QUdpSocket(this);
    if (m_sendSocket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        m_sendSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
    else
        qDebug() << Q_FUNC_INFO << "send socket:" << m_sendSocket->errorString();

    m_requestSocket = new QUdpSocket(this);
    m_requestSocket->bind(m_network.bindAddress, m_network.replyPort, QUdpSocket::ShareAddress);
    m_requestSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    connect(m_requestSocket, SIGNAL(readyRead()), this, SLOT(readPendingDatagrams()));

    m_listeningSocket = new QUdpSocket(this);
    m_listeningSocket->bind(m_network.bindAddress, m_network.requestPort, QUdpSocket::ShareAddress);
    connect(m_listeningSocket, SIGNAL(readyRead()), this, SLOT(readPendingDatagramsSendPort()));

    // Failures here are not reported: scanning then simply finds nothing.
    if (m_network.groupAddress.isMulticast()) {
        m_requestSocket->joinMulticastGroup(m_network.groupAddress);
        m_listeningSocket->joinMulticastGroup(m_network.groupAddress);
    }
}

void Discovery::setUpInterfaces()
{
    ui->myIpInfo->setRowCount(1);
    ui->myIpInfo->setCellWidget(0, 3, interfaceCombo);
    {
        const QSignalBlocker blocker(interfaceCombo);
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface& iface : interfaces) {
            const auto flags = iface.flags();
            if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
                continue;
            interfaceIndexes.append(iface.index());
            interfaceCombo->addItem(iface.humanReadableName(), iface.index());
        }
    }
    if (!interfaceIndexes.isEmpty()) {
        selectedInterfaceChanged(0);
        clearDeviceSettings();
        if (interfaceIndexes.size() == 1)
            interfaceCombo->setEnabled(false);
    }
}

// ---- Calls of the hub -------------------------------------------------------------------------

void Discovery::setDetectEnabled(bool enabled)
{
    detectEnabled = enabled;
}

QTimer* Discovery::changeDetectionTimer() const
{
    return detectTimer;
}

_Device* Discovery::currentDevice() const
{
    return m_currentMac.isNull() ? nullptr : listedDevices.value(m_currentMac);
}

MacAddress Discovery::macAtRow(int row) const
{
    const QTableWidgetItem* item = ui->tableWidget->item(row, MacColumn);
    return item ? MacAddress::fromUInt64(item->data(MacRole).toULongLong()) : MacAddress();
}

int Discovery::rowOfMac(const MacAddress& mac) const
{
    for (int row = 0; !mac.isNull() && row < ui->tableWidget->rowCount(); ++row) {
        if (macAtRow(row) == mac)
            return row;
    }
    return -1;
}

QList<_Device*> Discovery::updateDeviceList()
{
    qDebug() << Q_FUNC_INFO << "update discovery Device List ";
    listedDevices = scanReplies;
    listingTaken();
    QTableWidget* table = ui->tableWidget;
    const QSignalBlocker blocker(table->selectionModel());
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setSortingEnabled(false);
    table->setRowCount(0);
    fillDeviceTable();
    table->setSortingEnabled(true);
    return listedInTableOrder();
}

QList<_Device*> Discovery::removedDevices()
{
    return listedInTableOrder();
}

// The listed units in the order the device table shows them (by address, or as the user sorted
// it); units the table does not show yet follow by address.
QList<_Device*> Discovery::listedInTableOrder() const
{
    QList<_Device*> units;
    QSet<MacAddress> taken;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        const MacAddress mac = macAtRow(row);
        if (_Device* unit = listedDevices.value(mac)) {
            if (!taken.contains(mac)) {
                units.append(unit);
                taken.insert(mac);
            }
        }
    }
    QList<_Device*> rest;
    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        if (!taken.contains(it.key()))
            rest.append(it.value());
    }
    std::sort(rest.begin(), rest.end(), [](const _Device* a, const _Device* b) {
        return std::lexicographical_compare(a->ip, a->ip + 4, b->ip, b->ip + 4)
            || (std::equal(a->ip, a->ip + 4, b->ip) && MacAddress(a).toUInt64() < MacAddress(b).toUInt64());
    });
    return units + rest;
}

void Discovery::selectDeviceRow(_Device* unit)
{
    if (!unit)
        return;
    const MacAddress mac(unit);
    QTableWidget* table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (macAtRow(row) == mac)
            table->setCurrentCell(row, MacColumn);
    }
    showUnitSettings(mac);
}

// ---- Scanning ---------------------------------------------------------------------------------

void Discovery::findDevicesHandlerWrapper()
{
    if (handlerCount % 2 == 0) {
        findDevices();
    } else if (ui->statusBar->currentMessage().contains(QLatin1String("Scanning for devices"))) {
        ui->statusBar->clearMessage();
    }
    ++handlerCount;
}

void Discovery::findDevices()
{
    if (!detectEnabled && !firstRun) {
        logRequestsOfOtherHosts("no scan while detection is off");
        return;
    }
    // The scan's note belongs to the "Discover" page, and never hides a failure still shown.
    if (ui->tabWidget->currentIndex() == 0 && !statusShowsFailure(ui->statusBar))
        showStatusMessage(ui->statusBar, QStringLiteral("Scanning for devices..."), StatusOutcome::Neutral,
                          StatusColour::Green);

    // Another PC has asked since the last scan and its replies reached us as well: they stand in
    // for a request of ours, but only when every listed unit is among them. A request no unit
    // answered (one sent to this PC alone) or only some units answered would otherwise count as
    // a missed scan for the others, and a peer asking every few seconds would drop every unit.
    const bool takeShared = otherHostScanned && sharedRepliesCoverListedUnits();
    logRequestsOfOtherHosts(takeShared ? "their replies are this scan's" : "this PC asks itself");
    scanReplies.clear();
    m_ownRequestOut = !takeShared;
    if (takeShared) {
        scanReplies = sharedReplies;
    } else {
        send(scanRequest());
        m_ownRequestDeadline.setRemainingTime(TimeScale::ms(DetectDelayMs));
    }
    // From here on replies answer this scan; only another host's next request starts a new share.
    sharedReplies.clear();
    otherHostScanned = false;
    releaseOrphanRecords();
    recountNewUnits();
    orderPlacesToGive();
    // A scan period in which no new unit found the table full ends a flood: the next one is
    // logged again.
    if (fullTableSinceScan == 0)
        tableFullLogged = false;
    fullTableSinceScan = 0;

    if (firstRun) {
        firstRun = false;
        if (scanTimer)
            scanTimer->start(TimeScale::ms(ScanIntervalMs));
    } else {
        detectTimer->start(TimeScale::ms(DetectDelayMs));
    }
}

void Discovery::send(const QByteArray& datagram)
{
    if (!m_sendSocket)
        return;
    m_sendSocket->writeDatagram(datagram, m_network.broadcastAddress, m_network.requestPort);
    m_sendSocket->writeDatagram(datagram, m_network.groupAddress, m_network.requestPort);
}

// From the sending of the PC's own request until its check: replies are this scan's, whatever
// else a host asked meanwhile (a reply names no request; a peer that answers our request with
// one of its own would otherwise make our own replies its share).
bool Discovery::answeringOwnRequest() const
{
    return m_ownRequestOut && (!m_ownRequestDeadline.hasExpired() || detectTimer->isActive());
}

// Whether another host's request brought a reply of every listed unit (and of one unit at least).
bool Discovery::sharedRepliesCoverListedUnits() const
{
    if (sharedReplies.isEmpty())
        return false;
    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        if (!sharedReplies.contains(it.key()))
            return false;
    }
    return true;
}

void Discovery::RequestTally::note(const QHostAddress& sender, qint64 requests)
{
    if (count == 0)
        firstSender = sender;
    count += requests;
}

// Once per scan period: the requests of other hosts since the last one, and what became of them.
void Discovery::logRequestsOfOtherHosts(const char* outcome)
{
    if (m_requestsHeard.count > 0)
        qDebug() << Q_FUNC_INFO << "scan requests of other hosts since the last scan:" << m_requestsHeard.count
                 << "the first from" << m_requestsHeard.firstSender << "-" << outcome;
    if (m_requestsOnReplyPort.count > 0)
        qDebug() << Q_FUNC_INFO << "WE HAVE RECEIVED A DISCOVERY_REQUEST FROM " << m_requestsOnReplyPort.firstSender
                 << "on the reply port, since the last scan:" << m_requestsOnReplyPort.count;
    m_requestsHeard = RequestTally();
    m_requestsOnReplyPort = RequestTally();
}

void Discovery::readPendingDatagrams()
{
    readOneTurn(m_requestSocket, [this](const QNetworkDatagram& datagram) {
        const QByteArray data = datagram.data();
        if (!data.isEmpty() && quint8(data.at(0)) == ScanRequest)
            m_requestsOnReplyPort.note(datagram.senderAddress(), 1);
        // A bad datagram is dropped on its own; the good ones behind it are still read.
        parseDeviceInfo(data.constData(), data.size());
    });
}

// Another host's scan request: the replies it brings may stand in for the next scan's own request
// (findDevices()). Only a request heard after the PC's own request has been answered starts a
// share (one heard before its check brings replies that are the scan's own already), and the
// second copy of a request starts none. A flood of requests is read a turn's worth at a time like
// the replies, and the replies gathered so far are let go once per turn, not once per request.
void Discovery::readPendingDatagramsSendPort()
{
    QList<QHostAddress> ownAddresses; // looked up once per turn, when first needed
    bool ownLookedUp = false;
    int requests = 0;
    QHostAddress firstSender;
    const bool ownScanTime = answeringOwnRequest();
    bool newRequest = false;
    readOneTurn(m_listeningSocket, [&](const QNetworkDatagram& datagram) {
        if (!ownLookedUp) {
            ownAddresses = QNetworkInterface::allAddresses();
            ownLookedUp = true;
        }
        if (isOwnAddress(datagram.senderAddress(), ownAddresses))
            return; // our own request coming back
        const QByteArray data = datagram.data();
        if (checkFrame(data.constData(), data.size()) != FrameCheck::Valid || quint8(data.at(0)) != ScanRequest)
            return;
        const QHostAddress sender = datagram.senderAddress();
        if (requests++ == 0)
            firstSender = sender;
        const bool copy = m_lastRequestHeard.isValid() && m_lastRequestHeard.elapsed() <= RequestCopyGapMs
            && m_lastRequestSender.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4);
        if (copy)
            return;
        m_lastRequestSender = sender;
        m_lastRequestHeard.start();
        newRequest = newRequest || !ownScanTime;
    });
    if (requests == 0)
        return;
    m_requestsHeard.note(firstSender, requests);
    if (!newRequest)
        return;
    otherHostScanned = true;
    sharedReplies.clear();
    releaseOrphanRecords();
}

// At most a turn's worth of datagrams from `socket`, each handed to `take`, so a flood leaves the
// window its turns: the socket, read at least once, tells again at the next turn while anything
// is left. Only its readyRead() may start a read: a read of ours that emptied the socket between
// its notice and its readyRead() would leave that readyRead() with nothing to read, and the
// socket then tells nothing ever again.
void Discovery::readOneTurn(QUdpSocket* socket, const std::function<void(const QNetworkDatagram&)>& take)
{
    int budget = DatagramsPerTurn;
    while (socket && budget-- > 0 && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        take(datagram);
    }
}

bool Discovery::isOwnAddress(const QHostAddress& sender, const QList<QHostAddress>& own)
{
    bool ok = false;
    const quint32 ipv4 = sender.toIPv4Address(&ok);
    if (!ok || ipv4 == QHostAddress(QHostAddress::LocalHost).toIPv4Address())
        return false;
    for (const QHostAddress& address : own) {
        bool isV4 = false;
        if (address.toIPv4Address(&isV4) == ipv4 && isV4)
            return true;
    }
    return false;
}

bool Discovery::parseDeviceInfo(const char* datagram, int size)
{
    _Device parsed;
    const ReplyCheck check = decodeReply(datagram, size, parsed);
    if (check != ReplyCheck::Valid) {
        if (check != ReplyCheck::NotAReply)
            qDebug() << Q_FUNC_INFO << "dropped a reply:" << int(check);
        return false;
    }
    const MacAddress key(&parsed);
    if (!hasRoomFor(key))
        return false;
    // A unit that answers again in the same scan: its record of this scan takes the new values,
    // unless the listed units (which the hub holds) have it; a flood of one MAC allocates nothing.
    _Device* record = scanReplies.value(key);
    if (record && listedDevices.value(key) != record) {
        *record = parsed;
    } else {
        record = new _Device(parsed);
        allRecords.insert(record);
        scanReplies.insert(key, record);
    }
    if (otherHostScanned)
        sharedReplies.insert(key, record);
    return true;
}

// Whether a reply of the unit `key` may enter the scan's replies. A unit this scan holds always
// may, and so may a listed unit that still has its place. Any other takes a place: the list and
// the new units of this scan together hold at most MaxUnits. When they are full, a listed unit
// that has not answered this scan gives its place; a listed unit that answers after giving it
// takes a place back from the newest of the new units (the listed units that answer keep the
// places they had). Each reply costs a constant share of one pass over the list per scan.
bool Discovery::hasRoomFor(const MacAddress& key)
{
    if (scanReplies.contains(key))
        return true;
    const bool listed = listedDevices.contains(key);
    if (listed && !m_gavePlace.contains(key))
        return true;
    const int taken = m_newcomers.size() + listedDevices.size() - m_gavePlace.size();
    if (taken >= MaxUnits)
        ++fullTableSinceScan;
    if (taken < MaxUnits || displaceUnanswered() || (listed && withdrawNewest())) {
        if (listed) {
            m_gavePlace.remove(key);
        } else {
            m_newcomers.append(key);
        }
        return true;
    }
    if (!tableFullLogged) {
        tableFullLogged = true;
        qDebug() << Q_FUNC_INFO << "the device table is full (" << MaxUnits
                 << "units): replies of further new units are ignored";
    }
    return false;
}

// The next listed unit that has not answered this scan gives its place; false when none is left.
bool Discovery::displaceUnanswered()
{
    while (m_nextPlace < m_placesToGive.size()) {
        const MacAddress& key = m_placesToGive.at(m_nextPlace++);
        if (listedDevices.contains(key) && !scanReplies.contains(key) && !m_gavePlace.contains(key)) {
            m_gavePlace.insert(key);
            return true;
        }
    }
    return false;
}

// The newest new unit of this scan leaves it (its record goes with the next release); false when
// there is none.
bool Discovery::withdrawNewest()
{
    while (!m_newcomers.isEmpty()) {
        const MacAddress key = m_newcomers.takeLast();
        if (scanReplies.contains(key) && !listedDevices.contains(key)) {
            scanReplies.remove(key);
            sharedReplies.remove(key);
            return true;
        }
    }
    return false;
}

void Discovery::recountNewUnits()
{
    m_newcomers.clear();
    for (auto it = scanReplies.cbegin(); it != scanReplies.cend(); ++it) {
        if (!listedDevices.contains(it.key()))
            m_newcomers.append(it.key());
    }
    std::sort(m_newcomers.begin(), m_newcomers.end(),
              [](const MacAddress& a, const MacAddress& b) { return a.toUInt64() < b.toUInt64(); });
}

// At the start of a scan: the order in which listed units that do not answer it give their places
// to new units in a full table. Those that missed the most scans go first; among equals the most
// recently listed (a flood's units before the units listed long before it), then by MAC.
void Discovery::orderPlacesToGive()
{
    m_gavePlace.clear();
    m_placesToGive.clear();
    m_nextPlace = 0;
    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        if (!scanReplies.contains(it.key()))
            m_placesToGive.append(it.key());
    }
    std::sort(m_placesToGive.begin(), m_placesToGive.end(), [this](const MacAddress& a, const MacAddress& b) {
        const int missesA = missCounts.value(a);
        const int missesB = missCounts.value(b);
        if (missesA != missesB)
            return missesA > missesB;
        const quint64 sinceA = m_listedSince.value(a);
        const quint64 sinceB = m_listedSince.value(b);
        if (sinceA != sinceB)
            return sinceA > sinceB;
        return a.toUInt64() < b.toUInt64();
    });
}

// The hub has taken the scan's replies as the list: every listed unit has its place again.
void Discovery::listingTaken()
{
    m_newcomers.clear();
    m_gavePlace.clear();
    m_placesToGive.clear();
    m_nextPlace = 0;
    ++m_handOvers;
    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        if (!m_listedSince.contains(it.key()))
            m_listedSince.insert(it.key(), m_handOvers);
    }
    for (auto it = m_listedSince.begin(); it != m_listedSince.end();) {
        if (listedDevices.contains(it.key()))
            ++it;
        else
            it = m_listedSince.erase(it);
    }
}

void Discovery::releaseOrphanRecords()
{
    QSet<_Device*> held;
    for (const DeviceHash* hash : {&listedDevices, &scanReplies, &sharedReplies}) {
        for (_Device* record : *hash)
            held.insert(record);
    }
    for (auto it = allRecords.begin(); it != allRecords.end();) {
        if (held.contains(*it)) {
            ++it;
        } else {
            delete *it;
            it = allRecords.erase(it);
        }
    }
}

void Discovery::detectChanges()
{
    // The scan's own request has been answered: what is heard from here on is not its answer.
    m_ownRequestOut = false;

    bool changed = false;

    for (auto it = scanReplies.cbegin(); it != scanReplies.cend(); ++it) {
        if (!listedDevices.contains(it.key())) {
            qDebug() << Q_FUNC_INFO << "OLD DEV DOES NOT INCLUDE (ADD DEV)" << it.key().toString();
            changed = true;
        }
    }

    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        const MacAddress& key = it.key();
        if (scanReplies.contains(key)) {
            missCounts.remove(key);
        } else if (m_gavePlace.contains(key)) {
            missCounts.remove(key);
            changed = true;
            qDebug() << Q_FUNC_INFO << "We will remove " << key.toString() << "(its place went to a unit that answered)";
        } else if (missCounts.value(key) < MissesBeforeRemoval && scanReplies.size() < MaxUnits) {
            // Keep the unit listed with its last known settings for now. (There is room for it
            // unless the replies another PC's scan brought have filled the table.)
            const int count = ++missCounts[key];
            scanReplies.insert(key, it.value());
            allRecords.insert(it.value());
            qDebug() << Q_FUNC_INFO << "Add to removal map" << count << "out of 3 for " << key.toString();
        } else {
            missCounts.remove(key);
            changed = true;
            qDebug() << Q_FUNC_INFO << "We will remove " << key.toString();
        }
    }
    // Counted only now: a unit kept through a missed scan is no change.
    if (listedDevices.size() != scanReplies.size())
        changed = true;

    for (auto it = listedDevices.cbegin(); it != listedDevices.cend(); ++it) {
        const _Device* fresh = scanReplies.value(it.key());
        if (fresh && fresh != it.value() && !deviceEquals(*it.value(), *fresh)) {
            qDebug() << Q_FUNC_INFO << "Device settings changed" << it.key().toString();
            changed = true;
        }
    }

    if (changed) {
        qDebug() << Q_FUNC_INFO << "An update was found for discovery, starting auto-update.";
        detectEnabled = false;
        updateProductForDiscovery();
    }
}

void Discovery::updateProductForDiscovery()
{
    selectedMac = m_shownMac;
    qDebug() << Q_FUNC_INFO << "Updating Product List for discovery.";
    emit refreshPerformed();
    detectEnabled = true;
}

// ---- Device table -----------------------------------------------------------------------------

void Discovery::fillDeviceTable()
{
    QTableWidget* table = ui->tableWidget;
    QStringList names;
    for (_Device* unit : qAsConst(listedDevices)) {
        if (isZero(unit->mac, 6))
            continue;
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(unit->productName));
        table->setItem(row, 3, new QTableWidgetItem(unit->description));
        names.append(unit->productName);
        if (!isZero(unit->ip, 4))
            table->setItem(row, 1, new CTableWidgetItem(addressToString(unit->ip)));
        const MacAddress mac(unit);
        auto* macCell = new QTableWidgetItem(mac.toString());
        macCell->setData(MacRole, mac.toUInt64());
        table->setItem(row, MacColumn, macCell);
        if (mac == selectedMac) {
            table->selectRow(row);
            showUnitSettings(mac);
        }
    }
    // The names come from the network: only products the program knows are counted, and the
    // file is written once for the whole table.
    myXMLManager::appendStatistics(STATISTIC_PRODUCTS, knownProductNames(names, true));
}

void Discovery::selectedRowChanged(QItemSelection selected, QItemSelection deselected)
{
    Q_UNUSED(deselected)
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    const MacAddress mac = macAtRow(indexes.first().row());
    // Moving on from a unit that is identifying itself ends its identification first.
    const _Device* shown = currentDevice();
    if (shown && m_currentMac != mac && shown->showMeState == 1)
        showYourself();
    clearDeviceSettings();
    ui->myIpInfo->clearSelection();
    showUnitSettings(mac);
    emit ipTableClicked(m_shownMac.isNull() ? QString() : m_shownMac.toString());
}

void Discovery::onTableDoubleClick(QModelIndex indx)
{
    Q_UNUSED(indx) // the first click has made the row's unit current
    if (const _Device* unit = currentDevice())
        openWebLink(webGuiUrl(*unit));
}

// ---- Settings pane ----------------------------------------------------------------------------

void Discovery::clearDeviceSettings()
{
    for (QLineEdit* edit : {ui->lineEdit_IP, ui->lineEdit_Subnet, ui->lineEdit_Gateway, ui->lineEdit_DNS,
                            ui->lineEdit_WebGUIPort, ui->lineEdit_TelnetPort, ui->lineEdit_Description}) {
        edit->clear();
        edit->setEnabled(false);
    }
    for (QLabel* label : {ui->label_MacAddr, ui->label_FVersion, ui->label_HVersion, ui->label_ProdName,
                          ui->label_WebGUI, ui->label_ProdPage})
        label->clear();
    m_shownMac = MacAddress();
    {
        // No unit, no mode: the last unit's "DHCP" must not stay on show.
        const QSignalBlocker blocker(ui->combobox_IPMode);
        ui->combobox_IPMode->setCurrentIndex(-1);
    }
    ui->combobox_IPMode->setEnabled(false);
    ui->saveButton->setEnabled(false);
    ui->rebootButton->setEnabled(false);
    ui->showYourselfButton->setEnabled(false);
}

void Discovery::showDeviceSettings(QString macAddress)
{
    showUnitSettings(MacAddress::fromText(macAddress));
}

void Discovery::showUnitSettings(const MacAddress& mac)
{
    const _Device* unit = listedDevices.value(mac);
    if (!unit)
        return;
    clearDeviceSettings(); // nothing of the unit shown before may stay
    m_currentMac = mac;
    m_shownMac = mac;

    if (!isZero(unit->ip, 4))
        ui->lineEdit_IP->setText(addressToString(unit->ip));
    if (!isZero(unit->mac, 6))
        ui->label_MacAddr->setText(macToString(unit));
    if (!isZero(unit->subnetMask, 4))
        ui->lineEdit_Subnet->setText(addressToString(unit->subnetMask));
    if (!isZero(unit->gateway, 4))
        ui->lineEdit_Gateway->setText(addressToString(unit->gateway));
    if (!isZero(unit->dns, 4)) {
        ui->lineEdit_DNS->setText(addressToString(unit->dns));
        ui->lineEdit_DNS->setEnabled(!unit->dnsFlag);
    }

    QComboBox* mode = ui->combobox_IPMode;
    switch (unit->ipMode) {
    case 0:
    case 3:
        mode->setCurrentIndex(0);
        ipModeChanged(0);
        break;
    case 1:
    case 2:
        mode->setCurrentIndex(unit->ipMode);
        ipModeChanged(unit->ipMode);
        break;
    default: break;
    }
    mode->setEnabled(!unit->ipModeFlag && unit->ipMode != 3);
    if (auto* model = qobject_cast<QStandardItemModel*>(mode->model())) {
        if (QStandardItem* autoItem = model->item(2))
            autoItem->setEnabled(unit->ipModeFlag2);
    }

    if (unit->webPort != 0) {
        ui->lineEdit_WebGUIPort->setText(QString::number(unit->webPort));
        ui->lineEdit_WebGUIPort->setEnabled(!unit->webPortFlag);
    }
    if (unit->telnetPort != 0) {
        ui->lineEdit_TelnetPort->setText(QString::number(unit->telnetPort));
        ui->lineEdit_TelnetPort->setEnabled(!unit->telnetPortFlag);
    }
    if (!unit->description.isEmpty()) {
        ui->lineEdit_Description->setText(unit->description);
        ui->lineEdit_Description->setEnabled(!unit->descriptionFlag);
    }

    ui->label_FVersion->setText(unit->firmwareVersion);
    ui->label_HVersion->setText(unit->hardwareVersion);
    ui->label_ProdName->setText(unit->productName);
    ui->label_WebGUI->setText(link(webGuiUrl(*unit), QStringLiteral("Web GUI")));
    if (unit->productPageUrl == QLatin1String("Unavailable"))
        ui->label_ProdPage->setText(QStringLiteral("Unavailable"));
    else
        ui->label_ProdPage->setText(link(unit->productPageUrl, QStringLiteral("Web Page")));

    switch (unit->showMeState) {
    case 0:
        ui->showYourselfButton->setEnabled(true);
        ui->showYourselfButton->setText(QStringLiteral("Show Me"));
        break;
    case 1:
        ui->showYourselfButton->setEnabled(true);
        ui->showYourselfButton->setText(QStringLiteral("Hide Me"));
        break;
    case 2: ui->showYourselfButton->setEnabled(false); break;
    default: break;
    }
    ui->rebootButton->setEnabled(unit->tlv16Seen);
    ui->saveButton->setEnabled(true);
}

void Discovery::ipModeChanged(int index)
{
    const _Device* unit = currentDevice();
    struct Field {
        QLineEdit* edit;
        bool readOnly;
    };
    const Field fields[] = {
        {ui->lineEdit_IP, !unit || unit->ipFlag},
        {ui->lineEdit_Subnet, !unit || unit->subnetMaskFlag},
        {ui->lineEdit_Gateway, !unit || unit->gatewayFlag},
    };
    for (const Field& field : fields)
        field.edit->setEnabled(index == 0 && !field.readOnly && !field.edit->text().isEmpty());
}

bool Discovery::openWebLink(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        qDebug() << Q_FUNC_INFO << "not opened:" << link;
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void Discovery::openProductPage(const QString& link)
{
    openWebLink(link);
}

void Discovery::checkSubnetError(QString theURL)
{
    if (!openWebLink(theURL))
        return;
    const _Device* unit = currentDevice();
    const QHostAddress address(unit && !isZero(unit->ip, 4) ? addressToString(unit->ip) : QString());

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (!address.isNull() && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return;
        }
    }

    QStringList pcAddresses;
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            pcAddresses.append(entry.ip().toString());
    }
    Dialogs::warning(ui->centralFrame, QStringLiteral("Incompatible IP Address"),
                     QStringLiteral("The IP Address of this device is not within your local network. You may not be "
                                    "able to access the Web GUI for this device. You may need to change the IP "
                                    "Address of this device to be within range of your PC (which is at ")
                         + pcAddresses.join(QStringLiteral(", "))
                         + QStringLiteral("), or set IP Mode to DHCP, before you can access the Web GUI."));
}

void Discovery::selectedInterfaceChanged(int index)
{
    if (index < 0 || index >= interfaceIndexes.size())
        return;
    const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(interfaceIndexes.at(index));
    QTableWidget* pc = ui->myIpInfo;
    auto setCell = [pc](int column, const QString& text) {
        if (QTableWidgetItem* item = pc->item(0, column))
            item->setText(text);
        else
            pc->setItem(0, column, new QTableWidgetItem(text));
    };

    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue; // the units speak IPv4 only
        setCell(0, QStringLiteral("My PC"));
        setCell(1, entry.ip().toString());
        setCell(2, iface.hardwareAddress());

        ui->label_ProdName->setText(QStringLiteral("My PC"));
        ui->lineEdit_IP->setText(entry.ip().toString());
        ui->label_MacAddr->setText(iface.hardwareAddress());
        ui->lineEdit_Subnet->setText(entry.netmask().toString());
        ui->lineEdit_WebGUIPort->setText(QStringLiteral("N/A"));
        ui->lineEdit_TelnetPort->setText(QStringLiteral("N/A"));
        ui->label_FVersion->setText(QStringLiteral("N/A"));
        ui->label_HVersion->setText(QStringLiteral("N/A"));
        ui->lineEdit_Description->setText(iface.humanReadableName());
    }

    const QString dns = Platform::dnsServer();
    if (!dns.isEmpty())
        ui->lineEdit_DNS->setText(dns);
    const QString gateway = Platform::defaultGateway(iface.name());
    if (!gateway.isEmpty())
        ui->lineEdit_Gateway->setText(gateway);
}

void Discovery::myIpInfoClicked(QTableWidgetItem* item)
{
    Q_UNUSED(item)
    ui->tableWidget->clearSelection();
    clearDeviceSettings();
    selectedInterfaceChanged(interfaceCombo ? interfaceCombo->currentIndex() : -1);
}

void Discovery::saveChangesHandler()
{
    _Device* unit = currentDevice();
    if (!unit || isZero(unit->mac, 6)) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("MAC Address Missing"),
                         QStringLiteral("MAC address for this device is not known. Your changes cannot be saved."));
        return;
    }

    // Everything is checked and gathered first; the record takes the new values only once the
    // command has gone out.
    _Device updated = *unit;
    SaveCommand command(unit->mac);
    bool changed = false;
    bool rebootNeeded = false;

    auto refuse = [this](const QString& what, const QString& text, const QString& rule) {
        Dialogs::warning(ui->centralFrame, QStringLiteral("Invalid ") + what,
                         QStringLiteral("The %1 \"%2\" is not valid. %3 Nothing was sent.").arg(what, text, rule));
    };
    auto address = [&](QLineEdit* edit, FieldType type, quint8* current, const QString& what) {
        const QString text = edit->text();
        if (text.isEmpty())
            return true;
        quint8 value[4];
        if (!parseAddress(text, value)) {
            refuse(what, text, QStringLiteral("Enter four numbers from 0 to 255 separated by dots, for example "
                                              "192.168.1.10."));
            return false;
        }
        if (std::memcmp(value, current, 4) != 0) {
            std::memcpy(current, value, 4);
            changed = rebootNeeded = true;
        }
        command.addAddress(type, value);
        return true;
    };
    auto port = [&](QLineEdit* edit, FieldType type, quint16* current, const QString& what) {
        const QString text = edit->text();
        if (text.isEmpty())
            return true;
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok, 10);
        if (!ok || value < 1 || value > 65535) {
            refuse(what, text, QStringLiteral("Enter a number from 1 to 65535."));
            return false;
        }
        if (value != *current) {
            *current = quint16(value);
            changed = rebootNeeded = true;
        }
        command.addPort(type, quint16(value));
        return true;
    };

    if (ui->combobox_IPMode->currentIndex() == 0) {
        if (!address(ui->lineEdit_IP, FieldIp, updated.ip, QStringLiteral("IP Address"))
            || !address(ui->lineEdit_Subnet, FieldSubnetMask, updated.subnetMask, QStringLiteral("Subnet Mask"))
            || !address(ui->lineEdit_Gateway, FieldGateway, updated.gateway, QStringLiteral("Gateway IP")))
            return;
    }
    if (!address(ui->lineEdit_DNS, FieldDns, updated.dns, QStringLiteral("DNS")))
        return;
    if (ui->combobox_IPMode->isEnabled()) {
        const int mode = ui->combobox_IPMode->currentIndex();
        command.addIpMode(quint8(mode));
        if (mode != updated.ipMode) {
            updated.ipMode = mode;
            changed = rebootNeeded = true;
        }
    }
    if (!port(ui->lineEdit_WebGUIPort, FieldWebPort, &updated.webPort, QStringLiteral("Web GUI Port"))
        || !port(ui->lineEdit_TelnetPort, FieldTelnetPort, &updated.telnetPort, QStringLiteral("Telnet Port")))
        return;
    bool descriptionChanged = false;
    const QString description = ui->lineEdit_Description->text();
    if (!description.isEmpty()) {
        command.addDescription(description);
        // What the unit will report back: the text as it went out.
        const QString sent = QString::fromLatin1(description.left(MaxDescriptionLength).toLatin1());
        if (sent != updated.description) {
            updated.description = sent;
            changed = descriptionChanged = true;
        }
    }

    if (!changed) {
        Dialogs::information(ui->centralFrame, QStringLiteral("Warning"), QStringLiteral("No changes to save."));
        return;
    }

    send(command.datagram());
    updated.ipText = addressToString(updated.ip);
    *unit = updated;
    if (descriptionChanged) {
        const int row = rowOfMac(m_currentMac);
        if (QTableWidgetItem* cell = row >= 0 ? ui->tableWidget->item(row, 3) : nullptr)
            cell->setText(updated.description);
    }
    // The units never acknowledge a command: all we know is that it went out.
    Dialogs::information(ui->centralFrame, QStringLiteral("Changes Sent"),
                         rebootNeeded ? QStringLiteral("The changes were sent to the unit. Please reboot the unit "
                                                       "for the changes to take effect.")
                                      : QStringLiteral("The changes were sent to the unit. Its next reply to a "
                                                       "scan shows whether it took them."));
}

void Discovery::showYourself()
{
    _Device* unit = currentDevice();
    if (!unit)
        return;
    const bool on = unit->showMeState != 1;
    send(identifyCommand(unit->mac, on));
    unit->showMeState = on ? 1 : 0;
    ui->showYourselfButton->setText(on ? QStringLiteral("Hide Me") : QStringLiteral("Show Me"));
}

void Discovery::rebootDevice()
{
    const _Device* unit = currentDevice();
    if (!unit)
        return;
    send(rebootCommand(unit->mac));
    const MacAddress mac = m_currentMac;
    scanReplies.remove(mac);
    listedDevices.remove(mac);
    missCounts.remove(mac); // back after its restart, it starts afresh
    m_gavePlace.remove(mac);
    recountNewUnits();
    m_currentMac = MacAddress();
    const int row = rowOfMac(mac);
    if (row >= 0)
        ui->tableWidget->removeRow(row);
    clearDeviceSettings();
    if (scanTimer)
        scanTimer->start(TimeScale::ms(ScanIntervalMs));
    ui->tableWidget->clearSelection();
}
