// Unpacking a 64 MiB deflated firmware package (eight 8 MiB images, half random, half
// compressible, made by Info-ZIP zip -6) with the program's ZIP reader, against Info-ZIP unzip
// on the same archive into the same kind of folder, flattened both ways (unzip -j). Best of five
// runs each, alternating; prints both and the ratio (goal: at most 1.2).
//
// Then a gzip member whose header holds a comment of 64 MiB (`gzip -N` of one 8 MiB image, the
// comment patched in as other writers put one; gzip reads past it): the download's check of it
// (testZipAll, the whole file) against `gzip -t`, best of five each; prints both and the ratio
// (goal: at most 2; the check reads the member's stream twice, gzip once). Read a byte a call, the
// comment took minutes.
#include "ziparchive.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Milliseconds one unpack takes, or -1 when it fails.
template <typename F>
double timedMs(F unpack)
{
    QElapsedTimer t;
    t.start();
    return unpack() ? t.nsecsElapsed() / 1e6 : -1;
}

// One firmware-like image: random blocks (code) between runs of text and padding.
QByteArray image(quint32 seed, int bytes)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        QByteArray block(64 * 1024, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        out += block;
        for (int i = 0; i < 1200; ++i)
            out += "register " + QByteArray::number(i + int(seed)) + " = default\n";
        out += QByteArray(16 * 1024, char(0xff));
    }
    out.truncate(bytes);
    return out;
}
} // namespace

int main()
{
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return 1;
    const QString files = tmp.filePath("files");
    QDir().mkpath(files);
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        const QString name = QString("fw-part%1.bin").arg(i);
        QFile f(files + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(image(quint32(i), 8 * 1024 * 1024)) != 8 * 1024 * 1024)
            return 1;
        names << name;
    }
    const QString archive = tmp.filePath("package.zip");
    QProcess zip;
    zip.setWorkingDirectory(files);
    zip.start("zip", QStringList{"-q", "-6", archive} + names);
    if (!zip.waitForFinished(300000) || zip.exitCode() != 0) {
        std::printf("zip failed: is Info-ZIP zip installed?\n");
        return 1;
    }

    const QByteArray archivePath = QFile::encodeName(archive);
    const QString ours = tmp.filePath("ours");
    const QString peerDir = tmp.filePath("unzip");
    double oursMs = 1e300;
    double peerMs = 1e300;
    for (int round = 0; round < 5; ++round) {
        QDir(ours).removeRecursively();
        QDir().mkpath(ours);
        const QByteArray target = QFile::encodeName(ours);
        const double oursRound =
            timedMs([&] { return unzipAllFlat(archivePath.constData(), target.constData()) == 0; });
        QDir(peerDir).removeRecursively();
        const double peerRound = timedMs([&] {
            QProcess unzip;
            unzip.start("unzip", {"-q", "-o", "-j", archive, "-d", peerDir});
            return unzip.waitForFinished(300000) && unzip.exitCode() == 0;
        });
        if (oursRound < 0 || peerRound < 0) {
            std::printf("an unpack failed\n");
            return 1;
        }
        oursMs = qMin(oursMs, oursRound);
        peerMs = qMin(peerMs, peerRound);
    }
    for (const QString& name : names) {
        QFile a(ours + "/" + name), b(peerDir + "/" + name);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll()) {
            std::printf("%s differs from unzip's\n", qPrintable(name));
            return 1;
        }
    }
    std::printf("64 MiB package (%lld bytes deflated): ZIP reader %.1f ms, Info-ZIP unzip (peer) %.1f ms\n",
                QFile(archive).size(), oursMs, peerMs);
    std::printf("ratio reader/unzip %.2f (goal <= 1.2)\n", oursMs / peerMs);

    // The comment-heavy gzip member.
    QProcess gzip;
    gzip.setWorkingDirectory(files);
    gzip.start("gzip", {"-N", "-k", "-6", names.first()});
    if (!gzip.waitForFinished(300000) || gzip.exitCode() != 0) {
        std::printf("gzip failed: is gzip installed?\n");
        return 1;
    }
    QFile made(files + "/" + names.first() + ".gz");
    if (!made.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray member = made.readAll();
    const int nameEnd = member.indexOf('\0', 10) + 1;
    QByteArray comment;
    comment.reserve(64 * 1024 * 1024 + 64);
    while (comment.size() < 64 * 1024 * 1024)
        comment += "Release 2.4: faster boot, fixed audio dropouts on input 3. ";
    QByteArray commented = member.left(nameEnd) + comment + '\0' + member.mid(nameEnd);
    commented[3] = char(commented[3] | 0x10); // FCOMMENT
    const QString gz = tmp.filePath("commented.gz");
    QFile out(gz);
    if (!out.open(QIODevice::WriteOnly) || out.write(commented) != commented.size())
        return 1;
    out.close();
    const QByteArray gzPath = QFile::encodeName(gz);
    double checkMs = 1e300;
    double gzipMs = 1e300;
    for (int round = 0; round < 5; ++round) {
        const double checkRound =
            timedMs([&] { return testZipAll(gzPath.constData(), ZipExtent::WholeFile) == 0; });
        const double gzipRound = timedMs([&] {
            QProcess test;
            test.start("gzip", {"-t", gz});
            return test.waitForFinished(300000) && test.exitCode() == 0;
        });
        if (checkRound < 0 || gzipRound < 0) {
            std::printf("a check of the commented gzip member failed\n");
            return 1;
        }
        checkMs = qMin(checkMs, checkRound);
        gzipMs = qMin(gzipMs, gzipRound);
    }
    std::printf("gzip member with a 64 MiB comment (%lld bytes): check %.1f ms, gzip -t (peer) %.1f ms\n",
                qint64(commented.size()), checkMs, gzipMs);
    std::printf("ratio check/gzip -t %.2f (goal <= 2)\n", checkMs / gzipMs);
    return 0;
}
