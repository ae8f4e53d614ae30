// EDID test and booster units: what a selection puts on the page (the EDID source and target
// lists, the booster tab's frames) and the refresh that reads the unit's version and settings.
#include "sorvaneinterface.h"

#include "delay.h"
#include "ediddecoder.h"
#include "plaintext.h"
#include "portaccess.h"
#include "timescale.h"
#include "ui_mainui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

namespace {

// Number of "invalid" replies runQuery() accepts to one query: each of them resends the command
// and takes one off, and at zero the query ends.
const int queryRetries = 10;

QString defaultEdidItem(int n)
{
    return QStringLiteral("Default EDID %1").arg(n);
}

// The decimal in the third word of "EQ level 3," (the word's last character is punctuation);
// -1 when the line is too short or the number is not one of `count` choices.
int levelIndex(const QString& line, int count)
{
    // simplified() trims the ends and turns each run of blanks into one space, so a trailing
    // carriage return or double spacing can't shift the third word.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    if (words.size() < 3 || words.at(2).size() < 1)
        return -1;
    QString word = words.at(2);
    // "3," loses its comma and becomes "3", while "12" ends in a digit and stays whole. Just one
    // character is dropped, so "3)," leaves "3)", which fails the conversion and gives -1.
    if (!word.at(word.size() - 1).isDigit())
        word.chop(1);
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    // With a count of 8 the levels 0 to 7 pass and 8 gives -1, so callers can use any result that
    // isn't negative directly as a drop-down index.
    return ok && value >= 0 && value < count ? value : -1;
}

} // namespace

