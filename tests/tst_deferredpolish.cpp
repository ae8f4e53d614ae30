// Pages hidden at start-up are styled when first shown, and then look exactly as they would had
// they been styled at start-up: on small made-up windows (what is held, when it is let go, what
// the code did meanwhile), and on the program's own window, page by page, pixel by pixel.
#include "appfonts.h"
#include "deferredpolish.h"
#include "edidwindowfixture.h"
#include "mainwin.h"
#include "plexatest.h"
#include "resources.h"
#include "serialports.h"
#include "ui_mainui.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <functional>

class PolishWindow : public MainWin
{
public:
    using MainWin::MainWin;
    using MainWindow::showBORLUNEControls;
    using MainWindow::showGenericControls;
    using MainWindow::showHdmiEdidToolControls;
    using MainWindow::showIpProductControls;
    using MainWindow::showSAVRANOControls;
    using MainWindow::showScalerControls;
    using MainWindow::showSplitterControls;
};

namespace {

const char* const Sheet = "QLabel { color: #CF291F; font: bold 15px; }"
                          "QLabel#plain { color: black; }"
                          "QPushButton { background-color: #FEEDD8; min-width: 90px; padding: 4px; }"
                          "QFrame#box { background-color: #F5F5F5; border: 2px solid #BB241C; }";

// A window of three stacked pages (the first shown) with a label and a button on each, and on the
// second page a frame that stays hidden when its page is shown.
struct Small {
    QWidget window;
    QStackedWidget* stack = new QStackedWidget(&window);
    QList<QWidget*> pages;
    QList<QLabel*> labels;
    QList<QPushButton*> buttons;
    QFrame* box = nullptr;
    QLabel* boxLabel = nullptr;

    Small()
    {
        window.resize(320, 200);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(stack);
        for (int i = 0; i < 3; ++i) {
            auto* page = new QWidget;
            auto* pageLayout = new QVBoxLayout(page);
            auto* label = new QLabel(QStringLiteral("Page %1").arg(i + 1));
            auto* button = new QPushButton(QStringLiteral("Apply"));
            pageLayout->addWidget(label);
            pageLayout->addWidget(button);
            if (i == 1) {
                box = new QFrame;
                box->setObjectName(QStringLiteral("box"));
                auto* boxLayout = new QVBoxLayout(box);
                boxLabel = new QLabel(QStringLiteral("Inside"));
                boxLayout->addWidget(boxLabel);
                pageLayout->addWidget(box);
                box->hide();
            }
            stack->addWidget(page);
            pages << page;
            labels << label;
            buttons << button;
        }
        stack->setCurrentIndex(0);
        // what a form's construction does before the style sheet goes in
        window.ensurePolished();
    }
};

bool polished(const QWidget* w)
{
    return w->testAttribute(Qt::WA_WState_Polished);
}

// Sets the application style sheet the way the main window does: the hidden pages held first
// when `deferred`.
void styleFirstTime(QWidget* window, bool deferred)
{
    qApp->setStyleSheet(QString());
    DeferredPolish::setEnabled(deferred);
    DeferredPolish::hold(window);
    qApp->setStyleSheet(QLatin1String(Sheet));
}

QString differenceOf(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    QRect where;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row)) {
                ++count;
                where |= QRect(column, row, 1, 1);
            }
        }
    }
    if (!count)
        return QString();
    return QStringLiteral("%1 pixels differ within (%2,%3 %4x%5)")
        .arg(count).arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height());
}

} // namespace

class TestDeferredPolish : public EdidWindowTest
{
    Q_OBJECT

private:
    // Brings up one page of the main window.
    struct Step {
        QString name;
        std::function<void(PolishWindow*, Ui_MainUI*)> bringUp;
    };

    EdidManagement* editor = nullptr; // of the window being rendered

