// Text from outside the program (a parser's message, a display's EDID, a unit's discovery reply, a
// name from the products XML, a file name, a server's release notes, a long status message) reaches
// its widget as it was written. Qt reads a label's, a box's or a tool tip's text as HTML when it
// looks like markup, and an <img src=...> in it has the window thread open that path: a FIFO
// nobody writes to holds the window for good, a large table keeps it busy for a minute.
//
// One table over the sources, each through the step a user takes, with the real message boxes on
// the offscreen platform. The markup names a FIFO in the working folder; a thread watches whether
// anyone opens it (and lets the reader go at once, so the test goes on and the row fails).
#include "plexatest.h"
#include "cataloguepicklists.h"
#include "dialogs.h"
#include "edidbuilder.h"
#include "edidmanagement.h"
#include "edidwindowfixture.h"
#include "endpoints.h"
#include "mainform.h"
#include "mainwin.h"
#include "myxmlmanager.h"
#include "ostrand.h"
#include "ostrandsim.h"
#include "recordingcontrollers.h"
#include "resources.h"
#include "scaler.h"
#include "scalerfixture.h"
#include "statuswrap.h"
#include "ui_mainui.h"
#include "updatetabcontrol.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

namespace {

// The FIFO every hostile text names, relative to the working folder (a display's name has room
// for 13 characters).
const char* const kFifo = "f";
const QString kImg = QStringLiteral("<img src=f>");

// How long one step may take, and the longest the window may not answer: 1 s, ten times that
// in a sanitizer build, which runs the window's own work (a page switch, an EDID decoded) a few
// times slower, and more on a machine busy with other work. A text that a widget reads as markup
// fails either way: a FIFO opened, or a 10,000-row table laid out for a minute.
#ifdef __SANITIZE_ADDRESS__
const int kStepMs = 10000;
#else
const int kStepMs = 1000;
#endif

// Watches a FIFO from a thread of its own: a non-blocking open for writing succeeds only while a
// reader has it open, or waits in open() for a writer. Each such open is counted and closed again
// at once, so the reader reads an end of file and the window goes on.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        ::unlink(m_path.constData());
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++m_opened;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.constData());
    }
    bool made() const { return m_made; }
    int opened() const { return m_opened; }
    void reset() { m_opened = 0; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_opened {0};
    std::thread m_thread;
};

// The longest the event loop went without running a timer, while it runs.
class Responsiveness : public QObject
{
public:
    Responsiveness()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_since.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return qMax(m_longest, m_since.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A message box or input dialog as it was on screen.
struct SeenBox {
    QString kind; // "box" or "input"
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    qint64 afterMs = -1; // from the start of the step
};

// Whether a label shows `text()` as written.
bool labelShowsAsWritten(const QLabel* label)
{
    return label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

bool boxShowsAsWritten(const SeenBox& box)
{
    return box.format == Qt::PlainText || (box.format == Qt::AutoText && !Qt::mightBeRichText(box.text));
}

// The real message boxes and input dialogs (the dialog backend of the program), with the file
// dialogs answered from a list: a file dialog only hands over a path the user picked.
class RealBoxes : public DialogBackend
{
public:
    RealBoxes()
    {
        Dialogs::setBackend(nullptr);
        m_real = Dialogs::backend();
        Dialogs::setBackend(this);
    }
    ~RealBoxes() override { Dialogs::setBackend(nullptr); }

    QStringList paths;

    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        return m_real->message(kind, parent, title, text, buttons, defaultButton);
    }
    QString path(Kind, QWidget*, const QString&, const QString&, const QString&) override
    {
        return paths.isEmpty() ? QString() : paths.takeFirst();
    }
    QString item(QWidget* parent, const QString& title, const QString& label, const QStringList& items, int current,
                 bool editable, bool* ok) override
    {
        return m_real->item(parent, title, label, items, current, editable, ok);
    }
    QString text(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode mode,
                 const QString& text, bool* ok) override
    {
        return m_real->text(parent, title, label, mode, text, ok);
    }
    int integer(QWidget* parent, const QString& title, const QString& label, int value, int min, int max, int step,
                bool* ok) override
    {
        return m_real->integer(parent, title, label, value, min, max, step, ok);
    }

private:
    DialogBackend* m_real = nullptr;
};

// Reads every message box and input dialog as it comes up, and answers it: a box with its first
// button, an input dialog with `answer`.
class BoxWatcher : public QObject
{
public:
    BoxWatcher()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::look);
    }
    // Starts watching, or starts afresh: what was seen before is forgotten, times count from now.
    void start()
    {
        seen.clear();
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    QString answer = QStringLiteral("Outside");
    QList<SeenBox> seen;

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!box->isVisible())
                return;
            seen.append({QStringLiteral("box"), box->windowTitle(), box->text(), box->textFormat(), m_clock.elapsed()});
            box->buttons().value(0)->click();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            if (!input->isVisible())
                return;
            const QLabel* label = input->findChild<QLabel*>();
            seen.append({QStringLiteral("input"), input->windowTitle(), input->labelText(),
                         label ? label->textFormat() : Qt::AutoText, m_clock.elapsed()});
            input->setTextValue(answer);
            input->accept();
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
};

