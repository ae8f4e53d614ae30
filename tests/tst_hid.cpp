// The HID report transport: opening units, matching replies to commands, copy counts, time-outs,
// against a scripted fake unit; and once through the kernel with a virtual unit made over uhid.
#include "plexatest.h"
#include "chidcmd.h"
#include "chidio.h"
#include "fakehidunit.h"
#include "hid.h"
#include "timescale.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Drives the report transport from the caller's side and checks what arrives at a scripted unit
// and what comes back. A conversation runs in a fixed order: OpenDevice, buildReport, writeReport
// or WriteFile, then ReadFile, which picks the reply whose low seven bits carry the number of the
// last command. In the fake-unit tests a responder sees the written report and queues replies,
// some at once and some after a delay, so wrong, short and late reports can be placed exactly. The
// last test repeats the exchange over a kernel device served by its own thread. The time scale and
// the current backend are process-wide, so tests that change them put them back.
constexpr quint16 MakerVendorId = 0x1EC7;
constexpr quint16 ConverterProductId = 0x000E;
// Not a product of the maker: the virtual unit never takes the place of a real one.
constexpr quint16 VirtualProductId = 0x7E57;

// A time-out the tests' time scale turns into 200 ms: long enough to tell its end from a doubled one.
constexpr int Timeout = 10000;

// A unit that echoes each command's sequence number with the reply flag and answers `payload`.
FakeHidUnit::Responder answering(const QByteArray& payload)
{
    // The payload is captured by value because the responder runs long after answering() has
    // returned. Command 19 (0x13) is answered with first byte 0x93.
    return [payload](FakeHidUnit& unit, const QByteArray& request) {
        unit.sendReport(FakeHidUnit::report(FakeHidUnit::sequenceOf(request) | 0x80, payload));
    };
}

