// Every XML reader of the program, over the files it meets in the field: the catalogues it ships,
// files it writes itself, and real-shaped files of the servers and of earlier versions. What each
// reads is written out field by field and compared with a record of what the readers have always
// read (tests/data/readers/*.txt), so that a change made against hostile documents cannot change
// what a real file means. A record that is missing or differs fails the test; what was read is
// left in the test's temporary folder beside the record's name, to compare with.
#include "plexatest.h"

#include "appcast.h"
#include "applicationxml.h"
#include "audioformat.h"
#include "edidcatalogues.h"
#include "endpoints.h"
#include "firmwareupdatepackage.h"
#include "httppeer.h"
#include "myxmlmanager.h"
#include "ui_mainui.h"
#include "updatexmlmanager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextCodec>

namespace {

// Seconds since the epoch that initTestCase() makes the program's clock return, so a time taken
// through that clock is the same in every run and can stand in a record.
const qint64 NOW = 1700000000;

QString readerData(const QString& name)
{
    // Inputs and records lie in the same folder, so this one lookup serves both the documents to
    // read and the .txt files to compare with.
    return PlexaTest::dataPath(QStringLiteral("readers/") + name);
}

QString number(double value)
{
    // Seventeen significant digits are enough to tell any two different doubles apart, so even a
    // change in the last bit shows. The price is that a double 44.1 is written as
    // 44.100000000000001, while 48 stays 48.
    return QString::number(value, 'g', 17);
}

template<typename T>
QString list(const QList<T>& values)
{
    // Each value goes through number() as a double, so lists of whole numbers and of fractions
    // share one form: 16 and 24 give [16,24], and an empty list gives [].
    QStringList parts;
    for (const T& v : values)
        parts << number(double(v));
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString timingLine(const Timing& t)
{
    // The position of a value in this line is its only label. Adding, dropping or moving one of
    // the 28 fields changes every timing line, and the records of all timing rows must then be
    // made anew.
    return QStringList{t.type, t.name, QString::number(t.vic), QString::number(t.hdmiVic), QString::number(t.hActive),
                       QString::number(t.vActive), QString::number(t.ip), QString::number(t.hAspect),
                       QString::number(t.vAspect), QString::number(t.hTotal), QString::number(t.hBlank),
                       QString::number(t.hFront), QString::number(t.hSync), QString::number(t.hBack),
                       QString::number(t.hPol), QString::number(t.vTotal), QString::number(t.vBlank),
                       QString::number(t.vFront), QString::number(t.vSync), QString::number(t.vBack),
                       QString::number(t.vPol), number(t.hFreq), number(t.pixelFreq), QString::number(t.fieldRate),
                       QString::number(t.hBorder), QString::number(t.vBorder), QString::number(t.hSize),
                       QString::number(t.vSize)}
        .join(QLatin1Char('|'));
}

QStringList sorted(QStringList names)
{
    // The list is taken by value, so sorting leaves the caller's names alone. It makes the line
    // independent of the order in which values() hands the names over.
    names.sort();
    return names;
}

QStringList timingDump(const QString& path)
{
    // The catalogue is dumped whatever the loader returns: its result is the first line, and what
    // it left in the catalogue follows. The error text is not part of the dump, so rewording it
    // does not disturb a record.
    TimingCatalogue c;
    QString error;
    QStringList out{QStringLiteral("loaded=%1").arg(loadTimingCatalogue(path, &c, &error))};
    for (const Timing& t : c.timings)
        out << QStringLiteral("timing=") + timingLine(t);
    // Written even when there are no names, as an empty "custom=", so that an entry lost from this
    // set shows as a changed line.
    out << QStringLiteral("custom=") + sorted(c.customNames.values()).join(QLatin1Char('|'));
    out << QStringLiteral("hPixels=") + list(c.horizontalPixels) << QStringLiteral("vLines=") + list(c.verticalLines)
        << QStringLiteral("rates=") + list(c.refreshRates);
    return out;
}

QStringList audioDump(const QString& path)
{
    // Follows timingDump(): load result first, then the formats in catalogue order, then the
    // sorted names. Reordering formats in the catalogue therefore counts as a difference,
    // reordering the names does not.
    AudioCatalogue c;
    QString error;
    QStringList out{QStringLiteral("loaded=%1").arg(loadAudioCatalogue(path, &c, &error))};
    for (const AudioFormat& f : c.formats)
        out << QStringLiteral("format=%1|%2|%3|%4|%5|%6|%7|%8")
                   .arg(f.type)
                   .arg(f.name)
                   .arg(f.channels)
                   .arg(list(f.samplingFreqs))
                   .arg(f.maxBitRate)
                   .arg(list(f.bitDepths), list(f.audioFrameLength))
                   .arg(f.mpegSurroundExplicit);
    out << QStringLiteral("names=") + sorted(c.names.values()).join(QLatin1Char('|'));
    return out;
}

QStringList chromaticityDump(const QString& path)
{
    // Each set becomes its name and eight coordinates, x before y, for red, green, blue and white.
    // The "set=" mark is put in front after joining, so no separator stands between it and the
    // name.
    ChromaticityCatalogue c;
    QString error;
    QStringList out{QStringLiteral("loaded=%1").arg(loadChromaticityCatalogue(path, &c, &error))};
    for (const Chromaticity& s : c.sets)
        out << QStringList{s.name,        number(s.redX),   number(s.redY),   number(s.greenX), number(s.greenY),
                           number(s.blueX), number(s.blueY), number(s.whiteX), number(s.whiteY)}
                   .join(QLatin1Char('|'))
                   .prepend(QStringLiteral("set="));
    out << QStringLiteral("names=") + sorted(c.names.values()).join(QLatin1Char('|'));
    return out;
}

QString copyTo(const QString& source, const QString& target)
{
    // QFile::copy() refuses to overwrite, so a copy left by an earlier data row has to go first.
    // An empty return value means that the copy failed.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return QString();
    // The copy takes over the permissions of its source, which may be read-only in a source tree.
    // Without this the append and remove functions could not be relied on to write to it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

QStringList fwPackageDump(const FwPackageRead& read)
{
    // The product line is written even when ok is false, so the record also fixes what a failed
    // read leaves in the result.
    const FwProduct& p = read.product;
    QStringList out{QStringLiteral("ok=%1 error=%2").arg(read.ok).arg(read.error),
                    QStringList{p.version, p.baudRate, p.dataBits, p.parity, p.stopBits, p.flowControl,
                                p.timeOutMillis, p.instructionPage, p.zipfile}
                        .join(QLatin1Char('|'))
                        .prepend(QStringLiteral("product="))};
    for (const FwFile& f : p.files) {
        // The three texts go in through one arg() call, which replaces their markers in a single
        // pass. The commands of a file follow its line with a leading space, so their place in the
        // dump shows which file they belong to.
        out << QStringLiteral("file=%1|%2|%3|%4").arg(f.fileName, f.successMsg, f.transferProtocol).arg(f.downloadDelayMillis);
        for (const FwCommand& c : f.commands)
            out << QStringLiteral(" command=%1|%2|%3").arg(c.text).arg(c.crlf).arg(c.delayMillis);
    }
    return out;
}

} // namespace

// Each test collects what the readers return as lines of text and ends by handing them to
// compareWithRecord(). The tests share one temporary folder, one HTTP peer and the program's own
// settings, so each clears or overwrites what it reads, and cleanup() puts the process-wide
// settings back.
class TestXmlReaders : public QObject
{
    Q_OBJECT

private:
    // Holds the catalogue copy, the unpacked packages and the text of each dump under its record's
    // name.
    QTemporaryDir work;
    // Started once for the whole run. Only statistics() points the program at it.
    HttpPeer peer;

    // What the readers read against its record.
    void compareWithRecord(const QString& record, const QStringList& read)
    {
        // A failed QVERIFY returns from this helper only, not from the test that called it, which
        // is why the tests call it as their last step.
        const QString text = read.join(QLatin1Char('\n')) + QLatin1Char('\n');
        const QString got = work.filePath(record);
        QFile out(got);
        // Opened without QIODevice::Text, so line ends stay plain line feeds on every platform and
        // the file can be compared with a record byte for byte.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        out.close();
        // Kept after the run whenever something differs, for the comparison.
        work.setAutoRemove(false);
        const QByteArray expected = PlexaTest::readFile(readerData(record));
        QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no record %1; what was read is in %2").arg(record, got)));
        const QStringList want = QString::fromUtf8(expected).split(QLatin1Char('\n'));
        // The joined text is split again instead of using the list itself, because one entry may
        // span several lines, as the statistics file does in statistics().
        const QStringList have = text.split(QLatin1Char('\n'));
        // Running to the longer length catches lines missing on either side. Beyond its end
        // value() gives an empty string, so a record without its final line feed still matches:
        // "a" splits into one line, "a\n" into "a" and an empty one, and the empty one equals the
        // absent one.
        for (int i = 0; i < qMax(want.size(), have.size()); ++i)
            QVERIFY2(want.value(i) == have.value(i),
                     qPrintable(QStringLiteral("%1 line %2:\n  recorded: %3\n  read:     %4\n(all of it in %5)")
                                    .arg(record)
                                    .arg(i + 1)
                                    .arg(want.value(i), have.value(i), got)));
        work.setAutoRemove(true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // The time is built in UTC, so the time zone of the machine does not enter the records.
        myXMLManager::setClockForTests([]() { return QDateTime::fromSecsSinceEpoch(NOW, Qt::UTC); });
        QVERIFY(peer.start());
    }

    void cleanup()
    {
        // Qt Test runs this after each data row. A post still on its way must end before the
        // server address changes below, or it would run into the next row; the wait gives up after
        // 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!myXMLManager::isSendingStatistics(), 20000);
        Endpoints::setServer(QString());
        // A null codec makes Qt return to its default, undoing the ISO-8859-1 that one row of
        // productsAndSettings() sets for the whole process.
        QTextCodec::setCodecForLocale(nullptr);
    }

    // The shipped catalogues, test catalogues of other shapes, and catalogues the program has
    // added an entry to or removed one from.
    void catalogues_data()
    {
        // The kind picks the loader and dump. A trailing "+" means that the copy is first changed
        // by the program's own writing functions and then read back.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("record");
        // The shipped files are reached from the test data directory, two levels up and then into
        // data/, so these rows read the catalogues themselves and not duplicates kept for the
        // test.
        const QString shipped = QStringLiteral(PLEXA_TEST_DATA_DIR "/../../data/");
        QTest::newRow("shipped timings") << "timings" << shipped + "timings.xml" << "shipped-timings.txt";
        QTest::newRow("shipped audio") << "audio" << shipped + "audio.xml" << "shipped-audio.txt";
        QTest::newRow("shipped chromaticity") << "chromaticity" << shipped + "chromaticity.xml"
                                              << "shipped-chromaticity.txt";
        QTest::newRow("test timings") << "timings" << PlexaTest::dataPath("catalogues/timings.xml") << "test-timings.txt";
        QTest::newRow("test audio") << "audio" << PlexaTest::dataPath("catalogues/audio.xml") << "test-audio.txt";
        QTest::newRow("timings with a custom entry") << "timings+" << shipped + "timings.xml" << "written-timings.txt";
        QTest::newRow("audio with a custom entry") << "audio+" << shipped + "audio.xml" << "written-audio.txt";
        // One row covers both writing functions: the record shows the catalogue after an entry was
        // added and another taken out.
        QTest::newRow("chromaticity stored and removed")
            << "chromaticity+" << shipped + "chromaticity.xml" << "written-chromaticity.txt";
    }
    void catalogues()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, record);
        // All work is done on a copy, since the "+" rows write to the file and must not alter the
        // shipped catalogue. Every row uses the same target name, which copyTo() clears first.
        const QString path = copyTo(source, work.filePath(QStringLiteral("catalogue.xml")));
        QVERIFY(!path.isEmpty());
        QStringList read;
        if (kind == QLatin1String("timings+")) {
            Timing t;
            // The accented letter takes the name through the encoding on writing and again on
            // reading, where a mismatch would show in the record.
            t.name = QStringLiteral("Wall 5120x1440 é");
            t.pixelFreq = 469.22;
            t.hActive = 5120;
            t.vActive = 1440;
            // Blanking is front porch, sync and back porch together, so these figures leave 160 -
            // 48 - 32 = 80 pixels and 41 - 3 - 10 = 28 lines for the back porches, which are not
            // set here.
            t.hBlank = 160;
            t.vBlank = 41;
            t.hFront = 48;
            t.hSync = 32;
            t.vFront = 3;
            t.vSync = 10;
            t.hPol = true;
            t.hSize = 1190;
            t.vSize = 335;
            t.hBorder = 2;
            // Called after all the inputs are set and before the entry is stored; moved up, it
            // would work from fields still at their defaults.
            t.updateTotalsAndRates();
            QVERIFY(appendTimingEntry(path, t));
            // Only the local copy fetched for this row changes. Dropping the "+" lets the written
            // catalogue take the same reading branch as a shipped one.
            kind = QStringLiteral("timings");
        } else if (kind == QLatin1String("audio+")) {
            AudioFormat f;
            f.type = 1;
            f.name = QStringLiteral("LPCM 6ch custom");
            f.channels = 6;
            // The fraction among whole numbers checks that a rate such as 44.1 is not cut to 44 on
            // its way through the file. The bit rate and frame lengths are left at their defaults.
            f.samplingFreqs = {32, 44.1, 48, 96};
            f.bitDepths = {16, 24};
            f.mpegSurroundExplicit = true;
            QVERIFY(appendAudioEntry(path, f));
            kind = QStringLiteral("audio");
        } else if (kind == QLatin1String("chromaticity+")) {
            Chromaticity c;
            // The comma and the spaces in the name must come back unchanged from the file.
            c.name = QStringLiteral("Projector, room 2");
            c.redX = 0.6412;
            c.redY = 0.3301;
            c.greenX = 0.3;
            c.greenY = 0.6;
            c.blueX = 0.15;
            c.blueY = 0.06;
            c.whiteX = 0.3127;
            c.whiteY = 0.329;
            QVERIFY(appendChromaticityEntry(path, c));
            // The removal has to report success, so the shipped catalogue must keep an entry of
            // this name for the row to pass.
            QVERIFY(removeChromaticityEntry(path, QStringLiteral("Adobe RGB")));
            kind = QStringLiteral("chromaticity");
        }
        // Any kind not named here is read as chromaticity, so a new kind needs its own branch
        // above the last one.
        if (kind == QLatin1String("timings"))
            read = timingDump(path);
        else if (kind == QLatin1String("audio"))
            read = audioDump(path);
        else
            read = chromaticityDump(path);
        compareWithRecord(record, read);
    }

    // The appcast and the application XML as the servers give them.
    void versionFiles()
    {
        // Both feeds and the application XML go into one record, each line starting with its
        // source so that a difference can be traced.
        QStringList read;
        for (const QString& feed : {QStringLiteral("appcast.xml"), QStringLiteral("appcast-one.xml")})
            read << feed + QStringLiteral(" newest=") + Platform::Appcast::newestVersion(PlexaTest::readFile(readerData(feed)));
        // The window reads the application XML as its lines joined without their ends.
        const QString application = QString::fromUtf8(PlexaTest::readFile(readerData(QStringLiteral("VelmoPlexa-T.xml"))))
                                        .remove(QLatin1Char('\r'))
                                        .remove(QLatin1Char('\n'));
        read << QStringLiteral("application offered=") + ApplicationXml::offeredVersion(application);
        compareWithRecord(QStringLiteral("versions.txt"), read);
    }

    // The products XML through every lookup of the update pages and the serial firmware page,
    // with the settings file of this version and of an earlier one beside it.
    void productsAndSettings_data()
    {
        // An empty localeCodec leaves the process codec as it is; a name makes it the locale codec
        // for that row only.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("localeCodec");
        QTest::newRow("settings as written now") << "VelmoPersistent.xml" << QByteArray();
        QTest::newRow("settings of an earlier version") << "VelmoPersistent-earlier.xml" << QByteArray("ISO-8859-1");
    }
    void productsAndSettings()
    {
        QFETCH(QString, settings);
        QFETCH(QByteArray, localeCodec);
        // Set before any file is read, so that whatever decodes by the locale sees the codec of
        // this row from the start.
        if (!localeCodec.isEmpty())
            QTextCodec::setCodecForLocale(QTextCodec::codecForName(localeCodec));
        const QString folder = updateXMLManager::firmwareFolder();
        // The folder belongs to the program and may not exist yet in the test's surroundings.
        QVERIFY(QDir().mkpath(folder));
        PlexaTest::writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                             PlexaTest::readFile(readerData(QStringLiteral("firmwareUpgradeTabInfo.xml"))));
        PlexaTest::writeFile(myXMLManager::settingsFilePath(), PlexaTest::readFile(readerData(settings)));
        const QString package = work.filePath(QStringLiteral("package"));
        // Emptied for each row, because the lookups choose among the files they find and a
        // leftover image would be one more candidate.
        QDir(package).removeRecursively();
        // Rolvane's APP_ prefix fits app_v2.bin too in another letter case: two candidates, no file.
        for (const char* name : {"PAL_1.4.bin", "APP_3.1.bin", "MAC_1.bin", "DSPB_2.bin", "DSP_2.bin", "app_v2.bin",
                                 "BOOT_1.BIN", "HAR_1.0.9.hex"})
            PlexaTest::writeFile(package + QLatin1Char('/') + QLatin1String(name), "image");

        // The braces set every widget pointer to null and only the label gets a real object. A
        // lookup used below that starts touching another widget will crash here until that widget
        // is supplied too. The label is declared before the manager, so it outlives it.
        Ui_MainUI ui{};
        QLabel downloaded;
        ui.updateDownloadedLabel = &downloaded;
        updateXMLManager xml(&ui);
        QStringList read;
        const QStringList products{"Palomir", "Perrick", "Rolvane Series", "Lorvane-PB", "Harlisk", "Missing"};
        for (const QString& name : products) {
            const UpdateInfo info = xml.readUpdateInfo(name);
            read << QStringLiteral("%1: latest=%2 notes=%3 instructions=%4 noupdate=%5 zip=%6")
                        .arg(name, info.latestfw, info.notes, info.instructions, info.noupdate, xml.getZipFileName(name));
            // Only the file name is recorded, since the temporary folder has another path in each
            // run. The numbers 1 to 3 ask for the further parts of a package in several files.
            read << QStringLiteral("%1: fw=%2 parts=%3|%4|%5")
                        .arg(name, QFileInfo(xml.getFirmwareFileName(package, name)).fileName(),
                             QFileInfo(xml.getNextFirmwareFile(package, name, 1)).fileName(),
                             QFileInfo(xml.getNextFirmwareFile(package, name, 2)).fileName(),
                             QFileInfo(xml.getNextFirmwareFile(package, name, 3)).fileName());
            // Cleared for each product, so that a text left by the previous one is not recorded as
            // this one's.
            downloaded.clear();
            // Called in a statement of its own, because C++ does not fix the order in which
            // arguments are evaluated: inside the arg() call below, the label could be read before
            // the lookup had run.
            const QString deprecated = xml.getDeprecatedZipFile(name);
            read << QStringLiteral("%1: deprecated=%2 label=%3").arg(name, deprecated, downloaded.text());
        }
        const QByteArray productsXml = PlexaTest::readFile(readerData(QStringLiteral("firmwareUpgradeTabInfo.xml")));
        // The serial package unpacked on its own: one file for each prefix it lists.
        const QString serial = work.filePath(QStringLiteral("serial"));
        QDir(serial).removeRecursively();
        // notes.txt is no image; it lies there to show what an extra file does to the choice.
        for (const char* name : {"app_v2.bin", "BOOT_1.BIN", "notes.txt"})
            PlexaTest::writeFile(serial + QLatin1Char('/') + QLatin1String(name), "image");
        for (const QString& name : {QStringLiteral("Lorvane-PB"), QStringLiteral("Palomir"), QStringLiteral("Missing")})
            read << name + QStringLiteral(" package:") << fwPackageDump(readFwPackage(productsXml, name, serial));
        // The same product against the fuller folder, where APP_3.1.bin and app_v2.bin begin alike
        // once letter case is ignored. The record fixes what readFwPackage() makes of that.
        read << QStringLiteral("Lorvane-PB among other files:")
             << fwPackageDump(readFwPackage(productsXml, QStringLiteral("Lorvane-PB"), package));
        // The home directory differs between accounts and machines, so it is shortened to "~"
        // before the value is recorded.
        read << QStringLiteral("lastSavedDirectory=") + myXMLManager::getLastSavedDirectory().replace(QDir::homePath(),
                                                                                                      QStringLiteral("~"))
             << QStringLiteral("checkOnStartup=%1").arg(xml.isCheckOnStartup())
             << QStringLiteral("lastChecked=") + xml.getLastChecked();
        // The record is named after the settings file: VelmoPersistent-earlier.xml gives
        // products-VelmoPersistent-earlier.txt. The temporary QString is there because replace()
        // changes the string it is called on.
        compareWithRecord(QStringLiteral("products-") + QString(settings).replace(QStringLiteral(".xml"), QStringLiteral(".txt")),
                          read);
    }

