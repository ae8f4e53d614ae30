// Every family's pages as a fresh start shows them, whichever family was shown before: the real
// window with every family's real controller, each family a simulated unit (serial units on
// pseudo-terminals, the Ethernet units on loopback TCP, the converters on fake HID units). Each
// family is picked after each other family, and the pages it shows (visible controls, their texts
// and states, list entries) are compared with those of a fresh start that picked it first.
//
// With PLEXA_SCREENSHOT_DIR set, a few families' EDID pages are saved there, each after a family
// that used to leave its own controls on it (scripts/screenshots.sh runs this under Xvfb).
#include "plexatest.h"
#include "convertersim.h"
#include "discoverydatagrams.h"
#include "endpoints.h"
#include "fakehidunit.h"
#include "fakeusbbus.h"
#include "formtestutil.h"
#include "hid.h"
#include "jovarissim.h"
#include "mainwin.h"
#include "ostrandsim.h"
#include "recordingcontrollers.h"
#include "resources.h"
#include "scalersim.h"
#include "scripteddialogs.h"
#include "serialports.h"
#include "sorvanesim.h"
#include "splittersim.h"
#include "timescale.h"
#include "ui_mainui.h"
#include "zarricksim.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

// One family: how the user picks its unit in the drop-down.
struct Family {
    QString name;
    QString entry;      // a part of its drop-down entry
    QString portAnswer; // the serial port named in the extender's port choice, if it asks
};

// What a page shows the user: each control that is shown, in the order of the page's tree, with
// its text, its state and, for a list, its entries.
void describe(QWidget* widget, QWidget* page, QStringList* lines)
{
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || !w->isVisibleTo(page))
            continue;
        QString line = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            line += QLatin1Char(' ') + w->objectName();
        if (!w->isEnabledTo(page))
            line += QStringLiteral(" (off)");
        bool inside = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            line += QStringLiteral(" \"%1\"").arg(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            line += QStringLiteral(" \"%1\"").arg(button->text());
            if (button->isChecked())
                line += QStringLiteral(" checked");
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            line += QStringLiteral(" \"%1\"").arg(edit->text());
        } else if (auto* box = qobject_cast<QTextEdit*>(w)) {
            line += QStringLiteral(" \"%1\"").arg(box->toPlainText());
            inside = false;
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            line += QStringLiteral(" [%1] at %2").arg(items.join(QStringLiteral(" | "))).arg(combo->currentIndex());
            // The width it asks of its row: measured from entries another family once put there, it
            // cuts this family's texts short.
            line += QStringLiteral(", %1 px wide").arg(combo->sizeHint().width());
            inside = false;
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            line += QStringLiteral(" \"%1\"").arg(spin->text());
            inside = false;
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
            line += QStringLiteral(" %1").arg(slider->value());
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            // Its scroll arrows come and go with its width, not with what is on the page.
            QStringList tabs;
            for (int i = 0; i < bar->count(); ++i)
                tabs << bar->tabText(i);
            line += QStringLiteral(" [%1]").arg(tabs.join(QStringLiteral(" | ")));
            inside = false;
        } else if (qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QScrollArea*>(w)) {
            inside = false;
        }
        lines->append(line);
        if (inside)
            describe(w, page, lines);
    }
}

// Each directed pair of families once: an Euler circuit of the complete graph on `count` nodes.
QList<int> everyPairOnce(int count)
{
    QVector<QList<int>> left(count);
    for (int a = 0; a < count; ++a)
        for (int b = 0; b < count; ++b)
            if (a != b)
                left[a].append(b);
    QList<int> stack{0};
    QList<int> circuit;
    while (!stack.isEmpty()) {
        const int at = stack.last();
        if (left[at].isEmpty()) {
            circuit.prepend(at);
            stack.removeLast();
        } else {
            stack.append(left[at].takeFirst());
        }
    }
    return circuit;
}

std::unique_ptr<_Device> ethernetUnit(const QString& productName, quint8 number, quint16 port)
{
    auto unit = std::make_unique<_Device>();
    const quint8 mac[6] = {0x02, 0x1C, 0x9A, 0x0A, 0xFF, number};
    std::copy(mac, mac + 6, unit->mac);
    const quint8 localhost[4] = {127, 0, 0, 1};
    std::copy(localhost, localhost + 4, unit->ip);
    unit->telnetPort = port;
    unit->productName = productName;
    return unit;
}

