// The CVT generator against edid-decode's CVT calculator, and its guards.

#include "plexatest.h"

#include "constants.h"
#include "cvt.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// One mode as the reference tool prints it, in its units: refresh in Hz, hFreq in kHz, pixelClock
// in MHz, porches and syncs in pixels or lines. A border is the width of one side, and a polarity
// is true when positive.
struct Reference
{
    int hActive = 0, vLines = 0;
    double refresh = 0, hFreq = 0, pixelClock = 0;
    int hFront = 0, hSync = 0, hBack = 0, hBorder = 0;
    int vFront = 0, vSync = 0, vBack = 0, vBorder = 0;
    bool hPol = false, vPol = false;
};

// Runs edid-decode --cvt and reads its three lines:
//   CVT:  1920x1080   59.962844 Hz  16:9     67.158 kHz    173.000000 MHz
//            Hfront  128 Hsync 200 Hback  328 Hpol N [Hborder 8]
//            Vfront    3 Vsync   5 Vback   32 Vpol P [Vborder 8] ...
bool runEdidDecode(const QString& arguments, Reference* r, QString* error)
{
    QProcess process;
    process.start(QStringLiteral("edid-decode"), {QStringLiteral("--cvt"), arguments});
    // This also returns false when the program could not be started, so both cases end in the same
    // error and leave the record at its zeros.
    if (!process.waitForFinished(PlexaTest::ProcessWaitMs)) {
        *error = QStringLiteral("edid-decode did not finish");
        return false;
    }
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    // The optional "i" lets interlaced modes match, and the unnamed field after Hz skips the
    // aspect ratio.
    const QRegularExpression head(QStringLiteral(R"(CVT:\s+(\d+)x(\d+)i?\s+([\d.]+) Hz\s+\S+\s+([\d.]+) kHz\s+([\d.]+) MHz)"));
    const QRegularExpression h(QStringLiteral(R"(Hfront\s+(\d+) Hsync\s+(\d+) Hback\s+(\d+) Hpol ([PN])(?: Hborder (\d+))?)"));
    const QRegularExpression v(QStringLiteral(R"(Vfront\s+(\d+) Vsync\s+(\d+) Vback\s+(\d+) Vpol ([PN])(?: Vborder (\d+))?)"));
    const auto m = head.match(out), mh = h.match(out), mv = v.match(out);
    if (!m.hasMatch() || !mh.hasMatch() || !mv.hasMatch()) {
        *error = QStringLiteral("unexpected edid-decode output: ") + out;
        return false;
    }
    r->hActive = m.captured(1).toInt();
    r->vLines = m.captured(2).toInt();
    r->refresh = m.captured(3).toDouble();
    r->hFreq = m.captured(4).toDouble();
    r->pixelClock = m.captured(5).toDouble();
    r->hFront = mh.captured(1).toInt();
    r->hSync = mh.captured(2).toInt();
    r->hBack = mh.captured(3).toInt();
    r->hPol = mh.captured(4) == QLatin1String("P");
    // The border group is optional. When the tool prints none, the capture is empty and converts
    // to 0, which is the border expected without margins.
    r->hBorder = mh.captured(5).toInt();
    r->vFront = mv.captured(1).toInt();
    r->vSync = mv.captured(2).toInt();
    r->vBack = mv.captured(3).toInt();
    r->vPol = mv.captured(4) == QLatin1String("P");
    r->vBorder = mv.captured(5).toInt();
    return true;
}

} // namespace

// Qt Test runs each slot once per row of its _data slot, so the column names and types there must
// agree with the QFETCH lines. knownTimings() needs no external tool and still checks the
// generator where edid-decode is absent.
class TestCvt : public QObject
{
    Q_OBJECT

private slots:
    void matchesEdidDecode_data();
    void matchesEdidDecode();
    void knownTimings();
    void refusesWhatHasNoTiming_data();
    void refusesWhatHasNoTiming();
};

