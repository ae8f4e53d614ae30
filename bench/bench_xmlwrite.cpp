// What writing the per-user files costs where their values hold the most characters to escape that
// the XML guard lets through, against the 100 ms a step of the window may take, as a ratio: the
// record of a download whose catalogue entry holds 600,000 escaped characters (notes of "&lt;", an
// attribute of "&quot;"), the next settings save (a folder chosen in a file dialog) with a
// settings file that already holds a whole entry an earlier version stored (at the guard's 4 MB:
// notes of "&lt;", an attribute of "&quot;"), and a statistics record into a statistics file of
// 4 MB (a list of "&lt;"), and a chromaticity set stored into a catalogue of 4 MB that declares
// ISO-8859-1 (names of "é", held by the encoding, and "&#x20ac;", which is not: written as
// references in that encoding). Each row times the program's own step as it runs on the window's thread
// (the file read, guarded and parsed, the edit, the write; the median of `runs` runs, each on the
// files as placed afresh), and beside it two of its parts: the guard's check of the bytes written
// (the read guards the file as it stood once more), and the writing alone; then Qt's
// QDomDocument::toByteArray writing the same document (the write of these steps until now) as the
// peer, with the peer's time over the writer's. After a recording, the next settings save (a
// folder chosen) is timed too.
//
//   bench_xmlwrite [peers=yes|no] [runs=5]
//
// Run in a Release build; the peers take a minute or so together (Qt's writer takes seconds over
// each document here, once).
#include "benchhome.h"
#include "dialogs.h"
#include "edidcatalogues.h"
#include "myxmlmanager.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"
#include "xmlwrite.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr double LimitMs = 100;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double msOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

// `unit` repeated to fill `head` … `tail` up to the guard's size cap (`spare` bytes short of it).
QByteArray filled(const QByteArray& head, const QByteArray& unit, const QByteArray& tail, int spare = 256)
{
    const int room = int(MaxXmlBytes) - spare - head.size() - tail.size();
    return head + unit.repeated(room / unit.size()) + tail;
}

const QByteArray Info = "<info><latestfw>1.4</latestfw><fwprefix>PAL_</fwprefix></info>";

QByteArray catalogueWith(const QByteArray& product)
{
    return "<!DOCTYPE VelmoFirmwareUpgrade>\n<VelmoFirmwareUpgrade>\n" + product + "\n</VelmoFirmwareUpgrade>\n";
}

const QByteArray SettingsHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE data>\n<data>\n<update>"
                                "<startcheck>enabled</startcheck><lastchecked>Sat Dec 12 09:14:03 2026</lastchecked>"
                                "</update>\n<lastSavedDirectory>/home/installer</lastSavedDirectory>\n";
const QByteArray SettingsTail = "\n</data>\n";

QByteArray settingsWith(const QByteArray& inside)
{
    return SettingsHead + inside + SettingsTail;
}

struct Row
{
    const char* name;
    QString file; // the file the step writes
    std::function<void()> place;       // untimed: the files as the step finds them
    std::function<double()> step;      // the program's step: its milliseconds
    std::function<QDomDocument()> doc; // the document the step writes (for the write alone and the peer)
};

} // namespace