const QString kMissing = QStringLiteral("missing");
const int kRetries = 8;
// The EDID pages saved as screenshots: a family after the one that used to leave its controls there.
const QList<QPair<QString, QString>> kScreenshots{
    {QStringLiteral("DisplayPort test unit"), QStringLiteral("splitter")},
    {QStringLiteral("Quillon"), QStringLiteral("Cavrosh")},
    {QStringLiteral("Zarrick"), QStringLiteral("splitter")},
    {QStringLiteral("Norrith"), QStringLiteral("Zarrick")},
};

} // namespace

class TestHubFamilyPages : public QObject
{
    Q_OBJECT

private:
    ScriptedDialogs dialogs;
    QScopedPointer<ScriptedDialogs::Scope> scope;
    FakeHidBus hid;
    FakeUsbBus usb;
    std::unique_ptr<FakeUsbBus::Scope> usbScope;
    std::vector<std::unique_ptr<SimDevice>> units;
    std::vector<std::unique_ptr<ConverterSim>> converters;
    std::vector<std::unique_ptr<_Device>> ethernet;
    QList<Family> families;

    // A window with every family's controller real; the factory outlives the window.
    struct Window {
        RecordingControllerFactory factory;
        std::unique_ptr<MainWin> window;
        explicit Window(const std::vector<std::unique_ptr<_Device>>& ethernet)
        {
            factory.realFamilies = true;
            for (const auto& unit : ethernet)
                factory.script.discoveredDevices.append(unit.get());
            factory.script.remainingDevices = factory.script.discoveredDevices;
            window = std::make_unique<MainWin>(&factory);
            window->show();
            window->setFunctionTab(-3);
            // The drop-down now, not when the start-up timer runs out.
            window->updateProductDropdown();
        }
        ~Window() { window.reset(); }
        Ui_MainUI* ui() const { return window->form(); }
    };

    using Shown = QMap<QString, QStringList>;

    // The family picked first in a window of its own.
    Shown freshStart(const Family& family)
    {
        Window w(ethernet);
        return showFamily(w, family);
    }

    template <typename Sim> Sim* keep(std::unique_ptr<Sim> sim)
    {
        Sim* raw = sim.get();
        units.push_back(std::move(sim));
        return raw;
    }

    // Picks the family's unit as the user would, then brings each of its pages that another family
    // shows too to the top (a page reads its unit when shown) and returns what its pages show.
    Shown showFamily(Window& w, const Family& family)
    {
        Shown shown;
        QComboBox* combo = w.ui()->productCombobox;
        QTest::qWaitFor([&] { return combo->findText(family.entry, Qt::MatchContains) >= 0; }, 20000);
        const int index = combo->findText(family.entry, Qt::MatchContains);
        if (index < 0) {
            QStringList entries;
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
            shown[kMissing] = entries;
            return shown;
        }
        if (!family.portAnswer.isEmpty())
            dialogs.answerText(family.portAnswer);
        pickEntry(combo, family.entry);
        // The first page is read on selection. The family's own pages show nothing of another
        // family's, so only the shared ones are read besides.
        QTabWidget* tabs = w.ui()->ConfiguratorTabs;
        const QList<QWidget*> shared{w.ui()->edidConfigureTab, w.ui()->updateConfigureTab, w.ui()->updatetab2,
                                     w.ui()->boosterTab};
        settle(w);
        for (int page = 1; page < tabs->count(); ++page) {
            if (!shared.contains(tabs->widget(page)))
                continue;
            tabs->setCurrentIndex(page);
            settle(w);
        }
        // Read-backs that run on after their page was left have ended once nothing changes.
        for (int tries = 0; tries < 20; ++tries) {
            const Shown before = shown;
            shown.clear();
            for (int page = 0; page < tabs->count(); ++page) {
                QWidget* p = tabs->widget(page);
                QStringList lines;
                describe(p, p, &lines);
                shown[QStringLiteral("%1 %2").arg(page).arg(tabs->tabText(page))] = lines;
            }
            // A page of another set, no longer in the tabs, must not show through the current one.
            QStringList stray;
            if (QWidget* stack = tabs->currentWidget() ? tabs->currentWidget()->parentWidget() : nullptr) {
                for (QObject* child : stack->children()) {
                    auto* page = qobject_cast<QWidget*>(child);
                    if (page && page->isVisible() && tabs->indexOf(page) < 0)
                        stray << page->objectName();
                }
            }
            shown[QStringLiteral("pages shown outside the tabs")] = stray;
            if (shown == before)
                break;
            QTest::qWait(TimeScale::ms(250));
            settle(w);
        }
        return shown;
    }