    // Texts a server writes with markup inside: notes and instructions holding <br/>, <p> and
    // lists, escaped HTML and CDATA, comments and processing instructions; serial packages whose
    // success messages hold <br/>, and whose instruction page, protocol and time-out hold
    // elements or are longer than a sent value may be. Read through the update page's lookups
    // and readFwPackage, as the page gives it the list.
    void productsWithMarkup()
    {
        const QByteArray productsXml = PlexaTest::readFile(readerData(QStringLiteral("firmwareUpgradeTabInfo-markup.xml")));
        // Stops the test with a plain cause if the input is absent, instead of a long difference
        // against the record.
        QVERIFY(!productsXml.isEmpty());
        const QString folder = updateXMLManager::firmwareFolder();
        QVERIFY(QDir().mkpath(folder));
        PlexaTest::writeFile(folder + QStringLiteral("/firmwareUpgradeTabInfo.xml"), productsXml);
        const QString serial = work.filePath(QStringLiteral("serial-markup"));
        QDir(serial).removeRecursively();
        for (const char* name : {"app_v2.1.bin", "boot_2.bin"})
            PlexaTest::writeFile(serial + QLatin1Char('/') + QLatin1String(name), "image");
        // No window is given, so only lookups that manage without one may be used here. The
        // deprecated zip lookup, which productsAndSettings() runs with a label, is left out.
        updateXMLManager xml(nullptr);
        QStringList read;
        for (const QString& name : QStringList{"Palomir", "Perrick", "Rolvane Series", "Lorvane-PB", "Lorvane-LX"}) {
            const UpdateInfo info = xml.readUpdateInfo(name);
            read << QStringLiteral("%1: latest=%2 notes=%3 instructions=%4").arg(name, info.latestfw, info.notes, info.instructions);
            // Appending a list to a list adds its lines one by one, so the package dump follows
            // its heading directly.
            read << name + QStringLiteral(" package:") << fwPackageDump(readFwPackage(productsXml, name, serial));
        }
        compareWithRecord(QStringLiteral("products-markup.txt"), read);
    }