// Whole milliseconds, rounded down: 90 percent of a 1000 ms limit is 900. Values above 100 give
// the upper bounds for elapsed times.
int percentOf(int limit, int percent)
{
    return limit * percent / 100;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a matching _data
// function once per row. The slots that talk to a unit build their own CHidCmd, so numbering
// starts afresh in each: the first command carries 19.
class TestHid : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots. qMax only ever raises the factor: 0.02 becomes 0.1, which
    // makes the 10 s time-out 1000 ms, while a factor of 1 stays as it is.
    void initTestCase()
    {
        // The reads' time-out is 10 s; the tests place reports and a cancel at fractions of it
        // and check when a read ended. At 0.1 a fraction is hundreds of real milliseconds, more
        // than a loaded machine holds a thread up.
        TimeScale::setFactor(qMax(TimeScale::factor(), 0.1));
    }
    // The bus always holds the same unit; the rows vary what is asked for and how many handles the
    // unit grants. In the rows with limit -1 both handles can be had.
    void open_data()
    {
        QTest::addColumn<bool>("twoHandles");
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("handleLimit");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("handles");
        QTest::newRow("two handles") << true << int(MakerVendorId) << int(ConverterProductId) << -1 << true << 2;
        QTest::newRow("one handle") << false << int(MakerVendorId) << int(ConverterProductId) << -1 << true << 1;
        QTest::newRow("other product") << true << int(MakerVendorId) << 0x0010 << -1 << false << 0;
        QTest::newRow("other vendor") << true << 0x10D5 << int(ConverterProductId) << -1 << false << 0;
        QTest::newRow("found but not openable") << true << int(MakerVendorId) << int(ConverterProductId) << 0
                                                << false << 0;
        // The first handle opens and the second does not. The expected count of 0 means that the
        // first must be given back when OpenDevice fails.
        QTest::newRow("found, one handle only, two wanted")
            << true << int(MakerVendorId) << int(ConverterProductId) << 1 << false << 0;
    }
    void open()
    {
        QFETCH(bool, twoHandles);
        QFETCH(int, vendorId);
        QFETCH(int, productId);
        QFETCH(int, handleLimit);
        QFETCH(bool, opened);
        QFETCH(int, handles);

        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        unit.setHandleLimit(handleLimit);
        // Declared after the bus, so it is destroyed before the bus whose address it holds. The
        // other tests keep the same order.
        CHidIO io(&bus);
        QCOMPARE(io.OpenDevice(twoHandles, quint16(vendorId), quint16(productId)), opened);
        QCOMPARE(io.isOpen(), opened);
        QCOMPARE(unit.openHandles(), handles);
        // Also runs in the rows where opening failed, so closing something that never opened must
        // do no harm.
        io.CloseDevice();
        QCOMPARE(unit.openHandles(), 0);
    }

    // A CHidCmd built without a backend must look up the current one when it opens, not when it is
    // constructed.
    void openTakesTheCurrentBackend()
    {
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        CHidCmd cmd; // built before the backend is installed, as the program's shared object is
        HidBackend::setCurrent(&bus);
        // The result is kept and the global backend reset before anything is checked. A failing
        // QVERIFY returns from the slot at once and would leave the global pointing at a destroyed
        // bus.
        const bool opened = cmd.OpenDevice(true, MakerVendorId, ConverterProductId);
        HidBackend::setCurrent(nullptr);
        QVERIFY(opened);
        // The current backend is already null here, yet the open connection keeps its two handles.
        QCOMPARE(unit.openHandles(), 2);
    }

    // Walks one CHidCmd through open, reopen, double close and open again, and uses the reports
    // the unit recorded to show that numbering carries on: 19 before the close, 20 after it.
    void closeTwiceAndReopen()
    {
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        unit.setResponder(answering("ok"));
        CHidCmd cmd(&bus);

        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId)); // reopening keeps no stale handles
        QCOMPARE(unit.openHandles(), 2);
        cmd.buildReport("a", 1);
        QVERIFY(cmd.writeReport());
        cmd.CloseDevice();
        cmd.CloseDevice();
        QVERIFY(!cmd.io().isOpen());
        QCOMPARE(unit.openHandles(), 0);
        // This write fails on the closed connection. It must neither reach the unit's record nor
        // use up a number, or the checks for two reports and for number 20 below would fail.
        QVERIFY(!cmd.writeReport());

        // The sequence number lives on across conversations.
        QVERIFY(cmd.OpenDevice(false, MakerVendorId, ConverterProductId));
        cmd.buildReport("b", 1);
        QVERIFY(cmd.writeReport());
        char reply[8] = {};
        quint32 copied = 0;
        QVERIFY(cmd.ReadFile(reply, sizeof reply, &copied, Timeout));
        QCOMPARE(QByteArray(reply, int(copied)), QByteArray("ok"));
        const QList<QByteArray> written = unit.writtenReports();
        QCOMPARE(written.size(), 2);
        QCOMPARE(FakeHidUnit::sequenceOf(written.at(0)), quint8(19));
        QCOMPARE(FakeHidUnit::sequenceOf(written.at(1)), quint8(20));
    }

    void staleAndShortRepliesAreSkipped()
    {
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        // For command 19 the unit sends first byte 0x92 (number 18), then 0x93 in a report of only
        // 2 bytes, then 24 without the reply flag, and after 5 ms the true answer 0x93. ReadFile
        // has to pass over the first three within a single call.
        unit.setResponder([](FakeHidUnit& u, const QByteArray& request) {
            const quint8 seq = FakeHidUnit::sequenceOf(request);
            u.sendReport(FakeHidUnit::report(quint8(seq - 1) | 0x80, "previous")); // late answer to the last command
            u.sendReport(FakeHidUnit::report(seq | 0x80, "", 0, 2));               // too short to carry a reply
            u.sendReport(FakeHidUnit::report(seq + 5, "unsolicited"));
            u.sendReport(FakeHidUnit::report(seq | 0x80, "current"), 5);
        });
        CHidCmd cmd(&bus);
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        cmd.buildReport("#GET", 4);
        QVERIFY(cmd.writeReport());

        char reply[CHidCmd::MaxPayload] = {};
        quint32 copied = 0;
        QVERIFY(cmd.ReadFile(reply, sizeof reply, &copied, Timeout));
        QCOMPARE(QByteArray(reply, int(copied)), QByteArray("current"));
        // The flag comes from the top bit of the accepted report. It is not needed for a match:
        // readTimeOut gets its answer without it.
        QCOMPARE(cmd.replyFlag(), 1);
    }

    // The expected count is the smallest of the length byte, the report size less 3 header bytes
    // (report id, sequence, length) and the destination size. A length byte of 10 in an 11-byte
    // report gives min(10, 8, 62) = 8.
    void copyCount_data()
    {
        QTest::addColumn<int>("lengthByte");
        QTest::addColumn<int>("reportSize");
        QTest::addColumn<int>("destinationSize");
        QTest::addColumn<int>("count");
        QTest::newRow("whole report, short reply") << 5 << 65 << 62 << 5;
        QTest::newRow("length says 10, report holds 8") << 10 << 11 << 62 << 8;
        QTest::newRow("destination of one byte") << 10 << 11 << 1 << 1;
        QTest::newRow("full payload") << 62 << 65 << 62 << 62;
        QTest::newRow("length byte past the report") << 255 << 65 << 200 << 62;
        // Three bytes are just the header, so this is a valid reply with nothing in it: ReadFile
        // succeeds and copies 0. One byte less is no reply at all, as
        // staleAndShortRepliesAreSkipped shows.
        QTest::newRow("header only") << 40 << 3 << 62 << 0;
        QTest::newRow("empty reply") << 0 << 65 << 62 << 0;
        QTest::newRow("no room") << 5 << 65 << 0 << 0;
    }
    void copyCount()
    {
        QFETCH(int, lengthByte);
        QFETCH(int, reportSize);
        QFETCH(int, destinationSize);
        QFETCH(int, count);

        // Running letters, A to Z over and over up to J at index 61, so that a copy starting at
        // the wrong offset shows in the comparison.
        QByteArray payload(62, '\0');
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char('A' + i % 26);
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        // Captures by reference: the payload and the row's values are declared before the bus and
        // so outlive the unit that calls this.
        unit.setResponder([&](FakeHidUnit& u, const QByteArray& request) {
            u.sendReport(FakeHidUnit::report(FakeHidUnit::sequenceOf(request) | 0x80, payload, lengthByte, reportSize));
        });
        CHidCmd cmd(&bus);
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        cmd.buildReport("?", 1);
        QVERIFY(cmd.writeReport());

        // A sentinel behind the destination shows that nothing is written past what was copied.
        QByteArray destination(256, '\xEE');
        // A start value no row expects, so the rows that copy 0 prove that ReadFile sets the count
        // itself.
        quint32 copied = 12345;
        QVERIFY(cmd.ReadFile(destination.data(), destinationSize, &copied, Timeout));
        QCOMPARE(int(copied), count);
        QCOMPARE(destination.left(count), payload.left(count));
        QCOMPARE(destination.mid(count), QByteArray(destination.size() - count, '\xEE'));
    }

    // Numbers have seven bits because the eighth is the reply flag; after 127 must come 0, not
    // 128. The 112 commands run from 19 over the wrap up to 2.
    void sequenceWrapsAfter127()
    {
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        unit.setResponder([](FakeHidUnit& u, const QByteArray& request) {
            // Byte 3 is the first payload byte, behind report id, sequence and length. Sending it
            // back ties the reply to its command by content as well as by number.
            u.sendReport(FakeHidUnit::report(FakeHidUnit::sequenceOf(request) | 0x80, request.mid(3, 1)));
        });
        CHidCmd cmd(&bus);
        QCOMPARE(cmd.sequenceNumber(), quint8(18));
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));

        // 19 + 109 = 128: the 110th command carries 0, and its reply is still matched.
        for (int i = 0; i < 112; ++i) {
            const char tag = char(i);
            // The length is passed explicitly, since the first tag is a zero byte and would count
            // as an empty string.
            cmd.buildReport(&tag, 1);
            QVERIFY(cmd.writeReport());
            char reply = 0;
            quint32 copied = 0;
            QVERIFY2(cmd.ReadFile(&reply, 1, &copied, Timeout), qPrintable(QString::number(i)));
            QCOMPARE(copied, 1u);
            QCOMPARE(reply, tag);
        }
        const QList<QByteArray> written = unit.writtenReports();
        QCOMPARE(written.size(), 112);
        for (int i = 0; i < written.size(); ++i) {
            QCOMPARE(written.at(i).size(), CHidCmd::ReportSize);
            QCOMPARE(FakeHidUnit::sequenceOf(written.at(i)), quint8((19 + i) % 128));
        }
        QCOMPARE(FakeHidUnit::sequenceOf(written.at(108)), quint8(127));
        QCOMPARE(FakeHidUnit::sequenceOf(written.at(109)), quint8(0));
    }

    // Times in percent of the time-out; -1: not sent.
    void readTimeOut_data()
    {
        QTest::addColumn<int>("staleAt");
        QTest::addColumn<int>("replyAt");
        QTest::addColumn<bool>("answered");
        QTest::newRow("silent unit") << -1 << -1 << false;
        // With a limit of 1000 ms the stale report comes at 900 ms. A wait begun anew there would
        // last until 1900 ms, beyond the 1600 ms allowed below.
        QTest::newRow("stale report late in the wait") << 90 << -1 << false;
        QTest::newRow("answer after the time-out") << -1 << 170 << false;
        QTest::newRow("answer after a stale one, in time") << 30 << 60 << true;
    }
    void readTimeOut()
    {
        QFETCH(int, staleAt);
        QFETCH(int, replyAt);
        QFETCH(bool, answered);

        // The fake unit's delays and the stopwatch run in real milliseconds, so they use the
        // scaled limit. ReadFile and WriteFile are given the unscaled Timeout and must end by the
        // scaled one.
        const int limit = TimeScale::ms(Timeout);
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        // The stale report carries the preceding number, 18 for command 19. Both delays count from
        // the moment the unit receives the command, and a negative column sends nothing.
        unit.setResponder([&](FakeHidUnit& u, const QByteArray& request) {
            const quint8 seq = FakeHidUnit::sequenceOf(request);
            if (staleAt >= 0)
                u.sendReport(FakeHidUnit::report(quint8(seq - 1), "old"), percentOf(limit, staleAt));
            if (replyAt >= 0)
                u.sendReport(FakeHidUnit::report(seq, "new"), percentOf(limit, replyAt));
        });
        CHidCmd cmd(&bus);
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        cmd.buildReport("?", 1);
        QVERIFY(cmd.writeReport());

        char reply[8] = {};
        // Starts at 99, so the check below shows that a timed-out read resets the count to 0; an
        // answered one gives 3, the length of "new".
        quint32 copied = 99;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(cmd.ReadFile(reply, sizeof reply, &copied, Timeout), answered);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(copied, answered ? 3u : 0u);
        if (!answered) {
            QVERIFY2(elapsed >= limit, qPrintable(QString::number(elapsed)));
            // A report late in the wait must not start a fresh time-out.
            QVERIFY2(elapsed < percentOf(limit, 160), qPrintable(QString::number(elapsed)));
        }
    }

    void failedWrites_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("connection closed") << "closed";
        QTest::newRow("unit unplugged") << "unplugged";
        QTest::newRow("write never completes") << "stalled";
    }
    // Covers a connection without handles, handles to a unit that is gone, and a write that stays
    // pending. All must end alike: false, a count of 0 and nothing recorded by the unit.
    void failedWrites()
    {
        QFETCH(QString, fault);

        const int limit = TimeScale::ms(Timeout);
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        unit.setResponder(answering("ok"));
        CHidCmd cmd(&bus);
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        if (fault == QLatin1String("closed"))
            cmd.CloseDevice();
        else if (fault == QLatin1String("unplugged"))
            unit.unplug();
        else
            unit.setWriteStalls(true);

        cmd.buildReport("?", 1);
        quint32 written = 99;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!cmd.WriteFile(cmd.reportBuffer(), CHidCmd::ReportSize, &written, Timeout));
        QCOMPARE(written, 0u);
        QVERIFY(unit.writtenReports().isEmpty());
        // A stalled write may use up its time-out once but not twice: with a limit of 1000 ms it
        // must be back before 1900 ms.
        QVERIFY(clock.elapsed() < percentOf(limit, 190));
        // Nothing was asked, so nothing is answered.
        char reply[8];
        QVERIFY(!cmd.ReadFile(reply, sizeof reply, nullptr, Timeout));
    }

    // The unit has no responder and stays silent, so only the cancel at 20 percent can end the
    // read before its time-out. The bound of 80 percent tells the two apart.
    void cancelEndsAWaitingRead()
    {
        const int limit = TimeScale::ms(Timeout);
        FakeHidBus bus;
        FakeHidUnit& unit = bus.addUnit(MakerVendorId, ConverterProductId);
        CHidCmd cmd(&bus);
        QVERIFY(cmd.OpenDevice(true, MakerVendorId, ConverterProductId));
        cmd.buildReport("?", 1);
        QVERIFY(cmd.writeReport());

        std::thread canceller([&cmd, limit] {
            std::this_thread::sleep_for(std::chrono::milliseconds(percentOf(limit, 20)));
            cmd.io().Cancel();
        });
        char reply[8];
        QElapsedTimer clock;
        clock.start();
        const bool answered = cmd.ReadFile(reply, sizeof reply, nullptr, Timeout);
        const qint64 elapsed = clock.elapsed();
        // Joined before the first check: a failing QVERIFY returns from the slot, and destroying a
        // std::thread that is still joinable ends the whole program.
        canceller.join();
        QVERIFY(!answered);
        QVERIFY2(elapsed < percentOf(limit, 80), qPrintable(QString::number(elapsed)));

        // The cancel is spent; the connection still works.
        unit.sendReport(FakeHidUnit::report(cmd.sequenceNumber() | 0x80, "late"));
        quint32 copied = 0;
        QVERIFY(cmd.ReadFile(reply, sizeof reply, &copied, Timeout));
        QCOMPARE(QByteArray(reply, int(copied)), QByteArray("late"));
    }

    // Uses the virtual product id, so a real unit plugged in cannot upset it. It has to run before
    // kernelUnitThroughUhid, which creates a unit with these very ids.
    void hidapiWithoutTheUnit()
    {
        // The real backend on a machine without the unit: nothing found, nothing opened.
        QVERIFY(HidBackend::hidapi()->enumerate(MakerVendorId, VirtualProductId).isEmpty());
        QVERIFY(!HidBackend::hidapi()->open("/dev/no-such-hidraw"));
        CHidCmd cmd(HidBackend::hidapi());
        QVERIFY(!cmd.OpenDevice(true, MakerVendorId, VirtualProductId));
        QVERIFY(!cmd.writeReport());
    }

    // The hidapi backend against a virtual unit the kernel makes from /dev/uhid: the unit answers
    // each command first with a stale report, then with the payload reversed.
    void kernelUnitThroughUhid()
    {
        if (!QFile::exists(QStringLiteral("/dev/uhid")))
            QSKIP("this machine has no /dev/uhid (uhid kernel module), so no virtual HID unit can be made");
        // The leading :: is required: inside this class a plain open would find the test slot of
        // that name.
        const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            QSKIP(qPrintable(QStringLiteral("/dev/uhid cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));

        // Vendor page, one 64-byte input and one 64-byte output report, no report ids.
        static const quint8 descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                            0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01,
                                            0x91, 0x02, 0xC0};
        uhid_event create;
        // The whole structure goes to the kernel, so whatever is not set below must be zero.
        std::memset(&create, 0, sizeof create);
        create.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(create.u.create2.name), "Velmo Plexa-T test unit");
        create.u.create2.rd_size = sizeof descriptor;
        create.u.create2.bus = 0x03; // USB
        create.u.create2.vendor = MakerVendorId;
        create.u.create2.product = VirtualProductId;
        std::memcpy(create.u.create2.rd_data, descriptor, sizeof descriptor);
        // uhid takes one whole event per write, so a short count is a failure as well.
        if (::write(fd, &create, sizeof create) != ssize_t(sizeof create)) {
            // The reason is fetched before the close, which may overwrite errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            QSKIP(qPrintable(QStringLiteral("the kernel refused the virtual unit: %1").arg(reason)));
        }

        std::atomic<bool> stop{false};
        // Plays the unit. It starts before the hidraw node is looked for and also takes the
        // kernel's other events off the queue, ignoring all but output reports.
        std::thread unitThread([fd, &stop] {
            // Lays out a reply without report id: sequence byte, length, payload. The size is not
            // checked here; the caller's cap of 61 bytes keeps it to 63 of the 64.
            auto send = [fd](quint8 sequenceByte, const QByteArray& payload) {
                uhid_event input;
                std::memset(&input, 0, sizeof input);
                input.type = UHID_INPUT2;
                input.u.input2.size = 64; // unnumbered: no report id byte
                input.u.input2.data[0] = sequenceByte;
                input.u.input2.data[1] = quint8(payload.size());
                std::memcpy(input.u.input2.data + 2, payload.constData(), size_t(payload.size()));
                return ::write(fd, &input, sizeof input) == ssize_t(sizeof input);
            };
            while (!stop.load()) {
                pollfd p{fd, POLLIN, 0};
                // Waiting at most 10 ms at a time lets the thread notice the stop flag. The
                // descriptor blocks, so a bare read could hold up the join for good.
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                uhid_event ev;
                if (::read(fd, &ev, sizeof ev) <= 0 || ev.type != UHID_OUTPUT)
                    continue;
                // hidraw passes the report id byte 0 in front of an unnumbered output report.
                const quint8* r = ev.u.output.data;
                // Without this step the id byte would be read as the sequence number. The size
                // test matters too: a 64-byte report that starts with 0 is command 0, not an id.
                if (ev.u.output.size >= 65 && r[0] == 0)
                    ++r;
                const quint8 seq = r[0] & 0x7F;
                QByteArray payload(reinterpret_cast<const char*>(r + 2), qMin<int>(r[1], 61));
                std::reverse(payload.begin(), payload.end());
                // Adding 127 and masking steps back by one without going negative: 19 gives 18 and
                // 0 gives 127. It is sent first, so the reader must skip it to reach the real
                // answer.
                send(quint8((seq + 127) & 0x7F) | 0x80, "stale");
                send(seq | 0x80, payload);
            }
        });
        // Runs on every way out of the slot, failed checks included. The thread is joined before
        // the unit is destroyed and the descriptor closed, so it never polls a closed descriptor
        // and is no longer joinable when it is destroyed.
        auto cleanUp = qScopeGuard([&] {
            stop.store(true);
            unitThread.join();
            uhid_event destroy;
            std::memset(&destroy, 0, sizeof destroy);
            destroy.type = UHID_DESTROY;
            (void)::write(fd, &destroy, sizeof destroy);
            ::close(fd);
        });

        // The kernel makes the hidraw node a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!HidBackend::hidapi()->enumerate(MakerVendorId, VirtualProductId).isEmpty(), 5000);

        const double scale = TimeScale::factor();
        TimeScale::setFactor(1.0); // real time-outs: a kernel round trip is not scaled
        // The factor is global, so it has to be restored even when a check below fails and leaves
        // the slot early.
        auto restoreScale = qScopeGuard([scale] { TimeScale::setFactor(scale); });

        CHidCmd cmd(HidBackend::hidapi());
        QVERIFY2(cmd.OpenDevice(true, MakerVendorId, VirtualProductId), "the hidraw node exists but cannot be opened");
        // Two rounds, because the stale report of the second carries the number of the first
        // command, just as a late answer would.
        for (const QByteArray& command : {QByteArray("#GET_VERSION"), QByteArray("#PING")}) {
            cmd.buildReport(command.constData(), command.size());
            quint32 written = 0;
            QVERIFY(cmd.WriteFile(cmd.reportBuffer(), CHidCmd::ReportSize, &written, 1000));
            QVERIFY(written > 0);
            char reply[CHidCmd::MaxPayload] = {};
            quint32 copied = 0;
            QVERIFY(cmd.ReadFile(reply, sizeof reply, &copied, 1000));
            // The reversed text, "GNIP#" for "#PING", can only come from the unit thread; an echo
            // of the command would not match.
            QByteArray expected = command;
            std::reverse(expected.begin(), expected.end());
            QCOMPARE(QByteArray(reply, int(copied)), expected);
            QCOMPARE(cmd.replyFlag(), 1);
        }
        cmd.CloseDevice();
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, below the definition.
PLEXA_TEST_MAIN(TestHid)
#include "tst_hid.moc"
