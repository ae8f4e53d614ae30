// What the serial firmware page's package reader costs when the products list gives each of its
// 32 files a prefix of 20 stars between the letter and the number ("f********************07"),
// over an unpacked package of those 32 files and 30 names of some 250 characters of random digits
// (most prefixes' numbers in each, many times over) that end as no ".bin" does: the reader's
// whole run (the list parsed, each prefix matched against every name of the folder), the step
// Install holds the window for, against the 50 ms a click may take. The reader must bind each
// file to its own name, or the benchmark fails.
//
//   bench_wildcard
#include "firmwareupdatepackage.h"
#include "nearmatchnames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr double LimitMs = 50;
constexpr int Rounds = 5;
constexpr int Files = 32;

QString number(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); // the reader's line per file
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < Files; ++i)
        names << QStringLiteral("f") + number(i) + QStringLiteral(".bin");
    names << nearMatchNames(30, 247);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    QByteArray xml = "<VelmoFirmwareUpgrade><product id=\"P\" version=\"1\"><connect><baudRate>115200</baudRate></connect>";
    for (int i = 0; i < Files; ++i)
        xml += "<file prefix=\"f" + QByteArray(20, '*') + number(i).toLatin1() + "\"><successMsg>OK</successMsg></file>";
    xml += "</product></VelmoFirmwareUpgrade>";

    double best = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const FwPackageRead read = readFwPackage(xml, QStringLiteral("P"), dir.path());
        best = qMin(best, timer.nsecsElapsed() / 1e6);
        bool bound = read.ok && read.product.files.size() == Files;
        for (int i = 0; bound && i < Files; ++i)
            bound = read.product.files.at(i).fileName == names.at(i);
        if (!bound) {
            std::fprintf(stderr, "the package was not read as its plain prefixes read it: %s\n", qPrintable(read.error));
            return 1;
        }
    }
    std::printf("32 prefixes of 20 stars over 62 names (30 of 255 characters that nearly match), best of %d:\n", Rounds);
    std::printf("  readFwPackage %.2f ms; limit %.0f ms\n", best, LimitMs);
    std::printf("ratio readFwPackage against the limit (limit / ours, > 1 is within): %.1f\n", LimitMs / best);
    return 0;
}