// Rebuilds the page's lists for the chosen unit, then queries the unit before it returns. The
// lists use fixed positions, so the insertions below depend on their order.
void SorvaneInterface::selectedProductChanged(Device device)
{
    QComboBox* sources = ui->selectEDIDFromDevice;
    // Runs from the end because removeItem() moves the later entries down; counting upwards would
    // skip the neighbour of each removed entry. The prompt and the connected displays stay, and
    // the previous unit's entries and separator go.
    for (int i = sources->count() - 1; i >= 0; --i) {
        const QString text = sources->itemText(i);
        if (!text.contains(QLatin1String("Select EDID")) && !text.contains(QLatin1String("Connected Display")))
            sources->removeItem(i);
    }
    ui->uploadToDropdown->clear();
    ui->uploadToDropdown->addItem(QStringLiteral("Local EDID"));
    for (int n = 1; n <= 6; ++n)
        ui->uploadToDropdown->addItem(QStringLiteral("Bank %1").arg(n));
    QStringList unitSources{QStringLiteral("Sorvane: Local EDID"), QStringLiteral("Sorvane: Down Stream")};
    for (int n = 1; n <= 6; ++n)
        unitSources << QStringLiteral("Sorvane: Bank %1").arg(n);
    // Index 0 is left to the prompt, so the local EDID lands on 1, downstream on 2 and banks 1 to
    // 6 on 3 to 8. getEDID() takes its index in this same order.
    sources->insertItems(1, unitSources);

    // Must be stored before updateSelectedDevice() runs, which reads the type from here. The same
    // goes for the flags set by the lambda below, which decide the queries it sends.
    selectedDevice = device;
    deviceSelected = true;

    auto frames = [this](bool ddc, bool booster, bool six) {
        hasDdcMode = ddc;
        isBooster = booster;
        hasSixDefaultBanks = six;
    };
    // The eight unit entries fill 1 to 8, so the separator goes to 9. Type 1 puts Bank 7 there and
    // moves the separator to 10.
    int separatorAt = 9;
    switch (device.type) {
    case 1:
        sources->insertItem(9, QStringLiteral("Sorvane: Bank 7"));
        separatorAt = 10;
        frames(false, false, false);
        ui->ddcFrame->hide();
        ui->boosterFrame->hide();
        ui->configTabMessage->setText(QStringLiteral("Configuration of this product is not supported in Velmo Plexa-T."));
        ui->configTabMessage->show();
        ui->configTabLogo->show();
        ui->uploadToDropdown->insertItem(7, QStringLiteral("Bank 7"));
        ui->copyFromDropdown->insertItem(7, QStringLiteral("Bank 7"));
        ui->copyFromDropdown->insertItem(8, defaultEdidItem(1));
        // The two insertions put bank 7 at index 7 and the default EDID at 8, pushing whatever an
        // earlier selection left there to 9 and beyond. Cutting the list back to nine entries
        // makes repeated selections give the same list.
        while (ui->copyFromDropdown->count() > 9)
            ui->copyFromDropdown->removeItem(9);
        break;
    case 2:
    case 3:
    case 7:
        if (device.type == 2) {
            frames(true, true, true);
            ui->ddcFrame->setEnabled(true);
            ui->ddcFrame->show();
            ui->boosterFrame->setEnabled(true);
            ui->boosterFrame->show();
            ui->configTabMessage->hide();
            ui->configTabLogo->hide();
        } else if (device.type == 3) {
            frames(true, false, true);
            ui->ddcFrame->setEnabled(true);
            ui->ddcFrame->show();
            ui->boosterFrame->hide();
            ui->configTabMessage->hide();
            ui->configTabLogo->show();
        } else {
            frames(false, false, true);
            ui->ddcFrame->setEnabled(true);
            ui->ddcFrame->show();
            ui->configTabMessage->hide();
        }
        // The six default EDIDs in place of bank 7 and the one default EDID of the DisplayPort
        // unit. The lists are built from the page's own entries at every selection (the hub gives
        // the page back clean), so this is done every time, not only when the type changes.
        if (ui->uploadToDropdown->count() > 7)
            ui->uploadToDropdown->removeItem(7);
        if (ui->copyToDropdown->count() > 7)
            ui->copyToDropdown->removeItem(7);
        // Cuts back to the first seven entries before the six defaults are appended at 7 to 12;
        // without this, selecting a unit twice would list the defaults twice.
        while (ui->copyFromDropdown->count() > 7)
            ui->copyFromDropdown->removeItem(7);
        for (int n = 1; n <= 6; ++n)
            ui->copyFromDropdown->addItem(defaultEdidItem(n));
        break;
    default:
        break;
    }
    sources->insertSeparator(separatorAt);

    ui->sorvaneBox->setEnabled(false);
    ui->previewDownloadFrame->setEnabled(false);
    sources->setEnabled(sources->count() > 1);
    ui->copyButton->setEnabled(true);
    ui->copyFromDropdown->setEnabled(true);
    ui->copyToDropdown->setEnabled(true);

    updateSelectedDevice();
    setEdidControlsEnabled(true);
    selectedDeviceType = device.type;

    // The two buttons serve whichever family is selected: exactly one receiver each.
    disconnect(ui->copyButton, SIGNAL(clicked()), nullptr, nullptr);
    // Qt keeps duplicate connections, so without the disconnect before it a third selection would
    // make one click call copyEdid() three times. The null receiver in that disconnect also drops
    // other objects' slots.
    connect(ui->copyButton, SIGNAL(clicked()), this, SLOT(copyEdid()));
    disconnect(ui->downloadButton, SIGNAL(clicked()), nullptr, nullptr);
    connect(ui->downloadButton, SIGNAL(clicked()), this, SLOT(downloadEdid()));
}

