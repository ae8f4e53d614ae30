// Shared helpers: checksums, MAC text, device records and lists, the blocking delay, work run off
// the thread while its event loop runs (a file's digest read there), the guarded XML parse.
#include "plexatest.h"
#include "checksums.h"
#include "delay.h"
#include "device.h"
#include "hostilexml.h"
#include "offthread.h"
#include "regularfile.h"
#include "timescale.h"
#include "xmlguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <unistd.h>
#include <stdexcept>

namespace {

QByteArray nested(int levels, const QByteArray& inner = QByteArray())
{
    return QByteArray("<a>").repeated(levels) + inner + QByteArray("</a>").repeated(levels);
}

// `count` attributes, each with `value`.
QByteArray attributes(int count, const QByteArray& value)
{
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += " a" + QByteArray::number(i) + "=\"" + value + "\"";
    return xml;
}

// UTF-16 with a byte-order mark, as QTextCodec writes it.
QByteArray utf16(const QByteArray& latin1)
{
    return QTextCodec::codecForMib(1015 /* UTF-16 */)->fromUnicode(QString::fromLatin1(latin1));
}

// Declarations of the prefixes p`first` to p`first + count - 1`, `around` on both sides of each
// '=' and each value in `quote`.
QByteArray prefixDeclarations(int first, int count, const QByteArray& around = "", char quote = '"')
{
    QByteArray xml;
    for (int i = first; i < first + count; ++i)
        xml += " xmlns:p" + QByteArray::number(i) + around + "=" + around + quote + "urn:p" + quote;
    return xml;
}

// How late each timer due at `dues` ms into a wait ran, and how far past `ms` the wait `wait`
// ended. A timer that had not run by then counts as run at the end.
struct TimedWait {
    QVector<qint64> late;
    qint64 overrun = 0;
};

TimedWait timedWait(int ms, const QVector<int>& dues, const std::function<void()>& wait)
{
    TimedWait result;
    result.late.fill(-1, dues.size());
    QObject scope; // the timers end with it
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < dues.size(); ++i)
        QTimer::singleShot(dues[i], Qt::PreciseTimer, &scope, [&result, &clock, &dues, i] {
            result.late[i] = clock.elapsed() - dues[i];
        });
    wait();
    const qint64 took = clock.elapsed();
    result.overrun = took - ms;
    for (int i = 0; i < dues.size(); ++i)
        if (result.late[i] < 0)
            result.late[i] = took - dues[i];
    return result;
}

