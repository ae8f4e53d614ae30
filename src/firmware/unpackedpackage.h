#ifndef UNPACKEDPACKAGE_H
#define UNPACKEDPACKAGE_H

// The one way every firmware page takes a file from an unpacked package. Widget-free.
//
// A package is unpacked flat (unzipAllFlat, ziparchive/): each entry lands under the last component
// of its name, so two entries of one name ("fw.bin" and "old/fw.bin") land on one file and the last
// one wins. That file is then only one of the package's files of that name, which need not be the
// image meant. Every unpack records into here the names two or more entries landed on, with how
// many (record()), and every picker takes its file through UnpackedPackage: named() for a name
// fixed in code, matching() for the one file that fits a rule (a catalogue's prefix, a family's
// pattern). Both refuse a name two or more entries landed on; matching() also refuses two files
// that fit where a family takes one (which of them a listing gives last is chance), and both refuse
// a missing file. Each refusal names the file(s) and how many.
//
// Letter case does not tell names apart: the packages are made for a file system where it does not
// ("FW.bin" and "fw.bin" are one file there), so a name or a rule fits a file in any letter case,
// the way the serial page's name filter always read them. Two files that differ only in case are
// two candidates, refused as two files of one name; one file in whatever case is taken. The rule
// is here once (nameKey(), NameRule), and every picker goes through it.

#include "ziparchive.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class WildcardPattern;

// The start of what a page tells the user when it refuses a package, followed by the reason.
QString packageRefusalText(const QString& reason);

// A file taken from an unpacked package, or why none is.
struct PackageFile {
    enum class Refusal {
        None,    // `path` is the file
        Missing, // no file of the name, or none that fits the rule
        Several, // two or more files fit the name or the rule (`candidates`)
        Shared,  // two or more of the package's entries landed on the name (`entries` of them)
    };
    Refusal refusal = Refusal::Missing;
    QString path;           // the file (native separators) when taken
    QString name;           // its name (as on disk) when taken or Shared; the name or rule looked for otherwise
    QStringList candidates; // Several: the names that fit, in name order
    int entries = 0;        // Shared: how many entries landed on `name`

    bool ok() const { return refusal == Refusal::None; }
    // Refused though the package has what was looked for: which file is meant cannot be told
    // (Several or Shared), as against a file that is not there.
    bool ambiguous() const { return refusal == Refusal::Several || refusal == Refusal::Shared; }
    // Why nothing was taken, as the end of a sentence in lower case: "it holds 2 files named
    // KVM_2.bin.", "it holds 2 files named CALTORV*.bin: CALTORV20.bin and caltorv21.bin.", "it holds
    // no file named JOVARIS_FW.bin." At most a few candidates are named, and the rest counted.
    QString reason() const;
    // What a page tells the user: "The firmware package could not be installed: " and the reason.
    QString refusalText() const;
};

// A rule a picker takes its file by, fitting a name in any letter case.
class NameRule
{
public:
    // A name that starts with `prefix` and ends with `suffix`, both as written (no wildcards):
    // "CALTORV" and ".bin", a catalogue's prefix and nothing.
    static NameRule startAndEnd(const QString& prefix, const QString& suffix = QString());
    // A name the wildcard `pattern` fits as a folder's name filter reads it ("app*.bin").
    static NameRule wildcard(const QString& pattern);

    // The rule as the user is told it: "CALTORV*.bin", "KVM_*".
    const QString& text() const { return m_text; }
    // Whether `name` fits. `steps`, when given, receives the wildcard matcher's work
    // (WildcardPattern::matches); a start and end take none.
    bool fits(const QString& name, qint64* steps = nullptr) const;

private:
    QString m_text;
    QString m_prefix; // as nameKey() has them
    QString m_suffix;
    std::shared_ptr<const WildcardPattern> m_pattern;
};

class UnpackedPackage
{
public:
    // Lists the package's files in `folder` once: its plain files (no folders, hidden files or
    // symbolic links; an unpack makes none of these), with the names the last unpack into `folder`
    // recorded. A folder no unpack recorded in this run has none.
    explicit UnpackedPackage(const QString& folder);

    // The file `name`, in any letter case.
    PackageFile named(const QString& name) const;
    // The one file that fits `rule`. With `work`, the names looked at (their characters and the
    // rule's steps) are added to it, and once it passes `workLimit` no further name is looked at:
    // the caller, who bounds the time a listing of long names may take, tells the package as too
    // much to match.
    PackageFile matching(const NameRule& rule, qint64* work = nullptr, qint64 workLimit = 0) const;
    int fileCount() const { return int(m_files.size()); }

    // Two names are one file name when their keys are equal: each character in its case folding,
    // as the serial page's name filter compares them.
    static QString nameKey(const QString& name);

