#ifndef FIRMWAREUPDATEPACKAGE_H
#define FIRMWAREUPDATEPACKAGE_H

// The description of a serial firmware package, as the products list ("firmwareUpgradeTabInfo.xml")
// gives it for one product: line settings (`connect`), an instruction page, and one `file`
// element per firmware file with the prefix of its name, the text the unit prints when it has
// taken it, a processing delay, a protocol name and the text commands that put the unit into its
// receive mode. Plain values, handed by copy to the upload worker. Widget-free.

#include <QByteArray>
#include <QList>
#include <QString>

// One text command sent before a file's transfer.
struct FwCommand {
    QString text;
    bool crlf = false;   // append CR LF; a command without a "true" crlf element is sent bare
    int delayMillis = 0; // pause after sending
};

// One firmware file of the package.
struct FwFile {
    QString fileName;   // the name (no folder) of the one file in the package that matches
    QString successMsg; // what the unit prints once it has taken the file
    QString transferProtocol;
    QList<FwCommand> commands;
    int downloadDelayMillis = 0; // the unit's processing time after the file
};

// The package description of one product.
struct FwProduct {
    QString version;
    QString baudRate;
    QString dataBits;
    QString parity;
    QString stopBits;
    QString flowControl;
    QString timeOutMillis;
    QString instructionPage;
    QString directory; // the folder the package was unpacked into
    QString zipfile;
    QList<FwFile> files;
};

struct FwPackageRead {
    bool ok = false;
    FwProduct product; // what was read (also on failure, as far as it got)
    QString error;     // why the package cannot be installed; empty when ok
};

// The bounds of a description. Real packages list a few files of a few commands each, with
// short texts; a description past a bound of what the upload uses is refused whole.
constexpr int MaxFwPackageFiles = 32;        // `file` elements of one product
constexpr int MaxFwFileCommands = 32;        // `command` elements of one file
constexpr int MaxFwPackageTextLength = 256;  // a success message, a command, a setting
constexpr int MaxFwPackageNumberLength = 32; // a delay, crlf
constexpr int MaxFwPackagePrefixLength = 255; // the start of a file's name
// The work of binding the prefixes to the package's names, in the wildcard matcher's steps and
// the characters of the names it reads: a few nanoseconds each, so some 0.1 s on this bound.
// It runs on the window's thread at Install. A real package (tens of files, a few prefixes)
// takes some ten thousand; 32 prefixes of a star after every letter against a thousand names
// that nearly match, each near a file name's longest, would take billions (seconds).
constexpr qint64 MaxFwPackageMatchWork = 32 * 1024 * 1024;
// The instruction page, the transfer protocol and the time-out are carried but used by nothing
// the upload does: read whole, they are cut here and never refuse a package.
constexpr int MaxFwPackageCarriedLength = 4096;

// Reads the description of `productName` (exact, case-sensitive `id`) from the products list
// `xml` (its bytes, decoded as their byte-order mark or declaration says) and binds each `file`
// element to the one file in `directory` whose name is its prefix followed by anything and ".bin"
// (letter case ignored; plain files only). Refused: a product the list does not carry, a package
// that lists no files, a `file` element that matches no file or more than one, prefixes whose
// matching against the folder's names takes more than MaxFwPackageMatchWork, and a description
// past its bounds: a value that drives what is sent holding elements or longer than its bound, a
// success message longer than its bound, too many files or commands, a `file` inside a `file` or
// a `command` inside a `command`. The success message, the instruction page, the transfer
// protocol and the time-out are read whole (the text of any markup inside, as `<br/>`); the last
// three are cut at MaxFwPackageCarriedLength.
// The files are taken through UnpackedPackage: a `file` element bound to a name that two or more
// files of the package landed on when it was unpacked into `directory` is refused too, since the
// folder holds only the last of them, which need not be the image the description means.
FwPackageRead readFwPackage(const QByteArray& xml, const QString& productName, const QString& directory);

#endif // FIRMWAREUPDATEPACKAGE_H