    // Until the page's exchanges with its unit are over (a page that reads its unit disables the
    // tabs meanwhile).
    static void settle(Window& w)
    {
        QTest::qWait(1);
        QTRY_VERIFY_WITH_TIMEOUT(w.ui()->ConfiguratorTabs->isEnabled(), 20000);
    }

    static QString differences(const Shown& fresh, const Shown& now)
    {
        QString report;
        const QStringList pages = fresh.keys() + now.keys();
        for (const QString& page : pages) {
            if (fresh.value(page) == now.value(page) || report.contains(page + QLatin1Char(':')))
                continue;
            report += QStringLiteral("\n  %1:").arg(page);
            for (const QString& line : now.value(page))
                if (!fresh.value(page).contains(line))
                    report += QStringLiteral("\n    + %1").arg(line);
            for (const QString& line : fresh.value(page))
                if (!now.value(page).contains(line))
                    report += QStringLiteral("\n    - %1").arg(line);
        }
        return report;
    }

private slots:
    void initTestCase()
    {
        initPlexaResources();
        // No server: the update page's downloads fail at once on a closed port of this machine.
        Endpoints::setServer(QStringLiteral("http://127.0.0.1:9"));
        // The units answer across threads and ptys within the pages' waits, also on a loaded
        // machine.
        TimeScale::setFactor(0.2);
        scope.reset(new ScriptedDialogs::Scope(dialogs));
        SerialPortLister::setSystemPortsListed(false);
        HidBackend::setCurrent(&hid);
        usbScope = std::make_unique<FakeUsbBus::Scope>(usb);

        auto* booster = keep(std::make_unique<SorvaneSim>(2));
        auto* hdmi = keep(std::make_unique<SorvaneSim>(3));
        auto* displayPort = keep(std::make_unique<SorvaneSim>(1));
        auto* hdbaset = keep(std::make_unique<SorvaneSim>(7));
        auto* scaler = keep(std::make_unique<ScalerSim>(ScalerSim::Model::Hdmi));
        auto* splitter = keep(std::make_unique<SplitterSim>(SplitterSim::Model::Jorvale));
        auto* norrith = keep(std::make_unique<JovarisSim>(JovarisSim::Model::Norrith));
        auto* zarrick = keep(std::make_unique<ZarrickSim>(ZarrickSim::Model::Zarrick));
        auto* cavrosh = keep(std::make_unique<ZarrickSim>(ZarrickSim::Model::Cavrosh));
        auto* quillon = keep(std::make_unique<OstrandSim>(OstrandSim::Model::Quillon));
        QVERIFY(booster->start() && hdmi->start() && displayPort->start());
        QVERIFY(hdbaset->start(QStringLiteral("LOMARET-R")));
        QVERIFY(scaler->start() && splitter->start() && norrith->start());
        QVERIFY(zarrick->start() && cavrosh->start() && quillon->start());
        converters.push_back(
            std::make_unique<ConverterSim>(hid.addUnit(0x1EC7, 0x000E), ConverterSim::Kind::Converter));
        converters.push_back(std::make_unique<ConverterSim>(hid.addUnit(0x1EC7, 0x001E), ConverterSim::Kind::Scaler));
        ethernet.push_back(ethernetUnit(QStringLiteral("Zarrick Savrano"), 1, zarrick->tcpPort()));
        ethernet.push_back(ethernetUnit(QStringLiteral("Cavrosh Borlune"), 2, cavrosh->tcpPort()));
        ethernet.push_back(ethernetUnit(QStringLiteral("Quillon Ostrand"), 3, quillon->tcpPort()));
        ethernet.push_back(ethernetUnit(QStringLiteral("Caltor"), 4, 9));

        families = {
            {QStringLiteral("booster"), booster->portName(), {}},
            {QStringLiteral("HDMI test unit"), hdmi->portName(), {}},
            {QStringLiteral("DisplayPort test unit"), displayPort->portName(), {}},
            {QStringLiteral("HDBaseT unit"), hdbaset->portName(), {}},
            {QStringLiteral("scaler"), scaler->portName(), {}},
            {QStringLiteral("splitter"), splitter->portName(), {}},
            {QStringLiteral("Norrith"), QStringLiteral("Norrith"), norrith->portName()},
            {QStringLiteral("Zarrick"), QStringLiteral("Zarrick Savrano"), {}},
            {QStringLiteral("Cavrosh"), QStringLiteral("Cavrosh Borlune"), {}},
            {QStringLiteral("Quillon"), QStringLiteral("Quillon Ostrand"), {}},
            {QStringLiteral("Caltor"), QStringLiteral("Caltor, MAC"), {}},
            {QStringLiteral("HID converter"), QStringLiteral("Orrelin"), {}},
            {QStringLiteral("HID scaler"), QStringLiteral("Perrick"), {}},
        };
    }