    // Records an unpack into `folder`: the names two or more of the package's entries landed on
    // (unzipAllFlat's `shared`), with how many. It replaces what an earlier unpack into the same
    // folder recorded; the records of the last few folders unpacked are kept.
    static void record(const QString& folder, const std::vector<ZipSharedName>& shared);
    // How many records are kept: an Install records one, and a page reads the folder of the last
    // Install (an HDBaseT unit's later parts, after its reboot).
    static constexpr int MaxRecordedFolders = 16;

private:
    PackageFile taken(const QString& name) const;
    // The file when exactly one of `found` (indexes into m_files) is there, else the refusal.
    PackageFile chosen(const QList<int>& found, const QString& looked) const;

    QString m_folder;
    QStringList m_files;
    QStringList m_keys; // nameKey() of each of m_files
    QHash<QString, int> m_shared;
};

// A firmware image as an uploader sends it, read whole before anything goes to a unit: a plain
// file that opens and holds 1 to the uploader's bound of bytes. A page checks every file of an
// update this way before the first byte of the first goes out, so that no refusal comes once a
// unit holds part of an update.
struct FirmwareImage {
    enum class Problem {
        None,       // `bytes` is the whole file
        Missing,    // nothing at the path (or no path)
        NotRegular, // a folder, FIFO, device or socket
        Unreadable, // the open or a read failed
        TooLarge,   // more than the bound
        Empty,
    };
    Problem problem = Problem::Missing;
    QString path;
    QByteArray bytes;
    QString error; // the reader's words (the native path and what is wrong) for the log and the pages
    qint64 limit = 0; // the bound it was read within

    bool ok() const { return problem == Problem::None; }
    // Why it cannot be sent, as the end of a sentence in lower case naming the file (without its
    // folder): "its file KAVRELL_2.bin is empty."
    QString reason() const;
    QString refusalText() const { return packageRefusalText(reason()); }
};

// Far beyond any firmware image of the units, and a bound on what a page holds in memory.
constexpr qint64 MaxFirmwareImageBytes = 64 * 1024 * 1024;
// The largest package the program downloads, copies in from a Browse or unpacks (it holds one in
// memory while it checks and unpacks it). Real packages are a few MiB.
constexpr qint64 MaxFirmwarePackageBytes = 256 * 1024 * 1024;

FirmwareImage readFirmwareImage(const QString& path, qint64 maxBytes = MaxFirmwareImageBytes);

// Unpacking a package, the one unpack both firmware pages run.
//
// A package unpacks into a folder named after it beside it (unpackFolderFor()). That name is the
// package's, not the program's: a folder of the user's, a product's download folder, a file or the
// package itself may stand there. So the program marks every folder it unpacks into (a hidden file,
// UnpackMarkerName, naming the folder and listing the files the unpack wrote, each with its size,
// its times and its inode: its inode and the time of its last change are what no user's tool sets
// back; no picker lists hidden files), and replaces only such a folder: a real folder, no link,
// standing under the name it was made as (an unpack the user renamed is one the user keeps), that
// holds the marker and nothing but the files it lists, as the unpack left them. Whatever else stands at the
// name is left as it is, and the package unpacks into the first free one of a few names beside it
// ("<name> (unpacked)", "<name> (unpacked 2)", ...) that is absent or an unpack of the program's;
// when none is, the package is refused, saying so. A package holding a file named like either
// marker is refused.
//
// All the work happens in a work folder beside the unpack's folder, "<name>.unpacking-XXXXXX",
// marked as such (UnpackWorkMarkerName) and locked while its unpack runs: the reader's own staging
// folder, the fresh unpack and the earlier unpack set aside during the swap all stand in it, and
// it goes when the unpack ends, deepest first and each marker last. A program stopped at any point
// (killed, a power cut) leaves that one folder, marked or empty; the next unpack beside it removes
// it, and first puts back an earlier unpack set aside in it whose folder is missing (stopped between
// the swap's two renames). A folder is taken for a work folder only by the name the program gives
// one ("<name>.unpacking-" and six letters or digits), holding nothing but what an unpack puts in
// one, with the work marker (or, empty, nothing at all), and only when it is the very folder an
// unpack made: it carries its own stamp (fileStamp, given as it is made), which a folder of the
// user's of such a name, or one copied or restored from a work folder, does not. A work folder
// another unpack holds locked stays (its marker is opened for writing to be locked, as NFS, which
// emulates flock with record locks, asks).

// The hidden file that marks a folder as an unpack of the program's, and a work folder as its work.
extern const char* const UnpackMarkerName;
extern const char* const UnpackWorkMarkerName;
// How many folder names a package may unpack into beside it: its own and the alternates.
constexpr int UnpackFolderNames = 4;
// The folder names an unpack into a folder named `name` may take, the preferred one first: `name`,
// "<name> (unpacked)", "<name> (unpacked 2)", ... (UnpackFolderNames in all).
QStringList unpackFolderNames(const QString& name);

