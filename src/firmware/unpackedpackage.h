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

#include "ziparchive.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A file taken from an unpacked package, or why none is.
struct PackageFile {
    enum class Refusal {
        None,    // `path` is the file
        Missing, // no file of the name, or none that fits the rule
        Several, // two or more files fit the rule (`candidates`)
        Shared,  // two or more of the package's entries landed on the name (`entries` of them)
    };
    Refusal refusal = Refusal::Missing;
    QString path;           // the file (native separators) when taken
    QString name;           // its name when taken or Shared; the name or rule looked for otherwise
    QStringList candidates; // Several: the names that fit, in name order
    int entries = 0;        // Shared: how many entries landed on `name`

    bool ok() const { return refusal == Refusal::None; }
    // Refused though the package has what was looked for: which file is meant cannot be told
    // (Several or Shared), as against a file that is not there.
    bool ambiguous() const { return refusal == Refusal::Several || refusal == Refusal::Shared; }
    // Why nothing was taken, as the end of a sentence in lower case: "it holds 2 files named
    // KVM_2.bin.", "it holds 2 files named CALTORV*.bin: CALTORV20.bin and CALTORV21.bin.", "it holds
    // no file named JOVARIS_FW.bin." At most a few candidates are named, and the rest counted.
    QString reason() const;
    // What a page tells the user: "The firmware package could not be installed: " and the reason.
    QString refusalText() const;
};

class UnpackedPackage
{
public:
    // Lists the package's files in `folder` once: its plain files (no folders, hidden files or
    // symbolic links; an unpack makes none of these), with the names the last unpack into `folder`
    // recorded. A folder no unpack recorded in this run has none.
    explicit UnpackedPackage(const QString& folder);

    // The file `name` (exactly, letter case and all).
    PackageFile named(const QString& name) const;
    // The one file whose name `fits`; `rule` names the rule for the user ("CALTORV*.bin").
    PackageFile matching(const std::function<bool(const QString&)>& fits, const QString& rule) const;
    int fileCount() const { return int(m_files.size()); }

    // Records an unpack into `folder`: the names two or more of the package's entries landed on
    // (unzipAllFlat's `shared`), with how many. It replaces what an earlier unpack into the same
    // folder recorded; the records of the last few folders unpacked are kept.
    static void record(const QString& folder, const std::vector<ZipSharedName>& shared);
    // How many records are kept: an Install records one, and a page reads the folder of the last
    // Install (an HDBaseT unit's later parts, after its reboot).
    static constexpr int MaxRecordedFolders = 16;

private:
    PackageFile taken(const QString& name) const;

    QString m_folder;
    QStringList m_files;
    QHash<QString, int> m_shared;
};

#endif // UNPACKEDPACKAGE_H
