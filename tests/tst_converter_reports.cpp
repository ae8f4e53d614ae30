// The converters' HID command reports against simulated units on the fake HID bus: one command
// and its reply, EDID reads and uploads in 32-byte chunks for the converter and the HID scaler,
// and the HID scaler's settings buttons.
#include "plexatest.h"
#include "chidcmd.h"
#include "converter.h"
#include "converterfixture.h"
#include "convertercontrol.h"
#include "formtestutil.h"
#include "timescale.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Lets a report be written as plain ints. A string literal handed over as a C string would end at
// the first 0x00, while a list keeps values such as 0x00 and 0xFF as single bytes.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    // The cast keeps the low eight bits, so 0xAA becomes the byte 0xAA even where char is signed;
    // list values should stay within 0 to 255.
    for (int v : values)
        b.append(char(v));
    return b;
}

// The one-byte payload a reader sends to ask for more. Both EDID read tests expect it eight times,
// once after each 32-byte chunk, the last included.
const QByteArray NextChunk = bytes({0xAA});

// Gives the full path, or an empty string when the file can't be opened or takes fewer bytes than
// asked. The QFile closes on return, so the content is flushed before a page opens the path. The
// file lasts only as long as `dir`.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

// Uploads `edid` from a file through a converter page, to the HID scaler or the converter.
void uploadFromFile(ConverterFixture& f, bool scaler, const QByteArray& edid)
{
    // Callers check the results after this returns, when the page and the directory are both gone,
    // so the upload has to run to its end inside the call.
    QTemporaryDir dir;
    const QString path = writeFile(dir, "edid.bin", edid);
    // Set before the upload starts, because the HID scaler's upload puts up a message box on its
    // way; upload() checks for it.
    f.dialogs.answerButton(QMessageBox::Ok);
    Converter page(&f.ui, QList<EdidEntry>());
    if (scaler)
        page.uploadScaler12EDID(path);
    else
        page.uploadEDID(path);
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Every test builds its own ConverterFixture, so units and dialogs don't carry over.
// The sequence number of converterHid() does, so no test may assume its starting value.
class TestConverterReports : public QObject
{
    Q_OBJECT

private slots:
    // ---- One command -------------------------------------------------------------------------

    void commandReportLayout_data()
    {
        // `length` is the payload handed in and `lengthByte` the count the report should carry. A
        // report has room for 62 payload bytes, so 70 bytes go out as the first 62 with a length
        // byte of 62.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lengthByte");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("device information") << 2 << 2;
        QTest::newRow("exactly a report") << 62 << 62;
        QTest::newRow("longer than a report") << 70 << 62;
    }
    void commandReportLayout()
    {
        QFETCH(int, length);
        QFETCH(int, lengthByte);
        ConverterFixture f;
        FakeHidUnit& unit = f.hid.addUnit(0x1EC7, 0x001E);
        // Answers with the request's own sequence number and the top bit set, which is what marks
        // a report as the reply to that request.
        unit.setResponder([](FakeHidUnit& u, const QByteArray& r) {
            u.sendReport(FakeHidUnit::report(FakeHidUnit::sequenceOf(r) | 0x80, bytes({0xAA, 1, 2, 3})));
        });
        QByteArray payload(length, '\0');
        // Each position gets its own value, 0x40 up to 0x85 for 70 bytes, so a shifted, dropped or
        // repeated byte shows in the comparison.
        for (int i = 0; i < length; ++i)
            payload[i] = char(0x40 + i);

        // Read just before the command, since earlier tests in the same run have already moved the
        // number on.
        const quint8 before = converterHid().sequenceNumber();
        // The reply comes back as payload alone: the four bytes the unit sent, without sequence
        // number or length.
        QCOMPARE(sendCommand(0x1EC7, 0x001E, payload), bytes({0xAA, 1, 2, 3}));

        QCOMPARE(unit.writtenReports().size(), 1);
        const QByteArray report = unit.writtenReports().first();
        // 65 bytes are a report ID of 0, the sequence number, the length byte and 62 bytes of
        // payload.
        QCOMPARE(report.size(), 65);
        QCOMPARE(int(report.at(0)), 0);
        // The mask keeps the number in seven bits, leaving the top bit free for replies: after 127
        // comes 128 & 0x7F, which is 0.
        QCOMPARE(quint8(report.at(1)), quint8((before + 1) & 0x7F));
        QCOMPARE(int(quint8(report.at(2))), lengthByte);
        QCOMPARE(report.mid(3, lengthByte), payload.left(lengthByte));
        QCOMPARE(unit.openHandles(), 0);
    }

    // The sequence number goes up by one per report across exchanges and wraps from 127 to 0;
    // a reply carrying an older number is not taken for the answer.
    void sequenceRunsOnAndWraps()
    {
        ConverterFixture f;
        FakeHidUnit& unit = f.hid.addUnit(0x1EC7, 0x001E);
        unit.setResponder([](FakeHidUnit& u, const QByteArray& r) {
            const quint8 sequence = FakeHidUnit::sequenceOf(r);
            // Adding 127 modulo 128 steps back by one without going negative: 5 gives 4, and 0
            // gives 127. This stale reply goes out first with one byte of payload, so code that
            // took whatever report came first would fail the size check of 2 below.
            u.sendReport(FakeHidUnit::report(quint8((sequence + 127) & 0x7F) | 0x80, bytes({0x11})));
            // The right answer repeats the sequence number in its payload, so the loop can tell
            // which request each reply belongs to.
            u.sendReport(FakeHidUnit::report(sequence | 0x80, bytes({0xAA, sequence})));
        });
        // There are 128 sequence numbers, so 130 commands pass through 0 after the first report
        // wherever the count starts.
        for (int i = 0; i < 130; ++i) {
            const QByteArray reply = sendCommand(0x1EC7, 0x001E, bytes({0x59, 0x40}));
            QCOMPARE(reply.size(), 2);
            QCOMPARE(quint8(reply.at(1)), FakeHidUnit::sequenceOf(unit.writtenReports().last()));
        }
        const QList<QByteArray> written = unit.writtenReports();
        bool wrapped = false;
        // Starts at the second report because each is compared with the one before it. If the
        // first report happens to carry 0, the wrap is still seen at index 128.
        for (int i = 1; i < written.size(); ++i) {
            const quint8 previous = FakeHidUnit::sequenceOf(written.at(i - 1));
            const quint8 current = FakeHidUnit::sequenceOf(written.at(i));
            QCOMPARE(current, quint8((previous + 1) & 0x7F));
            wrapped = wrapped || current == 0;
        }
        QVERIFY(wrapped);
    }

    void commandRefusals()
    {
        ConverterFixture f;
        FakeHidUnit& unit = f.hid.addUnit(0x1EC7, 0x001E);
        // A raw array, to reach the overload that takes a pointer and a length; the tests above
        // pass a QByteArray.
        const quint8 payload[2] = {0x59, 0x40};
        // A negative length or a missing buffer never reaches the unit.
        QVERIFY(sendCommand(0x1EC7, 0x001E, payload, -1).isEmpty());
        QVERIFY(sendCommand(0x1EC7, 0x001E, nullptr, 2).isEmpty());
        // Stricter than looking for written reports: bad arguments must be turned down before the
        // unit is even opened.
        QCOMPARE(unit.openCount(), 0);
        // No such unit, and a unit that does not answer: no reply, nothing left open.
        QVERIFY(sendCommand(0x1EC7, 0x000E, payload, 2).isEmpty());
        // This unit is on the bus but has no responder, so the command goes out and its wait for a
        // reply ends empty.
        QVERIFY(sendCommand(0x1EC7, 0x001E, payload, 2).isEmpty());
        // The one report comes from the last call. It also shows that an unanswered command isn't
        // sent again.
        QCOMPARE(unit.writtenReports().size(), 1);
        QCOMPARE(unit.openHandles(), 0);
    }

    // ---- EDID reads --------------------------------------------------------------------------

    void converterEdidRead_data()
    {
        QTest::addColumn<bool>("twoBlocks");
        QTest::newRow("one block") << false;
        QTest::newRow("two blocks") << true;
    }
    void converterEdidRead()
    {
        QFETCH(bool, twoBlocks);
        ConverterFixture f;
        ConverterSim& sim = f.addOrrelin();
        const QByteArray edid = converterTestEdid(7, twoBlocks);
        sim.setEdid(edid);
        Converter reader(&f.ui, QList<EdidEntry>());

        // All eight chunks are read in both rows, 256 bytes in total, yet a one-block EDID must
        // come back as its 128 bytes alone, without the rest of the store.
        QCOMPARE(reader.doViewEDID(), edid);
        // The request, then one next-chunk request after each of the eight chunks.
        QList<QByteArray> expected{QByteArrayLiteral("#VIEW_LOCAL_EDID")};
        for (int i = 0; i < 8; ++i)
            expected << NextChunk;
        QCOMPARE(sim.requests(), expected);
        QCOMPARE(f.orrelinUnit->openHandles(), 0);
    }

    // A read that fails at any step, or bytes that are no EDID, give nothing (never 0xFF bytes).
    void converterEdidReadFailures_data()
    {
        // Names what goes wrong; the test body turns it into simulator settings. Each row must end
        // in an empty result, whatever the cause.
        QTest::addColumn<QString>("fault");
        QTest::newRow("no unit") << "none";
        QTest::newRow("silent from chunk 3") << "silent";
        QTest::newRow("truncated chunks") << "cut";
        QTest::newRow("bad checksum") << "checksum";
        QTest::newRow("empty store (all 0xFF)") << "blank";
    }
    void converterEdidReadFailures()
    {
        QFETCH(QString, fault);
        ConverterFixture f;
        if (fault != "none") {
            ConverterSim& sim = f.addOrrelin();
            QByteArray edid = converterTestEdid(3, true);
            // Byte 200 lies in the second block (128 to 255). The first block still adds up, so
            // this fails only if the extension's checksum is verified too.
            if (fault == "checksum")
                edid[200] = char(edid.at(200) ^ 0x10);
            // In the "blank" row the simulator is given no EDID at all, which leaves its store
            // empty.
            if (fault != "blank")
                sim.setEdid(edid);
            if (fault == "silent")
                sim.silentFrom(3);
            // 20 bytes in place of 32: a short chunk has to fail the read, not be joined to the
            // next one.
            if (fault == "cut")
                sim.cutChunksTo(20);
        }
        Converter reader(&f.ui, QList<EdidEntry>());
        QVERIFY(reader.doViewEDID().isEmpty());
        // The pointer is null in the "no unit" row, where nothing was added to the bus.
        if (f.orrelinUnit)
            QCOMPARE(f.orrelinUnit->openHandles(), 0);
    }

    void scalerEdidRead_data()
    {
        // The text chosen in the box decides the third byte of the request, 5A 41 code. A text
        // that names no source reads the same slot as the user defined one, 0x09.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::newRow("output 1") << "External - Output 1" << 0x07;
        QTest::newRow("output 2") << "External - Output 2" << 0x06;
        QTest::newRow("user defined") << "Internal - User Defined" << 0x09;
        QTest::newRow("nothing chosen") << "-- Select --" << 0x09;
    }
    void scalerEdidRead()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        ConverterFixture f;
        ConverterSim& sim = f.addPerrick();
        // All three slots are filled with different EDIDs, and 0x06 holds one block where the
        // others hold two. A wrong code then returns a wrong EDID instead of just failing.
        for (int c : {0x07, 0x06, 0x09})
            sim.setEdid(converterTestEdid(c, c != 0x06), quint8(c));
        // An item added to an emptied combo box becomes the current one, so the source under test
        // is chosen without setting an index.
        f.ui.selectEDIDFromDevice->clear();
        f.ui.selectEDIDFromDevice->addItem(source);
        Converter reader(&f.ui, QList<EdidEntry>());

        QCOMPARE(reader.doScalerViewEDID(), converterTestEdid(code, code != 0x06));
        // One request that names the slot, then eight next-chunk requests: nine in all, the same
        // exchange as the converter's read after a different opening.
        QList<QByteArray> expected{bytes({0x5A, 0x41, code})};
        for (int i = 0; i < 8; ++i)
            expected << NextChunk;
        QCOMPARE(sim.requests(), expected);
        QVERIFY(f.dialogs.shown().isEmpty());
    }

    void scalerEdidReadFailures_data()
    {
        // `requests` shows where the read gave up: 1 when the opening request is refused, 2 when
        // the first next-chunk request gets no answer, 9 when all chunks arrive and only the
        // checksum fails.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("requests");
        QTest::newRow("refused") << "refuse" << 1;
        QTest::newRow("silent after the status") << "silent" << 2;
        QTest::newRow("bad EDID") << "checksum" << 9;
        QTest::newRow("no unit") << "none" << 0;
    }
    void scalerEdidReadFailures()
    {
        QFETCH(QString, fault);
        QFETCH(int, requests);
        ConverterFixture f;
        if (fault != "none") {
            ConverterSim& sim = f.addPerrick();
            QByteArray edid = converterTestEdid(1, false);
            // Changing one bit moves the block's sum by one, so it is no longer a multiple of 256.
            if (fault == "checksum")
                edid[20] = char(edid.at(20) ^ 1);
            sim.setEdid(edid, 0x07);
            if (fault == "refuse")
                sim.refuseFrom(0);
            if (fault == "silent")
                sim.silentFrom(1);
        }
        f.ui.selectEDIDFromDevice->addItem(QStringLiteral("External - Output 1"));
        Converter reader(&f.ui, QList<EdidEntry>());

        QVERIFY(reader.doScalerViewEDID().isEmpty());
        QCOMPARE(f.perrick ? f.perrick->requests().size() : 0, requests);
        // Every cause leads to the same single box, so the user isn't shown one message per failed
        // step.
        QCOMPARE(f.dialogs.shown().size(), 1);
        QCOMPARE(f.dialogs.shown().first().title, QStringLiteral("Error"));
        QCOMPARE(f.dialogs.shown().first().text, QStringLiteral("No EDID found!"));
    }

    // ---- EDID uploads ------------------------------------------------------------------------

    void upload_data()
    {
        QTest::addColumn<bool>("scaler");
        QTest::addColumn<bool>("twoBlocks");
        QTest::newRow("converter, one block") << false << false;
        QTest::newRow("converter, two blocks") << false << true;
        QTest::newRow("HID scaler, one block") << true << false;
        QTest::newRow("HID scaler, two blocks") << true << true;
    }
    void upload()
    {
        QFETCH(bool, scaler);
        QFETCH(bool, twoBlocks);
        ConverterFixture f;
        // Both functions return a ConverterSim reference, so the rest of the test is the same for
        // either unit.
        ConverterSim& sim = scaler ? f.addPerrick() : f.addOrrelin();
        const QByteArray edid = converterTestEdid(5, twoBlocks);
        uploadFromFile(f, scaler, edid);

        QCOMPARE(f.status(), QStringLiteral("Upload Complete."));
        QVERIFY(f.statusIsSuccess());
        // A one-block EDID goes out padded with zeros to 256 bytes.
        const QByteArray image = edid + QByteArray(256 - edid.size(), '\0');
        // The zeros are sent as well: a one-block upload overwrites the whole 256 bytes, leaving
        // no remains of an older second block.
        QCOMPARE(sim.uploaded(), image);
        QList<QByteArray> expected{scaler ? bytes({0x5A, 0x41, 0x08}) : QByteArrayLiteral("#SEND_EDID")};
        // Chunks go out bare, with no index or header: chunk i is bytes 32 * i to 32 * i + 31, the
        // last one 224 to 255. The unit can place them by order alone, so the order matters.
        for (int i = 0; i < 8; ++i)
            expected << image.mid(32 * i, 32);
        QCOMPARE(sim.requests(), expected);
        if (scaler) {
            // Exactly one box for the HID scaler, already answered in uploadFromFile(), and none
            // for the converter.
            QCOMPARE(f.dialogs.shown().size(), 1);
            QVERIFY(f.dialogs.wasShown("changing rotary switch to 7"));
        } else {
            QVERIFY(f.dialogs.shown().isEmpty());
        }
    }

    // Files that are not an EDID a unit holds never reach it.
    void uploadFailures_data()
    {
        QTest::addColumn<bool>("scaler");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // -1 means the unit must not even be opened. Zero or more would mean it was opened and
        // received that many requests.
        QTest::addColumn<int>("requests");
        for (bool scaler : {false, true}) {
            const QByteArray kind = scaler ? "HID scaler: " : "converter: ";
            QTest::newRow(kind + "257 bytes") << scaler << "long" << "" << "Upload failed, file failure." << -1;
            QTest::newRow(kind + "missing file") << scaler << "missing" << "" << "Upload failed, could not open file." << -1;
            QTest::newRow(kind + "FIFO") << scaler << "fifo" << "" << "Upload failed, could not open file." << -1;
            QTest::newRow(kind + "not an EDID") << scaler << "garbage" << ""
                                                << "Upload failed, file failure. This is not a valid EDID" << -1;
            QTest::newRow(kind + "no unit") << scaler << "edid" << "none" << "Upload failed, could not find device." << -1;
        }
    }
    void uploadFailures()
    {
        QFETCH(bool, scaler);
        QFETCH(QString, file);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, requests);
        ConverterFixture f;
        ConverterSim* sim = nullptr;
        if (fault != "none")
            sim = scaler ? &f.addPerrick() : &f.addOrrelin();

        QTemporaryDir dir;
        // Nothing is created at this path by default, which is the "missing" row as it stands; the
        // other rows replace the path or put something there.
        QString path = dir.filePath("edid.bin");
        // Two full blocks and one byte more, 257 in all: the smallest file too long for the
        // 256-byte store.
        if (file == "long")
            path = writeFile(dir, "long.bin", converterTestEdid(1, true) + '\0');
        else if (file == "garbage")
            path = writeFile(dir, "garbage.bin", QByteArray(128, 'x'));
        else if (file == "edid")
            path = writeFile(dir, "edid.bin", converterTestEdid(1, false));
        else if (file == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        Converter page(&f.ui, QList<EdidEntry>());

        if (scaler)
            page.uploadScaler12EDID(path);
        else
            page.uploadEDID(path);

        // Only the start is compared, as some messages go on with more text. The full status is
        // printed when the check fails.
        QVERIFY2(f.status().startsWith(message), qPrintable(f.status()));
        QVERIFY(f.statusIsError());
        if (sim) {
            QCOMPARE(sim->requests().size(), qMax(0, requests));
            QCOMPARE(sim->uploads(), 0);
        }
        const FakeHidUnit* unit = scaler ? f.perrickUnit : f.orrelinUnit;
        if (unit) {
            // Ties the -1 in the table to the open count: with -1 the file must be judged before
            // the unit is touched.
            QCOMPARE(unit->openCount() > 0, requests >= 0);
            QCOMPARE(unit->openHandles(), 0);
        }
    }

    // The answers units give to an upload: the last chunk goes unanswered (no answer is read
    // after it), a status other than 0xAA to the request or to a chunk, a chunk the unit refuses
    // to take. The converter's answers are not judged. The HID scaler's upload stops at its first
    // answer that is not 0xAA: nothing more goes to a unit that has refused.
    void uploadAnswers_data()
    {
        // The converter rows expect a complete upload whatever the status, hence !scaler for
        // `complete` and 8 for `sent`. The HID scaler's `sent` equals the chunk whose answer was
        // wrong, and is 0 when the opening request itself was turned down.
        QTest::addColumn<bool>("scaler");
        QTest::addColumn<int>("chunk"); // whose answer differs: 0 the request, 1 to 8 the chunks
        QTest::addColumn<int>("status"); // -1: no answer; -2: the chunk refused, the upload left
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("sent"); // chunks that went out
        for (bool scaler : {false, true}) {
            const QByteArray kind = scaler ? "HID scaler: " : "converter: ";
            QTest::newRow(kind + "last chunk unanswered") << scaler << 8 << -1 << true << 8;
            QTest::newRow(kind + "00 after chunk 2") << scaler << 2 << 0x00 << !scaler << (scaler ? 2 : 8);
            QTest::newRow(kind + "55 after chunk 7") << scaler << 7 << 0x55 << !scaler << (scaler ? 7 : 8);
            QTest::newRow(kind + "00 to the request") << scaler << 0 << 0x00 << !scaler << (scaler ? 0 : 8);
        }
        QTest::newRow("HID scaler: chunk 2 refused") << true << 2 << -2 << false << 2;
        QTest::newRow("HID scaler: chunk 1 refused") << true << 1 << -2 << false << 1;
    }
    void uploadAnswers()
    {
        QFETCH(bool, scaler);
        QFETCH(int, chunk);
        QFETCH(int, status);
        QFETCH(bool, complete);
        QFETCH(int, sent);
        ConverterFixture f;
        ConverterSim& sim = scaler ? f.addPerrick() : f.addOrrelin();
        // The HID scaler's upload is requested with 0x08, but what it stores is read back under
        // 0x09, the user defined slot. The converter's single store is slot 0.
        const quint8 slot = scaler ? 0x09 : 0x00;
        // Two blocks, so all 256 bytes are known beforehand and every chunk that wasn't written
        // can be recognised later.
        const QByteArray old = converterTestEdid(2, true);
        sim.setEdid(old, slot);
        // -1 and -2 are markers, not status bytes, and must be sorted out before the cast to
        // quint8 in the last branch.
        if (status == -1)
            sim.skipLastChunkAnswer(true);
        else if (status == -2)
            sim.refuseUploadChunk(chunk);
        else
            sim.answerUploadChunk(chunk, quint8(status));
        const QByteArray edid = converterTestEdid(6, true);
        uploadFromFile(f, scaler, edid);

        QCOMPARE(f.status(), complete ? QStringLiteral("Upload Complete.") : QStringLiteral("Upload failed!"));
        QCOMPARE(complete ? f.statusIsSuccess() : f.statusIsError(), true);
        QCOMPARE(sim.requests().size(), 1 + sent);
        // The unit holds the chunks it took, written as they came.
        const int taken = complete ? 8 : status == -2 ? sent - 1 : sent;
        QCOMPARE(sim.edid(slot), edid.left(32 * taken) + old.mid(32 * taken));
        QCOMPARE(f.perrickUnit ? f.perrickUnit->openHandles() : f.orrelinUnit->openHandles(), 0);
    }

    // ---- HID scaler settings -----------------------------------------------------------------

    // Each button sends its register with the value the boxes give after the click.
    void settings_data()
    {
        QTest::addColumn<QString>("button");
        // Boxes ticked before the click. The clicked button may be among them, and the click then
        // unticks it.
        QTest::addColumn<QStringList>("checkedBefore");
        QTest::addColumn<QList<QByteArray>>("reports");
        // A setting is four bytes: 5A 41, the register, the value.
        const auto setting = [](int reg, int value) { return bytes({0x5A, 0x41, reg, value}); };
        using L = QList<QByteArray>;
        // The two-box registers use different codes. HDCP (0x05) sends FF for both, 01 for 1.4
        // only, 02 for 2.2 only and 03 for neither. YUV (0x0A) sends 03 for both, 02 for output 1
        // only, 01 for output 2 only and FF for neither.
        QTest::newRow("HDCP both") << "scaler12hdcp22" << QStringList{"scaler12hdcp14"} << L{setting(0x05, 0xFF)};
        QTest::newRow("HDCP 1.4 only") << "scaler12hdcp22" << QStringList{"scaler12hdcp14", "scaler12hdcp22"}
                                       << L{setting(0x05, 0x01)};
        QTest::newRow("HDCP 2.2 only") << "scaler12hdcp22" << QStringList{} << L{setting(0x05, 0x02)};
        QTest::newRow("HDCP neither") << "scaler12hdcp14" << QStringList{"scaler12hdcp14"} << L{setting(0x05, 0x03)};
        QTest::newRow("YUV both") << "scaler12o2color" << QStringList{"scaler12o1color"} << L{setting(0x0A, 0x03)};
        QTest::newRow("YUV output 1 only") << "scaler12o1color" << QStringList{} << L{setting(0x0A, 0x02)};
        QTest::newRow("YUV output 2 only") << "scaler12o2color" << QStringList{} << L{setting(0x0A, 0x01)};
        QTest::newRow("YUV neither") << "scaler12o2color" << QStringList{"scaler12o2color"} << L{setting(0x0A, 0xFF)};
        // Register 0x01 belongs to output 2 and 0x02 to output 1. In both, 01 turns scaling on and
        // FF is bypass.
        QTest::newRow("output 2 up-scale") << "scaler12o2scale" << QStringList{} << L{setting(0x01, 0x01)};
        QTest::newRow("output 2 bypass") << "scaler12o2bypass" << QStringList{"scaler12o2scale"} << L{setting(0x01, 0xFF)};
        QTest::newRow("output 1 down-scale, YUV off")
            << "scaler12o1scale" << QStringList{"scaler12o2color"} << L{setting(0x02, 0x01)};
        // Output 1 loses YUV 4:2:0 when it scales: the box is cleared and the new value sent.
        QTest::newRow("output 1 down-scale drops its YUV")
            << "scaler12o1scale" << QStringList{"scaler12o1color", "scaler12o2color"}
            << L{setting(0x02, 0x01), setting(0x0A, 0x01)};
        QTest::newRow("output 1 bypass") << "scaler12o1bypass" << QStringList{"scaler12o1scale"}
                                         << L{setting(0x02, 0xFF)};
    }
    void settings()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, checkedBefore);
        QFETCH(QList<QByteArray>, reports);
        const PlexaTest::LimitScale shown(0.1); // "Updated." clears after its two seconds, taken short
        ConverterFixture f;
        ConverterSim& sim = f.addPerrick();
        Converter page(&f.ui);
        // setChecked() doesn't emit clicked(), so this preparation must send nothing; the exact
        // comparison of the requests below would show any extra report.
        for (const QString& name : checkedBefore)
            f.window.findChild<QAbstractButton*>(name)->setChecked(true);
        // The page keeps this box disabled while output 1 scales. Since the state was set without
        // clicks, the test puts the box into the matching state itself, so that the bypass row has
        // something to enable again.
        f.ui.scaler12o1color->setEnabled(!f.ui.scaler12o1scale->isChecked());

        // Set up before the click, so that it is watching when the message appears.
        const MessageStand updated(f.ui.statusBar, QStringLiteral("Updated."));
        f.window.findChild<QAbstractButton*>(button)->click();

        QCOMPARE(sim.requests(), reports);
        QCOMPARE(f.status(), QStringLiteral("Updated."));
        QVERIFY(f.statusIsSuccess());
        // Only the output 1 buttons can change whether its YUV box is available: scaling disables
        // and clears it, bypass enables it again.
        if (button.startsWith("scaler12o1")) {
            QCOMPARE(f.ui.scaler12o1color->isEnabled(), !f.ui.scaler12o1scale->isChecked());
            if (f.ui.scaler12o1scale->isChecked())
                QVERIFY(!f.ui.scaler12o1color->isChecked());
        }
        // Runs the event loop until the message is gone. It has to clear before the time it stood
        // can be measured.
        QTRY_VERIFY(f.status().isEmpty());
        // It stood its time for the user to read (a coarse timer may fire 5 % early).
        QVERIFY2(updated.stoodItsTime(2000),
                 qPrintable(QString::number(updated.stoodMs())));
    }

    // "Updated." only when the unit accepted every report the click sent.
    void settingRefused_data()
    {
        // Index of the first report the unit refuses: 0 is the scale setting, 1 the YUV report
        // that follows it. Anything below -1 leaves the unit off the bus.
        QTest::addColumn<int>("refuseFrom");
        QTest::newRow("the setting") << 0;
        QTest::newRow("the follow-up YUV report") << 1;
        QTest::newRow("no unit") << -2;
    }
    void settingRefused()
    {
        QFETCH(int, refuseFrom);
        ConverterFixture f;
        if (refuseFrom >= -1)
            f.addPerrick().refuseFrom(refuseFrom);
        Converter page(&f.ui);
        // Ticked so that the click on down-scale has to clear it and send a second report. Without
        // it there would be no report 1 to refuse.
        f.ui.scaler12o1color->setChecked(true);
        f.ui.scaler12o1scale->click();
        // In the second row the unit has already accepted the scale setting, yet the click as a
        // whole still counts as failed.
        QCOMPARE(f.status(), QStringLiteral("Update failed."));
        QVERIFY(f.statusIsError());
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is defined in a source file;
// without it the class's meta-object code would be missing at link time.
PLEXA_TEST_MAIN(TestConverterReports)
#include "tst_converter_reports.moc"