// Cases where the minimum vertical back porch decides are left out: VESA CVT 1.2 sets it to 6
// lines and so do we, while this edid-decode uses 7. Interlaced timings with margins are left
// out too: edid-decode leaves the borders out of their field rate.
void TestCvt::matchesEdidDecode_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rate"); // frames per second
    QTest::addColumn<bool>("margins");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("reduced");

    QTest::newRow("1920x1080@60") << 1920 << 1080 << 60 << false << false << false;
    QTest::newRow("1920x1080@60 RB") << 1920 << 1080 << 60 << false << false << true;
    QTest::newRow("640x480@60 margins") << 640 << 480 << 60 << true << false << false;
    // CVT encodes the aspect ratio in the vertical sync width (4 lines for 4:3, 7 for 5:4 and
    // 15:9, 10 for no standard ratio), so the rows vary the shape as well as the size.
    QTest::newRow("1024x768@85") << 1024 << 768 << 85 << false << false << false;
    QTest::newRow("1280x1024@75 (5:4)") << 1280 << 1024 << 75 << false << false << false;
    QTest::newRow("1680x1050@60 RB (16:10)") << 1680 << 1050 << 60 << false << false << true;
    QTest::newRow("2560x1440@120 RB") << 2560 << 1440 << 120 << false << false << true;
    QTest::newRow("3840x2160@30") << 3840 << 2160 << 30 << false << false << false;
    QTest::newRow("1280x768@60 (15:9)") << 1280 << 768 << 60 << false << false << false;
    QTest::newRow("1920x1080i@30") << 1920 << 1080 << 30 << false << true << false;
    QTest::newRow("1366x768@60 (not a multiple of 8)") << 1366 << 768 << 60 << false << false << false;
    QTest::newRow("1366x768@60 RB") << 1366 << 768 << 60 << false << false << true;
    QTest::newRow("1023x600@50 margins") << 1023 << 600 << 50 << true << false << false;
    // A line lasts about (33333 - 550) / 963 = 34.04 us, which gives an ideal blanking duty cycle
    // of 30 - 0.3 * 34.04 = 19.8 %, just under the 20 % minimum that then applies.
    QTest::newRow("1001x960@30 (duty cycle floor)") << 1001 << 960 << 30 << false << false << false;
    QTest::newRow("1000x1000@144 RB") << 1000 << 1000 << 144 << false << false << true;
}

void TestCvt::matchesEdidDecode()
{
    if (QStandardPaths::findExecutable(QStringLiteral("edid-decode")).isEmpty())
        QSKIP("edid-decode is not installed, so there is no reference to compare with");

    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rate);
    QFETCH(bool, margins);
    QFETCH(bool, interlaced);
    QFETCH(bool, reduced);

    // The tool is given fields per second for interlaced modes, while computeTiming() takes
    // frames: 30 frames become fps=60.
    QString arguments = QStringLiteral("w=%1,h=%2,fps=%3").arg(width).arg(height).arg(interlaced ? 2 * rate : rate);
    if (reduced)
        arguments += QStringLiteral(",rb=1");
    if (interlaced)
        arguments += QStringLiteral(",interlaced");
    if (margins)
        arguments += QStringLiteral(",overscan");
    Reference r;
    QString error;
    QVERIFY2(runEdidDecode(arguments, &r, &error), qPrintable(error));

    // Starts false so that the check passes only if computeTiming() reports success itself.
    bool ok = false;
    const Timing t = computeTiming(width, height, rate, margins, interlaced, reduced, &ok);
    QVERIFY(ok);
    QCOMPARE(t.type, TIMING_TYPE_CUSTOM);
    QCOMPARE(t.ip, interlaced);
    // Compared with the tool's width, not the requested one, because CVT works in whole cells of 8
    // pixels: 1366 is 170.75 cells, so 1360 pixels remain.
    QCOMPARE(t.hActive, r.hActive);
    // An interlaced record counts the lines of one field, the tool those of the frame: 540 against
    // 1080.
    QCOMPARE(interlaced ? 2 * t.vActive : t.vActive, r.vLines);
    QCOMPARE(t.hFront, r.hFront);
    QCOMPARE(t.hSync, r.hSync);
    QCOMPARE(t.hBack, r.hBack);
    QCOMPARE(t.hBorder, r.hBorder);
    QCOMPARE(t.vFront, r.vFront);
    QCOMPARE(t.vSync, r.vSync);
    QCOMPARE(t.vBack, r.vBack);
    QCOMPARE(t.vBorder, r.vBorder);
    QCOMPARE(t.hPol, r.hPol);
    QCOMPARE(t.vPol, r.vPol);
    QCOMPARE(t.pixelFreq, r.pixelClock);
    // The tool prints kHz to three decimals, so both sides are rounded to whole Hz: 173 MHz / 2576
    // is 67158.39 Hz and compares as 67158.
    QCOMPARE(qRound(t.hFreq * 1000), qRound(r.hFreq * 1000));
    QCOMPARE(t.fieldRate, qRound(r.refresh));
    // The record is consistent: blanking is its parts, totals are active + borders + blanking.
    QCOMPARE(t.hBlank, t.hFront + t.hSync + t.hBack);
    QCOMPARE(t.vBlank, t.vFront + t.vSync + t.vBack);
    QCOMPARE(t.hTotal, t.hActive + 2 * t.hBorder + t.hBlank);
    QCOMPARE(t.hSize, 0);
    QCOMPARE(t.vSize, 0);
}

