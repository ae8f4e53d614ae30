// The XML readers of the program over the worst documents the guard accepts for each of them,
// for bench_xmlguard. The guard bounds what the parser builds; these rows show what each reader
// then does with the document: its own element names nested to the depth cap around one text
// at the size cap, one value at the size cap, a list at the size cap or the node budget, the most
// unknown elements, names at the parser's limit. Each row runs the reader the way the program
// does (from the file in a home of its own, from the bytes a server sent) and times what the
// program would wait for.
#ifndef BENCHXMLREADERS_H
#define BENCHXMLREADERS_H

#include "appcast.h"
#include "benchhome.h"
#include "applicationxml.h"
#include "dialogs.h"
#include "edidcatalogues.h"
#include "endpoints.h"
#include "firmwareupdatepackage.h"
#include "hostilexml.h"
#include "myxmlmanager.h"
#include "settingsfile.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVector>

#include <functional>
#include <memory>

namespace BenchXmlReaders {

using HostileXml::capText;
using HostileXml::nested;

// A row's work is one or more steps, each what the program does in one go on the window thread
// (one event: a unit picked, a file dialog, the server's answer); the row's figure is its longest
// step. A row that names no step is one step.
struct LongestStep
{
    QString name;
    double ms = -1;
};
inline LongestStep& longestStep()
{
    static LongestStep longest;
    return longest;
}
inline void step(const QString& name, const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (ms > longestStep().ms)
        longestStep() = {name, ms};
}

// Just under the guard's size cap, which is also the cap of the per-user files and downloads.
constexpr int Cap = int(MaxXmlBytes) - 64;
// The scaler's settings import reads at most 1 MiB.
constexpr int ImportCap = 1024 * 1024 - 64;
// The longest element name the document parser takes.
constexpr int LongName = 4000;

struct Row
{
    const char* reader;
    const char* document;
    std::function<QByteArray()> build;
    // Untimed: puts the document where the reader finds it.
    std::function<void(const QByteArray&)> place;
    // Timed: what the program does with it.
    std::function<void(const QByteArray&)> read;
};

// Answers every request with 200 and no body: the statistics server that takes the post.
class OkServer : public QTcpServer
{
public:
    OkServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto seen = std::make_shared<QByteArray>(); // what this connection has sent so far
                connect(socket, &QTcpSocket::readyRead, socket, [socket, seen] {
                    *seen += socket->readAll();
                    const QByteArray& in = *seen;
                    const int end = in.indexOf("\r\n\r\n");
                    const int length = end < 0 ? -1 : lengthOf(in.left(end));
                    if (end < 0 || in.size() < end + 4 + length)
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    static int lengthOf(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toInt();
        }
        return 0;
    }
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

inline QString home(const QString& relative)
{
    return QDir::homePath() + QLatin1Char('/') + relative;
}

// `unit` repeated until the node budget (`nodesEach` nodes a unit) or the size cap, whichever
// comes first, between `head` and `tail`.
inline QByteArray listOf(const QByteArray& head, const QByteArray& unit, int nodesEach, const QByteArray& tail,
                         int cap = Cap, int headNodes = 2)
{
    const int byNodes = (MaxXmlNodes - headNodes - 50) / nodesEach;
    const int bySize = (cap - head.size() - tail.size()) / unit.size();
    return head + unit.repeated(qMax(0, qMin(byNodes, bySize))) + tail;
}

// `count` numbered units built by `unit(i)`, between `head` and `tail`, stopping at the size cap.
inline QByteArray numbered(const QByteArray& head, const std::function<QByteArray(int)>& unit, int count,
                           const QByteArray& tail, int cap = Cap)
{
    QByteArray body = head;
    for (int i = 0; i < count; ++i) {
        const QByteArray next = unit(i);
        if (body.size() + next.size() + tail.size() > cap)
            break;
        body += next;
    }
    return body + tail;
}

// A version of `length` characters, digits and dots, ending in `i`.
inline QByteArray version(int i, int length)
{
    const QByteArray end = "." + QByteArray::number(i);
    return QByteArray("1.").repeated(length).left(qMax(1, length - end.size())) + end;
}

inline QByteArray longName(char c)
{
    return QByteArray(LongName, c);
}

// ---- the documents of each reader ----------------------------------------------------------------

const QByteArray RssHead =
    "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
const QByteArray RssTail = "</channel></rss>";

inline QByteArray nestedAroundCap(const QByteArray& head, const QByteArray& open, const QByteArray& close, int levels,
                                  const QByteArray& tail, const QByteArray& unit = "1.", int cap = Cap)
{
    const int other = head.size() + tail.size() + levels * (open.size() + close.size());
    return head + nested(open, capText(other, unit, cap), close, levels) + tail;
}

inline QByteArray oneValue(const QByteArray& head, const QByteArray& tail, const QByteArray& unit = "1.", int cap = Cap)
{
    return head + capText(head.size() + tail.size(), unit, cap) + tail;
}

inline QVector<Row> rows()
{
    QVector<Row> r;
    const auto none = [](const QByteArray&) {};

    // The appcast, from the bytes the server sent (with namespace processing).
    const auto appcast = [](const QByteArray& feed) { Platform::Appcast::newestVersion(feed); };
    r << Row{"appcast", "item/version nested 31 deep around the cap",
             [] { return nestedAroundCap(RssHead, "<item><sparkle:version>", "</sparkle:version></item>", 31, RssTail); },
             none, appcast};
    r << Row{"appcast", "items nested 62 deep, a version at the cap",
             [] { return nestedAroundCap(RssHead + QByteArray("<item>").repeated(61) + "<sparkle:version>", "", "", 0,
                                         "</sparkle:version>" + QByteArray("</item>").repeated(61) + RssTail); },
             none, appcast};
    r << Row{"appcast", "one enclosure version at the cap",
             [] { return oneValue(RssHead + "<item><enclosure sparkle:version=\"", "\"/></item>" + RssTail); }, none,
             appcast};
    r << Row{"appcast", "version elements to the node budget",
             [] {
                 return numbered(RssHead + "<item>",
                                 [](int i) { return "<sparkle:version>" + version(i, 40) + "</sparkle:version>"; },
                                 (MaxXmlNodes - 8) / 2, "</item>" + RssTail);
             },
             none, appcast};
    r << Row{"appcast", "items with an enclosure version to the node budget",
             [] {
                 return numbered(RssHead,
                                 [](int i) { return "<item><enclosure sparkle:version=\"" + version(i, 40) + "\"/></item>"; },
                                 (MaxXmlNodes - 8) / 3, RssTail);
             },
             none, appcast};
    r << Row{"appcast", "unknown elements to the node budget",
             [] { return listOf(RssHead + "<item>", "<x/>", 1, "</item>" + RssTail, Cap, 4); }, none, appcast};
    r << Row{"appcast", "elements with 4,000-character names",
             [] { return listOf(RssHead + "<item>", "<" + longName('v') + "/>", 1, "</item>" + RssTail, Cap, 4); }, none,
             appcast};

    // The application XML, as the window reads the last good copy: its lines joined.
    const auto application = [](const QByteArray& xml) { ApplicationXml::offeredVersion(QString::fromUtf8(xml)); };
    r << Row{"application XML", "VelmoPlexaT nested 63 deep around the cap",
             [] { return nestedAroundCap("<R>", "<VelmoPlexaT version=\"2.9.0\">", "</VelmoPlexaT>", 63, "</R>"); }, none,
             application};
    r << Row{"application XML", "a version at the cap",
             [] { return oneValue("<R><VelmoPlexaT version=\"", "\"/></R>"); }, none, application};
    r << Row{"application XML", "unknown elements to the budget, then the version",
             [] { return listOf("<R>", "<x/>", 1, "<VelmoPlexaT version=\"2.9.0\"/></R>", Cap, 4); }, none, application};
    r << Row{"application XML", "elements with 4,000-character names",
             [] { return listOf("<R>", "<" + longName('n') + "/>", 1, "<VelmoPlexaT version=\"2.9.0\"/></R>"); }, none,
             application};

    // The catalogues, from the per-user copies, as the editor reads them.
    const auto catalogueRows = [&r, none](const char* reader, const QString& fileName, const QByteArray& root,
                                          const QByteArray& entry, const QByteArray& field, const QByteArray& listUnit,
                                          const std::function<void(const QString&)>& load) {
        const QByteArray open = "<" + root + ">";
        const QByteArray close = "</" + root + ">";
        const QByteArray entryOpen = "<" + entry + ">";
        const QByteArray entryClose = "</" + entry + ">";
        const QByteArray fieldOpen = "<" + field + ">";
        const QByteArray fieldClose = "</" + field + ">";
        const auto place = [fileName](const QByteArray& xml) { writeFile(CatalogueFiles::folder() + "/" + fileName, xml); };
        const auto read = [fileName, load](const QByteArray&) { load(CatalogueFiles::folder() + "/" + fileName); };
        r << Row{reader, "entry/field nested 31 deep around the cap",
                 [=] { return nestedAroundCap(open, entryOpen + fieldOpen, fieldClose + entryClose, 31, close, ","); }, place,
                 read};
        r << Row{reader, "entries nested 63 deep, each with its field",
                 [=] {
                     const QByteArray level = entryOpen + fieldOpen + "1" + fieldClose;
                     const int other = open.size() + close.size() + 62 * (level.size() + entryClose.size())
                         + fieldOpen.size() + fieldClose.size();
                     return open + nested(level, fieldOpen + capText(other, ",") + fieldClose, entryClose, 62) + close;
                 },
                 place, read};
        r << Row{reader, "one field at the cap",
                 [=] { return oneValue(open + entryOpen + fieldOpen, fieldClose + entryClose + close, ","); }, place, read};
        r << Row{reader, "the same field repeated to the node budget",
                 [=] { return listOf(open + entryOpen, fieldOpen + listUnit + fieldClose, 2, entryClose + close); },
                 place, read};
        r << Row{reader, "entries to the node budget",
                 [=] {
                     return numbered(open, [=](int i) { return entryOpen + fieldOpen + QByteArray::number(i) + fieldClose + entryClose; },
                                     MaxXmlNodes / 3, close);
                 },
                 place, read};
        r << Row{reader, "unknown elements in one entry to the budget",
                 [=] { return listOf(open + entryOpen, "<x/>", 1, entryClose + close); }, place, read};
        r << Row{reader, "elements with 4,000-character names",
                 [=] { return listOf(open + entryOpen, "<" + longName('k') + "/>", 1, entryClose + close); }, place, read};
    };
    catalogueRows("timing catalogue", QStringLiteral("timings.xml"), "timings", "timing", "name", "Wall 1",
                  [](const QString& path) {
                      TimingCatalogue c;
                      loadTimingCatalogue(path, &c);
                  });
    catalogueRows("audio catalogue", QStringLiteral("audio.xml"), "audioFormats", "audioFormat", "samplingFreqs",
                  "32,44.1,48,88.2,96,176.4,192", [](const QString& path) {
                      AudioCatalogue c;
                      loadAudioCatalogue(path, &c);
                  });
    catalogueRows("chromaticity catalogue", QStringLiteral("chromaticity.xml"), "chromaticities", "chromaticity", "name",
                  "sRGB", [](const QString& path) {
                      ChromaticityCatalogue c;
                      loadChromaticityCatalogue(path, &c);
                  });
    catalogueRows("chromaticity remove", QStringLiteral("chromaticity.xml"), "chromaticities", "chromaticity", "name",
                  "sRGB", [](const QString& path) { removeChromaticityEntry(path, QStringLiteral("1")); });
    catalogueRows("timing append", QStringLiteral("timings.xml"), "timings", "timing", "name", "Wall 1",
                  [](const QString& path) {
                      Timing t;
                      t.name = QStringLiteral("Added");
                      appendTimingEntry(path, t);
                  });

    // The products XML through every lookup the update page makes for a product, and the
    // settings file it reads beside it.
    const auto placeProducts = [](const QByteArray& xml) {
        writeFile(updateXMLManager::firmwareFolder() + "/firmwareUpgradeTabInfo.xml", xml);
    };
    const auto products = [](const QByteArray&) {
        updateXMLManager xml(nullptr);
        const QString name = QStringLiteral("Palomir");
        step(QStringLiteral("a unit picked"), [&] {
            xml.readUpdateInfo(name);
            xml.getZipFileName(name);
            xml.getDeprecatedZipFile(name);
        });
        step(QStringLiteral("install"), [&] {
            xml.getFirmwareFileName(QDir::homePath(), name);
            xml.getNextFirmwareFile(QDir::homePath(), name, 1);
        });
    };
    // A unit picked again, the file as the first pick found it: what the page spends on every pick
    // but the first.
    const auto productsAgain = [](const QByteArray&) {
        updateXMLManager xml(nullptr);
        const QString name = QStringLiteral("Palomir");
        xml.readUpdateInfo(name);
        step(QStringLiteral("a unit picked again"), [&] {
            xml.readUpdateInfo(name);
            xml.getZipFileName(name);
            xml.getDeprecatedZipFile(name);
        });
    };
    const QByteArray productsHead = "<VelmoFirmwareUpgrade>";
    const QByteArray productsTail = "</VelmoFirmwareUpgrade>";
    const QByteArray palomir = "<product id=\"Palomir\" zipfile=\"P.zip\">";
    r << Row{"products XML lookups", "product/notes nested 31 deep around the cap",
             [=] { return nestedAroundCap(productsHead, palomir + "<notes>", "</notes></product>", 31, productsTail, "n"); },
             placeProducts, products};
    r << Row{"products XML lookups", "info/latestfw nested 31 deep around the cap",
             [=] {
                 return nestedAroundCap(productsHead + palomir, "<info><latestfw>", "</latestfw></info>", 31,
                                        "</product>" + productsTail);
             },
             placeProducts, products};
    const auto notesAtCap = [=] { return oneValue(productsHead + palomir + "<notes>", "</notes></product>" + productsTail, "n"); };
    r << Row{"products XML lookups", "notes at the cap", notesAtCap, placeProducts, products};
    r << Row{"products XML lookups", "products to the node budget, the one looked up last",
             [=] {
                 return listOf(productsHead, "<product id=\"Other\"/>", 2,
                               palomir + "<info><latestfw>1</latestfw></info></product>" + productsTail);
             },
             placeProducts, products};
    r << Row{"products XML lookups", "fwextension parts to the node budget",
             [=] {
                 return listOf(productsHead + palomir + "<info><fwextension>", "<p number=\"1\"><extprefix>X</extprefix></p>",
                               4, "</fwextension></info></product>" + productsTail);
             },
             placeProducts, products};
    r << Row{"products XML lookups", "elements with 4,000-character names",
             [=] { return listOf(productsHead + palomir, "<" + longName('p') + "/>", 1, "</product>" + productsTail); },
             placeProducts, products};
    r << Row{"products XML lookups", "notes holding <br/> to the node budget",
             [=] { return listOf(productsHead + palomir + "<notes>", "<br/>", 1, "n</notes></product>" + productsTail); },
             placeProducts, products};
    r << Row{"products XML lookups", "notes holding lines and <br/> to the node budget",
             [=] { return listOf(productsHead + palomir + "<notes>", "Line.<br/>", 2, "</notes></product>" + productsTail); },
             placeProducts, products};
    // Refused by the guard only at its last byte: every lookup that guarded it again would read
    // the whole file again. A pick costs what it costs with the good file of "notes at the cap".
    r << Row{"products XML lookups", "notes at the cap, refused (its last byte cut)", [=] { return notesAtCap().chopped(1); },
             placeProducts, products};
    r << Row{"products XML lookups", "notes at the cap, a unit picked again", notesAtCap, placeProducts, productsAgain};
    r << Row{"products XML lookups", "notes at the cap, refused (its last byte cut), a unit picked again",
             [=] { return notesAtCap().chopped(1); }, placeProducts, productsAgain};

    // The serial firmware page's package description, from the products XML it reads.
    const auto package = [](const QByteArray& xml) { readFwPackage(xml, QStringLiteral("Palomir"), QDir::homePath()); };
    const auto placePackage = [](const QByteArray&) { writeFile(home("fw_1.bin"), "image"); };
    r << Row{"serial package", "file/command/text nested 20 deep around the cap",
             [=] {
                 return nestedAroundCap(productsHead + palomir, "<file prefix=\"fw\"><command><text>",
                                        "</text></command></file>", 20, "</product>" + productsTail, "t");
             },
             placePackage, package};
    r << Row{"serial package", "commands nested 60 deep in one file, a text at the cap",
             [=] {
                 return oneValue(productsHead + palomir + "<file prefix=\"fw\">" + QByteArray("<command>").repeated(60) + "<text>",
                                 "</text>" + QByteArray("</command>").repeated(60) + "</file></product>" + productsTail, "t");
             },
             placePackage, package};
    r << Row{"serial package", "a success message at the cap",
             [=] {
                 return oneValue(productsHead + palomir + "<file prefix=\"fw\"><successMsg>",
                                 "</successMsg></file></product>" + productsTail, "t");
             },
             placePackage, package};
    r << Row{"serial package", "an instruction page at the cap",
             [=] {
                 return oneValue(productsHead + palomir + "<instructionPage>",
                                 "</instructionPage><file prefix=\"fw\"/></product>" + productsTail, "t");
             },
             placePackage, package};
    r << Row{"serial package", "a success message holding <br/> to the node budget",
             [=] {
                 return listOf(productsHead + palomir + "<file prefix=\"fw\"><successMsg>", "<br/>", 1,
                               "OK</successMsg></file></product>" + productsTail);
             },
             placePackage, package};
    r << Row{"serial package", "files to the node budget",
             [=] { return listOf(productsHead + palomir, "<file prefix=\"fw\"/>", 2, "</product>" + productsTail); },
             placePackage, package};
    r << Row{"serial package", "commands to the node budget",
             [=] {
                 return listOf(productsHead + palomir + "<file prefix=\"fw\">", "<command><text>#A</text></command>", 3,
                               "</file></product>" + productsTail);
             },
             placePackage, package};
    r << Row{"serial package", "elements with 4,000-character names",
             [=] {
                 return listOf(productsHead + palomir + "<file prefix=\"fw\">", "<" + longName('f') + "/>", 1,
                               "</file></product>" + productsTail);
             },
             placePackage, package};

    // The settings file: what the file dialogs and the update page read, and a folder chosen.
    const auto placeSettings = [](const QByteArray& xml) { writeFile(myXMLManager::settingsFilePath(), xml); };
    const auto settings = [](const QByteArray&) {
        step(QStringLiteral("a file dialog"), [] {
            myXMLManager::getLastSavedDirectory();
            myXMLManager::setLastSavedDirectory(QDir::homePath() + QStringLiteral("/chosen.bin"));
        });
        updateXMLManager xml(nullptr);
        step(QStringLiteral("the update page's start-up check"), [&] {
            xml.setupFirmwareFolder();
            xml.isCheckOnStartup();
            xml.getLastChecked();
        });
        step(QStringLiteral("a unit picked"), [&] { xml.getDeprecatedZipFile(QStringLiteral("Palomir")); });
    };
    r << Row{"settings", "lastSavedDirectory nested 62 deep around the cap",
             [] { return nestedAroundCap("<data>", "<lastSavedDirectory>", "</lastSavedDirectory>", 62, "</data>", "/d"); },
             placeSettings, settings};
    r << Row{"settings", "update/lastchecked nested 31 deep around the cap",
             [] { return nestedAroundCap("<data>", "<update><lastchecked>", "</lastchecked></update>", 31, "</data>", "d"); },
             placeSettings, settings};
    r << Row{"settings", "a folder at the cap",
             [] { return oneValue("<data><lastSavedDirectory>", "</lastSavedDirectory></data>", "/d"); }, placeSettings,
             settings};
    r << Row{"settings", "stored packages to the node budget",
             [] {
                 return listOf("<data><lastdownloadedfw>", "<product id=\"Other\"/>", 2,
                               "<product id=\"Palomir\" zipfile=\"P.zip\"><info><latestfw>1</latestfw></info></product>"
                               "</lastdownloadedfw></data>");
             },
             placeSettings, settings};
    r << Row{"settings", "elements with 4,000-character names",
             [] { return listOf("<data>", "<" + longName('s') + "/>", 1, "</data>"); }, placeSettings, settings};

    // The statistics at start-up: the consent read, the post that is due, and once the server has
    // taken it, the settle; then a counter and a product recorded.
    const QByteArray statHead = "<DataSheet><acceptance>yes</acceptance><id>{0}</id><lastSent>0</lastSent><data>";
    const QByteArray statTail = "</data></DataSheet>";
    const auto placeStatistics = [](const QByteArray& xml) { writeFile(myXMLManager::statisticsFilePath(), xml); };
    const auto statistics = [](const QByteArray&) {
        OkServer server;
        Endpoints::setServer(server.url());
        // As the window's construction does: the consent, the post that is due, this start counted.
        step(QStringLiteral("start-up"), [] {
            myXMLManager::checkStatisticsAcceptance();
            myXMLManager::incrementStatistic(myXMLManager::STAT_OPENED);
        });
        // The server's answer and the settle come in one of these turns of the event loop.
        const QDeadlineTimer deadline(120000);
        while (myXMLManager::isSendingStatistics() && !deadline.hasExpired()) {
            step(QStringLiteral("the server's answer"), [] { QCoreApplication::processEvents(); });
            QThread::msleep(1);
        }
        step(QStringLiteral("a counter recorded"), [] {
            myXMLManager::incrementStatistic(myXMLManager::STAT_VIEW_MONITOR_EDID);
        });
        step(QStringLiteral("products listed"), [] {
            myXMLManager::appendStatistics(QStringLiteral("products"), {QStringLiteral("Palomir"), QStringLiteral("Orrelin")});
        });
    };
    r << Row{"statistics", "one list at the cap, a send due",
             [=] { return oneValue(statHead + "<products>", "</products>" + statTail, "Palomir,"); }, placeStatistics,
             statistics};
    r << Row{"statistics", "one list of distinct items at the cap, a send due",
             [=] {
                 return numbered(statHead + "<products>", [](int i) { return "P" + QByteArray::number(i) + ","; }, 1 << 30,
                                 "</products>" + statTail);
             },
             placeStatistics, statistics};
    r << Row{"statistics", "counters to the node budget, a send due",
             [=] {
                 return numbered(statHead, [](int i) { return "<k" + QByteArray::number(i) + ">1</k" + QByteArray::number(i) + ">"; },
                                 (MaxXmlNodes - 10) / 2, statTail);
             },
             placeStatistics, statistics};
    r << Row{"statistics", "data entries nested 60 deep around the cap",
             [=] { return nestedAroundCap(statHead, "<products>", "</products>", 60, statTail, "Palomir,"); },
             placeStatistics, statistics};
    r << Row{"statistics", "counters with 4,000-character names",
             [=] {
                 return numbered(statHead, [](int i) {
                     const QByteArray name = "k" + QByteArray::number(i) + QByteArray(LongName - 8, 'k');
                     return "<" + name + ">1</" + name + ">";
                 }, MaxXmlNodes, statTail);
             },
             placeStatistics, statistics};

    // The scaler's settings import: the plan and the report the user reads.
    const QByteArray importHead = "<!DOCTYPE scalerSettings><scalerSettings><contrast>40</contrast>";
    const QByteArray importTail = "</scalerSettings>";
    const auto import = [](const QByteArray& xml) {
        const ScalerSettingsFile::ImportPlan plan = ScalerSettingsFile::planImport(xml, 5);
        ScalerSettingsFile::problemReport(plan);
    };
    r << Row{"scaler import", "unknown elements to the 1 MiB cap",
             [=] { return listOf(importHead, "<u/>", 1, importTail, ImportCap, 4); }, none, import};
    r << Row{"scaler import", "presets to the 1 MiB cap",
             [=] { return listOf(importHead, "<preset><number>9</number></preset>", 3, importTail, ImportCap, 4); }, none,
             import};
    r << Row{"scaler import", "a setting nested 62 deep around the cap",
             [=] { return nestedAroundCap(importHead, "<hue>", "</hue>", 62, importTail, "4", ImportCap); }, none, import};
    r << Row{"scaler import", "a value at the cap",
             [=] { return oneValue(importHead + "<hue>", "</hue>" + importTail, "4", ImportCap); }, none, import};
    r << Row{"scaler import", "elements with 4,000-character names",
             [=] { return listOf(importHead, "<" + longName('u') + "/>", 1, importTail, ImportCap, 4); }, none, import};
    return r;
}

} // namespace BenchXmlReaders

#endif // BENCHXMLREADERS_H
