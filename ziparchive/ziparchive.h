#ifndef ZIPARCHIVE_H
#define ZIPARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A small reader for ZIP archives (and single-member gzip files, told by their magic bytes at the
// file's start) with which the firmware pages unpack the packages they download or that the user picks. Plain C++ over zlib's
// raw inflate and CRC-32; no Qt, no widgets.
//
// Calling order: openZip; getZipItem with index -1 for the count; for each index getZipItem then
// unzipItem; closeZip. Every function returns one of the ZipResult codes (0 = success).
//
// Hostile archives are part of the job: the directory must hold exactly the records its end record
// counts, every entry's local header must agree with its record and no two entries may overlap
// (all checked when the archive opens), the delivered size and CRC-32 of every entry must match
// the directory and its data end where the record says, a gzip member's trailer counts only once
// its stream was read through to it, names that are absolute, carry a drive prefix or step up
// with ".." are refused, the number of entries and the unpacked sizes are capped (per entry, per
// handle and by compression ratio) and the target's file system must have room for the entry.

struct ZipArchive; // the state behind a handle; callers see only the pointer
typedef ZipArchive* ZipHandle;

enum ZipResult : int {
    ZR_OK = 0,
    ZR_NOFILE = 1,       // the archive cannot be opened; the target file or a folder of its path cannot be created
    ZR_NOALLOC = 2,      // out of memory
    ZR_WRITE = 3,        // writing the target file failed or wrote fewer bytes than asked
    ZR_NOTFOUND = 4,     // no such entry (index not below the count, or no entries)
    ZR_CORRUPT = 6,      // not an archive, or damaged (directory, local header, name or extra field; a
                         // directory unlike its end record, a local header unlike its record, entries
                         // that overlap)
    ZR_READ = 7,         // reading or positioning in the archive failed
    ZR_NOTSUPPORTED = 8, // a form the reader cannot read (ZipFault::form says which): spread over several
                         // disks, ZIP64, a method other than stored/deflated, strong encryption, a
                         // gzip file of several members
    ZR_ARGS = 9,         // a null or unknown handle; unzipItem with no current entry
    ZR_SEEK = 16,        // the freshly opened archive's position cannot be queried
    ZR_FLATE = 18,       // inflate reported an error
    ZR_PASSWORD = 19,    // the password check byte of an encrypted entry does not match
    ZR_MISMATCH = 20,    // the delivered size or CRC-32 differs from the entry's record, or its data
                         // goes on past them; a gzip member cut short or followed by more than
                         // padding
    ZR_BADNAME = 21,     // an absolute name, a drive prefix or a ".." component; unpacked flat, a file
                         // entry whose last component is empty or "." (it names the folder)
    ZR_TOOBIG = 22,      // an entry beyond the per-entry, per-archive or compression-ratio cap
    ZR_DISKFULL = 23,    // the target's file system has no room for the entry
    ZR_TOOMANY = 24,     // the archive's directory counts more than ZipMaxEntries entries
    ZR_NOTAFILE = 25,    // an entry named as a file whose Unix mode makes it a symbolic link, of a host
                         // whose links unzip makes (ZipForm::SymbolicLink)
    ZR_NAMETOOLONG = 26, // the path an entry would end up at (the folder its files land in, "/" and the
                         // entry's flattened name) holds ZipMaxPath bytes or more (with its terminator it
                         // would not fit in ZipMaxPath); or its name as stored alone does (ZipForm::LongName)
    ZR_STOPPED = 27      // the work was stopped: the program is closing (offThreadStopRequested); what it
                         // had written is removed where the run stages it (unzipAllFlat)
};

// What stopped the reader beyond its result code: the form it cannot read or the kind of entry it
// refuses, for the user to be told which.
enum class ZipForm {
    None,
    Method,           // an entry compressed by another method than stored or deflated (ZipFault::method)
    StrongEncryption, // an entry enciphered by PKWARE's strong encryption
    Zip64,            // the archive (or the entry) is in the ZIP64 form
    Spanned,          // the archive is spread over several disks
    GzipMembers,      // a gzip file of several members (as `cat a.gz b.gz` makes)
    GzipMethod,       // a gzip member compressed by another method than deflate
    SymbolicLink,     // an entry of a Unix host whose mode says it is a symbolic link
    LongName,         // ZR_NAMETOOLONG for the entry's name as stored, whatever folder it lands in:
                      // ZipMaxPath bytes or more, longer than ZipEntry::name holds
    ReservedName      // ZR_BADNAME for a file entry landing on a name the caller reserves (ZipLanding)
};