    QList<Step> steps()
    {
        auto configure = [](void (*show)(PolishWindow*), const char* page) {
            return [show, page](PolishWindow* w, Ui_MainUI* ui) {
                w->setFunctionTab(-3);
                show(w);
                ui->ConfiguratorTabs->setCurrentWidget(w->findChild<QWidget*>(QLatin1String(page)));
            };
        };
        QList<Step> list{
            {"discover", [](PolishWindow* w, Ui_MainUI*) { w->setFunctionTab(-2); }},
            {"configure, no product", [](PolishWindow* w, Ui_MainUI*) { w->setFunctionTab(-3); }},
            {"update", [](PolishWindow* w, Ui_MainUI* ui) {
                 w->setFunctionTab(-3);
                 ui->tabWidget->setCurrentWidget(ui->depUpdateTab);
             }},
            {"booster", configure([](PolishWindow* w) { w->showHdmiEdidToolControls(); }, "boosterTab")},
            {"booster update", configure([](PolishWindow* w) { w->showHdmiEdidToolControls(); }, "updateConfigureTab")},
            {"generic scaler", configure([](PolishWindow* w) { w->showGenericControls(); }, "scaler12controlsTab")},
            {"splitter status", configure([](PolishWindow* w) { w->showSplitterControls(); }, "lunmoraStatusTab")},
            {"splitter HDCP", configure([](PolishWindow* w) { w->showSplitterControls(); }, "lunmoraHdcpTab")},
            {"extender EDID", configure([](PolishWindow* w) { w->showSAVRANOControls(true, false); }, "edidConfigureTab")},
            {"extender update", configure([](PolishWindow* w) { w->showSAVRANOControls(true, false); }, "updatetab2")},
            {"converter EDID", configure([](PolishWindow* w) { w->showBORLUNEControls(true, false); }, "edidConfigureTab")},
            {"network unit EDID", configure([](PolishWindow* w) { w->showIpProductControls(true); }, "edidConfigureTab")},
        };
        for (const char* page : {"outputTab", "pictureTab", "adjustTab", "systemTab", "testPatternTab", "timingTab"})
            list << Step{QStringLiteral("scaler %1").arg(QLatin1String(page)),
                         configure([](PolishWindow* w) { w->showScalerControls(); }, page)};
        // An EDID opened from the Configure page fills the editor's tables while they still wait
        // to be styled.
        list << Step{QStringLiteral("EDID opened while the editor is hidden"), [this](PolishWindow* w, Ui_MainUI*) {
                         w->setFunctionTab(-3);
                         editor->setEdidData(PlexaTest::readFile(
                             PlexaTest::edidCorpusDir() + QStringLiteral("/Digital_Goldstar_GSM0001_E3771FECB514.bin")));
                         editor->displayEDID(QStringLiteral("opened"));
                     }};
        for (const char* page : {"edidType", "general", "timings", "audioFormat", "hdmi", "threeD", "HDR"}) {
            list << Step{QStringLiteral("EDID %1").arg(QLatin1String(page)), [page](PolishWindow* w, Ui_MainUI* ui) {
                             w->setFunctionTab(-4);
                             ui->managementTabs->setCurrentWidget(w->findChild<QWidget*>(QLatin1String(page)));
                         }};
        }
        return list;
    }

    // The window's frame after each step, with the hidden pages' styling deferred or not, saved as
    // step-<n>.png in `folder`.
    void renderSteps(bool deferred, const QString& folder)
    {
        qApp->setStyleSheet(QString());
        DeferredPolish::setEnabled(deferred);
        EdidWindowFixture<PolishWindow> f(drm.path());
        editor = f.editor();
        QCOMPARE(DeferredPolish::heldCount() > 0, deferred);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.data()));
        // The product list is filled (and its frame enabled) a moment after start-up; both ways
        // are compared once it is.
        QTRY_VERIFY_WITH_TIMEOUT(f.ui()->selectProductFrame->isEnabled(), 20000);
        int n = 0;
        for (const Step& step : steps()) {
            step.bringUp(f.window.data(), f.ui());
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(f.ui()->centralFrame->grab().save(QStringLiteral("%1/step-%2.png").arg(folder).arg(n++)));
        }
        DeferredPolish::setEnabled(true);
    }

    // Runs renderSteps() in a process of its own: what a page looks like may depend on what the
    // process did before (the program's window is always the first of its process).
    QList<QImage> renderStepsInNewProcess(bool deferred)
    {
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLEXA_RENDER_FOLDER"), folder.path());
        env.insert(QStringLiteral("PLEXA_RENDER_DEFERRED"), deferred ? QStringLiteral("1") : QStringLiteral("0"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("renderPages")});
        const bool finished = child.waitForFinished(240000);
        const QByteArray output = child.readAll();
        QList<QImage> images;
        if (!finished || child.exitCode() != 0) {
            qWarning().noquote() << QString::fromLocal8Bit(output.right(4000));
            return images;
        }
        for (int n = 0; QFile::exists(QStringLiteral("%1/step-%2.png").arg(folder.path()).arg(n)); ++n)
            images << QImage(QStringLiteral("%1/step-%2.png").arg(folder.path()).arg(n));
        return images;
    }