class EdidWindow : public MainWin
{
public:
    using MainWin::MainWin;
    using MainWindow::ipProductList;
    using MainWindow::uploadDeviceGrid;
    using MainWindow::uploadEdidDialog;
};

// A fake "/sys/class/drm" with one connected display whose EDID carries `name` in its monitor
// name descriptor.
struct FakeDisplay {
    QTemporaryDir dir;
    explicit FakeDisplay(const QByteArray& name)
    {
        QDir(dir.path()).mkpath(QStringLiteral("card0-HDMI-A-1"));
        PlexaTest::writeFile(dir.filePath(QStringLiteral("card0-HDMI-A-1/status")), "connected\n");
        PlexaTest::writeFile(dir.filePath(QStringLiteral("card0-HDMI-A-1/enabled")), "enabled\n");
        PlexaTest::writeFile(dir.filePath(QStringLiteral("card0-HDMI-A-1/edid")),
                             EdidBuilder().displayDescriptor(1, 0xFC, name).build());
    }
};

_Device ethernetUnit(const QString& productName, const QString& firmwareVersion)
{
    _Device d;
    const quint8 mac[6] = {0x02, 0x1C, 0x9A, 0x0A, 0xFF, 0x05};
    std::copy(mac, mac + 6, d.mac);
    const quint8 ip[4] = {10, 0, 0, 5};
    std::copy(ip, ip + 4, d.ip);
    d.telnetPort = 23;
    d.productName = productName;
    d.firmwareVersion = firmwareVersion;
    return d;
}

// A settings document whose XML declaration names `encoding`, which the parser's message quotes.
QByteArray declaringEncoding(const QString& encoding)
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding.toHtmlEscaped().toUtf8()
        + "\"?>\n<!DOCTYPE VelmoPersistent>\n<VelmoPersistent/>\n";
}

QString bigTable()
{
    QString table = QStringLiteral("<table>");
    for (int i = 0; i < 10000; ++i)
        table += QStringLiteral("<tr><td>%1</td><td>row</td></tr>").arg(i);
    return table + QStringLiteral("</table>");
}

// Whether some of `document`'s text reading `text` is bold.
bool hasBold(const QTextDocument* document, const QString& text)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text().contains(text) && fragment.charFormat().fontWeight() >= QFont::Bold)
                return true;
        }
    }
    return false;
}

QLabel* toolTipLabel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return qobject_cast<QLabel*>(w);
    }
    return nullptr;
}

} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    QString startFolder;
    QScopedPointer<FifoWatch> fifo;

    // What a row's step left on screen, for its check.
    struct Outcome {
        QString shown;    // the text as the widget shows it
        bool asWritten = false;
        QString whyNot;   // for the failure message
    };