// The first fault of a whole-archive run (unzipAllFlat, testZipAll): its code, and where the reader
// knows them the form and the entry (its name as stored; empty for the archive as a whole).
struct ZipFault {
    int code = 0;
    ZipForm form = ZipForm::None;
    uint16_t method = 0;  // ZipForm::Method: the entry's compression method
    std::string entry;
    bool gzip = false;    // the file was read as a gzip member (its magic bytes), not as a ZIP archive
};

// Windows file attribute bits as carried in ZipEntry::attributes.
enum : uint32_t {
    ZIP_ATTR_READONLY = 0x01,
    ZIP_ATTR_HIDDEN = 0x02,
    ZIP_ATTR_SYSTEM = 0x04,
    ZIP_ATTR_DIRECTORY = 0x10,
    ZIP_ATTR_ARCHIVE = 0x20
};

// Unpack caps against archives that expand without bound ("zip bombs"). Generous for firmware
// packages (a few MiB each), far below what would fill a disk.
constexpr uint64_t ZipMaxEntryBytes = 512ull * 1024 * 1024;   // one entry, uncompressed
constexpr uint64_t ZipMaxTotalBytes = 1024ull * 1024 * 1024;  // all entries unpacked through one handle
constexpr uint64_t ZipMaxRatio = 200;                         // uncompressed / compressed ...
constexpr uint64_t ZipRatioFloorBytes = 16ull * 1024 * 1024;  // ... for entries larger than this

// Entries of one archive, as its end record counts them. A firmware package holds tens of files;
// every entry is a file written (twice at an install: the Update page and the serial page each
// unpack it) and a name listed and matched against the serial page's description on the window's
// thread. The archive's directory may count 65,535: unpacked and matched, they held the window for
// minutes. Past this an archive is refused before an entry is read or a file written.
constexpr uint32_t ZipMaxEntries = 1024;

// Zero bytes a writer may leave after an archive's end record or a gzip member's trailer. Writers
// pad to the end of a block: bsdtar writing to a stream fills its last block of 10 KiB (tar's 20
// records of 512 bytes), a block device or a disk image is read back in whole sectors of 512 or
// 4,096 bytes. Padding is less than a block, and the largest of these blocks bounds it. More zero
// bytes than that are no writer's padding but, say, the rest of a file or device the package was
// written over, and the download's check refuses the package (ZIP) or both checks do (gzip).
constexpr uint64_t ZipMaxPaddingBytes = 10240;

// Bytes of a path an entry ends up at, the terminator included: the folder its files land in and
// the entry's flattened name (unzipAllFlat), or the target given (unzipItem); also of ZipEntry::name.
// Counted where the file ends up, never against a work folder it passes through on the way nor the
// program's current folder.
constexpr int ZipMaxPath = 260;

// The caller's record of one entry, filled by getZipItem and handed back to unzipItem.
struct ZipEntry {
    int32_t index = -1;             // in: the entry wanted, or -1 to ask for the count; out for -1: the count
    uint32_t attributes = 0;        // ZIP_ATTR_* bits
    uint64_t lastAccessTime = 0;    // Windows file times: 100-ns ticks since 1601-01-01 UTC
    uint64_t creationTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    char name[ZipMaxPath] = {};     // the entry's name as stored, relative (its "\" turned into "/" where it
                                    // separates folders); a longer one is refused (ZR_NAMETOOLONG,
                                    // ZipForm::LongName)
};

