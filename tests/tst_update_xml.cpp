// The products XML lookups and the update elements of the settings file.
#include "plexatest.h"
#include "hostilexml.h"
#include "localetest.h"
#include "myxmlmanager.h"
#include "mainform.h"
#include "regularfile.h"
#include "scripteddialogs.h"
#include "ui_mainui.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"

#include <QDir>
#include <QDomDocument>
#include <QMainWindow>

#include <sys/stat.h>

namespace {

using PlexaTest::writeFile;

const QByteArray kCatalogue = R"(<!DOCTYPE VelmoFirmwareUpgrade>
<VelmoFirmwareUpgrade>
 <family>
  <product id="Korvina" version="1.2" zipfile="Korvina_1.2.zip">
   <info><latestfw>1.2</latestfw><fwprefix>KVM_</fwprefix></info>
   <notes>Fixes the link.</notes>
   <instructions>Power the unit.</instructions>
  </product>
 </family>
 <product id="Korvina" version="0.1" zipfile="second.zip"><info><latestfw>0.1</latestfw></info></product>
 <product id="korvina" zipfile="lower.zip"/>
 <product id="Rolvane Series" version="3" zipfile="Rolvane_3.zip">
  <info>
   <latestfw>3</latestfw><noupdate>true</noupdate><fwprefix>APP_</fwprefix>
   <fwextension>
    <part number="1"><extprefix>MAC_</extprefix></part>
    <part number="01"><extprefix>MACB_</extprefix></part>
    <part number="2"><extprefix></extprefix></part>
    <part number="3"><extprefix>CFG</extprefix></part>
   </fwextension>
  </info>
 </product>
 <product id="Escape" zipfile="../../escape.zip"><info><latestfw>1</latestfw><fwextension><p number="1"><extprefix>X</extprefix></p></fwextension></info></product>
</VelmoFirmwareUpgrade>
)";

QString firmwareFolder()
{
    return updateXMLManager::firmwareFolder();
}

QString settingsPath()
{
    return myXMLManager::settingsFilePath();
}

// Puts the catalogue in place with its first `from` replaced by `to`.
void writeCatalogueWith(const QByteArray& from, const QByteArray& to)
{
    QByteArray catalogue = kCatalogue;
    catalogue.replace(catalogue.indexOf(from), from.size(), to);
    writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", catalogue);
}

QDomElement settingsRoot(QDomDocument& doc)
{
    if (!doc.setContent(PlexaTest::readFile(settingsPath())))
        return QDomElement();
    return doc.documentElement();
}

// The element and everything inside it, one line a node in document order: its depth, name, text
// and attributes (in the order of their names).
QStringList outline(const QDomElement& top)
{
    QStringList lines;
    int depth = 0;
    for (QDomNode node = top; !node.isNull();) {
        QStringList attributes;
        const QDomNamedNodeMap map = node.attributes();
        for (int i = 0; i < map.length(); ++i)
            attributes << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
        attributes.sort();
        lines << QStringLiteral("%1 %2 [%3] %4").arg(depth).arg(node.nodeName(), node.nodeValue(), attributes.join(' '));
        if (node.hasChildNodes()) {
            node = node.firstChild();
            ++depth;
            continue;
        }
        while (node != top && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
        }
        node = node == top ? QDomNode() : node.nextSibling();
    }
    return lines;
}

// Counts the debug lines that start with `start` while it lives.
class DebugLines
{
public:
    explicit DebugLines(const QString& start)
    {
        starting() = start;
        counted() = 0;
        previous = qInstallMessageHandler(&DebugLines::take);
    }
    ~DebugLines() { qInstallMessageHandler(previous); }
    int count() const { return counted(); }

private:
    static QString& starting()
    {
        static QString start;
        return start;
    }
    static int& counted()
    {
        static int count = 0;
        return count;
    }
    static void take(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtDebugMsg && message.startsWith(starting()))
            ++counted();
    }
    QtMessageHandler previous = nullptr;
};

} // namespace

class TestUpdateXml : public QObject
{
    Q_OBJECT

private:
    QMainWindow window;
    Ui_MainUI ui;

private slots:
    void initTestCase() { setUpMainForm(ui, &window); }