int main(int argc, char** argv)
{
    bool peers = true;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "peers=no") == 0)
            peers = false;
        else if (qstrncmp(argv[i], "runs=", 5) == 0)
            runs = qMax(1, atoi(argv[i] + 5));
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    NoDialogs dialogs;
    Dialogs::setBackend(&dialogs);

    const QString products = updateXMLManager::firmwareFolder() + QStringLiteral("/firmwareUpgradeTabInfo.xml");
    const QString settings = myXMLManager::settingsFilePath();
    const QString statistics = myXMLManager::statisticsFilePath();
    const QString palomir = QStringLiteral("Palomir");
    const QString chromaticities = CatalogueFiles::folder() + QStringLiteral("/chromaticity.xml");

    // The settings document as the step leaves it, read back from the file it wrote.
    const auto writtenSettings = [settings] {
        QDomDocument doc;
        parseXmlGuarded(doc, readFile(settings));
        return doc;
    };
    // The settings document the recording wrote until now: the whole catalogue entry copied in.
    const auto wholeCopyRecorded = [products, palomir] {
        QDomDocument catalogue;
        parseXmlGuarded(catalogue, readFile(products));
        QDomDocument doc;
        parseXmlGuarded(doc, settingsWith("<lastdownloadedfw/>"));
        updateXMLManager xml(nullptr);
        doc.documentElement().firstChildElement(QStringLiteral("lastdownloadedfw"))
            .appendChild(doc.importNode(xml.getProductNodeByName(&catalogue, palomir), true));
        return doc;
    };
    // The download read the catalogue as it started; its end records it.
    const auto record = [palomir] {
        updateXMLManager xml(nullptr);
        const DownloadRecord download = xml.catalogueDownload(palomir);
        QCoreApplication::processEvents();
        return msOf([&] { xml.updateDownloadListXML(palomir, download); });
    };
    // A folder chosen in a file dialog, an event of its own.
    const auto saveFolder = [] {
        QCoreApplication::processEvents();
        return msOf([] { myXMLManager::setLastSavedDirectory(QDir::homePath() + QStringLiteral("/chosen/a.bin")); });
    };
    const auto recordThenSave = [record, saveFolder] {
        record();
        return saveFolder();
    };
    const QByteArray productHead = "<product id=\"Palomir\" version=\"1.4\" zipfile=\"Palomir_v1.4.zip\"";

    QVector<Row> rows{
        {"record a download, notes of 600,000 \"&lt;\" (2.4 MB)", settings,
         [=] {
             writeFile(products, catalogueWith(productHead + ">" + Info + "<notes>" + QByteArray("&lt;").repeated(600000)
                                               + "</notes></product>"));
             writeFile(settings, settingsWith("<lastdownloadedfw/>"));
         },
         record, wholeCopyRecorded},
        {"  then the next settings save (a folder chosen)", settings, nullptr, recordThenSave, wholeCopyRecorded},
        {"record a download, an attribute of 600,000 \"&quot;\" (3.6 MB)", settings,
         [=] {
             writeFile(products, catalogueWith(productHead + " note=\"" + QByteArray("&quot;").repeated(600000) + "\">"
                                               + Info + "</product>"));
             writeFile(settings, settingsWith("<lastdownloadedfw/>"));
         },
         record, wholeCopyRecorded},
        {"  then the next settings save (a folder chosen)", settings, nullptr, recordThenSave, wholeCopyRecorded},
        {"folder saved, settings hold an old whole copy: notes of \"&lt;\" (4 MB)", settings,
         [=] {
             writeFile(settings, filled(SettingsHead + "<lastdownloadedfw>" + productHead + ">" + Info + "<notes>", "&lt;",
                                        "</notes></product></lastdownloadedfw>" + SettingsTail));
         },
         saveFolder, writtenSettings},
        {"folder saved, settings hold an old whole copy: an attribute of \"&quot;\" (4 MB)", settings,
         [=] {
             writeFile(settings, filled(SettingsHead + "<lastdownloadedfw>" + productHead + " note=\"", "&quot;",
                                        "\">" + Info + "</product></lastdownloadedfw>" + SettingsTail));
         },
         saveFolder, writtenSettings},
        {"statistics: a counter recorded, a list of \"&lt;\" (4 MB)", statistics,
         [=] {
             writeFile(statistics, filled("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Info>\n<DataSheet>"
                                          "<acceptance>yes</acceptance><id>{0}</id><lastSent>1</lastSent><data>"
                                          "<opened_plexat>3</opened_plexat><products>",
                                          "&lt;", "</products></data></DataSheet>\n"));
         },
         [] {
             QCoreApplication::processEvents();
             return msOf([] { myXMLManager::incrementStatistic(myXMLManager::STAT_VIEW_MONITOR_EDID); });
         },
         [statistics] {
             QDomDocument doc;
             parseXmlGuarded(doc, readFile(statistics));
             return doc;
         }},
        {"chromaticity set stored, a catalogue in ISO-8859-1: names of \"\xc3\xa9&#x20ac;\" (4 MB)", chromaticities,
         [=] {
             const QByteArray set = "<red><x>0.64</x><y>0.33</y></red><green><x>0.3</x><y>0.6</y></green>"
                                    "<blue><x>0.15</x><y>0.06</y></blue><white><x>0.3127</x><y>0.329</y></white>";
             writeFile(chromaticities, filled("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<chromaticities>\n"
                                              "<chromaticity><name>",
                                              "\xe9&#x20ac;", "</name>" + set + "</chromaticity>\n</chromaticities>\n",
                                              1024)); // room for the set stored
         },
         [] {
             Chromaticity set;
             set.name = QStringLiteral("Gr\u00fcn \u20ac");
             return msOf([&] { appendChromaticityEntry(CatalogueFiles::path(QStringLiteral("chromaticity.xml")), set); });
         },
         [chromaticities] {
             QDomDocument doc;
             parseXmlGuarded(doc, readFile(chromaticities));
             return doc;
         }},
    };

    // The statistics are recorded only with the user's consent, read at the start.
    writeFile(statistics, "<!DOCTYPE Info><DataSheet><acceptance>yes</acceptance><id>{0}</id>"
                          "<lastSent>9999999999</lastSent><data/></DataSheet>");
    myXMLManager::checkStatisticsAcceptanceFileRead();

    std::printf("%-78s %9s %7s %9s %9s %10s %9s\n", "step (file as it stands)", "step ms", "/100ms", "guard ms",
                "write ms", "Qt ms", "Qt/write");
    double worst = 0;
    for (int i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        // A row without files of its own runs on the files of the row before it.
        if (!row.place)
            row.place = rows[i - 1].place;
        QVector<double> times;
        bool rewritten = true; // the step wrote its file (a refused write leaves it as placed)
        for (int run = 0; run < runs; ++run) {
            row.place();
            const QByteArray placed = readFile(row.file);
            times << row.step();
            rewritten = rewritten && readFile(row.file) != placed;
        }
        std::sort(times.begin(), times.end());
        const double stepMs = times.at(times.size() / 2);
        const QByteArray written = readFile(row.file);
        const QDomDocument doc = row.doc();
        QVector<double> writes;
        for (int run = 0; run < runs; ++run)
            writes << msOf([&] { xmlDocumentBytes(doc, 4); });
        std::sort(writes.begin(), writes.end());
        const double writeMs = writes.at(writes.size() / 2);
        // The guard's check of what is written (the step's read guards the file as it stood too).
        const double guardMs = msOf([&] { xmlPassesGuard(written); });
        double peerMs = -1;
        if (peers)
            peerMs = msOf([&] { doc.toByteArray(4); });
        worst = qMax(worst, stepMs / LimitMs);
        std::printf("%-78s %9.1f %7.3f %9.1f %9.1f %10s %9s   (%s %d bytes)\n", row.name, stepMs, stepMs / LimitMs,
                    guardMs, writeMs,
                    peerMs < 0 ? "-" : qPrintable(QString::number(peerMs, 'f', 1)),
                    peerMs < 0 ? "-" : qPrintable(QString::number(peerMs / qMax(writeMs, 0.001), 'f', 1)),
                    rewritten ? "written," : "NOT WRITTEN,", written.size());
        std::fflush(stdout);
    }
    std::printf("worst step: %.3f of %.0f ms (median of %d runs)\n(for a recording, \"write ms\" and \"Qt ms\" write the "
                "settings file as the recording wrote it until now, with the whole entry copied in; the next save\nwrote "
                "that file again)\n",
                worst, LimitMs, runs);
    return 0;
}
