// The scaler controller's EDID transfers against simulated units: the hexadecimal block of every
// family's reply, the generic scalers' "#GET_EDID" read, the Jovaris family's and the TCP units'
// EDID readout for "View" and "Save As", the custom-EDID uploads, and the Zarrick and Cavrosh EDID
// pages (mode, input and lock). Real monitors' EDIDs go to the units and come back unchanged;
// anything that is no EDID is refused with a message and never handed on or written.
#include "plexatest.h"
#include "scalerfixture.h"
#include "constants.h"
#include "edidcorpus.h"
#include "ediddecoder.h"
#include "formtestutil.h"
#include "jovarissim.h"
#include "mybuttongroup.h"
#include "myxmlmanager.h"
#include "scaler.h"
#include "scalersim.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "smallfilesystem.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "zarricksim.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// The first corpus EDIDs of 128 and of 256 bytes that a unit would take.
QByteArray corpusEdid(int size)
{
    // The cache lives as long as the process, so the corpus is searched once per size that is
    // found. A size with no match is not stored, and a later call would walk the files again.
    static QMap<int, QByteArray> found;
    if (!found.contains(size)) {
        EdidCorpus corpus;
        for (const QString& name : corpus.files) {
            const QByteArray bytes = PlexaTest::readFile(corpus.dir.filePath(name));
            // The size alone is not enough. A file that edidTransferError() objects to would be
            // refused by the code under test, and the tests that expect an unchanged round trip
            // would then fail for the wrong reason.
            if (bytes.size() == size && edidTransferError(bytes).isEmpty()) {
                found[size] = bytes;
                break;
            }
        }
    }
    // An unknown size gives an empty array instead of an error. initTestCase() turns that into a
    // failure before a data function can build rows from empty bytes.
    return found.value(size);
}

// Byte 127 closes the first 128-byte block and makes the block's bytes sum to 0 modulo 256. Adding
// one leaves a sum of 1, so just the checksum is wrong while length and header stay good. The
// argument is a copy, so the cached corpus bytes are untouched; it must hold at least 128 bytes.
QByteArray withBadChecksum(QByteArray edid)
{
    edid[127] = char(edid.at(127) + 1);
    return edid;
}