// Opens `fileName` (a regular file; a FIFO or folder is refused without waiting). `password` may
// be null. A file that begins with a gzip member's magic (1F 8B 08; no ZIP archive begins so) is
// one gzip member, after whose trailer at most ZipMaxPaddingBytes zero bytes (padding) may follow;
// its entry is named by the name its header stores or, with none stored, by the file's own name as
// `gzip -d` names what it writes: ".tgz" and ".taz" ending in ".tar", and ".gz", "-gz", ".z", "-z"
// and "_z" (in any letter case) taken off; a name without one of these endings is taken whole;
// any other is a ZIP archive, found by its end record, after which zero bytes (padding, as bsdtar
// writes to a stream) may follow. A ZIP64 end record that only repeats what the end record holds
// whole (Info-ZIP writes one for what it reads from its standard input) is no ZIP64 archive. The
// whole directory is read and every local header checked against its record before this returns.
// On success *handle holds the new handle; on failure it is null.
int openZip(ZipHandle* handle, const char* fileName, const char* password);

// openZip for a file the caller has open already, so that what the caller checked of it (its
// SHA-256) is what is read, whatever comes to its path meanwhile (a file renamed over it). `fd` is
// duplicated: the handle reads its own copy (with pread, never moving the offset the two share) and
// closes it with closeZip; the caller keeps and closes `fd`. It must be open for reading and be a
// regular file (else ZR_NOFILE). `name` is the file's name (a path: its last component counts),
// used where the reader names something by the file's own name, as openZip uses `fileName`: a gzip
// member that stores no name is named after it. A null `name` is ZR_NOFILE, as openZip's null
// `fileName` is.
int openZipDescriptor(ZipHandle* handle, int fd, const char* name, const char* password);

// With entry->index == -1: writes the entry count into entry->index. Otherwise selects that entry
// as the current one and fills the record. An entry is a folder (ZIP_ATTR_DIRECTORY) by the trailing
// "/" of its name alone, whatever its attributes say. "\" separates folders as "/" does only in a
// name made under MS-DOS that holds no "/", as unzip reads it; elsewhere it is a character of the
// name (a Unix entry "FW.bi\" is a file of that name). A gzip member's stored name is read by the
// same rule, by the operating system its header names (`gzip -dN` writes a member gzip stored as
// "a\b.bin" on Linux as a file of that name). An entry named as a file whose Unix mode makes
// it a symbolic link is refused (ZR_NOTAFILE), never selected; any other kind the mode names (a
// FIFO, a device node, a socket) is a file of the entry's data, as unzip and Python write it.
int getZipItem(ZipHandle handle, ZipEntry* entry);

// Extracts the current entry into `targetPath`, creating the folders of the path; a directory
// entry creates the folder itself. Afterwards (but for a created directory) no entry is current.
// The entry is the one the last getZipItem selected (the handle keeps its own copy of the record).
// A `targetPath` of ZipMaxPath bytes or more (terminator not counted) is refused (ZR_NAMETOOLONG)
// before anything is written.
int unzipItem(ZipHandle handle, const char* targetPath, ZipEntry* entry);

// Releases the handle and everything it holds. ZR_ARGS for a null or unknown handle.
int closeZip(ZipHandle handle);

// A name of the flattened folder that more than one file entry of an archive lands on: the folder
// holds only the last one's file.
struct ZipSharedName {
    std::string name; // the last component of the entries' names
    int entries = 0;  // how many file entries land on it (two or more)
};

// Where the files of a flat unpack end up and the names they may not take there: the rules that
// both unzipAllFlat and testZipAll hold every file entry's flattened name to, before a byte of
// data is read, so that a check given the same landing refuses what the unpack will (the
// download's check and the pages' unpack take theirs from one function of the caller's).
struct ZipLanding {
    // The folder the files end up in: each file's path there (the folder, "/" and its flattened
    // name) must hold fewer than ZipMaxPath bytes (else ZR_NAMETOOLONG, the entry named). Empty:
    // unzipAllFlat counts in the folder it is given, testZipAll counts the name alone.
    std::string folder;
    // Names no file may land on (compared byte for byte): ZR_BADNAME, ZipForm::ReservedName, the
    // entry named.
    std::vector<std::string> reservedNames;
};