private slots:
    void initTestCase()
    {
        EdidWindowTest::initTestCase();
        installApplicationFonts();
        SerialPortLister::setSystemPortsListed(false);
        MainWindow::setDesktopHeightForTests(1080);
    }

    void cleanupTestCase()
    {
        EdidWindowTest::cleanupTestCase();
        MainWindow::setDesktopHeightForTests(0);
        SerialPortLister::setSystemPortsListed(true);
        qApp->setStyleSheet(QString());
        DeferredPolish::setEnabled(true);
    }

    // Only what is visible is styled at first; each page is styled when it is shown, and a part
    // of it still hidden waits until it is shown in turn.
    void hiddenPagesWaitUntilShown()
    {
        Small s;
        styleFirstTime(&s.window, true);
        QCOMPARE(DeferredPolish::heldCount(), 2);
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(polished(s.labels[0]) && polished(s.buttons[0]));
        QVERIFY(!polished(s.pages[1]) && !polished(s.labels[1]) && !polished(s.buttons[2]));
        QVERIFY(s.labels[1]->palette().color(QPalette::WindowText) != QColor(0xCF, 0x29, 0x1F));

        s.stack->setCurrentIndex(1);
        QVERIFY(polished(s.labels[1]) && polished(s.buttons[1]));
        QCOMPARE(s.labels[1]->palette().color(QPalette::WindowText), QColor(0xCF, 0x29, 0x1F));
        QVERIFY(!polished(s.box) && !polished(s.boxLabel));
        QVERIFY(!polished(s.labels[2]));
        QCOMPARE(DeferredPolish::heldCount(), 2); // the third page and the frame

        s.box->show();
        QVERIFY(polished(s.box) && polished(s.boxLabel));
        QCOMPARE(DeferredPolish::heldCount(), 1);

        // Painting a page into an image styles it too.
        const QImage image = s.pages[2]->grab().toImage();
        QVERIFY(polished(s.labels[2]));
        QCOMPARE(DeferredPolish::heldCount(), 0);
        QVERIFY(!image.isNull());
        qApp->setStyleSheet(QString());
    }

    // Whatever the code does to a waiting page, the page ends up as it would have been had it been
    // styled at start-up: compared with the same steps on a window styled at once.
    void pagesEndUpAsIfStyledAtOnce_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("palette role the sheet also sets") << "palette";
        QTest::newRow("palette role of its own") << "base";
        QTest::newRow("font size") << "font";
        QTest::newRow("widget added while waiting") << "added";
        QTest::newRow("a style sheet of its own") << "sheet";
        QTest::newRow("released by the code") << "release";
    }

    void pagesEndUpAsIfStyledAtOnce()
    {
        QFETCH(QString, change);
        QList<QImage> images;
        QList<QColor> colours;
        QList<int> sizes;
        for (bool deferred : {false, true}) {
            Small s;
            styleFirstTime(&s.window, deferred);
            s.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&s.window));
            // the code changes the second page while it is hidden
            QLabel* label = s.labels[1];
            if (change == QLatin1String("palette") || change == QLatin1String("base")) {
                QPalette palette = label->palette();
                palette.setColor(change == QLatin1String("palette") ? QPalette::WindowText : QPalette::Window,
                                 QColor(0, 128, 255));
                label->setPalette(palette);
                label->setAutoFillBackground(true);
            } else if (change == QLatin1String("font")) {
                QFont font = label->font();
                font.setPixelSize(22);
                label->setFont(font);
            } else if (change == QLatin1String("added")) {
                auto* extra = new QPushButton(QStringLiteral("Added"), s.pages[1]);
                s.pages[1]->layout()->addWidget(extra);
            } else if (change == QLatin1String("sheet")) {
                s.buttons[1]->setStyleSheet(QStringLiteral("QPushButton { background-color: #00FF00; }"));
            } else if (change == QLatin1String("release")) {
                DeferredPolish::release(s.pages[1]);
                QVERIFY(polished(label));
            }
            s.stack->setCurrentIndex(1);
            QCoreApplication::processEvents();
            images << s.window.grab().toImage();
            colours << label->palette().color(QPalette::WindowText);
            sizes << QFontInfo(label->font()).pixelSize();
        }
        QCOMPARE(colours[1], colours[0]);
        QCOMPARE(sizes[1], sizes[0]);
        const QString difference = differenceOf(images[0], images[1]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        qApp->setStyleSheet(QString());
    }

    // The status bar's outcome colour, given while the bar still waits to be styled (the network
    // scan's first "Scanning for devices..." comes while the window is being built), is the colour
    // painted once the window shows, as it is when the bar was styled at once.
    void statusColourGivenWhileWaiting_data()
    {
        QTest::addColumn<bool>("beforeShow");
        QTest::newRow("given before the window shows") << true;
        QTest::newRow("given after") << false;
    }
    void statusColourGivenWhileWaiting()
    {
        QFETCH(bool, beforeShow);
        QList<int> greens;
        QList<QImage> images;
        for (bool deferred : {false, true}) {
            qApp->setStyleSheet(QString());
            DeferredPolish::setEnabled(deferred);
            EdidWindowFixture<PolishWindow> f(drm.path());
            QStatusBar* bar = f.ui()->statusBar;
            const auto give = [bar] {
                QPalette palette;
                palette.setColor(QPalette::WindowText, Qt::green);
                bar->setPalette(palette);
                bar->showMessage(QStringLiteral("Scanning for devices..."));
            };
            if (beforeShow)
                give();
            f.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.window.data()));
            if (!beforeShow)
                give();
            QCoreApplication::processEvents();
            const QImage image = bar->grab().toImage();
            int green = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    green += QColor(image.pixel(x, y)) == QColor(Qt::green);
            greens << green;
            images << image;
        }
        DeferredPolish::setEnabled(true);
        QVERIFY(greens[0] > 20);
        QCOMPARE(greens[1], greens[0]);
        const QString difference = differenceOf(images[0], images[1]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The program's window: every page brought up after start-up looks as it did when every page
    // was styled at start-up.
    void mainWindowPagesLookTheSame()
    {
        const QList<QImage> deferred = renderStepsInNewProcess(true);
        const QList<QImage> atOnce = renderStepsInNewProcess(false);
        const QList<Step> list = steps();
        QCOMPARE(deferred.size(), list.size());
        QCOMPARE(atOnce.size(), list.size());
        QStringList faults;
        for (int i = 0; i < list.size(); ++i) {
            const QString difference = differenceOf(atOnce[i], deferred[i]);
            if (!difference.isEmpty())
                faults << list[i].name + QStringLiteral(": ") + difference;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The child process of mainWindowPagesLookTheSame(); skipped when run on its own.
    void renderPages()
    {
        const QString folder = qEnvironmentVariable("PLEXA_RENDER_FOLDER");
        if (folder.isEmpty())
            QSKIP("run by mainWindowPagesLookTheSame()");
        renderSteps(qEnvironmentVariable("PLEXA_RENDER_DEFERRED") == QLatin1String("1"), folder);
    }
};

PLEXA_TEST_MAIN(TestDeferredPolish)
#include "tst_deferredpolish.moc"