// Two upper-case digits per byte with nothing between them, so 128 bytes give 256 digits. The
// upload tests compare this text with what the unit received, which makes the letter case part of
// the expectation.
QByteArray hexText(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

// A failed open or a short write gives an empty path. The file is closed when the local QFile goes
// out of scope, so the bytes are on disk before the caller hands the path to an upload.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Filling the list and moving its index would otherwise emit change signals, and the slots behind
// them could send queries of their own into the simulator's log. With signals blocked the scaler
// simply finds the wanted entry when it reads the list. A test that wants the reaction to a choice
// calls setCurrentIndex() itself.
void selectSource(Ui_MainUI& ui, const QStringList& entries, int position)
{
    ui.selectEDIDFromDevice->blockSignals(true);
    ui.selectEDIDFromDevice->clear();
    ui.selectEDIDFromDevice->addItems(entries);
    ui.selectEDIDFromDevice->setCurrentIndex(position);
    ui.selectEDIDFromDevice->blockSignals(false);
}

// The count includes the heading at position 0: sourceList(7) gives "Select EDID" and then "EDID
// 1" to "EDID 6" at positions 1 to 6. The captions are neutral on purpose of the readout tests,
// which expect the position to decide the slot.
QStringList sourceList(int entries)
{
    QStringList list {QStringLiteral("Select EDID")};
    for (int i = 1; i < entries; ++i)
        list << QStringLiteral("EDID %1").arg(i);
    return list;
}

// A Zarrick or Cavrosh unit on loopback TCP, picked and connected.
struct TcpUnit {
    // Members are destroyed in reverse order, so the simulator goes first and the scaler with its
    // socket is still there while it does. Swapping the two declarations would turn that round.
    ScalerFixture f;
    ZarrickSim sim;

    // A constructor cannot fail the calling test. If the simulator does not start, the object is
    // left unconnected, so each user checks connected() before doing anything else with the unit.
    explicit TcpUnit(ZarrickSim::Model model)
        : sim(model)
    {
        if (!sim.start())
            return;
        f.selectProductText(model == ZarrickSim::Model::Zarrick ? QStringLiteral("Zarrick Savrano")
                                                                 : QStringLiteral("Cavrosh Borlune"));
        f.scaler->ipAddress = QStringLiteral("127.0.0.1");
        f.scaler->tcpPort = sim.tcpPort();
        f.scaler->TCPConnect();
    }
    // Asked directly after construction, without an event loop in between, so the connection has
    // to be up by the time TCPConnect() returns.
    bool connected() const { return f.scaler->tcpSocket->state() == QAbstractSocket::ConnectedState; }
    // The caption must match exactly. The buttons exist only after an EDID page refresh has built
    // them; before that, or for an unknown caption, the result is null, which is why callers
    // verify it before clicking.
    QPushButton* modeButton(const QString& text) const
    {
        for (QAbstractButton* b : f.scaler->edidModeGroup->buttonGroup()->buttons()) {
            if (b->text() == text)
                return qobject_cast<QPushButton*>(b);
        }
        return nullptr;
    }
    QString checkedMode() const { return f.scaler->edidModeGroup->checkedText(); }
};

// The link is given back and the pages are usable again.
bool linkReleased(const ScalerFixture& f)
{
    // All four signs must hold together: the availability flag is free, the tabs and the product
    // drop-down are enabled again, and the serial port is closed. The TCP socket is left out
    // because a network unit may stay connected between exchanges.
    return f.scaler->availability == Scaler::AVAILABLE && f.ui.ConfiguratorTabs->isEnabled()
           && f.ui.productCombobox->isEnabled() && !f.scaler->serialPort->isOpen();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of the function with the same name plus "_data". Simulators and fixtures are built inside the
// tests, so a row starts with fresh units. What does outlast a test is the corpus cache, the time
// factor, which init() sets again, and the last saved directory, which saving() sets for itself.
class TestScalerEdid : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SerialPortLister::setSystemPortsListed(false);
        // This has to be read before the first init(), which overwrites the global factor. Read
        // later, it would give back a value that init() had raised, and the run's own setting
        // would be lost.
        baseFactor = TimeScale::factor();
        // When initTestCase() fails, Qt Test runs none of the tests, so a missing corpus shows up
        // as one clear message instead of a long list of odd mismatches.
        QVERIFY2(!corpusEdid(128).isEmpty() && !corpusEdid(256).isEmpty(), "the EDID corpus is missing");
    }
    void init()
    {
        // Exchanges cross threads, ptys and sockets under the sanitizers. The Jovaris family's
        // replies must come within its sender's 300 ms wait, which on a loaded machine takes
        // real time; a TCP unit's first byte within its reader's quiet time (650 ms here: at
        // 325 ms a loaded machine once missed it, and the read ended as a lost unit).
        const bool jovaris = QByteArray(QTest::currentTestFunction()).startsWith("jovaris");
        // The run's factor can be raised here but not lowered: a base of 0.02 becomes 1.0 for the
        // Jovaris tests and 0.5 for the others, while a base of 2.0 stays 2.0. The choice goes by
        // the test function's name, so a new test that needs the longer waits must have a name
        // starting with "jovaris". Setting it for each row also undoes what the row before left
        // behind.
        TimeScale::setFactor(qMax(baseFactor, jovaris ? 1.0 : 0.5));
    }

    // ---- The hexadecimal block -------------------------------------------------------------

    // Every family's reply form gives the EDID's bytes; anything that is not whole pairs of
    // digits in one block gives no bytes and says why.
    void hexBlock_data()
    {
        // "missing" separates two kinds of empty result: true when the reply holds no block of
        // digits at all, false when digits were found but cannot be turned into whole bytes.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("missing");

        // 256 bytes give a run of 512 digits. The cut positions in the rows below count digits, so
        // an even position falls between two bytes and an odd one falls inside a byte.
        const QByteArray edid = corpusEdid(256);
        const QString run = QString::fromLatin1(hexText(edid));
        QString pairs = QStringLiteral("EDID:\r\n");
        // Sixteen bytes to a line with a blank between the pairs, which makes 16 lines for this
        // EDID.
        for (int at = 0; at < edid.size(); at += 16)
            pairs += QString::fromLatin1(edid.mid(at, 16).toHex(' ').toUpper()) + QStringLiteral("\r\n");
        QString lines = QStringLiteral("EDID DATA\n\r");
        // Here a line has 32 digits without blanks, again 16 bytes, and ends in "\n\r", the
        // reverse of the usual order. Both line forms must decode to the same bytes.
        for (int at = 0; at < run.size(); at += 32)
            lines += run.mid(at, 32) + QStringLiteral("\n\r");

        QTest::newRow("generic scaler: heading and pairs") << pairs + ">" << edid << false;
        // The echoed command ends in a digit of its own, the 1. It must not be taken as the
        // beginning of the block, or each following pair would shift.
        QTest::newRow("Jovaris: echo and one word") << "#GET_INTERNAL_EDID 1\r\n" + run + "\r\n>" << edid << false;
        QTest::newRow("TCP unit: one word") << run + "\n\r>" << edid << false;
        QTest::newRow("TCP unit: heading and lines") << lines + ">" << edid << false;
        // The cut after digit 200 falls between byte 100 and the next one, so both pieces hold
        // whole pairs and can be joined. The blank at the end must not count as an empty group.
        QTest::newRow("pieces joined with a blank between pairs") << run.left(200) + " " + run.mid(200) + " "
                                                                  << edid << false;
        // The prompt stands directly behind the last digit here, without a line end to separate
        // them.
        QTest::newRow("lower case, prompt at the digits") << run.toLower() + ">" << edid << false;
        QTest::newRow("status after the block") << run + "\r\nSEND_COMPLETE\r\n>" << edid << false;

        // 255 digits are 127 pairs and one digit left over. Dropping that digit would hand on a
        // shortened EDID, so the whole block is refused.
        QTest::newRow("odd run") << run.left(255) + "\r\n>" << QByteArray() << false;
        QTest::newRow("odd group between pairs") << QStringLiteral("00 FF F FF\r\n>") << QByteArray() << false;
        // The cut after digit 201 leaves groups of 201 and 311 digits. Their total is even, so a
        // decoder that simply removed blanks would accept this; judging each group by itself is
        // what catches it. Compare the accepted row that cuts at 200.
        QTest::newRow("blank inside a pair") << run.left(201) + " " + run.mid(201) << QByteArray() << false;
        // Both parts are whole by themselves, 64 and 192 bytes. They must not be joined over the
        // word between them, because the unit reported trouble in the middle of its answer.
        QTest::newRow("text breaks the block") << run.left(128) + "\r\nERROR\r\n" + run.mid(128) + "\r\n>"
                                               << QByteArray() << false;
        // 256 blocks of 128 bytes are 32768 bytes; this is one byte more, as 65538 digits. The
        // count is even and the text is one group, so the length is the only ground for refusal.
        QTest::newRow("longer than any EDID") << QString(2 * (256 * 128 + 1), QLatin1Char('A')) << QByteArray() << false;
        QTest::newRow("words only") << QStringLiteral("NO USER\r\n>") << QByteArray() << true;
        // One foreign letter at digit 100 spoils the whole word, and the expected result is "no
        // block" rather than "damaged block". The good digits before and after it must not be
        // salvaged.
        QTest::newRow("junk in the digits") << run.left(100) + "G" + run.mid(101) << QByteArray() << true;
        // Non-text bytes must pass through the decoder without being taken for digits. The last
        // one, 0xFF, becomes a character outside ASCII when it is read as Latin-1.
        QTest::newRow("control bytes") << QString::fromLatin1("\x01\x02\x1b[0m\xff") << QByteArray() << true;
        QTest::newRow("prompt alone") << QStringLiteral(">") << QByteArray() << true;
        QTest::newRow("nothing") << QString() << QByteArray() << true;
    }

    void hexBlock()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        const EdidHexBlock block = decodeEdidHexBlock(reply);
        QCOMPARE(block.bytes, bytes);
        // ok() has to agree with the bytes in both directions: a refusal hands out no partial
        // data, and a success is not empty.
        QCOMPARE(block.ok(), !bytes.isEmpty());
        // Checked apart from ok(), since damaged and absent blocks both come back empty and
        // callers can word their messages differently by this flag.
        QCOMPARE(block.missing, missing);
    }

    // The words of a TCP reply, heading line included, give the digits of the lines after it.
    void editEdidResponseJoinsTheDigitLines()
    {
        // One word carries three lines: the heading and two groups of eight digits, which must
        // come out as 16 digits. The E and the D of the heading are hexadecimal letters too, so
        // the heading has to be dropped as a line and not filtered letter by letter.
        const QStringList words {QStringLiteral("EDID\n00FFFFFF\nFFFFFF00")};
        QCOMPARE(Scaler::editEDIDResponse(words), QStringLiteral("00FFFFFFFFFFFF00"));
        QString error;
        // The error argument is optional, as the call above shows. When it is given, a reply
        // without digits must fill it as well as return an empty string.
        QVERIFY(Scaler::editEDIDResponse({QStringLiteral("NO"), QStringLiteral("USER")}, &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // ---- Generic scalers -------------------------------------------------------------------

    // The input chosen in the source list is read; its EDID comes back unchanged, through the
    // selected scaler's port at 19200 whatever product the drop-down shows, and the link is held
    // for the whole wait.
    void genericRead_data()
    {
        // "input" is the slot the simulator stores the EDID under, while "command" is the exact
        // line it must receive. They are separate columns because a scaler with one input is asked
        // without a number although its EDID sits in slot 0.
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("echo");
        const int sdi = int(ScalerSim::Model::Sdi);
        // The number in the command follows the name in the source list, HDMI being 1 and VGA 0.
        // It does not follow the list position: both rows select position 1.
        QTest::newRow("HDMI input") << sdi << "Scaler: HDMI EDID" << "" << 1 << "#GET_EDID 1" << false;
        QTest::newRow("VGA input, echoing unit") << sdi << "Scaler: VGA EDID" << "" << 0 << "#GET_EDID 0" << true;
        QTest::newRow("single input") << int(ScalerSim::Model::Dvi) << "Scaler: Local EDID" << "" << 0 << "#GET_EDID" << false;
        // The drop-down shows another product here than the scaler that was picked. The read must
        // still go to the picked scaler's port.
        QTest::newRow("test device picked") << int(ScalerSim::Model::Dvi) << "Scaler: Local EDID"
                                            << "HDMI Sorvane Plus" << 0 << "#GET_EDID" << false;
    }

    // The source list is the sole place that names the input, since getEDID() gets a default
    // Device. The simulator's log then shows which command went out, and the readyRead observer
    // shows the state of the link during the wait.
    void genericRead()
    {
        QFETCH(int, model);
        QFETCH(QString, source);
        QFETCH(QString, product);
        QFETCH(int, input);
        QFETCH(QString, command);
        QFETCH(bool, echo);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        ScalerFixture f;
        ScalerSim sim {ScalerSim::Model(model)};
        QVERIFY(sim.start());
        sim.setEcho(echo);
        const QByteArray edid = corpusEdid(256);
        sim.setEdid(input, edid);
        f.pickGeneric(sim.portName(), ScalerSim::modelName(ScalerSim::Model(model)));
        // This comes after pickGeneric() so that the drop-down moves away from a scaler that is
        // already selected. In the other order the pick would come last and the row would test
        // nothing special.
        if (!product.isEmpty())
            f.selectProductText(product);
        selectSource(f.ui, {QStringLiteral("Select EDID"), source}, 1);

        // Whenever the answer comes in, the link is held, at the command rate.
        QList<int> heldWhileAnswering;
        QList<qint32> rates;
        // The getter blocks until the reply is in, so the test cannot look at the link from
        // outside while it waits. This slot runs whenever bytes arrive and takes a sample of the
        // availability and the baud rate at that moment.
        connect(f.scaler->serialPort, &QSerialPort::readyRead, this, [&] {
            heldWhileAnswering.append(f.scaler->availability);
            rates.append(sim.serialSettings().baudRate);
        });
        const QByteArray read = f.scaler->getEDID(Device());
        QCOMPARE(read, edid);
        // The full list is compared, so a repeated query or an extra command before the read would
        // fail here too.
        QCOMPARE(sim.requests(), QStringList {command});
        // Without this check, and the similar one for heldWhileAnswering, a run in which readyRead
        // did not fire would leave nothing to inspect and the test would pass without proving
        // anything.
        QVERIFY(!rates.isEmpty());
        QCOMPARE(rates.first(), ScalerSim::CommandRate);
        QVERIFY(!heldWhileAnswering.isEmpty());
        // A single sample showing the link as available is a failure: another command could have
        // started at that moment and mixed its reply with the EDID.
        QVERIFY(!heldWhileAnswering.contains(int(Scaler::AVAILABLE)));
        QVERIFY(linkReleased(f));
        // The read may disable these controls while it runs, so they are checked afterwards; one
        // left disabled would block the user after a successful read.
        QVERIFY(f.ui.downloadButton->isEnabled() && f.ui.openEDIDFromDevice->isEnabled());
        QVERIFY(f.ui.tabWidget->isTabEnabled(1));
        QVERIFY(dialogs.shown().isEmpty());
    }

    // What the unit sends that is no EDID, silence and a link that stays busy: a message, an
    // empty result, a bounded wait, the link given back.
    void genericReadRefusals_data()
    {
        // There are two ways to shape the answer. Normally the simulator replies from "stored"; an
        // "answer" of "-" makes it stay silent. An empty "stored" together with an empty "answer"
        // therefore means a unit that has no EDID, not a silent one.
        QTest::addColumn<QByteArray>("stored"); // empty: the rule below answers
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QByteArray edid = corpusEdid(128);
        // The length is right and one byte is wrong, so this row can be refused by the checksum
        // alone; the 100-byte row is refused for its length.
        QTest::newRow("bad checksum") << withBadChecksum(edid) << QByteArray() << false << "EDID Error" << "checksum";
        QTest::newRow("no EDID stored") << QByteArray() << QByteArray() << false << "EDID Error" << "no EDID data";
        QTest::newRow("short EDID") << edid.left(100) << QByteArray() << false << "EDID Error" << "128 or 256 bytes";
        QTest::newRow("silent unit") << edid << QByteArray("-") << false << "Communication Error" << "Unable to retrieve EDID";
        // The user sees the same title and text for a busy link as for a silent unit. What differs
        // is checked in the test body: nothing may be sent.
        QTest::newRow("busy link") << edid << QByteArray() << true << "Communication Error" << "Unable to retrieve EDID";
    }

    void genericReadRefusals()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, answer);
        QFETCH(bool, busy);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        ScalerFixture f;
        ScalerSim sim(ScalerSim::Model::Dvi);
        QVERIFY(sim.start());
        sim.setEdid(0, stored);
        // The rule matches by prefix, so it would also silence a query that carries an input
        // number. The good EDID stored above shows that it is the silence which fails the read.
        if (answer == "-")
            sim.addRule(SimRule::prefix("#GET_EDID").silence());
        f.pickGeneric(sim.portName());
        selectSource(f.ui, {QStringLiteral("Select EDID"), QStringLiteral("Scaler: Local EDID")}, 1);
        // The link is marked busy after the scaler has been picked, so picking runs on a free link
        // and just the read meets the obstacle.
        if (busy)
            f.scaler->availability = Scaler::OCCUPIED;

        QElapsedTimer clock;
        clock.start();
        QVERIFY(f.scaler->getEDID(Device()).isEmpty());
        // The scaled part follows the time factor and the fixed 2000 ms is slack for a loaded
        // machine. With a factor of 0.5 the limit is 1750 + 2000 = 3750 ms.
        QVERIFY(clock.elapsed() < TimeScale::ms(3500) + 2000);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, title);
        QVERIFY2(dialogs.shown().at(0).text.contains(message), qPrintable(dialogs.shown().at(0).text));
        // The busy flag belongs to some other exchange. Clearing it on the way out of a refused
        // read would let a third command break into that exchange, so it must still be OCCUPIED
        // afterwards.
        if (busy) {
            QVERIFY(sim.received().isEmpty());
            QCOMPARE(f.scaler->availability, int(Scaler::OCCUPIED)); // not ours to give back
        } else {
            QVERIFY(linkReleased(f));
        }
        QVERIFY(f.ui.downloadButton->isEnabled());
    }

    // Picking the two-input scaler offers its two inputs as upload targets; it shows the EDID
    // mode of the input chosen in the source list.
    void modeOfTheChosenInput()
    {
        ScalerFixture f;
        ScalerSim sim(ScalerSim::Model::Sdi);
        QVERIFY(sim.start());
        // Input 1 gets a mode that differs from the one input 0 starts with. The two answers can
        // then be told apart when the list is switched back and forth.
        sim.setSetting(QStringLiteral("EDID_MODE 1"), QStringLiteral("CUSTOM"));
        f.pickGeneric(sim.portName(), NAME_SCALER_HDMI_VGA_TO_3GSDI);
        // The list starts with its heading alone, so the entries checked below must have been put
        // there by selectedProductChanged().
        selectSource(f.ui, {QStringLiteral("Select EDID")}, 0);
        f.scaler->setState(1);
        f.scaler->selectedProductChanged(f.scaler->selectedDevice);
        QCOMPARE(f.ui.uploadToDropdown->count(), 2);
        QCOMPARE(f.ui.uploadToDropdown->itemText(0), QStringLiteral("Scaler: VGA"));
        QCOMPARE(f.ui.uploadToDropdown->itemText(1), QStringLiteral("Scaler: HDMI"));
        // The source list has a heading and the upload list does not, so HDMI is at position 2
        // here and at position 1 there. Code that converts a position to an input number must
        // subtract one for the source list only.
        QCOMPARE(f.ui.selectEDIDFromDevice->itemText(2), QStringLiteral("Scaler: HDMI EDID"));
        // Picking the scaler sends commands of its own. They have to arrive before the log is
        // cleared, otherwise a late one would land in the list that is compared exactly further
        // down.
        QVERIFY(selectionPingsArrived(sim));
        sim.clearLog();
        // Signals are not blocked this time, because the reaction to the change is what is tested.
        // Position 2 must ask for input 1.
        f.ui.selectEDIDFromDevice->setCurrentIndex(2);
        // The answer is handled in the event loop after setCurrentIndex() has returned, so the
        // check button is polled for rather than compared at once.
        QTRY_COMPARE(f.scaler->edidModeGroup->checkedText(), QStringLiteral("Custom"));
        QCOMPARE(sim.requests(), QStringList {QStringLiteral("#GET_EDID_MODE 1")});
        // Back to the VGA entry, whose mode was left as the simulator has it. A page that kept the
        // mode read last would still show "Custom".
        f.ui.selectEDIDFromDevice->setCurrentIndex(1);
        QTRY_COMPARE(f.scaler->edidModeGroup->checkedText(), QStringLiteral("Internal"));
        QVERIFY(f.ui.scalerEDIDBox->isEnabled());
        // The link must be free before the next part, which overlaps two exchanges deliberately
        // and needs a known start.
        QTRY_VERIFY(linkReleased(f));
        // The mode's follow-up comes while another exchange waits: that one keeps its port.
        sim.addRule(SimRule::exact("#GET_HUE").reply("PICTURE HUE IS 7\r\n>").after(300));
        f.ui.selectEDIDFromDevice->setCurrentIndex(2);
        // The mode query of the line above has just been started when this command begins its own
        // wait of up to 1000. Its reply is held back by 300, which leaves time for the mode's
        // follow-up to run inside the wait. If that follow-up closed the port, the reply text
        // below would not arrive.
        f.scaler->sendCommand(QStringLiteral("#GET_HUE"), QString(), QString(), 1000);
        QCOMPARE(f.scaler->replyText, QStringLiteral("PICTURE HUE IS 7"));
        QTRY_VERIFY(linkReleased(f));
        // Another product picked: the list belongs to that product's page now.
        sim.clearLog();
        f.selectProductText(QStringLiteral("Zarrick Savrano"));
        f.ui.selectEDIDFromDevice->setCurrentIndex(2);
        // That nothing is sent cannot be polled for, so the test gives a wrong query time to reach
        // the simulator before it looks at the log.
        QTest::qWait(TimeScale::ms(200));
        QVERIFY(sim.requests().isEmpty());
    }

    // ---- Saving -----------------------------------------------------------------------------

    // A file that cannot be written is reported, never "Download Complete."; nothing is written
    // for empty bytes; a cancelled dialog does nothing. Only a folder the EDID went into is where
    // the next save dialog opens.
    void saving_data()
    {
        // The rows differ in where the save goes wrong: before the dialog (empty bytes), in it
        // (cancelled), or when the file is opened (missing folder, read-only file system).
        // "written" decides both whether the file must exist and which folder must be remembered.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("where"); // "file", "folder" (missing), "read-only" (file system), "" (cancel)
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("written");
        const QByteArray edid = corpusEdid(128);
        QTest::newRow("saved") << edid << "file" << "Download Complete." << true;
        QTest::newRow("unwritable") << edid << "folder" << "Download failed." << false;
        QTest::newRow("read-only file system") << edid << "read-only" << "Download failed." << false;
        QTest::newRow("empty") << QByteArray() << "file" << "Nothing to save: no EDID was read." << false;
        QTest::newRow("cancelled") << edid << "" << "" << false;
    }

    void saving()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, where);
        QFETCH(QString, status);
        QFETCH(bool, written);
        QTemporaryDir dir;
        QTemporaryDir before;
        // The remembered folder gets a known start that differs from the target folder. The setter
        // takes a file path and the getter gives back its folder, so before.path() is what a
        // failed save must leave in place.
        myXMLManager::setLastSavedDirectory(before.filePath(QStringLiteral("earlier.bin")));
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        ScalerFixture f;
        // Declared after the temporary directory it lies in, so it is destroyed before that
        // directory is removed.
        std::unique_ptr<PlexaTest::SmallFileSystem> disk;
        QString path = dir.filePath(QStringLiteral("edid.bin"));
        if (where == "folder") {
            // The folder "missing" is not created, so opening the file for writing fails even for
            // a user with full rights, for whom a folder marked read-only might not be an
            // obstacle.
            path = dir.filePath(QStringLiteral("missing/edid.bin"));
        } else if (where == "read-only") {
            disk = std::make_unique<PlexaTest::SmallFileSystem>(dir.filePath(QStringLiteral("disk")), 1 << 20);
            // Mounting may not be possible on the machine that runs the tests. That says nothing
            // about the save code, so the row is skipped with the reason instead of failing.
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->error()));
            QVERIFY2(disk->makeReadOnly(), qPrintable(disk->error()));
            path = dir.filePath(QStringLiteral("disk/edid.bin"));
        }
        // The answer has to be queued first, because the dialog opens inside finishWriteFile() and
        // that call does not return until the dialog is answered.
        if (where.isEmpty())
            dialogs.answerCancel();
        else
            dialogs.answerPath(path);
        f.scaler->finishWriteFile(bytes);
        QCOMPARE(f.status(), status);
        // In the cancelled and the empty row, path still names a file in the good folder. A save
        // that went ahead despite the cancel or the lack of data would be noticed here.
        QCOMPARE(QFile::exists(path), written);
        if (written)
            QCOMPARE(PlexaTest::readFile(path), bytes);
        if (where == "folder" || where == "read-only")
            QVERIFY(dialogs.wasShown(QStringLiteral("could not be saved")));
        // The folder moves on after a successful write only. Remembering it earlier would open the
        // next dialog in a folder that may not exist or cannot be written.
        QCOMPARE(myXMLManager::getLastSavedDirectory(), written ? dir.path() : before.path());
    }

    // ---- Jovaris, Norrith and Surrow --------------------------------------------------------

    // The source list's position picks the slot; "View" and "Save As" give the same bytes, the
    // unit's EDID unchanged.
    void jovarisReadout_data()
    {
        // The same position means different slots in the two models. The Jovaris has two internal
        // EDIDs, so its external one is at 3 and its custom one at 4; the Norrith has four, so
        // position 4 is still internal, 5 is external and 6 is custom.
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("size");
        const int jovaris = int(JovarisSim::Model::Jovaris);
        const int norrith = int(JovarisSim::Model::Norrith);
        QTest::newRow("Jovaris internal 2") << jovaris << 2 << "INTERNAL 2" << "#GET_INTERNAL_EDID 2" << 256;
        QTest::newRow("Jovaris external") << jovaris << 3 << "EXTERNAL" << "#GET_EXTERNAL_EDID" << 128;
        QTest::newRow("Jovaris custom") << jovaris << 4 << "CUSTOM" << "#GET_CUSTOM_EDID" << 256;
        QTest::newRow("Norrith internal 4") << norrith << 4 << "INTERNAL 4" << "#GET_INTERNAL_EDID 4" << 128;
        QTest::newRow("Norrith external") << norrith << 5 << "EXTERNAL" << "#GET_EXTERNAL_EDID" << 256;
    }

    // One EDID is stored under the expected slot and read twice, first as "View" does it and then
    // as "Save As" does it. The expected command in the log proves that the position was
    // translated for the right model.
    void jovarisReadout()
    {
        QFETCH(int, model);
        QFETCH(int, position);
        QFETCH(QString, slot);
        QFETCH(QString, command);
        QFETCH(int, size);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        ScalerFixture f;
        JovarisSim sim {JovarisSim::Model(model)};
        QVERIFY(sim.start());
        const QByteArray edid = corpusEdid(size);
        sim.setEdid(slot, edid);
        f.selectProductText(JovarisSim::modelName(JovarisSim::Model(model)) + QStringLiteral(" Transmitter"));
        f.scaler->serialPortName = sim.portName();
        // The port name and the rate are set directly on the scaler, in place of a choice on the
        // page. The rate is the model's factory rate, since simulator and scaler have to agree on
        // it to understand each other.
        f.scaler->baudRateText = QString::number(JovarisSim::factoryRate(JovarisSim::Model(model)));
        selectSource(f.ui, sourceList(7), position);

        QCOMPARE(f.scaler->getJOVARISEDID(), edid);
        QVERIFY(linkReleased(f));
        const QString path = dir.filePath(QStringLiteral("unit.bin"));
        // Queued after the first read on purpose: getJOVARISEDID() needs no dialog, so the answer
        // is there for the save that follows.
        dialogs.answerPath(path);
        f.scaler->jovarisDownloadEDID();
        QCOMPARE(PlexaTest::readFile(path), edid);
        QCOMPARE(f.status(), QStringLiteral("Download Complete."));
        // One query for the view and one for the save. The second must ask the unit again, because
        // the EDID may have changed since it was viewed.
        QCOMPARE(sim.requestCount(command), 2);
        QVERIFY(linkReleased(f));
    }

    void jovarisRefusals_data()
    {
        // An empty "stored" makes the unit report that it has no user EDID. The other two rows do
        // deliver digits, which decode well and are then refused as an EDID: one for its checksum,
        // one for being 64 bytes, half a block.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("status");
        QTest::newRow("no user EDID") << QByteArray() << "No user EDID found.";
        QTest::newRow("bad checksum") << withBadChecksum(corpusEdid(128)) << "checksum";
        QTest::newRow("short EDID") << corpusEdid(128).left(64) << "128 or 256 bytes";
    }

    void jovarisRefusals()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, status);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        ScalerFixture f;
        JovarisSim sim(JovarisSim::Model::Norrith);
        QVERIFY(sim.start());
        sim.setEdid(QStringLiteral("CUSTOM"), stored);
        f.selectProductText(QStringLiteral("Norrith Transmitter"));
        f.scaler->serialPortName = sim.portName();
        // Position 6 is the custom slot on a Norrith, after the four internal EDIDs and the
        // external one.
        selectSource(f.ui, sourceList(7), 6);

        // This family reports a refused EDID in the status bar, unlike the generic scalers and the
        // TCP units, which open a message box. That is why the dialog list has to stay empty all
        // through this test.
        QVERIFY(f.scaler->getJOVARISEDID().isEmpty());
        QVERIFY2(f.status().contains(status), qPrintable(f.status()));
        QVERIFY(f.statusIsError());
        // The save path reads the unit again and must stop at the same refusal. Asking for a file
        // name first would leave the user with a chosen file and nothing to put in it.
        f.scaler->jovarisDownloadEDID();
        QVERIFY(dialogs.shown().isEmpty()); // no save dialog
        QVERIFY(linkReleased(f));
    }

    // ---- Zarrick and Cavrosh readout --------------------------------------------------------

    // The position picks the query; the EDID comes back unchanged through "View" and "Save As",
    // whatever pieces the reply arrives in.
    void tcpReadout_data()
    {
        // Position to slot differs here as well. On the Zarrick 1 and 2 are internal, 3 is
        // external and the custom slots follow, so position 5 is custom 2. On the Cavrosh output 3
        // is at position 6 and the single custom slot is at 8, asked for without a number.
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("shape"); // "segments", "rule" (a heading and chunked lines)
        const int zarrick = int(ZarrickSim::Model::Zarrick);
        const int cavrosh = int(ZarrickSim::Model::Cavrosh);
        QTest::newRow("Zarrick 720p") << zarrick << 1 << "INTERNAL 1" << "#GET_INTERNAL_EDID 1" << 256 << "segments";
        QTest::newRow("Zarrick external") << zarrick << 3 << "EXTERNAL" << "#GET_EXTERNAL_EDID" << 128 << "segments";
        QTest::newRow("Zarrick custom 2") << zarrick << 5 << "CUSTOM 2" << "#GET_CUSTOM_EDID 2" << 256 << "rule";
        QTest::newRow("Cavrosh output 3") << cavrosh << 6 << "EXTERNAL 3" << "#GET_EXTERNAL_EDID 3" << 256 << "rule";
        QTest::newRow("Cavrosh custom") << cavrosh << 8 << "CUSTOM" << "#GET_CUSTOM_EDID" << 128 << "segments";
    }

    // The reply is cut up in one of two ways, and the result must not depend on it. "segments"
    // lets the simulator answer from its store in pieces, while "rule" replaces the answer with a
    // heading and short lines.
    void tcpReadout()
    {
        QFETCH(int, model);
        QFETCH(int, position);
        QFETCH(QString, slot);
        QFETCH(QString, query);
        QFETCH(int, size);
        QFETCH(QString, shape);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model(model)};
        QVERIFY(unit.connected());
        const QByteArray edid = corpusEdid(size);
        unit.sim.setEdid(slot, edid);
        if (shape == "segments") {
            // A first piece of 151 digits ends in the middle of a byte; the reader joins the
            // short piece and the one with the prompt with a blank.
            unit.sim.setReplySegments({151}, 30);
        } else {
            QByteArray reply = "EDID " + slot.toLatin1() + "\n\r";
            const QByteArray hex = hexText(edid);
            // 64 digits are 32 bytes, so a 256-byte EDID takes eight lines.
            for (int at = 0; at < hex.size(); at += 64)
                reply += hex.mid(at, 64) + "\n\r";
            // With its line end a line is 66 characters, and a piece is 97, so the pieces do not
            // end where the lines do. After the 15 characters of "EDID CUSTOM 2" and its line end,
            // the first piece stops 16 digits into the second line of digits.
            unit.sim.addRule(SimRule::exact(query).reply(reply + ">").chunked(97, 20));
        }
        selectSource(unit.f.ui, sourceList(9), position);

        const QByteArray read = model == int(ZarrickSim::Model::Zarrick) ? unit.f.scaler->getZARRICKEDID()
                                                                          : unit.f.scaler->getCAVROSHEDID();
        QCOMPARE(read, edid);
        QVERIFY(linkReleased(unit.f));
        const QString path = dir.filePath(QStringLiteral("unit.bin"));
        dialogs.answerPath(path);
        if (model == int(ZarrickSim::Model::Zarrick))
            unit.f.scaler->zarrickDownloadEDID();
        else
            unit.f.scaler->cavroshDownloadEDID();
        QCOMPARE(PlexaTest::readFile(path), edid);
        QCOMPARE(unit.f.status(), QStringLiteral("Download Complete."));
        // Both readouts must have used this exact query, and neither may have repeated it. The
        // simulator counts over the whole test because its log is not cleared in between.
        QCOMPARE(unit.sim.requestCount(query), 2);
        QCOMPARE(dialogs.shown().size(), 1); // the save dialog alone
    }

    // A unit slower than the reader's quiet wait, read slot after slot as the user would: each
    // slot gives its own EDID, never the one asked for before, with or without a first line
    // naming it.
    void tcpReadoutOfASlowUnit_data()
    {
        // With a heading the reader can tell by the name whose answer it has. Without one it has
        // only the order of arrival, so both forms are needed to show that a slow answer is not
        // given to the next query.
        QTest::addColumn<bool>("headings");
        QTest::newRow("digits alone") << false;
        QTest::newRow("a first line names the slot") << true;
    }
    void tcpReadoutOfASlowUnit()
    {
        QFETCH(bool, headings);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model::Zarrick};
        QVERIFY(unit.connected());
        // The names stand in the order of the Zarrick's source list, so index 0 here is position 1
        // there.
        const QStringList slotNames {"INTERNAL 1", "INTERNAL 2", "EXTERNAL", "CUSTOM 1"};
        // Each slot gets a sample with another number. Position 3, for example, must return
        // sampleEdid(12); an answer left over from position 2 would be sampleEdid(11) and show up
        // as a mismatch.
        for (int i = 0; i < slotNames.size(); ++i)
            unit.sim.setEdid(slotNames.at(i), ZarrickSim::sampleEdid(10 + i));
        unit.sim.setEdidHeadings(headings);
        // This is longer than the reader's quiet time, which is 1300 before scaling. A reader that
        // gave up after one quiet wait would return nothing here, and the answer would then reach
        // the next query.
        unit.sim.setAnswerDelay(1600);
        for (int position = 1; position <= 4; ++position) {
            selectSource(unit.f.ui, sourceList(8), position);
            QCOMPARE(unit.f.scaler->getZARRICKEDID(), ZarrickSim::sampleEdid(10 + position - 1));
            QVERIFY(linkReleased(unit.f));
        }
        // "Save As" writes the chosen slot's bytes.
        const QString path = dir.filePath(QStringLiteral("internal2.bin"));
        dialogs.answerPath(path);
        // Going back to position 2 after position 4 makes sure that the save uses the current
        // choice and not the slot that was read last.
        selectSource(unit.f.ui, sourceList(8), 2);
        unit.f.scaler->zarrickDownloadEDID();
        QCOMPARE(PlexaTest::readFile(path), ZarrickSim::sampleEdid(11));
        QCOMPARE(dialogs.shown().size(), 1); // the save dialog alone
    }

    // A reply naming another slot is passed over; when only such a reply comes the read fails
    // with a message and nothing is saved, and the late answer is not taken by the next read.
    void tcpReadoutChecksTheSlotNamed()
    {
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model::Cavrosh};
        QVERIFY(unit.connected());
        // Two different EDIDs are needed, because the test tells a right answer from a wrong one
        // by the bytes alone.
        const QByteArray first = ZarrickSim::sampleEdid(21);
        const QByteArray second = ZarrickSim::sampleEdid(22);
        unit.sim.setEdid("INTERNAL 2", second);
        unit.sim.setEdidHeadings(true);
        // A complete and valid answer, prompt included, but its heading names slot 1. Checksum and
        // length cannot reject it, so the name is the only thing that shows it does not belong to
        // the query for slot 2.
        const QByteArray late = "Internal EDID 1:\n\r" + hexText(first) + "\n\r>";
        // Both answers come as one reply with a prompt after each, so the reader must not stop at
        // the first prompt. The rule applies once; later queries get the stored EDID of slot 2
        // unless another rule is added.
        unit.sim.addRule(SimRule::exact("#GET_INTERNAL_EDID 2")
                             .reply(late + "Internal EDID 2:\n\r" + hexText(second) + "\n\r>")
                             .times(1));
        selectSource(unit.f.ui, sourceList(9), 2);
        QCOMPARE(unit.f.scaler->getCAVROSHEDID(), second);
        QVERIFY(dialogs.shown().isEmpty());

        unit.sim.addRule(SimRule::exact("#GET_INTERNAL_EDID 2").reply(late).times(1));
        const QString path = dir.filePath(QStringLiteral("internal2.bin"));
        // The path is offered although no save dialog should open. Should the download go on with
        // the wrong EDID, the file would be written and the next check would find it.
        dialogs.answerPath(path);
        unit.f.scaler->cavroshDownloadEDID();
        QVERIFY(!QFile::exists(path));
        // The one dialog is the error message. A save dialog before or after it would make the
        // count two.
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, QStringLiteral("EDID Error"));
        QVERIFY2(dialogs.shown().at(0).text.contains("another EDID (\"Internal EDID 1:\")"),
                 qPrintable(dialogs.shown().at(0).text));
        QVERIFY(linkReleased(unit.f));

        dialogs.clear();
        // Neither rule is left, so the unit answers properly again. The rejected reply must have
        // been used up by the failed read; if a rest of it were still waiting, this read would
        // meet it first.
        QCOMPARE(unit.f.scaler->getCAVROSHEDID(), second);
        QVERIFY(dialogs.shown().isEmpty());
    }

    void tcpReadoutRefusals_data()
    {
        // "message" is compared in full, blanks included, so the leading blank in " No EDID
        // Found!" is part of the expectation.
        QTest::addColumn<QByteArray>("answer"); // empty: silence
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QByteArray edid = corpusEdid(128);
        QTest::newRow("no custom EDID") << QByteArray("NO USER") << "EDID Error" << " No EDID Found!";
        // 256 letters F are 128 bytes, a valid length for one block, and the 512 zeros of the next
        // row are 256 bytes, valid for two. Neither can be refused for its size, so the content
        // has to be looked at.
        QTest::newRow("all F") << QByteArray(256, 'F') << "EDID Error" << "Invalid EDID!";
        QTest::newRow("all 0") << QByteArray(512, '0') << "EDID Error" << "Invalid EDID!";
        // 50 bytes are 100 digits, an even count that decodes without trouble. It is the decoded
        // length that is refused.
        QTest::newRow("50 bytes") << hexText(edid.left(50)) << "EDID Error" << "No EDID!";
        QTest::newRow("bad checksum") << hexText(withBadChecksum(edid)) << "EDID Error"
                                      << "This is not a valid EDID: the checksum of block 0 is wrong.";
        // One digit is cut from 256. The refusal names the damaged group, which shows that it came
        // from the decoder and not from the length check that follows decoding.
        QTest::newRow("odd digit count") << hexText(edid).left(255) << "EDID Error"
                                         << "The EDID data in the unit's reply is damaged: a group of hexadecimal "
                                            "digits has an odd count.";
        QTest::newRow("silent unit") << QByteArray() << "Connection Error" << "Device is disconnected.";
    }

    void tcpReadoutRefusals()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model::Cavrosh};
        QVERIFY(unit.connected());
        // The empty answer stands for silence, not for a bare prompt. In the other rows the line
        // end and the prompt are added here, so the rows hold just the digits or words.
        if (answer.isEmpty())
            unit.sim.addRule(SimRule::exact("#GET_CUSTOM_EDID").silence());
        else
            unit.sim.addRule(SimRule::exact("#GET_CUSTOM_EDID").reply(answer + "\n\r>"));
        selectSource(unit.f.ui, sourceList(9), 8);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(unit.f.scaler->getCAVROSHEDID().isEmpty());
        // The quiet time scales with the factor and the 3000 ms of slack do not: at 0.5 the limit
        // is 650 + 3000 = 3650 ms. A silent unit must not hold the page longer than that.
        QVERIFY(clock.elapsed() < TimeScale::ms(1300) + 3000);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, title);
        QCOMPARE(dialogs.shown().at(0).text, message);
        QVERIFY(linkReleased(unit.f));

        // The download refuses the same answer and asks for no file.
        dialogs.clear();
        // The rule is still in force, so the unit gives the same bad answer. One dialog with the
        // same message means that no save dialog was opened as well.
        unit.f.scaler->cavroshDownloadEDID();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).text, message);
    }

    // ---- Uploads ----------------------------------------------------------------------------

    // A corpus EDID uploaded as the custom EDID arrives unchanged: as hexadecimal text on the
    // TCP units, as raw bytes on the Norrith.
    void uploadArrives_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::newRow("Zarrick input 2") << "Zarrick" << 256;
        QTest::newRow("Cavrosh") << "Cavrosh" << 128;
        QTest::newRow("Norrith") << "Norrith" << 256;
    }

    // The three families share the checks but not the set-up. Just one of the two fixtures is
    // created, and "scaler" borrows from it, so the pointer is good as long as the unique_ptr
    // objects above it are.
    void uploadArrives()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        const QByteArray edid = corpusEdid(size);
        const QString path = writeFile(dir, QStringLiteral("custom.bin"), edid);

        QByteArray arrived;
        Scaler* scaler = nullptr;
        std::unique_ptr<TcpUnit> tcp;
        std::unique_ptr<ScalerFixture> serial;
        std::unique_ptr<JovarisSim> norrith;
        if (family == "Norrith") {
            serial = std::make_unique<ScalerFixture>();
            norrith = std::make_unique<JovarisSim>(JovarisSim::Model::Norrith);
            QVERIFY(norrith->start());
            serial->selectProductText(QStringLiteral("Norrith Transmitter"));
            serial->scaler->serialPortName = norrith->portName();
            scaler = serial->scaler.get();
        } else {
            tcp = std::make_unique<TcpUnit>(family == "Zarrick" ? ZarrickSim::Model::Zarrick : ZarrickSim::Model::Cavrosh);
            QVERIFY(tcp->connected());
            scaler = tcp->f.scaler.get();
            if (family == "Zarrick") {
                // Input 2 is put into mode 4, the Zarrick's custom mode, because an upload to an
                // input in another mode is refused. The drop-down must then be on "Input 2
                // Custom", the entry at index 1.
                tcp->sim.setEdidMode(2, 4);
                tcp->f.ui.uploadToDropdown->clear();
                tcp->f.ui.uploadToDropdown->addItems({QStringLiteral("Input 1 Custom"), QStringLiteral("Input 2 Custom")});
                tcp->f.ui.uploadToDropdown->setCurrentIndex(1);
            } else {
                // The Cavrosh has one mode for the whole unit, which the simulator keeps under
                // input 1, and 8 is its custom mode.
                tcp->sim.setEdidMode(1, 8);
            }
        }
        Ui_MainUI& ui = serial ? serial->ui : tcp->f.ui;
        ui.uploadFilename->setText(path);
        // File name and button are set as the page has them before an upload. If they started out
        // empty and disabled, the checks at the end would pass without the upload having changed
        // them.
        ui.uploadButton->setEnabled(true);

        if (family == "Zarrick")
            scaler->sendZARRICKEDID(path);
        else if (family == "Cavrosh")
            scaler->sendCAVROSHEDID(path);
        else
            scaler->sendNORRITHEDID(path);

        // The Norrith takes raw bytes, so the stored EDID is the whole proof. On the TCP units the
        // text on the wire is checked too: upper case, without blanks or line ends.
        if (family == "Norrith") {
            arrived = norrith->edid(QStringLiteral("CUSTOM"));
        } else {
            arrived = tcp->sim.edid(family == "Zarrick" ? QStringLiteral("CUSTOM 2") : QStringLiteral("CUSTOM"));
            QCOMPARE(tcp->sim.lastUploadText(), hexText(edid));
        }
        QCOMPARE(arrived, edid);
        QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("Done."));
        QVERIFY(dialogs.shown().isEmpty());
        // Clearing the file name and disabling the button after success is checked for the TCP
        // units alone; the Norrith branch makes no statement about them.
        if (tcp) {
            QVERIFY(!ui.uploadButton->isEnabled());
            QVERIFY(ui.uploadFilename->text().isEmpty());
        }
        QCOMPARE(scaler->availability, int(Scaler::AVAILABLE));
        QVERIFY(ui.ConfiguratorTabs->isEnabled());
        QVERIFY(!scaler->serialPort->isOpen());
    }

    // Files that are no EDID a unit takes are refused with a message and nothing is sent.
    void uploadRefusesFiles_data()
    {
        // The title tells at which stage the file was refused. A missing file or an impossible
        // length is a "File Selection Error", whereas bytes in whole blocks that are no EDID for a
        // unit give an "Upload Error".
        QTest::addColumn<QString>("family");
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::addColumn<QString>("title");
        const QByteArray edid = corpusEdid(128);
        // The family is a plain C string because addRow() formats its name like printf and "%s"
        // needs one. A QString here would not work.
        for (const char* family : {"Zarrick", "Cavrosh", "Norrith"}) {
            QTest::addRow("%s, missing file", family) << family << QByteArray("-") << "File Selection Error";
            // 128 + 172 = 300 bytes, which is no multiple of 128. The first block is a good EDID,
            // so accepting the file by its beginning would be wrong.
            QTest::addRow("%s, 300 bytes", family) << family << edid + QByteArray(172, '\0') << "File Selection Error";
            QTest::addRow("%s, bad checksum", family) << family << withBadChecksum(edid) << "Upload Error";
            // 384 bytes are three whole blocks, so the length passes as a multiple of 128, but a
            // unit takes one or two.
            QTest::addRow("%s, three blocks", family) << family << edid + edid + edid << "Upload Error";
        }
    }

    void uploadRefusesFiles()
    {
        QFETCH(QString, family);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        // The "-" row uses a path in the temporary directory that is never written, so the upload
        // meets a file name that leads nowhere.
        const QString path = content == "-" ? dir.filePath(QStringLiteral("none.bin"))
                                            : writeFile(dir, QStringLiteral("file.bin"), content);
        if (family == "Norrith") {
            ScalerFixture f;
            JovarisSim sim(JovarisSim::Model::Norrith);
            QVERIFY(sim.start());
            f.selectProductText(QStringLiteral("Norrith Transmitter"));
            f.scaler->serialPortName = sim.portName();
            f.scaler->sendNORRITHEDID(path);
            // Bytes sent by mistake need a moment to get through the pseudo terminal. Looking at
            // once could find the log empty although something was on its way.
            QTest::qWait(TimeScale::ms(100));
            QVERIFY(sim.received().isEmpty());
            QVERIFY(linkReleased(f));
        } else {
            TcpUnit unit {family == "Zarrick" ? ZarrickSim::Model::Zarrick : ZarrickSim::Model::Cavrosh};
            QVERIFY(unit.connected());
            unit.f.ui.uploadFilename->setText(path);
            if (family == "Zarrick")
                unit.f.scaler->sendZARRICKEDID(path);
            else
                unit.f.scaler->sendCAVROSHEDID(path);
            QTest::qWait(TimeScale::ms(100));
            // received() covers the raw bytes, so not even a query for mode or lock may go out
            // before the file has been checked.
            QVERIFY(unit.sim.received().isEmpty());
            QVERIFY(unit.f.ui.uploadFilename->text().isEmpty());
            QVERIFY(linkReleased(unit.f));
        }
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).title, title);
        QVERIFY(!dialogs.shown().at(0).text.isEmpty());
    }

    // A unit that refuses or does not confirm: an error, the file and the upload button left for
    // another try, the link given back. An input not in custom mode or locked is not sent to.
    void uploadNotTaken_data()
    {
        // "box" is true when the upload is turned down with a message before the EDID is sent, and
        // false when it fails in the exchange with the unit and is reported in the status bar.
        // "sent" says whether the EDID itself reached the unit, which it does when just the
        // confirmation is absent.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("sent");
        const QString failed = QStringLiteral("Error occured. Please reboot unit and try again.");
        QTest::newRow("Zarrick input locked") << "Zarrick" << "locked" << "" << true << false;
        QTest::newRow("Zarrick input not custom") << "Zarrick" << "internal" << "" << true << false;
        QTest::newRow("Zarrick modes unreadable") << "Zarrick" << "modes" << failed << false << false;
        QTest::newRow("Zarrick refuses the command") << "Zarrick" << "refuse" << failed << false << false;
        QTest::newRow("Zarrick no confirmation") << "Zarrick" << "unconfirmed" << failed << false << true;
        QTest::newRow("Cavrosh page shows it locked") << "Cavrosh" << "locked" << "" << true << false;
        QTest::newRow("Cavrosh no confirmation") << "Cavrosh" << "unconfirmed" << failed << false << true;
        QTest::newRow("Norrith page shows it locked") << "Norrith" << "locked" << "" << true << false;
        QTest::newRow("Norrith refuses the command") << "Norrith" << "refuse" << failed << false << false;
    }

    void uploadNotTaken()
    {
        QFETCH(QString, family);
        QFETCH(QString, setup);
        QFETCH(QString, status);
        QFETCH(bool, box);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        const QByteArray edid = corpusEdid(128);
        const QString path = writeFile(dir, QStringLiteral("custom.bin"), edid);

        if (family == "Norrith") {
            ScalerFixture f;
            JovarisSim sim(JovarisSim::Model::Norrith);
            QVERIFY(sim.start());
            f.selectProductText(QStringLiteral("Norrith Transmitter"));
            f.scaler->serialPortName = sim.portName();
            if (setup == "locked") {
                // The Jovaris-family page's lock pair, showing the EDID locked.
                auto* lock = new QPushButton(QStringLiteral("EDID Lock"));
                lock->setCheckable(true);
                lock->setChecked(true);
                // The layout's parent widget takes over the button, so the test does not delete
                // it. The scaler gets a plain pointer to it, as it would have after building the
                // page.
                f.ui.lockedidLayout->addWidget(lock);
                f.scaler->edidLockButton = lock;
            } else {
                // The lock is set in the unit and the page does not show it. The upload therefore
                // starts, and it is the unit that refuses the command; in the branch above the
                // page's own lock button stops it first.
                sim.setSetting(QStringLiteral("EDID_LOCK"), QStringLiteral("1"));
            }
            f.ui.uploadButton->setEnabled(true);
            f.scaler->sendNORRITHEDID(path);
            QCOMPARE(f.status(), status);
            QVERIFY(sim.edid(QStringLiteral("CUSTOM")).isEmpty());
            QCOMPARE(sim.received().contains(edid), sent);
            QVERIFY(f.ui.uploadButton->isEnabled());
            if (!box)
                QVERIFY(linkReleased(f));
        } else {
            const bool zarrick = family == "Zarrick";
            TcpUnit unit {zarrick ? ZarrickSim::Model::Zarrick : ZarrickSim::Model::Cavrosh};
            QVERIFY(unit.connected());
            // The target starts out ready for an upload, input 3 in mode 4 or the Cavrosh in mode
            // 8, so that each set-up below spoils one thing and the failure has one cause.
            unit.sim.setEdidMode(zarrick ? 3 : 1, zarrick ? 4 : 8);
            unit.f.ui.uploadToDropdown->clear();
            // The entry is the only one and sits at index 0, yet it names input 3. The input must
            // come from the text; taken from the position it would be input 1, which has not been
            // made ready.
            unit.f.ui.uploadToDropdown->addItem(zarrick ? QStringLiteral("Input 3 Custom") : QStringLiteral("Custom - User"));
            if (setup == "locked" && zarrick) {
                // Just the unit knows of this lock, as no page refresh follows. The Zarrick upload
                // has to ask the unit itself, whereas the Cavrosh case below goes by what the page
                // shows.
                unit.sim.setEdidLocked(3, true);
            } else if (setup == "locked") {
                unit.f.scaler->deviceState = 1;
                unit.sim.setEdidLocked(1, true);
                // The refresh brings the unit's lock onto the page. The check after it makes sure
                // that the set-up worked, since the upload would otherwise be sent and fail for a
                // confusing reason.
                unit.f.scaler->refreshCAVROSH_edidPage();
                QVERIFY(unit.f.scaler->edidLockButton->isChecked());
            } else if (setup == "internal") {
                unit.sim.setEdidMode(3, 2);
            } else if (setup == "modes") {
                // The reply lists two values where the Zarrick has four inputs, so the mode of
                // input 3 cannot be told. Guessing it would risk an upload to an input that is not
                // in custom mode.
                unit.sim.addRule(SimRule::exact("#GET_EDID_MODE 0").reply("EDID_MODE ALL 2 4\n\r>"));
            } else if (setup == "refuse") {
                unit.sim.addRule(SimRule::prefix("#SEND_CUSTOM_EDID").reply("WRONG_PARAMETER\n\r>"));
            } else if (setup == "unconfirmed") {
                // The unit takes the command and the data but does not confirm them, so this is
                // the one failure in which the digits do arrive.
                unit.sim.setUploadFailure(true);
            }
            unit.f.ui.uploadFilename->setText(path);
            unit.f.ui.uploadButton->setEnabled(true);
            // The refresh in the locked case has filled the log. Cleared here, it holds just what
            // the upload itself causes.
            unit.sim.clearLog();
            if (zarrick)
                unit.f.scaler->sendZARRICKEDID(path);
            else
                unit.f.scaler->sendCAVROSHEDID(path);
            QVERIFY(unit.sim.edid(zarrick ? QStringLiteral("CUSTOM 3") : QStringLiteral("CUSTOM")).isEmpty());
            // The last bytes may still be on their way through the socket when the upload gives
            // up, so the positive case is polled for. For the rows that expect nothing this holds
            // at the first look.
            QTRY_COMPARE(unit.sim.received().contains(hexText(edid)), sent);
            if (!box) {
                QCOMPARE(unit.f.status(), status);
                QVERIFY(unit.f.ui.uploadButton->isEnabled());
                QCOMPARE(unit.f.ui.uploadFilename->text(), path);
            } else {
                // For an input that is locked or in another mode the command itself must be
                // absent, not just the data after it, because the unit would go on to wait for an
                // EDID.
                QCOMPARE(unit.sim.requestCount(zarrick ? QStringLiteral("#SEND_CUSTOM_EDID 3")
                                                       : QStringLiteral("#SEND_CUSTOM_EDID")), 0);
            }
            QVERIFY(linkReleased(unit.f));
        }
        if (box) {
            QCOMPARE(dialogs.shown().size(), 1);
            const QString text = dialogs.shown().at(0).text;
            // The families word this refusal differently, and a row passes with either text. The
            // status column is not compared for the TCP rows that show a box.
            QVERIFY(text == QLatin1String(" Please Check if Custom - User mode is selected and EDID is Unlocked.")
                    || text == QLatin1String("Can't update custom EDID when lock EDID is enabled."));
        }
    }

    // ---- The Zarrick and Cavrosh EDID pages -------------------------------------------------

    // A refresh shows the unit: version, the mode of the addressed input, its lock; a second one
    // leaves one set of dynamic buttons.
    void zarrickPageRefresh()
    {
        TcpUnit unit {ZarrickSim::Model::Zarrick};
        QVERIFY(unit.connected());
        // Given with a small letter and expected with a capital one below, so the page shows the
        // version in upper case.
        unit.sim.setFirmwareVersion(QStringLiteral("3.0.1b"));
        unit.sim.setEdidMode(3, 4);
        unit.sim.setEdidLocked(3, true);
        // The addressed input is kept as text and goes into the queries as it stands. Input 3 is
        // not the first, so a page that fell back to a default would show another mode and lock.
        unit.f.scaler->zarrickInput = QStringLiteral("3");
        for (int round = 0; round < 2; ++round)
            unit.f.scaler->refreshZARRICK_edidPage();

        QCOMPARE(unit.f.ui.updateCurrentFirmware_2->text(), QStringLiteral("3.0.1B"));
        // Still four after two refreshes. Buttons added without removing the old ones would make
        // it eight, and two buttons would then stand for the same input.
        QCOMPARE(unit.f.scaler->edidInputGroup->buttons().size(), 4);
        // The frame's children are counted apart from the group, because a button can leave its
        // group and still be in the frame. The old ones must really be gone.
        QCOMPARE(unit.f.ui.scalerEDIDFrame->findChildren<QPushButton*>().size(), 4);
        QCOMPARE(unit.f.ui.lockedidLayout->count(), 2);
        QCOMPARE(unit.f.scaler->edidInputGroup->checkedButton()->text(), QStringLiteral("HDMI Input 3"));
        QCOMPARE(unit.checkedMode(), QStringLiteral("Custom Mode - User"));
        // The lock can be operated because the input is in custom mode; modeButtons() shows that
        // it is disabled in the other modes it tries.
        QVERIFY(unit.f.scaler->edidLockButton->isChecked() && unit.f.scaler->edidLockButton->isEnabled());
        QVERIFY(!unit.f.scaler->edidUnlockButton->isChecked());
        QCOMPARE(unit.f.ui.uploadToDropdown->count(), 4);
        QVERIFY(!unit.f.ui.downloadButton->isEnabled());
        QVERIFY(linkReleased(unit.f));
        // One lock query per refresh, addressed to input 3 both times.
        QCOMPARE(unit.sim.requestCount(QStringLiteral("#GET_EDID_LOCK 3")), 2);
    }

    // Mode buttons send the unit's mode numbers (the Zarrick's first two swapped) for the
    // addressed input; the mode read back checks the same button.
    void modeButtons_data()
    {
        // "line" is the full command. On the Zarrick it holds the input and then the mode, so "3
        // 2" is mode 2 for input 3; the Cavrosh command has the mode alone.
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("lockEnabled");
        const int zarrick = int(ZarrickSim::Model::Zarrick);
        const int cavrosh = int(ZarrickSim::Model::Cavrosh);
        QTest::newRow("Zarrick 1080p") << zarrick << "Int - 1080P 2 Ch" << "#SET_EDID_MODE 3 2" << 2 << false;
        QTest::newRow("Zarrick 720p") << zarrick << "Int - 720P 2 Ch" << "#SET_EDID_MODE 3 1" << 1 << false;
        QTest::newRow("Zarrick custom") << zarrick << "Custom Mode - User" << "#SET_EDID_MODE 3 4" << 4 << true;
        QTest::newRow("Cavrosh output 2") << cavrosh << "Ext (HDMI Output 2)" << "#SET_EDID_MODE 5" << 5 << false;
        QTest::newRow("Cavrosh custom") << cavrosh << "Custom Mode - User" << "#SET_EDID_MODE 8" << 8 << true;
    }

    void modeButtons()
    {
        QFETCH(int, model);
        QFETCH(QString, button);
        QFETCH(QString, line);
        QFETCH(int, mode);
        QFETCH(bool, lockEnabled);
        const bool zarrick = model == int(ZarrickSim::Model::Zarrick);
        TcpUnit unit {ZarrickSim::Model(model)};
        QVERIFY(unit.connected());
        // Set for both models, but just the Zarrick's commands contain it. It must be set before
        // the refresh, which reads and shows this input.
        unit.f.scaler->zarrickInput = QStringLiteral("3");
        if (zarrick)
            unit.f.scaler->refreshZARRICK_edidPage();
        else
            unit.f.scaler->refreshCAVROSH_edidPage();
        unit.sim.clearLog();

        QPushButton* b = unit.modeButton(button);
        QVERIFY(b);
        b->click();
        // The log may hold more than the mode command, so this looks for the line among the
        // requests instead of comparing the list.
        QVERIFY(unit.sim.requests().contains(line));
        QCOMPARE(unit.sim.edidMode(zarrick ? 3 : 1), mode);
        // The text without a full stop belongs to the unit's confirmation of a mode. The refresh
        // further down reports "Setting updated." with one, so the exact comparison also tells
        // which of the two wrote last.
        QCOMPARE(unit.f.status(), QStringLiteral("Setting updated"));
        QCOMPARE(unit.f.scaler->edidLockButton->isEnabled(), lockEnabled);
        QVERIFY(linkReleased(unit.f));

        // Read back through the refresh button: the same button is checked.
        unit.f.scaler->edidModeGroup->buttonGroup()->setExclusive(false);
        // An exclusive button group does not let its checked button be unchecked, which is why
        // exclusivity is off around this line. With the mark gone, the check below can succeed
        // only if the refresh sets it again from the unit's answer.
        b->setChecked(false);
        unit.f.scaler->edidModeGroup->buttonGroup()->setExclusive(true);
        unit.f.ui.refreshEDIDModes->click();
        // This proves the way back. Mode 2 read from a Zarrick must check the 1080P button that
        // sent it, so the swap has to be made in both directions.
        QCOMPARE(unit.checkedMode(), button);
        QCOMPARE(unit.f.status(), QStringLiteral("Setting updated."));
    }

    // The unit's confirmation of a mode stands its time for the user to read (whole here, longer
    // than the unit's waits are), then clears.
    void modeConfirmationStandsItsTime()
    {
        TcpUnit unit {ZarrickSim::Model::Zarrick};
        QVERIFY(unit.connected());
        unit.f.scaler->zarrickInput = QStringLiteral("3");
        unit.f.scaler->refreshZARRICK_edidPage();
        QPushButton* b = unit.modeButton(QStringLiteral("Int - 720P 2 Ch"));
        QVERIFY(b);
        // The observer is created before the click because the message appears during the click;
        // one made afterwards would miss its beginning.
        const MessageStand updated(unit.f.ui.statusBar, QStringLiteral("Setting updated"));
        b->click();
        QCOMPARE(unit.f.status(), QStringLiteral("Setting updated"));
        // The time is negative until the message has come and gone, so this waits for its end and
        // the measurement below is complete.
        QTRY_VERIFY(updated.stoodMs() >= 0);
        // A coarse timer may fire 5 % early.
        QVERIFY2(updated.stoodItsTime(2000),
                 qPrintable(QString::number(updated.stoodMs())));
    }

    // An input button addresses that input and re-reads its mode.
    void inputButtonRereadsTheMode()
    {
        TcpUnit unit {ZarrickSim::Model::Zarrick};
        QVERIFY(unit.connected());
        // Input 2 gets mode 3, the bypass mode, so that its button can be told from the one the
        // refresh shows for the input addressed before.
        unit.sim.setEdidMode(2, 3);
        unit.f.scaler->refreshZARRICK_edidPage();
        unit.sim.clearLog();
        // QButtonGroup gives buttons added without an id the numbers -2, -3 and so on in order of
        // adding. So -3 is the second button, "HDMI Input 2"; adding the buttons in another order
        // would change what is clicked here.
        unit.f.scaler->edidInputGroup->button(-3)->click();
        QCOMPARE(unit.f.scaler->zarrickInput, QStringLiteral("2"));
        // The input changes during the click, but the query follows on its own, so the request and
        // then the mode on the page are waited for.
        QVERIFY(unit.sim.waitForRequest(QStringLiteral("#GET_EDID_MODE 2")));
        QTRY_COMPARE(unit.checkedMode(), QStringLiteral("Ext (Bypass mode)"));
        QVERIFY(unit.f.scaler->edidInputGroup->button(-3)->isChecked());
    }

    // The lock pair shows the wanted state at once; a unit that does not confirm it puts the
    // pair back. A busy link sends nothing.
    void lockButtons()
    {
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model::Cavrosh};
        QVERIFY(unit.connected());
        // Custom mode comes first because the lock pair can be operated in that mode only; a click
        // on a disabled button would do nothing.
        unit.sim.setEdidMode(1, 8);
        unit.f.scaler->refreshCAVROSH_edidPage();
        QVERIFY(unit.f.scaler->edidUnlockButton->isChecked());

        unit.f.scaler->edidLockButton->click();
        // Unit and page are both checked. A page that changed its buttons without a confirmed
        // command would pass on the second check alone.
        QVERIFY(unit.sim.edidLocked(1));
        QVERIFY(unit.f.scaler->edidLockButton->isChecked() && !unit.f.scaler->edidUnlockButton->isChecked());
        QCOMPARE(unit.f.status(), QStringLiteral("Setting updated."));

        // The rule refuses the unlock command and nothing else. The simulator's lock stays on, so
        // page and unit would disagree if the pair kept the state the user had clicked.
        unit.sim.addRule(SimRule::exact("#SET_EDID_LOCK 0").reply("WRONG_PARAMETER\n\r>"));
        unit.f.scaler->edidUnlockButton->click();
        QVERIFY(unit.sim.edidLocked(1));
        QVERIFY(unit.f.scaler->edidLockButton->isChecked() && !unit.f.scaler->edidUnlockButton->isChecked());
        QCOMPARE(unit.f.status(), QStringLiteral("Command failed. Restart unit and try again."));
        QVERIFY(linkReleased(unit.f));

        unit.sim.clearLog();
        // From here on the link seems to belong to another exchange. The refresh must say so in
        // the status bar and send nothing, even though the socket is connected and could carry the
        // command.
        unit.f.scaler->availability = Scaler::OCCUPIED;
        unit.f.ui.refreshEDIDModes->click();
        QCOMPARE(unit.f.status(), QStringLiteral("Device busy!!"));
        QTest::qWait(TimeScale::ms(100));
        QVERIFY(unit.sim.received().isEmpty());
        QVERIFY(dialogs.shown().isEmpty());
    }

    // Replies that come a byte at a time and hold nothing the page can use (plexa-sim's "chunked"
    // fault answers every line "OK") end the page's reading with a message, not in silence.
    void edidPageRepliesNothingCanUse_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("Zarrick") << int(ZarrickSim::Model::Zarrick);
        QTest::newRow("Cavrosh") << int(ZarrickSim::Model::Cavrosh);
    }

    void edidPageRepliesNothingCanUse()
    {
        QFETCH(int, model);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        TcpUnit unit {ZarrickSim::Model(model)};
        QVERIFY(unit.connected());
        // "OK" with its line end and prompt is five bytes, so it comes in five pieces. The reader
        // has to collect them up to the prompt before it can decide that the reply is useless.
        unit.sim.addRule(SimRule::any().garbage("OK\n\r>").chunked(1, 20));
        if (model == int(ZarrickSim::Model::Zarrick))
            unit.f.scaler->refreshZARRICK_edidPage();
        else
            unit.f.scaler->refreshCAVROSH_edidPage();
        // The version is the first thing a refresh asks for, so its command is the one named. A
        // page that went on regardless would end with the message for a later query.
        QCOMPARE(unit.f.status(), QStringLiteral("Unexpected reply to #GET_FIRMWARE_VERSION"));
        QVERIFY(unit.f.statusIsError());
        QVERIFY(linkReleased(unit.f));
        QVERIFY(dialogs.shown().isEmpty());

        // Past the version, a mode reply it cannot use is named too.
        unit.sim.clearRules();
        // With the first rule gone the version is answered properly and the refresh gets as far as
        // the mode. The reply has the right words but no mode number. Matching by prefix serves
        // both models, with and without an input in the command.
        unit.sim.addRule(SimRule::prefix("#GET_EDID_MODE").reply("EDID MODE\n\r>"));
        if (model == int(ZarrickSim::Model::Zarrick))
            unit.f.scaler->refreshZARRICK_edidPage();
        else
            unit.f.scaler->refreshCAVROSH_edidPage();
        QCOMPARE(unit.f.status(), QStringLiteral("Unexpected reply to #GET_EDID_MODE"));
        QVERIFY(linkReleased(unit.f));
    }

    // The Cavrosh page after a Zarrick page: its modes in the frame, no Zarrick input buttons.
    void cavroshPageAfterZarrickPage()
    {
        TcpUnit unit {ZarrickSim::Model::Zarrick};
        QVERIFY(unit.connected());
        unit.f.scaler->refreshZARRICK_edidPage();
        // A second unit on a port of its own, used through the fixture that has already shown the
        // Zarrick page. A new fixture would have no old buttons to leave behind.
        ZarrickSim cavrosh(ZarrickSim::Model::Cavrosh);
        QVERIFY(cavrosh.start());
        unit.f.selectProductText(QStringLiteral("Cavrosh Borlune"));
        unit.f.scaler->tcpPort = cavrosh.tcpPort();
        // The scaler is still connected to the Zarrick at this point. The call must lead to the
        // new port, or the Cavrosh refresh would be answered by the wrong unit.
        unit.f.scaler->TCPConnect();
        unit.f.scaler->refreshCAVROSH_edidPage();
        // The Cavrosh has no choice of input, so the four buttons of the Zarrick page must have
        // left the group. One that stayed could still change zarrickInput.
        QVERIFY(unit.f.scaler->edidInputGroup->buttons().isEmpty());
        // Compared with the table of choices and not with a fixed number, so a mode added to the
        // table needs no change here. Leftover Zarrick buttons would make the count too high.
        QCOMPARE(unit.f.ui.scalerEDIDFrame->findChildren<QPushButton*>().size(), CAVROSH_EDID_MODE_CHOICES.size());
        QCOMPARE(unit.checkedMode(), QStringLiteral("Int - 4K 600 2 Ch"));
        QVERIFY(!unit.f.ui.uploadBrowse->isEnabled());
        QCOMPARE(unit.f.ui.uploadToDropdown->count(), 1);
    }

private:
    double baseFactor = 0.02; // the run's own time scale; a test may only make it gentler
};

// The class is defined in this source file, so the code generated for Q_OBJECT has to be included
// here at the end, where the class is complete; without it the test would not link.
PLEXA_TEST_MAIN(TestScalerEdid)
#include "tst_scaler_edid.moc"