// The sequence both firmware pages run: every file entry of `archivePath` is extracted into
// `folder` under the last component of its name (the archive's folders are flattened), replacing
// a file that stands there; directory entries are skipped. A later entry whose last component is
// an earlier one's replaces it; `shared`, when given, receives every such name (empty but on
// success), for a caller that binds names of the folder to learn that the file it finds under one
// is not the package's only file of that name. A file entry whose last component is empty or "."
// is refused (ZR_BADNAME): it would name the folder itself. The entries are unpacked into a
// temporary folder beside `folder` ("<folder>.unpacking-XXXXXX") and moved in only when the whole
// archive was good: on any failure, whose code is returned, `folder` is left as it was and the
// temporary folder removed. An archive without entries is a success. A folder entry's data, when it
// holds any, is read through and checked as a file's is, and written nowhere; an encrypted entry is
// refused (ZR_PASSWORD) before anything is written, as no password is given. A file entry whose
// path where it ends up (the folder its files land in, "/" and its last component) would hold
// ZipMaxPath bytes or more is refused (ZR_NAMETOOLONG, the entry named) before anything is written:
// that folder is `landing`'s when it names one, for a caller that unpacks into a work folder and
// moves the files from there (their path in the work folder is longer and is not counted), else
// `folder`; so is a file entry landing on one of `landing`'s reserved names (ZR_BADNAME).
// `fault`, when given, receives the first fault (its code is the one returned; ZR_OK on success).
//
// Run by runOffThread, this and testZipAll ask offThreadStopRequested between pieces of their
// input (a block of an entry's data or of a gzip header's field, an entry): once the program is
// closing they end with ZR_STOPPED, writing nothing more, and this one leaves `folder` as it was.
int unzipAllFlat(const char* archivePath, const char* folder, std::vector<ZipSharedName>* shared = nullptr,
                 ZipFault* fault = nullptr, const ZipLanding* landing = nullptr);

// unzipAllFlat of the file the caller has open at `fd`, named `name` (see openZipDescriptor): the
// same run, reading that open file only, never its path.
int unzipAllFlatDescriptor(int fd, const char* name, const char* folder, std::vector<ZipSharedName>* shared = nullptr,
                           ZipFault* fault = nullptr, const ZipLanding* landing = nullptr);

// How much of its file testZipAll takes the archive to be.
enum class ZipExtent {
    // As unzipAllFlat reads it: bytes in front of the archive (a self-extractor's stub) are passed
    // over, and when no end record ends the file the one nearest its end is taken.
    AsUnpacked,
    // The archive is the whole file, as a package downloaded whole is: its first local header (its
    // directory, when it has no entries) stands at the file's first byte, its directory where its
    // end record says, and the end record with its comment ends at the file's last byte or is
    // followed by at most ZipMaxPaddingBytes zero bytes (padding); ZR_CORRUPT otherwise. A transfer
    // cut just after an archive stored inside the package (`zip` stores a .zip whole) would pass as
    // that archive, its own bytes in front taken for a stub. A gzip member is whole by its own
    // framing already, read either way: it starts at the first byte, its CRC-32 and size trailer
    // follows where its deflate stream ends and only padding follows the trailer.
    WholeFile
};

// Whether `archivePath` is a whole archive: its directory read and every file entry read through
// (local header, delivered size, stream end and CRC-32 checked, the unpack caps and the flat names
// applied), nothing written. ZR_OK, or the code of the first fault, as unzipAllFlat would meet it;
// with ZipExtent::WholeFile also ZR_CORRUPT for an archive that is not the whole file. `fault`, when
// given, receives that fault as unzipAllFlat would report it. The flat names are held to
// `landing` as unzipAllFlat holds them (without one, or without its folder, a name is counted
// alone): a check that is to take only what an unpack will take is given that unpack's landing.
int testZipAll(const char* archivePath, ZipExtent extent = ZipExtent::AsUnpacked, ZipFault* fault = nullptr,
               const ZipLanding* landing = nullptr);

// testZipAll of the file the caller has open at `fd`, named `name` (see openZipDescriptor).
int testZipAllDescriptor(int fd, const char* name, ZipExtent extent = ZipExtent::AsUnpacked, ZipFault* fault = nullptr,
                         const ZipLanding* landing = nullptr);

// For tests: `hook`, when set, is called before each read of an archive's file with where it reads
// and how many bytes, on the thread that reads (null: none). Set it before the reading starts.
void setZipReadHook(void (*hook)(uint64_t position, size_t length));

#endif // ZIPARCHIVE_H