    void cleanupTestCase()
    {
        converters.clear();
        units.clear();
        usbScope.reset();
        HidBackend::setCurrent(nullptr);
        Endpoints::setServer(QString());
        SerialPortLister::clearRegisteredPorts();
        SerialPortLister::setSystemPortsListed(true);
    }

    void eachFamilyAfterEachOther()
    {
        // What each family shows when it is the first one picked.
        QVector<Shown> fresh;
        for (const Family& family : qAsConst(families)) {
            fresh.append(freshStart(family));
            QVERIFY2(!fresh.last().contains(kMissing), qPrintable(family.name + QStringLiteral(" is not listed: ")
                                                                   + fresh.last().value(kMissing).join(QStringLiteral(", "))));
        }

        Window w(ethernet);
        QStringList faults;
        int retries = 0;
        QSet<int> freshAgain;
        const QList<int> order = everyPairOnce(families.size());
        for (int i = 0; i < order.size(); ++i) {
            const Family& family = families.at(order.at(i));
            Shown now = showFamily(w, family);
            if (i == 0)
                continue;
            const Family& before = families.at(order.at(i - 1));
            QString diff = differences(fresh.at(order.at(i)), now);
            // A unit that answers late now and then (a loaded machine) is told from a page that
            // keeps what the family before left: the same pair again, and a fresh start again.
            // (A few times only: a page that keeps what came before fails every time.)
            if (!diff.isEmpty() && retries < kRetries) {
                ++retries;
                showFamily(w, before);
                now = showFamily(w, family);
                diff = differences(fresh.at(order.at(i)), now);
                if (!diff.isEmpty() && !freshAgain.contains(order.at(i))) {
                    freshAgain.insert(order.at(i));
                    fresh[order.at(i)] = freshStart(family);
                    diff = differences(fresh.at(order.at(i)), now);
                }
            }
            if (!diff.isEmpty())
                faults << QStringLiteral("%1 after %2:%3").arg(family.name, before.name, diff);
            if (kScreenshots.contains(qMakePair(family.name, before.name))) {
                w.ui()->ConfiguratorTabs->setCurrentWidget(w.ui()->edidConfigureTab);
                settle(w);
                QVERIFY(saveScreenshot(w.window.get(), QStringLiteral("%1-after-%2").arg(family.name, before.name)
                                                           .toLower()
                                                           .replace(QLatin1Char(' '), QLatin1Char('-'))));
            }
        }
        for (const QString& fault : qAsConst(faults))
            qInfo().noquote() << fault;
        if (retries > 0)
            qInfo() << "pairs shown again after a late answer:" << retries;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 pages differ from a fresh start's (listed above)")
                                                  .arg(faults.size())
                                                  .arg(order.size() - 1)));
    }
};

PLEXA_TEST_MAIN(TestHubFamilyPages)
#include "tst_hub_familypages.moc"