    void init()
    {
        QDir(firmwareFolder()).removeRecursively();
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);
    }

    // The first product of that exact name anywhere in the document; notes and instructions are
    // the product's own children.
    void productLookups()
    {
        updateXMLManager xml(&ui);
        const UpdateInfo korvina = xml.readUpdateInfo(QStringLiteral("Korvina"));
        QCOMPARE(korvina.latestfw, QStringLiteral("1.2"));
        QCOMPARE(korvina.notes, QStringLiteral("Fixes the link."));
        QCOMPARE(korvina.instructions, QStringLiteral("Power the unit."));
        QCOMPARE(korvina.noupdate, QString());
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.2.zip"));
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("Rolvane Series")).noupdate, QStringLiteral("true"));
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("KORVINA")).latestfw, QString());
        // A package name from the server never leads out of the product's folder.
        QCOMPARE(xml.getZipFileName(QStringLiteral("Escape")), QString());
        QCOMPARE(xml.getNextFirmwareFile(QString(), QStringLiteral("Escape"), 1), QString());

        // A catalogue replaced by another of the same size is read anew at the next lookup.
        QByteArray replaced = kCatalogue;
        replaced.replace("<latestfw>1.2</latestfw>", "<latestfw>1.3</latestfw>");
        QCOMPARE(replaced.size(), kCatalogue.size());
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", replaced);
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("Korvina")).latestfw, QStringLiteral("1.3"));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue);

        // No catalogue, or one that does not parse or is nested past any real one: everything is empty.
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml", kCatalogue.left(200));
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("Korvina")).latestfw, QString());
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QString());
        const int close = kCatalogue.lastIndexOf("</");
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  kCatalogue.left(close) + QByteArray("<n>").repeated(50000) + QByteArray("</n>").repeated(50000)
                      + kCatalogue.mid(close));
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("Korvina")).latestfw, QString());
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QString());
        QFile::remove(firmwareFolder() + "/firmwareUpgradeTabInfo.xml");
        QCOMPARE(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))), false);
        QVERIFY(!QFileInfo::exists(settingsPath()));
    }

    // Each value is the element's own text within what its kind can hold: an element holding
    // elements, or a longer text, gives nothing, as a missing one does, and the product's other
    // values read as before.
    void valuesAreLeaves_data()
    {
        QTest::addColumn<QByteArray>("from"); // in the first "Korvina"
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("lost"); // "latestfw" or "fwprefix"
        QTest::newRow("latest version holding elements")
            << QByteArray("<latestfw>1.2</latestfw>") << QByteArray("<latestfw><b>1.2</b></latestfw>") << "latestfw";
        QTest::newRow("latest version longer than a version")
            << QByteArray("<latestfw>1.2</latestfw>") << "<latestfw>" + QByteArray("1.").repeated(33) + "</latestfw>"
            << "latestfw";
        QTest::newRow("file prefix holding elements")
            << QByteArray("<fwprefix>KVM_</fwprefix>") << QByteArray("<fwprefix><p>KVM_</p></fwprefix>") << "fwprefix";
    }
    void valuesAreLeaves()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, lost);
        writeCatalogueWith(from, to);
        QTemporaryDir package;
        writeFile(package.filePath("KVM_2.bin"), "x");
        updateXMLManager xml(&ui);

        const UpdateInfo info = xml.readUpdateInfo(QStringLiteral("Korvina"));
        QCOMPARE(info.latestfw, lost == "latestfw" ? QString() : QStringLiteral("1.2"));
        QCOMPARE(info.notes, QStringLiteral("Fixes the link."));
        QCOMPARE(info.instructions, QStringLiteral("Power the unit."));
        QCOMPARE(xml.getFirmwareFileName(package.path(), QStringLiteral("Korvina")).isEmpty(), lost == "fwprefix");
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.2.zip"));
    }

    // Notes and instructions are texts a server writes with markup inside: read whole (the text
    // of the elements inside too, in document order), cut at 64 KiB, whatever they hold.
    void notesAreWholeTexts_data()
    {
        QTest::addColumn<QByteArray>("from"); // in the first "Korvina"
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("instructions");
        const QByteArray notes = "<notes>Fixes the link.</notes>";
        const QByteArray instructions = "<instructions>Power the unit.</instructions>";
        const QString power = QStringLiteral("Power the unit.");
        constexpr int Bound = 64 * 1024;
        QTest::newRow("notes holding <br/>") << notes << QByteArray("<notes>First line.<br/>Second line.</notes>")
                                             << "First line.Second line." << power;
        QTest::newRow("instructions holding paragraphs, CDATA and a comment")
            << instructions
            << QByteArray("<instructions><p>Power <b>the</b> unit.</p><!-- x --><p><![CDATA[<i>Then</i>]]> wait.</p></instructions>")
            << "Fixes the link." << "Power the unit.<i>Then</i> wait.";
        QTest::newRow("notes at the bound") << notes << "<notes>" + QByteArray(Bound, 'n') + "</notes>"
                                            << QString(Bound, 'n') << power;
        QTest::newRow("notes longer than notes may be, cut")
            << notes << "<notes>" + QByteArray(Bound - 2, 'n') + "<br/>abc</notes>" << QString(Bound - 2, 'n') + "ab" << power;
        QTest::newRow("a character the cut would halve is left out")
            << notes << "<notes>" + QByteArray(Bound - 1, 'n') + "\xF0\x9F\x98\x80</notes>" << QString(Bound - 1, 'n') << power;
        const QByteArray cap = HostileXml::capText(8 * 1024, "Fixes. ");
        QTest::newRow("notes nested to the depth cap around a text at the size cap")
            << notes << HostileXml::nested("<notes>", cap, "</notes>", 60) << QString::fromLatin1(cap.left(Bound)) << power;
    }
    void notesAreWholeTexts()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, notes);
        QFETCH(QString, instructions);
        writeCatalogueWith(from, to);
        updateXMLManager xml(&ui);
        const UpdateInfo info = xml.readUpdateInfo(QStringLiteral("Korvina"));
        QCOMPARE(info.notes.size(), notes.size());
        QVERIFY(info.notes == notes);
        QCOMPARE(info.instructions, instructions);
        QCOMPARE(info.latestfw, QStringLiteral("1.2"));
    }

    // A products XML the guard refuses is remembered as a good one is: the lookups of one pick,
    // and of the picks after it, do not guard the same bytes again; other bytes are read anew.
    void refusedFileIsNotGuardedAgain()
    {
        const int close = kCatalogue.lastIndexOf("</");
        const QByteArray refused = kCatalogue.left(close) + QByteArray("<n>").repeated(50000)
            + QByteArray("</n>").repeated(50000) + kCatalogue.mid(close);
        const QString path = firmwareFolder() + "/firmwareUpgradeTabInfo.xml";
        writeFile(path, refused);
        QTemporaryDir package;
        writeFile(package.filePath("KVM_2.bin"), "x");
        DebugLines refusals(QStringLiteral("The products XML does not parse"));
        updateXMLManager xml(&ui);
        const auto pick = [&] {
            QCOMPARE(xml.readUpdateInfo(QStringLiteral("Korvina")).latestfw, QString());
            QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QString());
            QCOMPARE(xml.getFirmwareFileName(package.path(), QStringLiteral("Korvina")), QString());
            QCOMPARE(xml.getNextFirmwareFile(package.path(), QStringLiteral("Rolvane Series"), 1), QString());
        };
        pick();
        pick();
        QCOMPARE(refusals.count(), 1);
        writeFile(path, refused + "\n"); // other bytes
        pick();
        QCOMPARE(refusals.count(), 2);
        writeFile(path, kCatalogue);
        QCOMPARE(xml.readUpdateInfo(QStringLiteral("Korvina")).latestfw, QStringLiteral("1.2"));
        writeFile(path, refused);
        pick();
        QCOMPARE(refusals.count(), 3);
    }

    void firmwareFiles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("number"); // 0: the single file (fwprefix)
        QTest::addColumn<QString>("chosen");

        const QStringList package{"KVM_2.bin", "readme.txt", "APP_r.hex", "MACB_r.hex", "MAC_old.hex", "CFG.txt"};
        QTest::newRow("single file") << package << "Korvina" << 0 << "KVM_2.bin";
        // Letter case tells no names apart (the packages are made for a file system where it does
        // not): the one file in another case is the file, spelled as on disk.
        QTest::newRow("single file, any letter case")
            << QStringList{"kvm_2.bin", "readme.txt"} << "Korvina" << 0 << "kvm_2.bin";
        QTest::newRow("two files with the prefix") << QStringList{"KVM_2.bin", "KVM_2.txt"} << "Korvina" << 0
                                                   << QString();
        QTest::newRow("no such file") << QStringList{"readme.txt"} << "Korvina" << 0 << QString();
        QTest::newRow("last part with the number, 01 is 1") << package << "Rolvane Series" << 1 << "MACB_r.hex";
        QTest::newRow("empty part prefix") << package << "Rolvane Series" << 2 << QString();
        QTest::newRow("no such part") << package << "Rolvane Series" << 7 << QString();
        QTest::newRow("part matched by two files")
            << QStringList{"MACB_1.hex", "MACB_2.hex"} << "Rolvane Series" << 1 << QString();
        QTest::newRow("a folder is no file") << QStringList{"CFG/"} << "Rolvane Series" << 3 << QString();
    }

    // The one file of the unpacked package that starts with the catalogue's prefix.
    void firmwareFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, product);
        QFETCH(int, number);
        QFETCH(QString, chosen);
        QTemporaryDir package;
        for (const QString& f : files) {
            if (f.endsWith('/'))
                QDir(package.path()).mkpath(f);
            else
                writeFile(package.filePath(f), "x");
        }
        updateXMLManager xml(&ui);
        const QString found = number == 0 ? xml.getFirmwareFileName(package.path(), product)
                                          : xml.getNextFirmwareFile(package.path(), product, number);
        QCOMPARE(found, chosen.isEmpty() ? QString() : QDir::toNativeSeparators(package.filePath(chosen)));
    }

    // Part numbers are plain decimal numbers whatever the user's locale: "1.000" is no 1000.
    void partNumbersUnderAnyLocale_data() { addLocaleRows(); }

    void partNumbersUnderAnyLocale()
    {
        QFETCH(QString, locale);
        DefaultLocaleScope scope(locale);
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("number=\"3\"", "number=\"1.000\""));
        QTemporaryDir package;
        writeFile(package.filePath("CFG.txt"), "x");
        writeFile(package.filePath("MACB_1.hex"), "x");
        updateXMLManager xml(&ui);
        QCOMPARE(xml.getNextFirmwareFile(package.path(), QStringLiteral("Rolvane Series"), 1000), QString());
        QCOMPARE(xml.getNextFirmwareFile(package.path(), QStringLiteral("Rolvane Series"), 1),
                 QDir::toNativeSeparators(package.filePath("MACB_1.hex")));
    }

    // Without a folder the part is looked for where the page unpacks the downloaded package, by a
    // manager of its own that has no form.
    void nextFileInTheUnpackedPackage()
    {
        const QString unpacked = firmwareFolder() + "/Rolvane Series/Rolvane_3";
        writeFile(unpacked + "/MACB_2.hex", "x");
        writeFile(unpacked + "/APP_2.hex", "x");
        updateXMLManager xml(nullptr);
        QCOMPARE(xml.getNextFirmwareFile(QString(), QStringLiteral("Rolvane Series"), 1),
                 QDir::toNativeSeparators(unpacked + "/MACB_2.hex"));
    }

    // A first start creates the settings file with the update elements; switching the check keeps
    // what other pages stored there and leaves a well-formed file.
    void settingsDefaultsAndSwitch()
    {
        updateXMLManager xml(&ui);
        QCOMPARE(xml.isCheckOnStartup(), false); // no file yet
        xml.setupFirmwareFolder();
        QCOMPARE(xml.isCheckOnStartup(), true);
        QCOMPARE(xml.getLastChecked(), QString());
        myXMLManager::setLastSavedDirectory(QDir::homePath() + "/some/file.bin");

        xml.setCheckOnStartup(false);
        QCOMPARE(xml.isCheckOnStartup(), false);
        xml.setLastChecked(QStringLiteral("Fri Dec 11 07:00:00 2026"));
        xml.setCheckOnStartup(true);
        QCOMPARE(xml.isCheckOnStartup(), true);
        QCOMPARE(xml.getLastChecked(), QStringLiteral("Fri Dec 11 07:00:00 2026"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QDir::homePath() + "/some");
        QDomDocument doc;
        const QDomElement root = settingsRoot(doc);
        QCOMPARE(root.elementsByTagName("startcheck").size(), 1);
        QCOMPARE(root.elementsByTagName("update").size(), 1);

        // Elements missing from an older file are added when a value is written.
        writeFile(settingsPath(), "<!DOCTYPE data><data><lastSavedDirectory>/x</lastSavedDirectory></data>");
        xml.setLastChecked(QStringLiteral("now"));
        QCOMPARE(xml.getLastChecked(), QStringLiteral("now"));
        QCOMPARE(xml.isCheckOnStartup(), true);
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/x"));
    }

    // The update settings and the stored copy of a download are values only as the elements' own
    // texts within their bounds; written afresh, they read again.
    void updateSettingsAreLeaves()
    {
        writeFile(settingsPath(), "<!DOCTYPE data><data><update><startcheck><e>enabled</e></startcheck><lastchecked>"
                                      + QByteArray(65, '7')
                                      + "</lastchecked></update><lastdownloadedfw><product id=\"Korvina\" "
                                        "zipfile=\"Korvina_1.1.zip\"><info><latestfw><v>1.1</v></latestfw></info>"
                                        "</product></lastdownloadedfw><lastSavedDirectory>/srv/kept"
                                        "</lastSavedDirectory></data>");
        updateXMLManager xml(&ui);
        QVERIFY(!xml.isCheckOnStartup());
        QCOMPARE(xml.getLastChecked(), QString());
        ui.updateDownloadedLabel->setText(QStringLiteral("before"));
        QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.1.zip"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("before"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/kept"));

        xml.setCheckOnStartup(true);
        xml.setLastChecked(QString(64, QLatin1Char('7')));
        QVERIFY(xml.isCheckOnStartup());
        QCOMPARE(xml.getLastChecked(), QString(64, QLatin1Char('7')));
    }

    // A settings file that cannot be read is never written over, by any writer; the user hears
    // once that a change of theirs was not kept.
    void unreadableSettingsAreKept_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a FIFO stands there
        QTest::newRow("cut off") << QByteArray("<!DOCTYPE data><data><update><startcheck>enabled</startch");
        QTest::newRow("not UTF-8") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><data>\xff</data>");
        QTest::newRow("FIFO") << QByteArray();
        QTest::newRow("nested 50,000 levels")
            << "<!DOCTYPE data><data><update><startcheck>enabled</startcheck></update>" + QByteArray("<d>").repeated(50000)
                   + QByteArray("</d>").repeated(50000) + "</data>";
        // With namespace processing the document parser would take many seconds over it, at
        // every read of the update page's settings.
        QTest::newRow("namespace prefixes declared by the thousand")
            << "<!DOCTYPE data><data><update><startcheck>enabled</startcheck></update>" + HostileXml::namespacePrefixes()
                   + "</data>";
    }

    void unreadableSettingsAreKept()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(firmwareFolder());
        if (content.isEmpty())
            QCOMPARE(mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
        else
            writeFile(settingsPath(), content);
        myXMLManager::startAgainForTests();
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        updateXMLManager xml(&ui);
        xml.setupFirmwareFolder();
        xml.setCheckOnStartup(true);
        xml.setLastChecked(QStringLiteral("now"));
        QCOMPARE(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))), false);
        QCOMPARE(xml.isCheckOnStartup(), false);
        QCOMPARE(xml.getLastChecked(), QString());
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY2(dialogs.shown().at(0).text.startsWith("The start-up check setting could not be saved: "),
                 qPrintable(dialogs.shown().at(0).text));
        if (content.isEmpty())
            QVERIFY(!QFileInfo(settingsPath()).isFile());
        else
            QCOMPARE(PlexaTest::readFile(settingsPath()), content);
    }

    // Settings the parser refuses are remembered as good ones are: the lookups of one pick, and of
    // the picks after it, do not parse the same bytes again; other bytes are read anew.
    void refusedSettingsAreNotParsedAgain()
    {
        const QByteArray good = "<!DOCTYPE data><data><update><startcheck>enabled</startcheck><lastchecked>then"
                                "</lastchecked></update><lastdownloadedfw><product id=\"Korvina\" zipfile=\"K.zip\"/>"
                                "</lastdownloadedfw></data>";
        const QByteArray refused = good.left(good.size() - 7) + QByteArray("<n>").repeated(50000)
            + QByteArray("</n>").repeated(50000) + "</data>";
        writeFile(settingsPath(), refused);
        DebugLines refusals(QStringLiteral("Failed to parse"));
        updateXMLManager xml(&ui);
        const auto pick = [&](bool readable) {
            QCOMPARE(xml.isCheckOnStartup(), readable);
            QCOMPARE(xml.getLastChecked(), readable ? QStringLiteral("then") : QString());
            QCOMPARE(xml.downloadRecord(QStringLiteral("Korvina")).zipfile, readable ? QStringLiteral("K.zip") : QString());
            QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), readable ? QStringLiteral("K.zip") : QString());
            QCOMPARE(myXMLManager::getLastSavedDirectory(), QDir::homePath());
        };
        pick(false);
        pick(false);
        QCOMPARE(refusals.count(), 1);
        writeFile(settingsPath(), refused + "\n"); // other bytes
        pick(false);
        QCOMPARE(refusals.count(), 2);
        writeFile(settingsPath(), good);
        pick(true);
        writeFile(settingsPath(), refused);
        pick(false);
        QCOMPARE(refusals.count(), 3);
    }

    // The download record keeps one copy per product, the newest, and names the older package.
    void downloadRecord()
    {
        updateXMLManager xml(&ui);
        xml.setupFirmwareFolder();
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))));
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Rolvane Series"), xml.catalogueDownload(QStringLiteral("Rolvane Series"))));
        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  QByteArray(kCatalogue).replace("Korvina_1.2.zip", "Korvina_1.3.zip").replace(">1.2<", ">1.3<"));
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))));

        QDomDocument doc;
        const QDomElement list = settingsRoot(doc).firstChildElement("lastdownloadedfw");
        QStringList stored;
        for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            stored << e.attribute("id") + "=" + e.attribute("zipfile");
        QCOMPARE(stored, (QStringList{"Rolvane Series=Rolvane_3.zip", "Korvina=Korvina_1.3.zip"}));
        // Only what is read back is kept of the entry: its id, package name and latest version.
        QCOMPARE(outline(list), (QStringList{"0 lastdownloadedfw [] ", "1 product [] id=Rolvane Series zipfile=Rolvane_3.zip",
                                             "2 info [] ", "3 latestfw [] ", "4 #text [3] ",
                                             "1 product [] id=Korvina zipfile=Korvina_1.3.zip", "2 info [] ",
                                             "3 latestfw [] ", "4 #text [1.3] "}));

        ui.updateDownloadedLabel->clear();
        QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.3.zip"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.3 (Deprecated)"));
        QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Palomir")), QString());
    }

    // The record of a download keeps of the catalogue entry what is read back from it, within the
    // bounds of that read: the package name and the version shown read from it as they read from
    // the whole entry that earlier versions stored. Entries holding megabytes to escape (the
    // guard lets a products XML of 4 MB through) leave a record of a few hundred bytes.
    void downloadRecordKeepsWhatIsReadBack_data()
    {
        QTest::addColumn<QByteArray>("entry"); // the attributes and children of the product "Korvina"
        QTest::addColumn<QString>("zip");      // the package named by the record
        QTest::addColumn<QString>("oldZip");   // named by the whole entry stored by an earlier version
        QTest::addColumn<QString>("label");    // the version shown
        const QString shown = QStringLiteral("Downloaded Version: %1 (Deprecated)");
        const QByteArray plain = "<info><latestfw>1.2</latestfw><fwprefix>KVM_</fwprefix><noupdate>true</noupdate></info>";
        QTest::newRow("an entry as servers write it")
            << " version=\"1.2\" zipfile=\"Korvina_1.2.zip\">" + plain + "<notes>Fixes <b>the</b> link.</notes>"
            << "Korvina_1.2.zip" << "Korvina_1.2.zip" << shown.arg("1.2");
        QTest::newRow("notes of 600,000 escaped characters")
            << " zipfile=\"K.zip\">" + plain + "<notes>" + QByteArray("&lt;").repeated(600000) + "</notes>" << "K.zip"
            << "K.zip" << shown.arg("1.2");
        QTest::newRow("instructions of 500,000 escaped characters, with markup")
            << " zipfile=\"K.zip\">" + plain + "<instructions>" + QByteArray("&amp;&gt;").repeated(200000) + "<br/><p>"
                   + QByteArray("&lt;").repeated(100000) + "</p></instructions>"
            << "K.zip" << "K.zip" << shown.arg("1.2");
        QTest::newRow("an attribute of 600,000 escaped characters")
            << " zipfile=\"K.zip\" version=\"" + QByteArray("&quot;").repeated(600000) + "\">" + plain << "K.zip"
            << "K.zip" << shown.arg("1.2");
        QTest::newRow("a package name of 600,000 escaped characters")
            << " zipfile=\"" + QByteArray("&lt;").repeated(600000) + "\">" + plain << "" << QString(600000, '<')
            << shown.arg("1.2");
        QTest::newRow("a package name as long as a file name may be")
            << " zipfile=\"" + QByteArray(251, 'k') + ".zip\">" + plain << QString(251, 'k') + ".zip"
            << QString(251, 'k') + ".zip" << shown.arg("1.2");
        QTest::newRow("a package name longer than any file name")
            << " zipfile=\"" + QByteArray(252, 'k') + ".zip\">" + plain << "" << QString(252, 'k') + ".zip"
            << shown.arg("1.2");
        QTest::newRow("a package name leaving the folder")
            << " zipfile=\"../K.zip\">" + plain << "" << "" << shown.arg("1.2");
        QTest::newRow("no package name") << QByteArray(">") + plain << "" << "" << shown.arg("1.2");
        QTest::newRow("a version of markup in CDATA")
            << QByteArray(" zipfile=\"K.zip\"><info><latestfw>1.<![CDATA[2 <beta> & \"x\"]]></latestfw></info>")
            << "K.zip" << "K.zip" << shown.arg("1.2 <beta> & \"x\"");
        QTest::newRow("an empty version")
            << QByteArray(" zipfile=\"K.zip\"><info><latestfw/></info>") << "K.zip" << "K.zip" << shown.arg("");
        QTest::newRow("a version past its bound")
            << " zipfile=\"K.zip\"><info><latestfw>" + QByteArray(65, '1') + "</latestfw></info>" << "K.zip" << "K.zip"
            << "";
        QTest::newRow("a version of 600,000 escaped characters")
            << " zipfile=\"K.zip\"><info><latestfw>" + QByteArray("&lt;").repeated(600000) + "</latestfw></info>"
            << "K.zip" << "K.zip" << "";
        QTest::newRow("a version holding elements")
            << QByteArray(" zipfile=\"K.zip\"><info><latestfw><v>1.2</v></latestfw></info>") << "K.zip" << "K.zip" << "";
        QTest::newRow("the version in a second info")
            << QByteArray(" zipfile=\"K.zip\"><info/><info><latestfw>1.2</latestfw></info>") << "K.zip" << "K.zip" << "";
        QTest::newRow("no info") << QByteArray(" zipfile=\"K.zip\"><notes>n</notes>") << "K.zip" << "K.zip" << "";
    }
    void downloadRecordKeepsWhatIsReadBack()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, zip);
        QFETCH(QString, oldZip);
        QFETCH(QString, label);
        const QByteArray product = "<product id=\"Korvina\"" + entry + "</product>";
        QVERIFY(product.size() < MaxXmlBytes - 100);
        updateXMLManager xml(&ui);
        const auto read = [&](const QString& wantZip) {
            ui.updateDownloadedLabel->setText(QStringLiteral("before"));
            QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), wantZip);
            QCOMPARE(ui.updateDownloadedLabel->text(), label.isEmpty() ? QStringLiteral("before") : label);
        };

        // The whole entry, as earlier versions stored it, then a setting saved beside it.
        writeFile(settingsPath(), "<!DOCTYPE data><data><lastdownloadedfw>" + product + "</lastdownloadedfw></data>");
        read(oldZip);
        if (QTest::currentTestFailed())
            return;
        xml.setLastChecked(QStringLiteral("now"));
        read(oldZip);
        if (QTest::currentTestFailed())
            return;

        writeFile(firmwareFolder() + "/firmwareUpgradeTabInfo.xml",
                  "<!DOCTYPE VelmoFirmwareUpgrade><VelmoFirmwareUpgrade>" + product + "</VelmoFirmwareUpgrade>");
        QFile::remove(settingsPath());
        QVERIFY(xml.updateDownloadListXML(QStringLiteral("Korvina"), xml.catalogueDownload(QStringLiteral("Korvina"))));
        read(zip);
        QVERIFY2(QFileInfo(settingsPath()).size() < 1024,
                 qPrintable(QStringLiteral("the record took %1 bytes").arg(QFileInfo(settingsPath()).size())));
    }

    // A settings file holding a whole entry stored by an earlier version, at the guard's size cap,
    // is read and written as before: every save keeps the entry as it stands, written by the
    // program's writer (which escapes every ">"; Qt's, whose time grew with the square of the
    // characters escaped, left them bare and took a quarter of a minute over each save).
    void wholeEntryOfAnEarlierVersionIsKept_data()
    {
        QTest::addColumn<QByteArray>("entry");
        const QByteArray head = "<product id=\"Korvina\" zipfile=\"K.zip\"";
        const QByteArray info = "<info><latestfw>1.2</latestfw></info>";
        const int room = int(MaxPerUserXmlBytes) - 400;
        QTest::newRow("notes of escaped markup")
            << head + ">" + info + "<notes>" + QByteArray("&lt;&gt;").repeated(room / 8) + "</notes></product>";
        QTest::newRow("an attribute of quotes")
            << head + " version=\"" + QByteArray("&quot;").repeated(room / 6) + "\">" + info + "</product>";
    }
    void wholeEntryOfAnEarlierVersionIsKept()
    {
        QFETCH(QByteArray, entry);
        const QByteArray settings =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE data>\n<data><update><startcheck>enabled</startcheck>"
            "<lastchecked>then</lastchecked></update><lastdownloadedfw>"
            + entry + "</lastdownloadedfw></data>";
        QVERIFY(settings.size() <= MaxPerUserXmlBytes);
        writeFile(settingsPath(), settings);
        updateXMLManager xml(&ui);
        ui.updateDownloadedLabel->clear();
        QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), QStringLiteral("K.zip"));
        xml.setLastChecked(QStringLiteral("now"));
        myXMLManager::setLastSavedDirectory(QDir::homePath() + "/chosen.bin");
        QCOMPARE(xml.getLastChecked(), QStringLiteral("now"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QDir::homePath());
        QCOMPARE(xml.getDeprecatedZipFile(QStringLiteral("Korvina")), QStringLiteral("K.zip"));
        QCOMPARE(ui.updateDownloadedLabel->text(), QStringLiteral("Downloaded Version: 1.2 (Deprecated)"));

        const QByteArray written = PlexaTest::readFile(settingsPath());
        QDomDocument before;
        QDomDocument after;
        QVERIFY(before.setContent(entry));
        QVERIFY(after.setContent(written));
        const QDomElement stored = after.documentElement().firstChildElement("lastdownloadedfw").firstChildElement();
        QCOMPARE(outline(stored), outline(before.documentElement()));
        if (entry.contains("&gt;"))
            QVERIFY(written.contains(QByteArray("&lt;&gt;").repeated(100)));
    }

    // Templates beside the program seed the firmware folder; they never replace what is there.
    void templatesFromTheProgramFolder()
    {
        QDir(firmwareFolder()).removeRecursively();
        QTemporaryDir program;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(program.path()));
        writeFile(program.filePath("VelmoPersistent.xml"),
                  "<!DOCTYPE data><data><update><startcheck>disabled</startcheck><lastchecked>never</lastchecked>"
                  "</update></data>");
        writeFile(program.filePath("firmwareUpgradeTabInfo.xml"), kCatalogue);
        updateXMLManager xml(&ui);
        xml.setupFirmwareFolder();
        QCOMPARE(xml.isCheckOnStartup(), false);
        QCOMPARE(xml.getLastChecked(), QStringLiteral("never"));
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.2.zip"));

        writeFile(program.filePath("firmwareUpgradeTabInfo.xml"), "<VelmoFirmwareUpgrade/>");
        xml.setupFirmwareFolder();
        QCOMPARE(xml.getZipFileName(QStringLiteral("Korvina")), QStringLiteral("Korvina_1.2.zip"));
        QVERIFY(QDir::setCurrent(before));
    }
};

PLEXA_TEST_MAIN(TestUpdateXml)
#include "tst_update_xml.moc"