// The folder a package unpacks into when nothing the program did not make stands there: `parent`
// and the package's file name up to its last "." (the whole name when that leaves nothing). Empty
// when `packageName` names no file of `parent` ("", ".", "..", a separator in it).
QString unpackFolderFor(const QString& parent, const QString& packageName);

// What an unpack into `folder` holds a package's file names to, before a file is written: each
// file's path counted where it ends up, in `folder`, and no file named like either marker. The one
// rule for unpackPackage, which is given the folder it unpacks into, and for a check that is to
// take only what an Install will unpack (the download's, given the folder the download's Install
// unpacks into: testZipAll with this landing).
ZipLanding packageLanding(const QString& folder);

// What unpacking a package came to.
struct PackageUnpack {
    bool ended = false;   // false: the program was asked to quit meanwhile (nothing more is done or told)
    // The package is not the file that was checked: its SHA-256 is not the one expected (or it is
    // larger than any download), or, with no digest expected, it was written while it was read.
    // Nothing was unpacked. With a digest expected, `error` is empty (the caller tells the user in
    // its own words); without one, it says the package changed.
    bool changed = false;
    QString error;        // why the package was refused, for the user (zipResultText); empty on success
    QString folder;       // where it was unpacked (native separators): `folder` or an alternate beside it
    bool ok() const { return ended && !changed && error.isEmpty(); }
};

// The unpack both firmware pages run: `archive` is unpacked flat (unzipAllFlat) into a fresh
// folder of the work folder, marked, and put in the place of `folder` (from unpackFolderFor()),
// or of the first alternate beside it that is free, only once every entry came out good. An
// earlier unpack of the program's there is replaced whole (its files never taken for this
// package's); anything else is never touched, and a refused package leaves every folder exactly
// as it was. On success the names two or more entries landed on are recorded
// (UnpackedPackage::record). Leftovers of an unpack stopped midway beside `folder` are tidied
// first. The work (up to the reader's caps, a gigabyte written, and as much of an earlier unpack
// removed) runs off the window's thread while the window runs on (runOffThread): the caller may
// be deleted before this returns, and must ask (the paths are copies for that reason: a caller's
// members may be gone meanwhile).
//
// `archive` is opened once, as openRegularFile opens a file (a regular file only, never waited on;
// a link followed), and read once, from its first byte to its end, into a copy of the program's own
// (holdCopyOfOpenFile: in memory, no name, sealed; at most MaxFirmwarePackageBytes), whose SHA-256
// is taken in the same pass. Everything is unpacked from that copy, never from the file or its path
// again: a file renamed over the path, the path removed, or the file written over in place (its
// size and times put back) once read changes nothing of what is unpacked. When `expectedSha256`
// (hexadecimal, as sha256OfRegularFile gives it) is given, a copy that reads otherwise is not
// unpacked at all (`changed`, every folder left as it was); so the bytes unpacked are the bytes
// checked. Without one, the file's size and modification time, taken as it opens and again once it
// is copied, refuse a file written while it was read as `changed` too. A copy that cannot be held
// (no memory) is told as such. The program closing during the read ends it as it ends the unpack
// (`ended` false, nothing written).
PackageUnpack unpackPackage(QString archive, QString folder, const QByteArray& expectedSha256 = {});

// Why the ZIP reader refused a package (its fault: the code, and the form or entry it names), for
// the user: the end of a sentence, in lower case. A form the reader cannot read is told by name,
// with the entry's, never as damage. An entry's name is outside text: shown quoted, its control
// and format characters replaced, cut to a line.
QString zipResultText(const ZipFault& fault);

// Tests: the steps of an unpack at which a test stops the process, to see what it leaves, or acts.
enum class UnpackStep {
    Opened,         // the package is open, neither copied nor its digest read
    Checked,        // the package was copied, and the copy's digest is the one expected (or none was
                    // expected); nothing of it is unpacked yet
    WorkFolderMade, // the work folder stands, empty
    WorkMarkerMade, // its marker stands, empty and not yet held
    Unpacked,       // the package's files stand in the work folder, not yet marked
    Looked,         // the place was looked at before the swap, nothing moved yet
    SetAside,       // the earlier unpack stands in the work folder and its place is empty
    Swapped,        // the new unpack stands in its place, the work folder not yet removed
    Removed,        // one more file or folder of a work folder (its marker too) was removed
};
// Tests: `hook` is called at each step, on the unpack's thread (null: none, as in the program).
void setUnpackStepHook(void (*hook)(UnpackStep));

#endif // UNPACKEDPACKAGE_H