// Reads the version, then the settings the unit's flags call for, one exchange after another on
// the shared port. The tabs stay disabled until the end.
void SorvaneInterface::updateSelectedDevice()
{
    ui->ConfiguratorTabs->setEnabled(false);
    clearStatus();
    QString firmware;
    // Every return below goes through this, so no path leaves the tabs disabled or the link state
    // on a query.
    auto finish = [this] {
        ui->ConfiguratorTabs->setEnabled(true);
        appstate = Idle;
    };

    // An empty device list ends the refresh, except for type 7, which is queried even when the
    // list holds nothing.
    if (devices.isEmpty() && selectedDevice.type != 7)
        return finish();
    ui->versionInfo->setText(QStringLiteral("Updating..."));
    if (!waitForIdle())
        return finish();

    appstate = VersionQuery;
    if (port->isOpen())
        port->close();
    if (!openPort()) {
        // Nothing was read: no version to show.
        ui->versionInfo->clear();
        // While a reboot is expected, a port that won't open is normal and is not reported. The
        // flag stays set until an open succeeds.
        if (!expectReboot) {
            showStatus(PortAccess::explained(
                           QStringLiteral("Failed to open serial port. Try disconnect power and connect the unit."), *port),
                       StatusOutcome::Failure);
            QTimer::singleShot(TimeScale::ms(10000, TimeScale::Limit), this, SLOT(clearStatus()));
        }
        return finish();
    }
    expectReboot = false;
    resetReceive();
    // Emptied before the command goes out, because text here after the wait is the sign that the
    // unit answered.
    versionText.clear();
    dropStaleInput();
    writeCommand(QStringLiteral("#show_ver_data\r"));
    delay(1000);
    staleInput.settle(!versionText.isEmpty());

    if (!versionText.isEmpty()) {
        ui->versionInfo->setPlainText(versionText);
        const QString text = versionText.trimmed();
        QStringList parts = text.split(QStringLiteral("Release version: "), Qt::KeepEmptyParts, Qt::CaseInsensitive);
        // A split with fewer than two parts means the marker is absent, so the second wording is
        // tried. If both are missing, the refresh ends here without the setting queries; a unit
        // that sent no version text at all still gets them.
        if (parts.size() < 2)
            parts = text.split(QStringLiteral("Firmware version "), Qt::KeepEmptyParts, Qt::CaseInsensitive);
        if (parts.size() < 2) {
            qDebug() << "Failed Firmware Version Regex";
            return finish();
        }
        // Keeps the first line after the marker: "Release version: 1.42\r\nBuilt" gives "1.42".
        firmware = parts.at(1).trimmed().split(QRegularExpression(QStringLiteral("\n|\r\n|\r"))).value(0);
        setPlainLabelText(ui->updateCurrentFirmware, firmware);
    }

    // Set before the queries because they move the drop-downs, and setCurrentIndex() emits the
    // change signals that are wired to the setting slots.
    appstate = Refreshing;
    if (hasDdcMode)
        runQuery(QByteArrayLiteral("#ddcmode\r"));
    if (isBooster) {
        runQuery(QByteArrayLiteral("#eqstat\r"));
        runQuery(QByteArrayLiteral("#maskout\r"));
    }

    if (selectedDevice.type == 7) {
        appstate = VersionQuery;
        versionText.clear();
        dropStaleInput();
        resetReceive();
        writeCommand(QStringLiteral("#v2kver l\r"));
        delay(1000);
        // Without its prompt the answer may still be coming: the next exchange waits it out.
        staleInput.settle(rxBuffer.contains('>'));
        QString unitVersion;
        const QStringList lines = QString::fromUtf8(rxBuffer).trimmed().split(QLatin1Char('\n'));
        // The last line with a dot wins, and its first word is taken: "2.07 build" gives "2.07".
        // With no such line the version stays empty.
        for (const QString& line : lines) {
            if (line.contains(QLatin1Char('.')))
                unitVersion = line.simplified().section(QLatin1Char(' '), 0, 0);
        }
        // Both versions are joined and lose their dots: "1.4" and "2.07" are shown as "14207".
        QString shown = firmware + unitVersion;
        shown.remove(QLatin1Char('.'));
        setPlainLabelText(ui->updateCurrentFirmware, shown);
    }
    finish();
}

// Sends one query and passes each complete line to applyQueryLine(). It ends when that returns
// true, when no byte comes within the read timeout, or when the retries run out.
void SorvaneInterface::runQuery(const QByteArray& query)
{
    dropStaleInput();
    resetReceive();
    port->write(query);
    delay(100);
    QByteArray line;
    int budget = queryRetries;
    // Until a line of the answer (not the echo) came, the answer may still be on its way.
    bool answered = false;
    for (;;) {
        const int b = getonechar(100);
        if (b < 0 || budget == 0) {
            staleInput.settle(answered);
            return;
        }
        if (b != '\n') {
            line.append(char(b));
            // Input without a newline would otherwise grow the buffer without limit; at 4097 bytes
            // the partial line is thrown away.
            if (line.size() > 4096)
                line.clear();
            continue;
        }
        const QString text = QString::fromLatin1(line);
        line.clear();
        // A line starting with '#' is taken for the echo, and the length test passes over blank
        // lines and a bare ">" prompt.
        if (!text.trimmed().startsWith(QLatin1Char('#')) && text.trimmed().size() > 2)
            answered = true;
        if (text.toLower().contains(QLatin1String("invalid"))) {
            resetReceive();
            port->write(query);
            --budget;
            delay(100);
            continue;
        }
        if (applyQueryLine(query, text)) {
            staleInput.settle(true);
            return;
        }
    }
}