    // The statistics file: the consent read from it, the post, and what is left once the server
    // has taken it, with counters and products recorded while the post was on its way.
    void statistics_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("as written now") << "VelmoPlexa-T-Stat.xml";
        QTest::newRow("of an earlier version") << "VelmoPlexa-T-Stat-earlier.xml";
    }
    void statistics()
    {
        QFETCH(QString, file);
        // The log gathers posts across rows; without removing it, the second row would record the
        // first row's post as well.
        QFile::remove(peer.root() + QStringLiteral("/posts.log"));
        // The address must be in place before checkSendStatisticsData() runs, as that call starts
        // the post.
        Endpoints::setServer(peer.url());
        myXMLManager::startAgainForTests();
        PlexaTest::writeFile(myXMLManager::statisticsFilePath(), PlexaTest::readFile(readerData(file)));
        QStringList read{QStringLiteral("accepted=%1").arg(myXMLManager::checkStatisticsAcceptanceFileRead())};
        myXMLManager::checkSendStatisticsData();
        // Proves that the post is under way. If it were not, the counters and products below would
        // not be recorded during a post, and the case this test exists for would go untested.
        QVERIFY(myXMLManager::isSendingStatistics());
        myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        myXMLManager::incrementStatistic(myXMLManager::STAT_VIEW_MONITOR_EDID);
        myXMLManager::appendStatistics(QStringLiteral("products"), {QStringLiteral("Palomir"), QStringLiteral("Korvina")});
        // The macro runs the event loop while it waits, which lets the reply be handled. Only then
        // is the statistics file in its final state for the read below.
        QTRY_VERIFY_WITH_TIMEOUT(!myXMLManager::isSendingStatistics(), 20000);
        // Each post is one line of the log, and the piece after the last line feed is empty and
        // skipped. Percent-encoding is undone after splitting, so an encoded line feed inside a
        // post cannot break it in two.
        for (const QByteArray& line : peer.posts().split('\n')) {
            if (!line.isEmpty())
                read << QStringLiteral("posted: ") + QString::fromUtf8(QByteArray::fromPercentEncoding(line));
        }
        // The whole file goes in as a single entry; compareWithRecord() splits it into lines, so a
        // difference is reported at its own line.
        read << QStringLiteral("after:") << QString::fromUtf8(PlexaTest::readFile(myXMLManager::statisticsFilePath()));
        compareWithRecord(QStringLiteral("statistics-") + QString(file).replace(QStringLiteral(".xml"), QStringLiteral(".txt")),
                          read);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it has to be
// included here, after the definition.
PLEXA_TEST_MAIN(TestXmlReaders)
#include "tst_xml_readers.moc"