private slots:
    void initTestCase()
    {
        initPlexaResources();
        Endpoints::setServer(QStringLiteral("http://127.0.0.1:9")); // no server: downloads fail at once
        QVERIFY(work.isValid());
        startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        fifo.reset(new FifoWatch(work.filePath(QString::fromLatin1(kFifo))));
        QVERIFY(fifo->made());
        // A first box takes the style and fonts in; no row should pay for that.
        RealBoxes boxes;
        BoxWatcher watcher;
        watcher.start();
        Dialogs::information(nullptr, QStringLiteral("Warm-up"), QStringLiteral("Warm-up"));
        watcher.stop();
    }
    void init()
    {
        QFile::remove(myXMLManager::settingsFilePath());
        myXMLManager::startAgainForTests();
    }
    void cleanupTestCase()
    {
        fifo.reset();
        QDir::setCurrent(startFolder);
        Endpoints::setServer(QString());
    }

    void shownAsWritten_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("markup"); // what the outside text carries

        QTest::newRow("parser's message: Settings Not Saved box") << "settings" << kImg;
        QTest::newRow("parser's message, a 10,000-row table: Settings Not Saved box") << "settings" << bigTable();
        QTest::newRow("parser's message: Chromaticity Not Stored box") << "chromaticity store" << kImg;
        QTest::newRow("parser's message, a 10,000-row table: Chromaticity Not Removed box")
            << "chromaticity remove" << bigTable();
        QTest::newRow("parser's message: scaler Import settings box") << "scaler import" << kImg;
        QTest::newRow("parser's message, a 10,000-row table: scaler Import settings box") << "scaler import"
                                                                                         << bigTable();
        QTest::newRow("file name: scaler Import settings box") << "import file name" << kImg;
        QTest::newRow("display's EDID name: Viewing Connected Display label") << "monitor view" << kImg;
        QTest::newRow("display's EDID name: Editing EDID box and label") << "monitor edit" << kImg;
        QTest::newRow("file name: Viewing File label") << "edid file name" << kImg;
        QTest::newRow("unit's product name: Upload EDID to device dialog") << "upload dialog" << kImg;
        QTest::newRow("unit's product name: telnet password prompt") << "password prompt" << kImg;
        QTest::newRow("unit's firmware version: matrix page's version text") << "matrix version" << kImg;
        QTest::newRow("package name from the products XML: firmware folder label") << "firmware folder" << kImg;
        QTest::newRow("long status message: status bar tool tip") << "status tip" << kImg;
        QTest::newRow("server's release notes: notes keep formatting, load nothing") << "release notes" << kImg;
        // Qt lays nested tables out in time that doubles with each level: 16 levels took seconds.
        QTest::newRow("server's release notes, tables nested 16 deep: the deepest as plain paragraphs")
            << "release notes" << QStringLiteral("<table><tr><td>a</td><td>").repeated(16) + kImg
                + QStringLiteral("</td></tr></table>").repeated(16);
    }

    void shownAsWritten()
    {
        QFETCH(QString, source);
        QFETCH(QString, markup);

        RealBoxes boxes;
        BoxWatcher watcher;
        Responsiveness window;
        // What the row prepares, the step the user takes, and what it shows afterwards.
        std::function<void()> step;
        std::function<Outcome()> shown;
        // Kept alive for the row.
        std::shared_ptr<void> keep;
        // Boxes the set-up brings up (the window's first start asks about usage statistics) are
        // answered too.
        watcher.start();

        if (source == QLatin1String("settings")) {
            myXMLManager::startAgainForTests();
            PlexaTest::writeFile(myXMLManager::settingsFilePath(), declaringEncoding(markup));
            step = [] { myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/chosen/a.bin")); };
        } else if (source.startsWith(QLatin1String("chromaticity"))) {
            const QString path = work.filePath(QStringLiteral("chromaticity.xml"));
            PlexaTest::writeFile(path, declaringEncoding(markup));
            auto combo = std::make_shared<QComboBox>();
            auto catalogue = std::make_shared<ChromaticityCatalogue>();
            Chromaticity set;
            set.name = QStringLiteral("Kept");
            catalogue->sets << set;
            catalogue->names.insert(set.name);
            combo->addItems({QStringLiteral("Select from List"), set.name});
            combo->setCurrentIndex(1);
            keep = std::make_shared<std::pair<std::shared_ptr<QComboBox>, std::shared_ptr<ChromaticityCatalogue>>>(
                combo, catalogue);
            if (source.endsWith(QLatin1String("store")))
                step = [=] { CataloguePickLists::storeChromaticity(nullptr, nullptr, path, Chromaticity(), catalogue.get(),
                                                                   combo.get()); };
            else
                step = [=] { CataloguePickLists::removeChromaticity(nullptr, path, catalogue.get(), combo.get()); };
        } else if (source == QLatin1String("scaler import") || source == QLatin1String("import file name")) {
            auto f = std::make_shared<ScalerFixture>();
            f->scaler->selectedDevice.type = 4; // a generic scaler
            keep = f;
            QString path;
            if (source == QLatin1String("scaler import")) {
                path = work.filePath(QStringLiteral("settings-import.xml"));
                PlexaTest::writeFile(path, declaringEncoding(markup));
            } else {
                // A name the file dialog handed over, of a file that cannot be read (a folder).
                path = work.filePath(markup + QStringLiteral(".xml"));
                QVERIFY(QDir().mkpath(path));
            }
            boxes.paths << path;
            step = [f] { f->scaler->importAllSettings(); };
        } else if (source.startsWith(QLatin1String("monitor")) || source == QLatin1String("edid file name")
                   || source == QLatin1String("upload dialog") || source == QLatin1String("password prompt")) {
            auto display = std::make_shared<FakeDisplay>(markup.toUtf8());
            // The password prompt comes from the real telnet matrix controller, logging in to a
            // simulated unit that asks for the password the watcher answers.
            const bool prompt = source == QLatin1String("password prompt");
            auto f = std::make_shared<EdidWindowFixture<EdidWindow>>(display->dir.path(), prompt);
            auto unit = prompt ? std::make_shared<OstrandSim>() : nullptr;
            if (unit) {
                unit->setPassword(watcher.answer);
                QVERIFY(unit->start());
            }
            keep = std::make_shared<std::tuple<decltype(display), decltype(f), decltype(unit)>>(display, f, unit);
            f->window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f->window.data()));
            QLabel* loaded = f->ui()->loadedEDID;
            const auto labelOutcome = [](QLabel* label) {
                label->grab();
                return Outcome {label->text(), labelShowsAsWritten(label),
                                QStringLiteral("format %1").arg(int(label->textFormat()))};
            };
            if (source == QLatin1String("monitor view")) {
                QCOMPARE(f->ui()->selectEDIDFromMonitor->count(), 2);
                f->ui()->selectEDIDFromMonitor->setCurrentIndex(1);
                step = [f] { f->window->openEDIDFromMonitor(); };
                shown = [=] { return labelOutcome(loaded); };
            } else if (source == QLatin1String("monitor edit")) {
                f->ui()->selectEDIDFromMonitor->setCurrentIndex(1);
                f->window->openEDIDFromMonitor();
                step = [f] { f->editor()->editEDID(); };
                shown = [=] { return labelOutcome(loaded); };
            } else if (source == QLatin1String("edid file name")) {
                const QString path = work.filePath(markup + QStringLiteral(".bin"));
                PlexaTest::writeFile(path, EdidBuilder().build());
                boxes.paths << path;
                step = [f] { f->window->openEDIDFromFile(); };
                shown = [=] { return labelOutcome(loaded); };
            } else if (prompt) {
                _Device named = ethernetUnit(QStringLiteral("Quillon ") + markup, "1.0");
                const quint8 loopback[4] = {127, 0, 0, 1};
                std::copy(loopback, loopback + 4, named.ip);
                named.telnetPort = unit->tcpPort();
                f->window->ipProductList = {EthernetUnit(named)};
                step = [f] { f->window->uploadEDIDToDevice(); };
                shown = [&watcher, unit]() -> Outcome {
                    for (const SeenBox& box : qAsConst(watcher.seen)) {
                        if (box.kind == QLatin1String("input"))
                            return {box.text, boxShowsAsWritten(box) && unit->logins() == 1,
                                    QStringLiteral("format %1, logins %2").arg(int(box.format)).arg(unit->logins())};
                    }
                    return {QString(), false, QStringLiteral("no password prompt")};
                };
            } else {
                f->window->ipProductList = {EthernetUnit(ethernetUnit(QStringLiteral("Quillon ") + markup, "1.0"))};
                f->factory.script.availableInputs.insert(QStringLiteral("10.0.0.5"), {"Input 1"});
                step = [f] { f->window->uploadEDIDToDevice(); };
                shown = [=]() -> Outcome {
                    QLayoutItem* item = f->window->uploadDeviceGrid->itemAtPosition(0, 0);
                    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
                    if (!label)
                        return {QString(), false, QStringLiteral("no label for the unit")};
                    return labelOutcome(label);
                };
            }
        } else if (source == QLatin1String("matrix version")) {
            struct Page {
                QMainWindow window;
                Ui_MainUI ui;
                std::unique_ptr<Ostrand> page;
                _Device unit;
            };
            auto p = std::make_shared<Page>();
            setUpMainForm(p->ui, &p->window);
            p->page = std::make_unique<Ostrand>(&p->ui);
            p->unit = ethernetUnit(QStringLiteral("Quillon 4x4"), markup);
            p->window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p->window));
            keep = p;
            step = [p] { p->page->selectedProductChanged(&p->unit); };
            shown = [p] {
                QTextBrowser* box = p->ui.versionInfo;
                box->grab();
                const QString text = box->toPlainText();
                return Outcome {text, text == QStringLiteral("Firmware version: ") + p->unit.firmwareVersion,
                                QStringLiteral("shows \"%1\"").arg(text)};
            };
        } else if (source == QLatin1String("firmware folder") || source == QLatin1String("release notes")) {
            struct Page {
                QMainWindow window;
                Ui_MainUI ui;
                UpdateTabControl* page = nullptr;
                ~Page() { delete page; }
            };
            auto p = std::make_shared<Page>();
            setUpMainForm(p->ui, &p->window);
            p->page = new UpdateTabControl(&p->ui);
            p->window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p->window));
            keep = p;
            const QString folder = updateXMLManager::firmwareFolder();
            QDir(folder).removeRecursively();
            const QString notes = QStringLiteral("<b>Fixes</b> the link. ") + markup;
            PlexaTest::writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                                 "<!DOCTYPE VelmoFirmwareUpgrade>\n<VelmoFirmwareUpgrade>\n"
                                 " <product id=\"Jovaris\" zipfile=\"Jovaris_7.zip\"><info><latestfw>7</latestfw></info>"
                                 "<notes><![CDATA["
                                     + notes.toUtf8() + "]]></notes></product>\n</VelmoFirmwareUpgrade>\n");
            if (source == QLatin1String("firmware folder")) {
                // A package as the products XML names it, downloaded into the product's folder.
                const QString zip = folder + QStringLiteral("/Jovaris/") + markup + QStringLiteral(".zip");
                QTemporaryDir content;
                PlexaTest::writeFile(content.filePath(QStringLiteral("main.bin")), QByteArray(100, 'x'));
                QDir().mkpath(QFileInfo(zip).absolutePath());
                QProcess zipper;
                zipper.setWorkingDirectory(content.path());
                zipper.start(QStringLiteral("zip"), {QStringLiteral("-q"), zip, QStringLiteral("main.bin")});
                QVERIFY(zipper.waitForFinished(PlexaTest::ProcessWaitMs));
                QCOMPARE(zipper.exitCode(), 0);
                Device usb;
                usb.name = QStringLiteral("Jovaris");
                usb.portName = QStringLiteral("USB");
                p->page->setUSBSerialDevice(usb);
                p->ui.updateFilename->setText(zip);
                step = [p] {
                    p->ui.updateFileInstall->setEnabled(true);
                    p->ui.updateFileInstall->click();
                };
                shown = [p] {
                    QLabel* label = p->ui.firmwareFolder;
                    label->grab();
                    return Outcome {label->text(), labelShowsAsWritten(label) && label->text().endsWith(kImg),
                                    QStringLiteral("format %1").arg(int(label->textFormat()))};
                };
            } else {
                step = [p] {
                    p->page->setCALTORDevice(QStringLiteral("Jovaris"));
                    p->ui.updateNotes_2->grab();
                };
                shown = [p, notes] {
                    const QTextDocument* document = p->ui.updateNotes_2->document();
                    // The server's formatting stays; the image is an empty placeholder.
                    const bool bold = hasBold(document, QStringLiteral("Fixes"));
                    const QString text = document->toPlainText();
                    if (notes.contains(QLatin1String("<table>"))) // too deep: the deepest as their text
                        return Outcome {text,
                                        bold && !text.contains(QLatin1Char('<'))
                                            && text.count(QLatin1Char('a')) == 16,
                                        QStringLiteral("markup shown or text lost")};
                    return Outcome {text, bold && text.startsWith(QStringLiteral("Fixes the link.")),
                                    QStringLiteral("bold kept: %1").arg(bold)};
                };
            }
        } else if (source == QLatin1String("status tip")) {
            auto bar = std::make_shared<QStatusBar>();
            bar->resize(300, 30);
            StatusWrap::install(bar.get());
            bar->show();
            QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
            keep = bar;
            const QString message = markup + QStringLiteral(" could not be opened: ")
                + QStringLiteral("the reason, at length. ").repeated(20);
            step = [bar, message] {
                bar->showMessage(message);
                QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), bar->mapToGlobal(QPoint(10, 10)));
                QApplication::sendEvent(bar.get(), &help);
            };
            shown = [message] {
                QLabel* tip = toolTipLabel();
                if (!tip)
                    return Outcome {QString(), false, QStringLiteral("no tool tip shown")};
                QTextDocument read;
                if (Qt::mightBeRichText(tip->text()))
                    read.setHtml(tip->text());
                else
                    read.setPlainText(tip->text());
                QToolTip::hideText();
                return Outcome {read.toPlainText(), read.toPlainText() == message, QStringLiteral("tip differs")};
            };
        } else {
            QFAIL("no such source");
        }

        fifo->reset();
        watcher.start();
        window.start();
        QElapsedTimer clock;
        clock.start();
        step();
        const qint64 stepMs = clock.elapsed();
        QCoreApplication::processEvents();
        const qint64 stalled = window.stop();
        watcher.stop();
        const Outcome outcome = shown ? shown() : Outcome {};
        const int opened = fifo->opened();

        QVERIFY2(opened == 0, qPrintable(QStringLiteral("the window opened the FIFO %1 times").arg(opened)));
        QVERIFY2(stepMs < kStepMs, qPrintable(QStringLiteral("the step took %1 ms").arg(stepMs)));
        QVERIFY2(stalled < kStepMs, qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(stalled)));
        for (const SeenBox& box : qAsConst(watcher.seen)) {
            QVERIFY2(boxShowsAsWritten(box), qPrintable(box.title + QStringLiteral(": shown as rich text")));
            QVERIFY2(box.afterMs < kStepMs, qPrintable(box.title + QStringLiteral(" came up after %1 ms").arg(box.afterMs)));
        }
        // The boxes that show the outside text show it as written, quoted and cut where a parser wrote it.
        const QString start = markup.left(40);
        QStringList boxTexts;
        for (const SeenBox& box : qAsConst(watcher.seen)) {
            if (box.kind == QLatin1String("box"))
                boxTexts << box.text;
        }
        if (shown) {
            QVERIFY2(outcome.asWritten, qPrintable(outcome.whyNot + QStringLiteral(": ") + outcome.shown.left(200)));
            if (source != QLatin1String("release notes"))
                QVERIFY2(outcome.shown.contains(start), qPrintable(outcome.shown.left(200)));
        }
        if (!shown || source == QLatin1String("monitor edit")) {
            QCOMPARE(boxTexts.size(), 1);
            QVERIFY2(boxTexts.first().contains(start), qPrintable(boxTexts.first().left(300)));
            if (markup.size() > 1000) // cut to a few hundred characters
                QVERIFY2(boxTexts.first().size() < MaxXmlMessageLength + 600,
                         qPrintable(QString::number(boxTexts.first().size())));
        }
    }
};

PLEXA_TEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