qint64 median(QVector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void crc16_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0;
        QTest::newRow("A") << QByteArray("A") << 0x58E5;
        QTest::newRow("high bytes") << QByteArray("\xFF\xFF", 2) << 0x1D0F;
        QByteArray block(1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i & 0xFF);
        QTest::newRow("1K YMODEM block, every byte value") << block << 0xC2E0;
    }
    void crc16()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(calcCrc16(data.constData(), data.size())), crc);
    }

    void crc16NegativeLength() { QCOMPARE(int(calcCrc16("abc", -1)), 0); }

    void byteSum16_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sum");
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("negative length") << QByteArray("abc") << -3 << 0;
        QTest::newRow("bytes are unsigned") << QByteArray("\x80\xFF\x01", 3) << 3 << 0x180;
        QTest::newRow("wraps at 16 bits") << QByteArray(300, '\xFF') << 300 << (300 * 255) % 65536;
        QTest::newRow("scan request body") << QByteArray("\x01\x02", 2) << 2 << 3;
    }
    void byteSum16()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, length);
        QFETCH(int, sum);
        QCOMPARE(int(calcByteSum16(data.constData(), length)), sum);
    }

    void macText_data()
    {
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QString>("text");
        QTest::newRow("leading zeros, upper case") << QByteArray("\x02\x0A\xBC\x01\x02\xFF", 6) << "02:0A:BC:01:02:FF";
        QTest::newRow("all zero") << QByteArray(6, '\0') << "00:00:00:00:00:00";
        QTest::newRow("example") << QByteArray("\x02\x1C\x9A\x0A\xFF\x3E", 6) << "02:1C:9A:0A:FF:3E";
    }
    void macText()
    {
        QFETCH(QByteArray, mac);
        QFETCH(QString, text);
        _Device unit;
        memcpy(unit.mac, mac.constData(), 6);
        QCOMPARE(macToString(&unit), text);
        QCOMPARE(macToString(&unit).size(), 17);
    }

    void networkRecordDefaults()
    {
        _Device d;
        QCOMPARE(d.ipMode, 3);
        QCOMPARE(d.showMeState, 0);
        QVERIFY(d.tlv16Seen);
        for (const QString* text : {&d.extraText, &d.firmwareVersion, &d.hardwareVersion, &d.productName,
                                    &d.description, &d.productPageUrl})
            QCOMPARE(*text, QStringLiteral("Unavailable"));
        QVERIFY(d.ipText.isEmpty());
        QCOMPARE(macToString(&d), QStringLiteral("00:00:00:00:00:00"));
        QCOMPARE(macToString(static_cast<const _Device*>(nullptr)), QString());
    }

    // Change detection compares every field but the MAC and the IP text.
    void networkRecordEquality()
    {
        _Device a, b;
        b.mac[0] = 9;
        b.ipText = QStringLiteral("10.0.0.1");
        QVERIFY(deviceEquals(a, b));
        b.dns[3] = 1;
        QVERIFY(!deviceEquals(a, b));
        b = a;
        b.description = QStringLiteral("unavailable");
        QVERIFY(!deviceEquals(a, b));
        b = a;
        b.tlv16Seen = false;
        QVERIFY(!deviceEquals(a, b));
    }

    void deviceLists()
    {
        const Device scaler{QStringLiteral("Scaler"), QStringLiteral("/dev/ttyUSB0"), 0x10, 0x20, QStringLiteral("M"), 4};
        Device renamed = scaler;
        renamed.name = QStringLiteral("Other name");
        Device otherType = scaler;
        otherType.type = 5;
        Device otherPort = scaler;
        otherPort.portName = QStringLiteral("/dev/ttyUSB1");

        QVERIFY(sameDeviceList({}, {}));
        QVERIFY(sameDeviceList({scaler}, {renamed}));
        QVERIFY(!sameDeviceList({scaler}, {otherType}));
        QVERIFY(!sameDeviceList({scaler}, {otherPort}));
        QVERIFY(!sameDeviceList({scaler}, {scaler, scaler}));
        QVERIFY(!(scaler == renamed));

        const Device d;
        QCOMPARE(d.type, 0);
        QCOMPARE(d.productId, 0u);
        QCOMPARE(d.vendorId, 0u);
    }

    // delay() runs the event loop while it waits, promptly: a timer due during the wait runs
    // within a few milliseconds of its time, not at the next 50 ms slice nor at the deadline. And
    // it ends at its deadline: never before it, never a slice after it. "Promptly" is judged
    // against this machine's own timer latency, measured beside each delay by a plain event loop
    // waiting as long with the same timers. A run is eight such pairs; one hit by the load (its
    // reference late, or a delay or two late) is run again, a bounded number of times. A fault
    // that is always there (events every 50 ms, only at the deadline, a delay late one time in
    // two) fails every run.
    void delayRunsEventsAndEndsOnTime()
    {
        const double saved = TimeScale::factor();
        TimeScale::setFactor(1.0);
        const auto restored = qScopeGuard([saved] { TimeScale::setFactor(saved); });
        constexpr int Ms = 100;
        constexpr int Pairs = 8;
        QVector<int> dues; // 7 ms apart: across the delay's 5 ms sleeps, at every phase of them
        for (int due = 3; due < Ms; due += 7)
            dues << due;
        const auto delayWait = [] { delay(Ms); };
        const auto loopWait = [] {
            QEventLoop loop;
            QTimer::singleShot(Ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        };

        QStringList runs;
        bool passed = false;
        for (int run = 0; run < 8 && !passed; ++run) {
            QVector<qint64> delayLate, loopLate;
            int onTime = 0;
            QStringList overruns;
            for (int pair = 0; pair < Pairs; ++pair) {
                const TimedWait reference = timedWait(Ms, dues, loopWait);
                const TimedWait measured = timedWait(Ms, dues, delayWait);
                QVERIFY2(measured.overrun >= 0, qPrintable(QStringLiteral("ended %1 ms early").arg(-measured.overrun)));
                loopLate += reference.late;
                delayLate += measured.late;
                // Late by no more than the plain loop was, up to 10 ms of it, and 10 ms more.
                if (measured.overrun <= qBound<qint64>(0, reference.overrun, 10) + 10)
                    ++onTime;
                overruns << QStringLiteral("%1/%2").arg(measured.overrun).arg(reference.overrun);
            }
            const qint64 loopMedian = median(loopLate);
            const qint64 delayMedian = median(delayLate);
            runs << QStringLiteral("run %1: timers late by %2 ms in the median in delay(), %3 ms in a plain loop; "
                                   "%4 of %5 delays on time (overrun delay/loop, ms: %6)")
                        .arg(run).arg(delayMedian).arg(loopMedian).arg(onTime).arg(Pairs)
                        .arg(overruns.join(QLatin1Char(' ')));
            // A run whose plain loop was itself late by more than 8 ms in the median was
            // disturbed: it shows nothing either way.
            const bool prompt = loopMedian <= 8 && delayMedian <= loopMedian + 10;
            passed = prompt && onTime * 4 >= Pairs * 3;
        }
        QVERIFY2(passed, qPrintable(runs.join(QLatin1Char('\n'))));
    }

    // A handler that holds the thread past the end of a delay (a busy machine: a repaint, a
    // slow disk) hides nothing that came meanwhile: a unit's answer that reached its link while
    // the thread was held is read before the delay ends, or its caller takes it for silence.
    void delaySeesWhatCameWhileTheThreadWasHeld()
    {
        const double saved = TimeScale::factor();
        TimeScale::setFactor(1.0);
        int link[2];
        QCOMPARE(::pipe(link), 0);
        bool read = false;
        QSocketNotifier answer(link[0], QSocketNotifier::Read);
        connect(&answer, &QSocketNotifier::activated, [&] { read = true; });
        QTimer::singleShot(0, [&] {
            QThread::msleep(100);
            QCOMPARE(::write(link[1], ">", 1), ssize_t(1));
            QThread::msleep(100);
        });
        delay(20);
        TimeScale::setFactor(saved);
        ::close(link[0]);
        ::close(link[1]);
        QVERIFY(read);
    }

    void delayOnePassRunsPendingEvents()
    {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        delay(1);
        QVERIFY(ran);
    }

    // runOffThread runs the work on a thread of its own and the caller's event loop until it ends:
    // a work that waits for a timer of the caller's thread ends. An application asked to quit meanwhile
    // ends the wait (false) and asks the work to stop, which it sees where it asks (never before), the
    // work ended all the same; what the work throws is thrown again.
    void offThreadWorkRunsBesideTheEventLoop()
    {
        std::atomic<bool> ticked{false};
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        const Qt::HANDLE caller = QThread::currentThreadId();
        Qt::HANDLE worker = caller;
        bool sawTick = false;
        const auto waitFor = [](const std::atomic<bool>& flag) {
            QDeadlineTimer limit(10000);
            while (!flag && !limit.hasExpired())
                QThread::msleep(1);
            return bool(flag);
        };
        bool stopAskedAtOnce = true;
        QVERIFY(runOffThread([&] {
            worker = QThread::currentThreadId();
            stopAskedAtOnce = offThreadStopRequested();
            sawTick = waitFor(ticked);
        }));
        QVERIFY(worker != caller);
        QVERIFY2(sawTick, "the caller's timer did not run while the work ran");
        QVERIFY(!stopAskedAtOnce);
        QVERIFY(!offThreadStopRequested());

        std::atomic<bool> quitAsked{false};
        bool ended = false;
        bool stopSeen = false;
        QTimer::singleShot(0, [&quitAsked] {
            quitAsked = true;
            QCoreApplication::quit();
        });
        const bool ranToItsEnd = runOffThread([&] {
            waitFor(quitAsked);
            QDeadlineTimer limit(10000);
            while (!offThreadStopRequested() && !limit.hasExpired())
                QThread::msleep(1);
            stopSeen = offThreadStopRequested();
            ended = true;
        });
        PlexaTest::finishQuit();
        QVERIFY(quitAsked);
        QVERIFY(!ranToItsEnd);
        QVERIFY(ended);
        QVERIFY2(stopSeen, "the work was not asked to stop when the program was closing");
        QVERIFY(!offThreadStopRequested());

        QString thrown;
        try {
            runOffThread([] { throw std::runtime_error("out of room"); });
        } catch (const std::runtime_error& e) {
            thrown = QString::fromLatin1(e.what());
        }
        QCOMPARE(thrown, QStringLiteral("out of room"));
    }

    // A file's SHA-256 read off the thread is read whole; once the program is closing, the read ends
    // before its next block, with no digest and the reason.
    void fileDigestEndsWhenTheProgramCloses()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("package.zip");
        QByteArray bytes(3 * 1024 * 1024 + 5, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 4099);
        PlexaTest::writeFile(path, bytes);
        QByteArray digest;
        QVERIFY(runOffThread([&] { digest = sha256OfRegularFile(path, bytes.size()); }));
        QCOMPARE(digest, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

        QTimer::singleShot(0, &QCoreApplication::quit);
        QString error;
        const bool ranToItsEnd = runOffThread([&] {
            QDeadlineTimer limit(10000);
            while (!offThreadStopRequested() && !limit.hasExpired())
                QThread::msleep(1);
            digest = sha256OfRegularFile(path, bytes.size(), &error);
        });
        PlexaTest::finishQuit();
        QVERIFY(!ranToItsEnd);
        QCOMPARE(digest, QByteArray());
        QCOMPARE(error, QStringLiteral("the program is closing."));
    }

    // Device waits and limits each scale by their own factor: waits shrunk as in the suite leave
    // the limits whole, and the other way round. A wait shrinks no further than the floor, or its
    // whole length where that is shorter; a limit, a pause and a simulated unit's time have no floor.
    void timeScale_data()
    {
        QTest::addColumn<double>("waits");  // the factor of the device waits
        QTest::addColumn<double>("limits"); // that of the limits
        QTest::addColumn<int>("floor");     // the floor of the waits
        QTest::addColumn<int>("kind");      // a TimeScale::Kind, or pause: TimeScale::pauseMs
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        const int wait = TimeScale::Wait;
        const int limit = TimeScale::Limit;
        const int pause = -1;
        QTest::newRow("production") << 1.0 << 1.0 << 0 << wait << 14000 << 14000;
        QTest::newRow("shrunk") << 0.01 << 1.0 << 0 << wait << 14000 << 140;
        QTest::newRow("never zero") << 0.001 << 1.0 << 0 << wait << 1 << 1;
        QTest::newRow("zero stays zero") << 0.01 << 1.0 << 500 << wait << 0 << 0;
        QTest::newRow("rounds up") << 0.5 << 1.0 << 0 << wait << 3 << 2;
        QTest::newRow("a limit beside shrunk waits") << 0.02 << 1.0 << 0 << limit << 38000 << 38000;
        QTest::newRow("a limit shrunk") << 1.0 << 0.1 << 0 << limit << 38000 << 3800;
        QTest::newRow("a wait beside shrunk limits") << 1.0 << 0.1 << 0 << wait << 38000 << 38000;
        QTest::newRow("raised to the floor") << 0.02 << 1.0 << 500 << wait << 14000 << 500;
        QTest::newRow("shorter than the floor: whole") << 0.02 << 1.0 << 500 << wait << 300 << 300;
        QTest::newRow("above the floor: shrunk") << 0.1 << 1.0 << 500 << wait << 14000 << 1400;
        QTest::newRow("longer at a factor above 1") << 2.0 << 1.0 << 500 << wait << 300 << 600;
        QTest::newRow("a limit has no floor") << 1.0 << 0.02 << 500 << limit << 38000 << 760;
        QTest::newRow("a pause has no floor") << 0.02 << 1.0 << 500 << pause << 14000 << 280;
    }
    void timeScale()
    {
        QFETCH(double, waits);
        QFETCH(double, limits);
        QFETCH(int, floor);
        QFETCH(int, kind);
        QFETCH(int, in);
        QFETCH(int, out);
        const double savedWaits = TimeScale::factor(TimeScale::Wait);
        const double savedLimits = TimeScale::factor(TimeScale::Limit);
        const PlexaTest::WaitFloor floorNow(floor);
        TimeScale::setFactor(waits, TimeScale::Wait);
        TimeScale::setFactor(limits, TimeScale::Limit);
        const int got = kind < 0 ? TimeScale::pauseMs(in) : TimeScale::ms(in, TimeScale::Kind(kind));
        TimeScale::setFactor(savedWaits, TimeScale::Wait);
        TimeScale::setFactor(savedLimits, TimeScale::Limit);
        QCOMPARE(got, out);
    }

    // The guard refuses what is nested too deep however the depth is reached, and any markup
    // declaration however it is dressed, and parses what the document parser parses; the depth
    // limit sits between the two rows around it. Both overloads (bytes and text) agree, with
    // namespace processing and without.
    void xmlGuard_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("topLevels"); // the depth the parsed tree has
        QTest::newRow("at the limit") << nested(MaxXmlDepth) << true << MaxXmlDepth;
        QTest::newRow("one past the limit") << nested(MaxXmlDepth + 1) << false << 0;
        QTest::newRow("50,000 levels") << nested(50000) << false << 0;
        // Entities the document declares are expanded into elements by the parser.
        QByteArray entities = "<!DOCTYPE a [<!ENTITY e0 \"<b/>\">";
        for (int i = 1; i <= 80; ++i)
            entities += "<!ENTITY e" + QByteArray::number(i) + " \"<b>&e" + QByteArray::number(i - 1) + ";</b>\">";
        QTest::newRow("nesting from entities") << entities + "]><a>&e80;</a>" << false << 0;
        // A version the stream does not read is no way round the depth check.
        QTest::newRow("XML 1.1, deep") << "<?xml version=\"1.1\"?>" + nested(50000) << false << 0;
        // Bytes that are not UTF-8 are read as U+FFFD by the parser; so here.
        QTest::newRow("not UTF-8, undeclared") << QByteArray("<a><b>caf\xE9</b></a>") << true << 2;
        QTest::newRow("Latin-1, declared") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>")
                                           << true << 1;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF<a><b/></a>") << true << 2;
        QTest::newRow("malformed") << QByteArray("<a><b></a>") << false << 0;
        // Declarations are refused before either parser reads them: the document parser would
        // recurse into the content model until the stack ends, and both would expand entities
        // into gigabytes. The program's own files carry a document type without any.
        QTest::newRow("content model nested 75,000 deep") << HostileXml::nestedContentModel() << false << 0;
        QTest::newRow("entity referenced 300,000 times") << HostileXml::entityAmplifier() << false << 0;
        QTest::newRow("nested entities") << HostileXml::nestedEntities() << false << 0;
        QTest::newRow("parameter entities") << HostileXml::parameterEntities() << false << 0;
        QTest::newRow("internal subset of 2 MB") << HostileXml::hugeSubset(2 << 20) << false << 0;
        QTest::newRow("document type inside the root")
            << "<R><!DOCTYPE R " + HostileXml::amplifyingSubset() + "></R>" << false << 0;
        QTest::newRow("a second document type")
            << "<!DOCTYPE R><!DOCTYPE R " + HostileXml::amplifyingSubset() + "><R/>" << false << 0;
        QTest::newRow("subset behind a comment and an instruction")
            << "<?xml version=\"1.0\"?><!-- <!DOCTYPE x> [ --><?x [ <!DOCTYPE ?>" + HostileXml::nestedContentModel()
            << false << 0;
        QTest::newRow("'[' in a system literal, then a subset")
            << QByteArray("<!DOCTYPE R SYSTEM \"a[b\" [<!ENTITY e \"x\">]>\n<R>&e;</R>\n") << false << 0;
        QTest::newRow("UTF-16, content model") << utf16(HostileXml::nestedContentModel()) << false << 0;
        QTest::newRow("Latin-1 declared, content model")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + HostileXml::nestedContentModel() << false << 0;
        QTest::newRow("document type without declarations")
            << QByteArray("<!DOCTYPE Info>\n<DataSheet><data/></DataSheet>") << true << 2;
        QTest::newRow("UTF-16, document type without declarations")
            << utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE Info><DataSheet><data/></DataSheet>") << true
            << 2;
        // An external identifier is never fetched (here it would never end).
        QTest::newRow("'[' in a system literal") << QByteArray("<!DOCTYPE R SYSTEM \"/dev/zero[\"><R/>") << true << 1;
        QTest::newRow("public identifier")
            << QByteArray("<!DOCTYPE R PUBLIC \"-//X//DTD R//EN\" \"http://127.0.0.1:9/r.dtd\"><R/>") << true << 1;
        QTest::newRow("declarations in a comment and a CDATA section")
            << QByteArray("<R><!-- <!ENTITY e \"x\"> --><![CDATA[<!DOCTYPE R [<!ENTITY e \"x\">]>]]></R>") << true << 1;
        QTest::newRow("larger than any XML file") << "<a>" + QByteArray(int(MaxXmlBytes), ' ') + "</a>" << false << 0;
        // The stream reader's work on one tag grows with the square of its attributes: refused
        // before it reads the tag. A '>' inside a value does not end the count.
        QTest::newRow("one tag with 100,000 attributes") << HostileXml::manyAttributes(100000) << false << 0;
        QTest::newRow("attributes at the limit, '>' in values")
            << "<R" + attributes(MaxXmlAttributes, "x>y") + "/>" << true << 1;
        QTest::newRow("one attribute past the limit") << "<R" + attributes(MaxXmlAttributes + 1, "") + "/>" << false << 0;
        // The parser builds every node at a few hundred bytes: a budget, in which whitespace
        // between the nodes does not count.
        QTest::newRow("nodes at the budget, whitespace between")
            << "<R>\n" + QByteArray("<a/>\n").repeated(MaxXmlNodes - 1) + "</R>" << true << 2;
        QTest::newRow("one node past the budget") << "<R>" + QByteArray("<a/>").repeated(MaxXmlNodes) + "</R>" << false << 0;
        QTest::newRow("small nodes with text") << HostileXml::smallNodes(int(MaxXmlBytes), "<a/>x") << false << 0;
        QTest::newRow("small nodes with prefixes") << HostileXml::smallNodes(int(MaxXmlBytes), "<p:a/>") << false << 0;
        QTest::newRow("attributes of many tags")
            << "<R>" + ("<a" + attributes(MaxXmlAttributes, "") + "/>").repeated(MaxXmlNodes / MaxXmlAttributes) + "</R>"
            << false << 0;
        // The document parser goes through every namespace prefix in scope at the end of every
        // element: a limit on the prefixes declared, however they are written. What only looks
        // like a declaration (in a value, a comment, a CDATA section) does not count, nor does a
        // prefix declared again.
        const QByteArray lookalikes = "<R a='" + prefixDeclarations(100, 50) + "'><!--" + prefixDeclarations(200, 50)
            + "--><![CDATA[<x" + prefixDeclarations(300, 50) + ">]]>";
        const QByteArray longest = QByteArray(MaxXmlNamespacePrefixLength, 'l');
        QTest::newRow("prefixes at the limits, the default namespace one of them")
            << lookalikes + "<x xmlns=\"" + QByteArray(MaxXmlNamespaceNameLength, 'u') + "\""
                   + prefixDeclarations(0, MaxXmlNamespacePrefixes - 2) + " xmlns:" + longest + "=\"urn:l\"><p0:a "
                   + longest + ":b=\"\"/></x></R>"
            << true << 3;
        QTest::newRow("a prefix and the default namespace declared on every element")
            << "<R>" + QByteArray("<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:b=\"\"/>").repeated(1000) + "</R>"
            << true << 2;
        QByteArray spread;
        for (int i = 0; i <= MaxXmlNamespacePrefixes; ++i)
            spread += "<n" + prefixDeclarations(i, 1) + ">";
        spread += "<p0:a/>";
        for (int i = 0; i <= MaxXmlNamespacePrefixes; ++i)
            spread += "</n>";
        QTest::newRow("one prefix past the limit, one a level") << spread << false << 0;
        QTest::newRow("one prefix past the limit, written across lines in single quotes")
            << "<R\n" + prefixDeclarations(0, MaxXmlNamespacePrefixes + 1, "\t\r\n ", '\'') + "\n/>" << false << 0;
        QTest::newRow("UTF-16, one prefix past the limit")
            << utf16("<R" + prefixDeclarations(0, MaxXmlNamespacePrefixes + 1) + "/>") << false << 0;
        // The parser compares prefixes, and the namespace names of the attributes of an element,
        // character by character.
        QTest::newRow("a prefix one character too long") << "<R xmlns:" + longest + "l=\"urn:l\"/>" << false << 0;
        QTest::newRow("a namespace name one character too long")
            << "<R xmlns:p='" + QByteArray(MaxXmlNamespaceNameLength + 1, 'u') + "'/>" << false << 0;
        QTest::newRow("61 levels of 127 prefixes around 300 elements")
            << "<R>" + HostileXml::namespacePrefixes() + "</R>" << false << 0;
    }
    void xmlGuard()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, parsed);
        QFETCH(int, topLevels);
        const QString text = QTextCodec::codecForUtfText(xml, QTextCodec::codecForMib(106 /* UTF-8 */))->toUnicode(xml);
        for (int run = 0; run < 4; ++run) {
            const bool asText = run & 1;
            const bool namespaces = run & 2; // as the appcast is read
            QDomDocument doc;
            QString message;
            int line = -1;
            int column = -1;
            const bool ok = asText ? parseXmlGuarded(doc, text, namespaces, &message, &line, &column)
                                   : parseXmlGuarded(doc, xml, namespaces, &message, &line, &column);
            QCOMPARE(ok, parsed);
            QCOMPARE(message.isEmpty(), parsed);
            if (!parsed)
                QVERIFY2(line >= 0 && column >= 0, qPrintable(QStringLiteral("%1:%2").arg(line).arg(column)));
            int depth = 0;
            for (QDomElement e = doc.documentElement(); !e.isNull(); e = e.firstChildElement())
                ++depth;
            QCOMPARE(depth, topLevels);
        }
    }
};

PLEXA_TEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
