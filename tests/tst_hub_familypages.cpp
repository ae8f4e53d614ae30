// Every family's pages as a fresh start shows them, whichever family was shown before: the real
// window with every family's real controller, each family a simulated unit (serial units on
// pseudo-terminals, the Ethernet units on loopback TCP, the converters on fake HID units). Each
// family is picked after each other family, and the pages it shows (visible controls, their texts
// and states, list entries, plots) are compared with those of a fresh start that picked it first.
// The pairs are walked a step through the list at a time (each family after the one one, two, ...
// places before it, then after it), a test function per step, each some ten seconds on a quiet
// machine (a loaded one makes a walk many times longer: the suite lets a function take what its
// ctest entry may).
// A unit that never answers properly (silent, garbling, cut short, in pieces; a port that will not
// open) shows the same after a healthy unit of its own family as in a fresh start: nothing the
// healthy one said.
//
// With PLEXA_SCREENSHOT_DIR set, a few families' EDID pages are saved there, each after a family
// that used to leave its own controls on it (scripts/screenshots.sh runs this under Xvfb).
#include "plexatest.h"
#include "recordeddownload.h"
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
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <qcustomplot.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// One family: how the user picks its unit in the drop-down.
struct Family {
    QString name;
    QString entry;      // a part of its drop-down entry
    QString portAnswer; // the serial port named in the extender's port choice, if it asks
    // The least time scale its pick runs at (0: the suite's). The suite's 0.2 leaves a unit 100 ms
    // of a 500 ms wait, which a loaded machine does not always meet, and an answer that misses
    // its wait is not asked for again: the test unit's version leaves "Updating..." for good, a
    // scaler page keeps a control unset. Where the pages end at the unit's prompt, a longer wait
    // costs nothing while the unit answers.
    double timeScale = 0;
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
        } else if (auto* plot = qobject_cast<QCustomPlot*>(w)) {
            // What it plots: the points of each graph and the span of its time axis.
            QStringList points;
            for (int g = 0; g < plot->graphCount(); ++g)
                points << QString::number(plot->graph(g)->dataCount());
            line += QStringLiteral(" points [%1], time %2 to %3")
                        .arg(points.join(QStringLiteral(", ")))
                        .arg(plot->xAxis->range().lower, 0, 'f', 3)
                        .arg(plot->xAxis->range().upper, 0, 'f', 3);
            inside = false;
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            line += QStringLiteral(" %1 rows").arg(view->model() ? view->model()->rowCount() : 0);
            inside = false;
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

// The families to pick one after another so that each is picked after the one `step` places
// before it in the list of `count` (wrapping round): every such pair once. One round when the step
// and the count share no factor, else a round from each family not yet reached, joined by a pair
// of another step (compared too). Over the steps 1 to count - 1 every ordered pair comes once.
QList<int> walkByStep(int count, int step)
{
    QVector<bool> left(count, true); // whether the pair from this family on is still to come
    QList<int> walk;
    for (int start = 0; start < count; ++start) {
        if (!left.at(start))
            continue;
        int at = start;
        walk.append(at);
        do {
            left[at] = false;
            at = (at + step) % count;
            walk.append(at);
        } while (at != start);
    }
    return walk;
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

// How a unit fails every line it hears, as `plexa-sim --fault` makes it.
enum class Fault { Silence, Garbage, Partial, Chunked, PortGone };

SimRule faultRule(Fault fault)
{
    SimRule rule = SimRule::any();
    switch (fault) {
    case Fault::Garbage: return rule.garbage();
    case Fault::Partial: return rule.garbage("\r\n>").partial(1);
    case Fault::Chunked: return rule.garbage("OK\r\n>").chunked(1, 20);
    case Fault::Silence:
    case Fault::PortGone: break;
    }
    return rule.silence();
}

const QString kMissing = QStringLiteral("missing");
// Pairs of a walk shown again after a late answer, at most.
const int kRetries = 4;
// No pair is shown again once a walk has run this long: a pair shown again with a fresh start
// taken again costs a minute or more on a loaded machine, and six walks share one ctest entry
// and its bound; a pair that still differs is reported with what differs.
const int kRetryBudgetMs = 120000;
// How long a family's fresh start may be taken again while it misses its unit's version (a few
// times on a loaded machine, each under 10 s).
const int kFreshStartBudgetMs = 45000;
// How long a page may take to show what its unit answered, on a loaded machine; how long nothing
// may change on a page that has shown it; and how long a page that still differs from what it is
// to show may stay unchanged before it counts as different (what differs then is reported). A
// fresh start taken again, since a pair kept differing from the first one, must stand still for as
// long: a loaded machine may hold an answer past the short wait.
const int kAnswerCeilingMs = 15000;
const int kQuietMs = 500;
const int kSettledMs = 3000;
// The EDID pages saved as screenshots: a family after the one that used to leave its controls there.
const QList<QPair<QString, QString>> kScreenshots{
    {QStringLiteral("DisplayPort test unit"), QStringLiteral("splitter")},
    {QStringLiteral("Quillon"), QStringLiteral("Cavrosh")},
    {QStringLiteral("Zarrick"), QStringLiteral("splitter")},
    {QStringLiteral("Norrith"), QStringLiteral("Zarrick")},
};

} // namespace

Q_DECLARE_METATYPE(Fault)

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

    // What each family shows when it is the first one picked (taken once, for every row), and the
    // families whose fresh start has been taken again.
    QVector<Shown> freshStarts;
    QSet<int> freshTakenAgain;

    // Which pages are brought to the top after a pick (a page reads its unit when shown): the
    // first one is read on selection, and a family's own pages show nothing of another family's,
    // so the shared ones are enough to compare families; to compare units of one family, the
    // family's own. (Every page of the set is compared either way, as it stands.)
    enum class Pages { Shared, Own };

    // The family picked first in a window of its own, taken once its pages have not changed for
    // `quietMs`.
    Shown freshStart(const Family& family, Pages pages = Pages::Shared, int quietMs = kQuietMs)
    {
        Window w(ethernet);
        return showFamily(w, family, pages, nullptr, 0, quietMs);
    }

    // The same for a healthy unit, whose version never stays "Updating...": a fresh start that
    // shows it missed the unit's answer (a loaded machine outran the wait) is no page to compare
    // with, and every pair of every walk would be held to it; so it is taken again, with waits
    // twice as long each time, for as long as the budget lasts.
    Shown healthyFreshStart(const Family& family, int quietMs = kQuietMs)
    {
        Family patient = family;
        QElapsedTimer taking;
        taking.start();
        for (;;) {
            const Shown shown = freshStart(patient, Pages::Shared, quietMs);
            if (!missedVersion(shown) || taking.elapsed() >= kFreshStartBudgetMs)
                return shown;
            qInfo().noquote() << family.name << "fresh start taken again: its version answer came too late";
            patient.timeScale = 2 * qMax(0.5, patient.timeScale);
        }
    }

    static bool missedVersion(const Shown& shown)
    {
        static const QRegularExpression updating(QStringLiteral("versionInfo( \\(off\\))? \"Updating"));
        for (const QStringList& lines : shown) {
            for (const QString& line : lines) {
                if (updating.match(line).hasMatch())
                    return true;
            }
        }
        return false;
    }

    template <typename Sim> Sim* keep(std::unique_ptr<Sim> sim)
    {
        Sim* raw = sim.get();
        units.push_back(std::move(sim));
        return raw;
    }

    static Shown describePages(Window& w)
    {
        Shown shown;
        QTabWidget* tabs = w.ui()->ConfiguratorTabs;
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
        return shown;
    }

    // Picks the family's unit as the user would, brings its pages to the top and returns what its
    // pages show once the unit's answers are in. With `expected` (what a fresh start shows), that
    // is when the pages show it, or when they have stood still for a while without (on a loaded
    // machine an answer may come long after the pick). Without, when nothing has changed for
    // `quietMs`. Never later than the ceiling. With `holdMs`, what is expected must also stay for
    // that long: an answer meant for the unit before, arriving late, would spoil it.
    Shown showFamily(Window& w, const Family& family, Pages pages = Pages::Shared, const Shown* expected = nullptr,
                     int holdMs = 0, int quietMs = kQuietMs)
    {
        Shown shown;
        QComboBox* combo = w.ui()->productCombobox;
        // Not listed within the ceiling: said below, with what is listed.
        (void)QTest::qWaitFor([&] { return findEntry(combo, family.entry) >= 0; }, 20000);
        const int index = findEntry(combo, family.entry);
        if (index < 0) {
            QStringList entries;
            for (int i = 0; i < combo->count(); ++i)
                entries << combo->itemText(i);
            shown[kMissing] = entries;
            return shown;
        }
        if (!family.portAnswer.isEmpty())
            dialogs.answerText(family.portAnswer);
        // Waits a loaded machine can meet, for the fresh start and the pair alike.
        std::unique_ptr<PlexaTest::TimeScaleAtLeast> waits;
        if (family.timeScale > 0)
            waits = std::make_unique<PlexaTest::TimeScaleAtLeast>(family.timeScale);
        pickEntry(combo, family.entry);
        QTabWidget* tabs = w.ui()->ConfiguratorTabs;
        const QList<QWidget*> shared{w.ui()->edidConfigureTab, w.ui()->updateConfigureTab, w.ui()->updatetab2,
                                     w.ui()->boosterTab};
        settle(w);
        for (int page = 1; page < tabs->count(); ++page) {
            if (shared.contains(tabs->widget(page)) != (pages == Pages::Shared))
                continue;
            tabs->setCurrentIndex(page);
            settle(w);
        }
        // Read-backs that run on after their page was left have ended once nothing has changed for
        // a while; a page that is to show a fresh start's state is given longer to come to it.
        QElapsedTimer quiet;
        quiet.start();
        (void)QTest::qWaitFor([&] {
            settle(w);
            const Shown now = describePages(w);
            if (now != shown) {
                shown = now;
                quiet.restart();
            }
            if (expected && shown == *expected)
                return quiet.elapsed() >= holdMs;
            return quiet.elapsed() >= (expected ? kSettledMs : quietMs);
        }, kAnswerCeilingMs);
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

    // tests/CMakeLists.txt runs the test functions in several entries side by side, each naming
    // its own: a new one goes in one of them.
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
            // Their version is read for one fixed wait: 0.6 of it is 600 ms.
            {QStringLiteral("booster"), booster->portName(), {}, 0.6},
            {QStringLiteral("HDMI test unit"), hdmi->portName(), {}, 0.6},
            {QStringLiteral("DisplayPort test unit"), displayPort->portName(), {}, 0.6},
            {QStringLiteral("HDBaseT unit"), hdbaset->portName(), {}, 0.6},
            {QStringLiteral("scaler"), scaler->portName(), {}, 1.0},
            {QStringLiteral("splitter"), splitter->portName(), {}},
            {QStringLiteral("Norrith"), QStringLiteral("Norrith"), norrith->portName(), 1.0},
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

    // The second Update page shows what stands for the product picked: a package browsed for one
    // product is forgotten when another is picked, whatever that product's page set and read-back do
    // (its field empty, "Install from File" off), and the download's Install is offered when the
    // product's download stands, for a product picked again as for a first pick.
    void secondPageShowsWhatStandsForEachPick()
    {
        const QString folder = updateXMLManager::firmwareFolder();
        const QByteArray catalogue = R"(<!DOCTYPE VelmoFirmwareUpgrade><VelmoFirmwareUpgrade>
 <product id="Caltor" zipfile="Caltor_5.zip"><info><latestfw>5</latestfw></info></product>
 <product id="Zarrick Savrano" zipfile="ZS_2.zip"><info><latestfw>2</latestfw></info></product>
 <product id="Zarrick" zipfile="Z_2.zip"><info><latestfw>2</latestfw></info></product>
</VelmoFirmwareUpgrade>)";
        PlexaTest::writeFile(folder + "/firmwareUpgradeTabInfo.xml", catalogue);
        PlexaTest::writeFile(folder + "/Caltor/Caltor_5.zip", PlexaTest::zipArchive({{"Caltor_5.bin", "image"}}));
        QVERIFY(PlexaTest::recordDownload("Caltor", "Caltor_5.zip", "Caltor_5.zip", "5"));
        const auto tidy = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QTemporaryDir elsewhere;
        const QString good = elsewhere.filePath("Good.zip");
        PlexaTest::writeFile(good, PlexaTest::zipArchive({{"Good.bin", "another image"}}));
        SerialPortEntry port;
        port.portName = QStringLiteral("/dev/ttyPLEXA-second-page");
        port.description = QStringLiteral("Zarrick 4K Scaler");
        SerialPortLister::registerPort(port);
        const auto unregister = qScopeGuard([port] { SerialPortLister::unregisterPort(port.portName); });

        Window w(ethernet);
        Ui_MainUI* ui = w.ui();
        w.ui()->productCombobox->addItem(QStringLiteral("Zarrick"));
        QStringList faults;
        const auto expect = [&](const QString& when, bool downloadOffered) {
            const QString seen = QStringLiteral("field \"%1\", Install from File %2, the download's Install %3")
                                     .arg(ui->updateFilename_2->text())
                                     .arg(ui->updatePlxInstall_3->isEnabled() ? "on" : "off")
                                     .arg(ui->updatePlxInstall_2->isEnabled() ? "on" : "off");
            const QString wanted = QStringLiteral("field \"\", Install from File off, the download's Install %1")
                                       .arg(downloadOffered ? "on" : "off");
            if (seen != wanted)
                faults << when + ": " + seen;
        };
        // The entry that is `entry` as a whole when there is one ("Zarrick", the unit on a USB serial
        // port, not "Zarrick Savrano, MAC: ..."), else the first that holds it.
        const auto pick = [&](const QString& entry, bool downloadOffered) {
            QVERIFY(QTest::qWaitFor([&] { return findEntry(ui->productCombobox, entry) >= 0; }, 20000));
            const int whole = ui->productCombobox->findText(entry);
            if (whole >= 0) {
                ui->productCombobox->setCurrentIndex(whole);
                emit ui->productCombobox->activated(whole);
            } else {
                QVERIFY(pickEntry(ui->productCombobox, entry));
            }
            expect(entry + " picked", downloadOffered);
            settle(w);
            expect(entry + " read", downloadOffered);
        };
        const auto browse = [&] {
            dialogs.answerPath(good);
            ui->updateBrowse_2->setEnabled(true);
            ui->updateBrowse_2->click();
            QCOMPARE(ui->updateFilename_2->text(), QDir::toNativeSeparators(folder + "/Good.zip"));
            QVERIFY(ui->updatePlxInstall_3->isEnabled());
        };

        pick(QStringLiteral("Caltor, MAC"), true);
        browse();
        pick(QStringLiteral("Zarrick Savrano"), false);
        pick(QStringLiteral("Caltor, MAC"), true);
        browse();
        pick(QStringLiteral("Zarrick"), false);
        // An RS232 extender, which has no download: each of its pages, shown after a Browse, forgets
        // the package and reads the unit (the EDID page's read-back turned on whatever it found).
        const auto norrith = std::find_if(families.cbegin(), families.cend(),
                                          [](const Family& f) { return f.name == QLatin1String("Norrith"); });
        QVERIFY(norrith != families.cend());
        {
            PlexaTest::TimeScaleAtLeast waits(norrith->timeScale);
            dialogs.answerText(norrith->portAnswer);
            pick(norrith->entry, false);
            browse();
            ui->ConfiguratorTabs->setCurrentIndex(3);
            settle(w);
            expect(QStringLiteral("Norrith's EDID page read"), false);
            browse();
            ui->ConfiguratorTabs->setCurrentIndex(1);
            settle(w);
            expect(QStringLiteral("Norrith's setup page read"), false);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // What each family shows when it is the first one picked: each is listed, and the pairs below
    // compare with these. (A pair function run alone takes them first.)
    void eachFamilyPickedFirst() { takeFreshStarts(); }

    // Each family after the one 1, 2, ... places before it in the list (wrapping round), and after
    // the one as many places after it: together every family after every other one. A function
    // per step (stepFunctionsCoverTheList() checks that none is missing).
    void eachFamilyAfterTheOne1Before() { eachFamilyAfterAnother(Direction::Before, 1); }
    void eachFamilyAfterTheOne2Before() { eachFamilyAfterAnother(Direction::Before, 2); }
    void eachFamilyAfterTheOne3Before() { eachFamilyAfterAnother(Direction::Before, 3); }
    void eachFamilyAfterTheOne4Before() { eachFamilyAfterAnother(Direction::Before, 4); }
    void eachFamilyAfterTheOne5Before() { eachFamilyAfterAnother(Direction::Before, 5); }
    void eachFamilyAfterTheOne6Before() { eachFamilyAfterAnother(Direction::Before, 6); }
    void eachFamilyAfterTheOne1After() { eachFamilyAfterAnother(Direction::After, 1); }
    void eachFamilyAfterTheOne2After() { eachFamilyAfterAnother(Direction::After, 2); }
    void eachFamilyAfterTheOne3After() { eachFamilyAfterAnother(Direction::After, 3); }
    void eachFamilyAfterTheOne4After() { eachFamilyAfterAnother(Direction::After, 4); }
    void eachFamilyAfterTheOne5After() { eachFamilyAfterAnother(Direction::After, 5); }
    void eachFamilyAfterTheOne6After() { eachFamilyAfterAnother(Direction::After, 6); }

    // The steps up to half the list either way (the middle step of an even list once, before) each
    // have their function above, and no other step has one: a family added to the list or taken
    // from it asks for functions added or taken away.
    void stepFunctionsCoverTheList()
    {
        const int count = families.size();
        QStringList expected;
        for (int places = 1; places <= count / 2; ++places)
            expected << QStringLiteral("eachFamilyAfterTheOne%1Before").arg(places);
        for (int places = 1; places <= (count - 1) / 2; ++places)
            expected << QStringLiteral("eachFamilyAfterTheOne%1After").arg(places);
        QStringList found;
        for (int i = 0; i < metaObject()->methodCount(); ++i) {
            const QString name = QString::fromLatin1(metaObject()->method(i).name());
            if (name.startsWith(QLatin1String("eachFamilyAfterTheOne")))
                found << name;
        }
        QCOMPARE(found, expected);
    }

    // Units of one family that never answer properly (silent, garbling, cut short, in pieces; for
    // the HDBaseT units also a port that will not open), each picked after a healthy unit of the
    // family that filled its pages (a contrast of 99, a highlighted input HDCP choice, a monitored
    // link with its TMDS clock and time axis): each shows what a fresh start shows with it,
    // nothing of the healthy unit's. A test of its own per family, and two for the splitter, whose
    // pages wait out a unit that never answers properly longest: each takes minutes on a loaded
    // machine.
    void failingScalerAfterHealthyOne() { failingUnitsAfterHealthyOne(QStringLiteral("scaler")); }
    void silentOrGarblingSplitterAfterHealthyOne()
    {
        failingUnitsAfterHealthyOne(QStringLiteral("splitter"), {Fault::Silence, Fault::Garbage});
    }
    void cutShortOrChunkedSplitterAfterHealthyOne()
    {
        failingUnitsAfterHealthyOne(QStringLiteral("splitter"), {Fault::Partial, Fault::Chunked});
    }
    void failingHDBaseTAfterHealthyOne() { failingUnitsAfterHealthyOne(QStringLiteral("HDBaseT")); }

private:
    enum class Direction { Before, After };

    void takeFreshStarts()
    {
        if (freshStarts.size() == families.size())
            return;
        freshStarts.clear();
        for (const Family& family : qAsConst(families)) {
            const Shown fresh = healthyFreshStart(family);
            QVERIFY2(!fresh.contains(kMissing), qPrintable(family.name + QStringLiteral(" is not listed: ")
                                                           + fresh.value(kMissing).join(QStringLiteral(", "))));
            // Held to a fresh start without its version, every pair would be told to differ.
            QVERIFY2(!missedVersion(fresh),
                     qPrintable(family.name + QStringLiteral(": no fresh start showed the unit's version")));
            freshStarts.append(fresh);
        }
    }

    // Each family after the one `places` before (or after) it in the list, in one window, compared
    // with its fresh start.
    void eachFamilyAfterAnother(Direction direction, int places)
    {
        const int step = direction == Direction::Before ? places : families.size() - places;
        takeFreshStarts();
        if (QTest::currentTestFailed())
            return;

        QElapsedTimer walking;
        walking.start();
        Window w(ethernet);
        QStringList faults;
        int retries = 0;
        const QList<int> order = walkByStep(families.size(), step);
        for (int i = 0; i < order.size(); ++i) {
            const Family& family = families.at(order.at(i));
            Shown now = showFamily(w, family, Pages::Shared, i == 0 ? nullptr : &freshStarts.at(order.at(i)));
            if (i == 0)
                continue;
            const Family& before = families.at(order.at(i - 1));
            QString diff = differences(freshStarts.at(order.at(i)), now);
            // A unit that answers late now and then (a loaded machine) is told from a page that
            // keeps what the family before left: the same pair again, and a fresh start again,
            // taken with more patience. (A few times only: a page that keeps what came before
            // fails every time.)
            if (!diff.isEmpty() && retries < kRetries && walking.elapsed() < kRetryBudgetMs) {
                ++retries;
                showFamily(w, before, Pages::Shared, &freshStarts.at(order.at(i - 1)));
                now = showFamily(w, family, Pages::Shared, &freshStarts.at(order.at(i)));
                diff = differences(freshStarts.at(order.at(i)), now);
                if (!diff.isEmpty() && !freshTakenAgain.contains(order.at(i))) {
                    freshTakenAgain.insert(order.at(i));
                    const Shown fresh = healthyFreshStart(family, kSettledMs);
                    if (!missedVersion(fresh))
                        freshStarts[order.at(i)] = fresh;
                    diff = differences(freshStarts.at(order.at(i)), now);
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

    // The family's failing units (those of the faults `only` names, if any) after its healthy one.
    void failingUnitsAfterHealthyOne(const QString& family, const QList<Fault>& only = {})
    {
        const bool scaler = family == QLatin1String("scaler");
        const bool splitter = family == QLatin1String("splitter");
        const auto makeUnit = [&]() -> std::unique_ptr<SimDevice> {
            if (scaler)
                return std::make_unique<ScalerSim>(ScalerSim::Model::Hdmi);
            if (splitter)
                return std::make_unique<SplitterSim>(SplitterSim::Model::Jorvale);
            return std::make_unique<SorvaneSim>(7);
        };
        const auto start = [&](SimDevice* unit) {
            if (scaler)
                return static_cast<ScalerSim*>(unit)->start();
            if (splitter)
                return static_cast<SplitterSim*>(unit)->start();
            return static_cast<SorvaneSim*>(unit)->start();
        };
        std::unique_ptr<SimDevice> healthy = makeUnit();
        if (scaler)
            static_cast<ScalerSim*>(healthy.get())->setSetting(QStringLiteral("CONTRAST"), QStringLiteral("99"));
        QVERIFY(start(healthy.get()));
        const Family good{family, healthy->portName(), {}};

        QList<QPair<QString, Fault>> kinds{{QStringLiteral("silent"), Fault::Silence},
                                           {QStringLiteral("garbling"), Fault::Garbage},
                                           {QStringLiteral("cut short"), Fault::Partial},
                                           {QStringLiteral("in pieces"), Fault::Chunked}};
        if (!scaler && !splitter)
            kinds.append({QStringLiteral("on a port that will not open"), Fault::PortGone});
        if (!only.isEmpty())
            kinds.erase(std::remove_if(kinds.begin(), kinds.end(), [&](const QPair<QString, Fault>& kind) {
                            return !only.contains(kind.second);
                        }),
                        kinds.end());
        std::vector<std::unique_ptr<SimDevice>> failing;
        QList<Family> bad;
        const QString gonePort = QStringLiteral("/dev/ttyPLEXA-gone-hdbt");
        const auto unregister = qScopeGuard([&] { SerialPortLister::unregisterPort(gonePort); });
        for (const auto& kind : qAsConst(kinds)) {
            QString port = gonePort;
            if (kind.second == Fault::PortGone) {
                SerialPortEntry gone;
                gone.portName = gone.systemLocation = gonePort;
                gone.description = SorvaneSim::description(7);
                SerialPortLister::registerPort(gone);
            } else {
                failing.push_back(makeUnit());
                failing.back()->addRule(faultRule(kind.second));
                QVERIFY(start(failing.back().get()));
                port = failing.back()->portName();
            }
            bad.append({QStringLiteral("%1 %2").arg(family, kind.first), port, {}});
        }
        QVector<Shown> fresh;
        for (const Family& unit : qAsConst(bad)) {
            fresh.append(freshStart(unit, Pages::Own));
            QVERIFY2(!fresh.last().contains(kMissing), qPrintable(fresh.last().value(kMissing).join(QStringLiteral(", "))));
        }

        Window w(ethernet);
        Ui_MainUI* ui = w.ui();
        // What the healthy unit puts on its pages, which the failing ones never say.
        const auto filled = [&] {
            if (scaler)
                return ui->contrastText->text() == QLatin1String("99");
            if (splitter) {
                const QList<QAbstractButton*> choices = ui->inputHdcpFrame->findChildren<QAbstractButton*>();
                return std::any_of(choices.begin(), choices.end(), [](QAbstractButton* b) { return b->isChecked(); });
            }
            return !ui->versionInfo->toPlainText().startsWith(QLatin1String("Updating"));
        };
        QStringList faults;
        for (int k = 0; k < bad.size(); ++k) {
            {
                // The healthy unit with the waits at their full length: what it fills is the point,
                // whatever the load. (Picked again when an answer still came too late.)
                const double scale = TimeScale::factor();
                TimeScale::setFactor(1.0);
                const auto back = qScopeGuard([scale] { TimeScale::setFactor(scale); });
                for (int tries = 0; tries == 0 || (tries < 3 && !filled()); ++tries) {
                    showFamily(w, good, Pages::Own);
                    (void)QTest::qWaitFor(filled, 5000);
                }
                QVERIFY(filled());
                if (!scaler && !splitter) {
                    // The link monitored for a while, then stopped.
                    ui->ConfiguratorTabs->setCurrentWidget(ui->statusTab);
                    ui->exStatusStart->click();
                    const QRegularExpression clock(QStringLiteral("^[1-9][0-9]* MHz$"));
                    QTRY_VERIFY_WITH_TIMEOUT(clock.match(ui->exTMDSValue->text()).hasMatch()
                                                 && ui->exStatusPlot->graph(0)->dataCount() > 1,
                                             20000);
                    ui->exStatusStart->click();
                    QTRY_COMPARE_WITH_TIMEOUT(ui->exStatusStart->text(), QStringLiteral("Start"), 20000);
                    QVERIFY(ui->exStatusPlot->xAxis->range().lower > 1e9); // seconds since 1970
                }
            }
            const Shown now = showFamily(w, bad.at(k), Pages::Own, &fresh.at(k), kQuietMs);
            const QString diff = differences(fresh.at(k), now);
            if (!diff.isEmpty())
                faults << QStringLiteral("%1 after a healthy one:%2").arg(bad.at(k).name, diff);
            QVERIFY(saveScreenshot(w.window.get(), QStringLiteral("failing-%1").arg(bad.at(k).name).replace(QLatin1Char(' '), QLatin1Char('-'))));
        }
        for (const QString& fault : qAsConst(faults))
            qInfo().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 of %2 units show pages that differ from a fresh start's (listed above)")
                                                  .arg(faults.size())
                                                  .arg(bad.size())));
    }
};

PLEXA_TEST_MAIN(TestHubFamilyPages)
#include "tst_hub_familypages.moc"