// Sets the widget a reply line speaks of; true when the query is answered for good.
bool SorvaneInterface::applyQueryLine(const QByteArray& query, const QString& line)
{
    const QString lower = line.toLower().trimmed();
    if (query.startsWith("#ddcmode")) {
        int index = -1;
        if (lower.contains(QLatin1String("local hdcp enable")))
            index = 0;
        else if (lower.contains(QLatin1String("local hdcp disable")))
            index = 1;
        else if (lower.contains(QLatin1String("pass through")))
            index = 2;
        if (index < 0)
            return false;
        // The index is the drop-down position of the mode. Returning true stops the reading, as
        // one recognised line is the whole answer here.
        ui->ddcmodeDropdown->setCurrentIndex(index);
        lastDdcIndex = index;
        return true;
    }
    if (query.startsWith("#eqstat")) {
        if (lower.startsWith(QLatin1String("eq level"))) {
            // The drop-down's own entry count is the limit, so a level it doesn't offer leaves the
            // widget and the remembered index alone.
            const int index = levelIndex(lower, ui->eqDropdown->count());
            if (index >= 0) {
                ui->eqDropdown->setCurrentIndex(index);
                lastEqIndex = index;
            }
        } else if (lower.startsWith(QLatin1String("cdr"))) {
            const QStringList words = lower.simplified().split(QLatin1Char(' '));
            if (words.size() >= 2) {
                const bool on = words.at(1).contains(QLatin1String("on"));
                // setChecked() doesn't emit clicked(), the signal wired to cdrModeChanged(), so
                // showing the unit's state doesn't run that slot. De-emphasis can be used only
                // while this is on.
                ui->cdrCheckbox->setChecked(on);
                ui->deemphasisDropdown->setEnabled(on);
                ui->deemphasisLabel->setEnabled(on);
            }
        } else if (lower.startsWith(QLatin1String("de level"))) {
            const int index = levelIndex(lower, ui->deemphasisDropdown->count());
            if (index >= 0) {
                ui->deemphasisDropdown->setCurrentIndex(index);
                lastDeIndex = index;
            }
        }
        // The answer spans several lines, so no single line completes it and runQuery() reads on
        // until the unit falls silent.
        return false;
    }
    if (lower.contains(QLatin1String("masked")))
        ui->maskCheckbox->setChecked(true);
    else if (lower.contains(QLatin1String("activated")))
        ui->maskCheckbox->setChecked(false);
    return false;
}

QByteArray SorvaneInterface::parseStatus(const QString& dump, int type)
{
    if (dump.contains(QLatin1String("Sink not detected")))
        return {};
    // Blank lines are kept by this split, which matters because the bytes are found by fixed line
    // numbers.
    const QStringList lines = dump.split(QLatin1Char('\n'));
    int first = 0;
    int last = 31;
    bool addressFirst = false;
    if (type == 1) {
        first = 7;
        last = 22;
        addressFirst = true;
    } else if (type != 2 && type != 3 && type != 7) {
        return {};
    }
    // Only whole two-digit hexadecimal words count: a torn or garbled line gives too few bytes
    // rather than bytes in the wrong places.
    static const QRegularExpression pair(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    QByteArray bytes;
    for (int i = first; i <= last && i < lines.size(); ++i) {
        QStringList words = lines.at(i).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The address must go before the pattern test: one written as "10" would pass as a byte
        // and shift all that follow.
        if (addressFirst && !words.isEmpty())
            words.removeFirst();
        for (const QString& word : words) {
            if (pair.match(word).hasMatch())
                bytes.append(char(word.toInt(nullptr, 16)));
        }
    }
    // Dropped words show up here as a bad transfer, so the caller gets a complete EDID or an empty
    // array, never a partial one.
    if (!edidTransferError(bytes).isEmpty())
        return {};
    return bytes;
}