void TestCvt::knownTimings()
{
    // Published CVT values, independent of the reference tool.
    Timing t = computeTiming(1920, 1080, 60, false, false, false);
    // 1920 active pixels plus 128 + 200 + 328 of blanking; the 1120 lines below are 1080 + 3 + 5 +
    // 32.
    QCOMPARE(t.hTotal, 2576);
    QCOMPARE(t.vTotal, 1120);
    QCOMPARE(t.pixelFreq, 173.0);
    QCOMPARE(t.fieldRate, 60);
    // Standard blanking has negative horizontal and positive vertical sync, reduced blanking the
    // reverse, so the polarities show which formula was used.
    QVERIFY(!t.hPol && t.vPol);
    QVERIFY(!t.native);

    t = computeTiming(1920, 1080, 60, false, false, true);
    // Reduced blanking has a fixed width of 160 pixels: 1920 + 160.
    QCOMPARE(t.hTotal, 2080);
    QCOMPARE(t.vTotal, 1111);
    QCOMPARE(t.pixelFreq, 138.5);
    QVERIFY(t.hPol && !t.vPol);

    t = computeTiming(1920, 1080, 30, false, true, false);
    QCOMPARE(t.vActive, 540);
    QCOMPARE(t.vBlank, 22);
    // The total covers both fields plus the half line each adds for interlacing: 2 * (540 + 22) +
    // 1.
    QCOMPARE(t.vTotal, 1125);
    QCOMPARE(t.pixelFreq, 82.0);
    QCOMPARE(t.fieldRate, 60);
}

void TestCvt::refusesWhatHasNoTiming_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // A double here, unlike the whole rates of the comparison table, so that a row can hold NaN.
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<bool>("reduced");

    QTest::newRow("zero pixels") << 0 << 1080 << 60.0 << false << false;
    // Seven pixels hold no complete 8-pixel cell, so the active width would round down to zero.
    QTest::newRow("narrower than a cell") << 7 << 1080 << 60.0 << false << true;
    QTest::newRow("zero lines") << 1920 << 0 << 60.0 << false << false;
    QTest::newRow("zero lines RB") << 1920 << 0 << 60.0 << false << true;
    // Halved between two fields, one line leaves none in whole numbers.
    QTest::newRow("one interlaced line") << 1920 << 1 << 30.0 << true << false;
    QTest::newRow("zero rate") << 1920 << 1080 << 0.0 << false << false;
    QTest::newRow("negative rate RB") << 1920 << 1080 << -60.0 << false << true;
    // NaN makes every ordered comparison false, so a guard that only asks whether the rate is <= 0
    // would let it through.
    QTest::newRow("not a number") << 1920 << 1080 << std::nan("") << false << false;
    // At 5000 Hz a frame lasts 200 us, less than the minimum vertical blanking time of either
    // formula (550 us standard, 460 us reduced).
    QTest::newRow("no time left for lines") << 1920 << 1080 << 5000.0 << false << false;
    QTest::newRow("no time left for lines RB") << 1920 << 1080 << 5000.0 << false << true;
}

void TestCvt::refusesWhatHasNoTiming()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, rate);
    QFETCH(bool, interlaced);
    QFETCH(bool, reduced);

    // Starts true, so a refusal has to clear it.
    bool ok = true;
    const Timing t = computeTiming(width, height, rate, false, interlaced, reduced, &ok);
    QVERIFY(!ok);
    // A refusal also returns zeros, which is the sign left to callers that pass no ok pointer, as
    // knownTimings() does.
    QCOMPARE(t.pixelFreq, 0.0);
    QCOMPARE(t.fieldRate, 0);
    QCOMPARE(t.hTotal, 0);
}

PLEXA_TEST_MAIN(TestCvt)
#include "tst_cvt.moc"
