#include "ziparchive.h"

#include "offthread.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr size_t BufferBytes = 16384;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t LocalSignature = 0x04034b50;
constexpr uint32_t EndSignature = 0x06054b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr size_t CentralRecordBytes = 46; // signature included
constexpr size_t LocalHeaderBytes = 30;
constexpr size_t EndRecordBytes = 22;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t Zip64EndRecordBytes = 56; // without extensible data
constexpr uint64_t MaxEndCommentBytes = 65535;
constexpr int EncryptionHeaderBytes = 12;
// Seconds from 1601-01-01 (Windows file times) to 1970-01-01 (Unix times).
constexpr int64_t FileTimeEpochOffset = 11644473600LL;

uint16_t le16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t le64(const unsigned char* p)
{
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

uint64_t unixToFileTime(int64_t seconds)
{
    return uint64_t((seconds + FileTimeEpochOffset) * 10000000LL);
}

// The central-directory fields the reader uses (the record as stored, after its signature).
struct CentralRecord {
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
};

// The traditional PKWARE stream cipher, keyed by the password.
struct PkCipher {
    uint32_t keys[3] = {0x12345678, 0x23456789, 0x34567890};
    const z_crc_t* table = get_crc_table();

    uint32_t crcStep(uint32_t k, unsigned char c) const { return table[(k ^ c) & 0xff] ^ (k >> 8); }
    void update(unsigned char plain)
    {
        keys[0] = crcStep(keys[0], plain);
        keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
        keys[2] = crcStep(keys[2], (unsigned char)(keys[1] >> 24));
    }
    unsigned char decrypt(unsigned char c)
    {
        const uint32_t t = (keys[2] & 0xfffd) | 2;
        const unsigned char plain = c ^ (unsigned char)((t * (t ^ 1)) >> 8);
        update(plain);
        return plain;
    }
};

// What one unzipItem reads: exists only during that call.
struct EntryReader {
    unsigned char input[BufferBytes];
    size_t inPos = 0;
    size_t inLen = 0;
    uint64_t readPos = 0;             // archive position of the next compressed byte
    uint64_t compressedLeft = 0;      // still to read from the archive
    uint64_t uncompressedLeft = 0;    // still to deliver
    bool deflated = false;
    bool inflateReady = false;
    bool streamEnded = false;
    z_stream zs{};
    bool encrypted = false;
    PkCipher cipher;
    int headerLeft = 0;               // encryption-header bytes still to skip
    unsigned char checkByte = 0;
    uLong crc = 0;

    ~EntryReader()
    {
        if (inflateReady)
            inflateEnd(&zs);
    }
};

} // namespace

struct ZipArchive {
    int fd = -1;
    bool hasPassword = false;
    std::string password;
    uint64_t fileSize = 0;
    uint32_t entryCount = 0;
    uint64_t front = 0;          // bytes standing in front of the archive (a self-extractor stub)
    uint64_t centralStart = 0;   // absolute position of the central directory
    uint64_t centralEnd = 0;
    uint64_t endRecordEnd = 0;   // where the end record with its comment ends
    uint64_t zerosStart = 0;     // where the zero bytes that end the file begin (its size: none), looked
                                 // for no further back than padding can reach

    // The current entry.
    int32_t current = -1;
    CentralRecord record;
    std::string name;            // as stored, "\" turned into "/" where it separates folders
    ZipEntry entry;

    // Found by openZip's walk of the directory, by entry: where its central record stands and
    // where its data starts (after its local header's name and extra field).
    std::vector<uint64_t> recordAt;
    std::vector<uint64_t> dataAt;
    uint64_t dataStart = 0;      // of the current entry

    // The single member of a gzip file.
    bool gzip = false;
    uint64_t gzipDataStart = 0;
    std::string gzipName;
    bool gzipNameSeparates = false; // "\" separates the folders of gzipName
    uint32_t gzipTime = 0;
    bool gzipMeasured = false;   // its stream read through once: gzipCode, gzipSize, gzipTrailerAt hold
    int gzipCode = ZR_OK;        // the outcome
    ZipForm gzipForm = ZipForm::None;
    uint32_t gzipSize = 0;
    uint64_t gzipTrailerAt = 0;  // where its deflate stream ends and its trailer begins

    uint64_t unpackedTotal = 0;  // declared sizes of the entries extracted through this handle
    std::unique_ptr<unsigned char[]> output;

    ZipFault fault;              // what the last call that failed met, beside its code

    ~ZipArchive()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

std::mutex liveMutex;
std::unordered_set<const ZipArchive*>& liveHandles()
{
    static std::unordered_set<const ZipArchive*> handles;
    return handles;
}

bool isLive(const ZipArchive* zip)
{
    if (!zip)
        return false;
    std::lock_guard<std::mutex> lock(liveMutex);
    return liveHandles().count(zip) != 0;
}

// Fails with `code`, recording what it met beside it: the form or kind, the entry (as stored).
int refuse(ZipArchive& zip, int code, ZipForm form, const std::string& entry = std::string(), uint16_t method = 0)
{
    zip.fault.code = code;
    zip.fault.form = form;
    zip.fault.method = method;
    zip.fault.entry = entry;
    return code;
}

std::atomic<void (*)(uint64_t, size_t)> readHook{nullptr};

// Whether the work is to end now: the program is closing and nobody is left to take what it makes
// (see offThreadStopRequested; false but on runOffThread's worker). Asked between pieces of input.
bool stopAsked()
{
    return offThreadStopRequested();
}

// Reads exactly `length` bytes at `pos`: false on a failed or short read.
bool readAt(int fd, uint64_t pos, void* buffer, size_t length)
{
    if (const auto hook = readHook.load(std::memory_order_relaxed))
        hook(pos, length);
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pread(fd, p, length, off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        pos += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* p, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Creates every folder of `path` (and `path` itself when `includeLast`); existing ones are fine.
bool makeFolders(const std::string& path, bool includeLast)
{
    std::string::size_type end = includeLast ? path.size() : path.rfind('/');
    if (end == std::string::npos || end == 0)
        return true;
    for (std::string::size_type i = 1; i <= end; ++i) {
        if (i != end && path[i] != '/')
            continue;
        if (path[i - 1] == '/')
            continue;
        const std::string folder = path.substr(0, i);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

// Where the run of zero bytes that ends the file begins: the file's size when its last byte is not
// zero. A writer to a stream pads its archive so (bsdtar fills its last block of 10 KiB). Looked for
// only as far back as padding after an end record can reach (the record's own last bytes may be
// zeros too): a longer run is no padding, and a file of 900 MiB of zeros is not read through.
uint64_t zeroTailStart(const ZipArchive& zip)
{
    unsigned char block[4096];
    const uint64_t reach = ZipMaxPaddingBytes + EndRecordBytes;
    const uint64_t floor = zip.fileSize > reach ? zip.fileSize - reach : 0;
    uint64_t end = zip.fileSize;
    while (end > floor) {
        const size_t n = size_t(std::min<uint64_t>(end - floor, sizeof block));
        if (!readAt(zip.fd, end - n, block, n))
            return zip.fileSize;
        for (size_t i = n; i > 0; --i)
            if (block[i - 1] != 0)
                return end - n + i;
        end -= n;
    }
    return floor;
}

// Finds the end-of-central-directory record in the 64 KiB (its comment's longest) before the zero
// bytes that end the file, if any: the signature nearest the end whose comment ends the file, or is
// followed by zero bytes only, else (other bytes were appended after it) the signature nearest the
// end. Returns its position, or -1.
int64_t findEndRecord(const ZipArchive& zip, unsigned char record[EndRecordBytes])
{
    // The record's own first byte is no zero: it starts before the zero bytes.
    const uint64_t zeros = zip.zerosStart;
    const uint64_t from = zeros > MaxEndCommentBytes + EndRecordBytes ? zeros - (MaxEndCommentBytes + EndRecordBytes) : 0;
    const uint64_t to = std::min(zip.fileSize, zeros + EndRecordBytes);
    if (to < from + EndRecordBytes)
        return -1;
    const uint64_t span = to - from;
    std::vector<unsigned char> tail(span);
    if (!readAt(zip.fd, from, tail.data(), span))
        return -1;
    int64_t nearest = -1;
    for (int64_t i = int64_t(span - EndRecordBytes); i >= 0; --i) {
        if (le32(&tail[size_t(i)]) != EndSignature)
            continue;
        if (nearest < 0)
            nearest = i;
        const uint64_t ends = from + uint64_t(i) + EndRecordBytes + le16(&tail[size_t(i) + 20]);
        if (ends >= zeros && ends <= zip.fileSize) {
            nearest = i;
            break;
        }
    }
    if (nearest < 0)
        return -1;
    std::memcpy(record, &tail[size_t(nearest)], EndRecordBytes);
    return int64_t(from) + nearest;
}

// A ZIP64 end record and its locator stand before the end record of an archive whose counts, sizes
// or offsets outgrow it, and of some that do not: Info-ZIP writes them for what it reads from its
// standard input (`zip - -`: it cannot know the size when it starts) and Python's zipfile past its
// entry limit. When the end record holds every value whole (none at its 16- or 32-bit limit) and
// the ZIP64 record, right after the directory, on the one disk, says the same, the archive is the
// one the end record describes, as unzip and Python read it. Returns where that ZIP64 end record
// begins, or -1: the archive needs the ZIP64 form (or its records disagree).
int64_t redundantZip64End(const ZipArchive& zip, uint64_t endPos, const unsigned char end[EndRecordBytes])
{
    const uint16_t entriesHere = le16(end + 8);
    const uint16_t entriesTotal = le16(end + 10);
    const uint32_t centralSize = le32(end + 12);
    const uint32_t centralOffset = le32(end + 16);
    if (entriesHere == 0xffff || entriesTotal == 0xffff || centralSize == 0xffffffff || centralOffset == 0xffffffff)
        return -1;
    if (endPos < Zip64LocatorBytes + Zip64EndRecordBytes)
        return -1;
    const uint64_t at = endPos - Zip64LocatorBytes - Zip64EndRecordBytes;
    unsigned char locator[Zip64LocatorBytes];
    unsigned char record[Zip64EndRecordBytes];
    if (!readAt(zip.fd, endPos - Zip64LocatorBytes, locator, sizeof locator)
        || !readAt(zip.fd, at, record, sizeof record))
        return -1;
    const uint64_t directoryEnd = uint64_t(centralOffset) + centralSize;
    const bool oneDisk = le32(locator + 4) == 0 && le32(locator + 16) == 1 && le32(record + 16) == 0
                         && le32(record + 20) == 0;
    const bool same = le32(record) == Zip64EndSignature && le64(record + 4) == Zip64EndRecordBytes - 12
                      && le64(record + 24) == entriesHere && le64(record + 32) == entriesTotal
                      && le64(record + 40) == centralSize && le64(record + 48) == centralOffset
                      && le64(locator + 8) == directoryEnd;
    return oneDisk && same ? int64_t(at) : -1;
}

// Reads a NUL-terminated field of a gzip header starting at `pos` (moved past its NUL), a block
// at a time: a comment may fill most of the file. ZR_CORRUPT when it runs past the end of the file
// or holds more than `limit` bytes; ZR_STOPPED when the program closes meanwhile.
int readCString(const ZipArchive& zip, uint64_t& pos, std::string* into, uint64_t limit)
{
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[BufferBytes]);
    if (!block)
        return ZR_NOALLOC;
    for (uint64_t taken = 0;;) {
        if (stopAsked())
            return ZR_STOPPED;
        if (pos >= zip.fileSize)
            return ZR_CORRUPT;
        const size_t n = size_t(std::min<uint64_t>(zip.fileSize - pos, BufferBytes));
        if (!readAt(zip.fd, pos, block.get(), n))
            return ZR_CORRUPT;
        const auto* nul = static_cast<const unsigned char*>(std::memchr(block.get(), 0, n));
        const size_t field = nul ? size_t(nul - block.get()) : n;
        taken += field;
        if (taken > limit)
            return ZR_CORRUPT;
        if (into)
            into->append(reinterpret_cast<const char*>(block.get()), field);
        pos += field;
        if (nul) {
            ++pos;
            return ZR_OK;
        }
    }
}

// The name `gzip -d` gives what it writes of a gzip file that stores no name: the file's own name
// with an ending gzip knows taken off (".gz", "-gz", ".z", "-z", "_z", in any letter case), and
// ".tgz" and ".taz" (GNU tar's names for a compressed tar file) turned into ".tar"; the ending
// must leave at least one byte before it. A name without such an ending, which `gzip -d` leaves
// alone, is taken whole.
std::string gunzippedName(std::string own)
{
    const auto endsWith = [&own](const std::string& ending) {
        if (own.size() <= ending.size())
            return false;
        return std::equal(ending.begin(), ending.end(), own.end() - std::ptrdiff_t(ending.size()),
                          [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
    };
    for (const char* tar : {".tgz", ".taz"}) {
        if (endsWith(tar)) {
            own.replace(own.size() - 4, 4, ".tar");
            return own;
        }
    }
    for (const std::string ending : {".gz", "-gz", ".z", "-z", "_z"}) {
        if (endsWith(ending)) {
            own.resize(own.size() - ending.size());
            return own;
        }
    }
    return own;
}

// Whether "\" separates the folders of a stored name, as unzip reads it: in a name made under
// MS-DOS that holds no "/" (older Windows writers stored their paths so). `system` is the one the
// name was made under, as the format numbers it: a ZIP entry's host and a gzip member's operating
// system both give MS-DOS (a FAT file system) 0. Under every other system, and beside a "/", it is a
// character of the name: unzip (and Python's zipfile) write "FW.bi\" made on Unix as a file of that
// name, not as a folder, and `gzip -dN` a member gzip stored under that name likewise.
bool backslashSeparates(unsigned system, const std::string& stored)
{
    return system == 0 && stored.find('/') == std::string::npos;
}

int openGzip(ZipArchive& zip, const char* fileName)
{
    zip.gzip = true;
    unsigned char header[10];
    if (zip.fileSize < sizeof header + 8 || !readAt(zip.fd, 0, header, sizeof header))
        return ZR_CORRUPT;
    if (header[2] != 8)
        return refuse(zip, ZR_NOTSUPPORTED, ZipForm::GzipMethod);
    const unsigned char flags = header[3];
    if (flags & 0xe0)
        return ZR_CORRUPT;
    zip.gzipTime = le32(header + 4);
    uint64_t pos = sizeof header;
    if (flags & 0x04) {
        unsigned char len[2];
        if (!readAt(zip.fd, pos, len, 2))
            return ZR_CORRUPT;
        pos += 2 + le16(len);
    }
    if (flags & 0x08) {
        if (const int rc = readCString(zip, pos, &zip.gzipName, 65535))
            return rc;
        zip.gzipNameSeparates = backslashSeparates(header[9], zip.gzipName);
    } else {
        // No stored name: the archive's own name, as `gzip -d` names what it writes (a name of this
        // system, whatever the member was made under).
        std::string own = fileName;
        const auto slash = own.rfind('/');
        if (slash != std::string::npos)
            own.erase(0, slash + 1);
        zip.gzipName = gunzippedName(own);
    }
    if (flags & 0x10) {
        if (const int rc = readCString(zip, pos, nullptr, zip.fileSize))
            return rc;
    }
    if (flags & 0x02)
        pos += 2;
    if (pos + 8 > zip.fileSize)
        return ZR_CORRUPT;
    zip.gzipDataStart = pos;
    zip.entryCount = 1;
    zip.centralStart = zip.centralEnd = zip.fileSize - 8;
    return ZR_OK;
}

// The entry name, cleaned: "\" turned into "/" when it `separates` folders; absolute names, drive
// prefixes, ".." components, NUL bytes and empty names are refused.
int cleanName(const std::string& stored, bool separates, std::string* cleaned)
{
    std::string name = stored;
    if (separates)
        std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.find('\0') != std::string::npos)
        return ZR_BADNAME;
    if (name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
        return ZR_BADNAME;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return ZR_BADNAME;
        start = end + 1;
    }
    *cleaned = name;
    return ZR_OK;
}

uint64_t dosToFileTime(uint16_t date, uint16_t time)
{
    struct tm t{};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 0x0f) - 1;
    t.tm_mday = date & 0x1f;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 0x3f;
    t.tm_sec = 2 * (time & 0x1f);
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t); // local time, as DOS times are
    return unixToFileTime(seconds == time_t(-1) ? 0 : int64_t(seconds));
}

// Attribute bits in the Windows sense, whatever system made the entry. An entry is a folder by its
// name alone, as `unzip` and Python's zipfile take it: a trailing "/" makes one, and an entry
// named as a file is one, whatever its attributes say (its data is unpacked and checked).
uint32_t entryAttributes(const CentralRecord& r, const std::string& name)
{
    const unsigned host = r.versionMadeBy >> 8;
    uint32_t attributes;
    if (host == 0 || host == 6 || host == 10 || host == 14) {
        attributes = r.externalAttributes & 0x27;
    } else {
        attributes = ZIP_ATTR_ARCHIVE;
        if (!(r.externalAttributes & (1u << 23)))
            attributes |= ZIP_ATTR_READONLY;
    }
    if (!name.empty() && name.back() == '/')
        attributes |= ZIP_ATTR_DIRECTORY;
    return attributes;
}

// Whether the Unix mode in the high half of an entry's external attributes makes it a symbolic link,
// for the hosts whose links unzip makes (Unix, VMS, Atari, BeOS, AtheOS; of another host, macOS's
// too, it writes a file of the entry's data, as bsdtar and Python do). A link's data (`zip -y`,
// bsdtar) is the path it points to, not a file's content: unpacked as a file it would be that path
// sent as firmware. Every other kind the mode may name is written by unzip and Python's zipfile as a
// regular file of the entry's data, and so it is here: a FIFO (Info-ZIP stores what it reads from
// its standard input, `zip - -`, with the pipe's mode), a device node, a socket, a type no system
// has.
bool isSymbolicLink(const CentralRecord& r)
{
    const unsigned host = r.versionMadeBy >> 8;
    if (host != 2 && host != 3 && host != 5 && host != 16 && host != 30)
        return false;
    return ((r.externalAttributes >> 16) & 0170000) == 0120000;
}

// Extended timestamps ("UT" records): each time is taken only when its four bytes lie inside
// its own record (the central copy holds the modification time only, whatever the flags say).
void applyExtendedTimes(const std::vector<unsigned char>& extra, ZipEntry* entry)
{
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = le16(&extra[pos]);
        const size_t size = std::min<size_t>(le16(&extra[pos + 2]), extra.size() - pos - 4);
        const unsigned char* data = &extra[pos + 4];
        if (id == 0x5455) {
            if (size < 1)
                return;
            const unsigned flags = data[0];
            size_t at = 1;
            uint64_t* targets[3] = {&entry->lastWriteTime, &entry->lastAccessTime, &entry->creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                if (at + 4 > size)
                    break;
                *targets[bit] = unixToFileTime(int32_t(le32(data + at)));
                at += 4;
            }
            return;
        }
        pos += 4 + size;
    }
}

// Reads the central record at `pos`; the next record's position goes to *next.
int readCentralRecord(ZipArchive& zip, uint64_t pos, CentralRecord* r, uint64_t* next)
{
    unsigned char raw[CentralRecordBytes];
    if (pos + CentralRecordBytes > zip.centralEnd || !readAt(zip.fd, pos, raw, sizeof raw)
        || le32(raw) != CentralSignature)
        return ZR_CORRUPT;
    r->versionMadeBy = le16(raw + 4);
    r->flags = le16(raw + 8);
    r->method = le16(raw + 10);
    r->dosTime = le16(raw + 12);
    r->dosDate = le16(raw + 14);
    r->crc = le32(raw + 16);
    r->compressedSize = le32(raw + 20);
    r->uncompressedSize = le32(raw + 24);
    r->nameLength = le16(raw + 28);
    r->extraLength = le16(raw + 30);
    r->commentLength = le16(raw + 32);
    const uint16_t diskStart = le16(raw + 34);
    r->externalAttributes = le32(raw + 38);
    r->localHeaderOffset = le32(raw + 42);
    *next = pos + CentralRecordBytes + r->nameLength + r->extraLength + r->commentLength;
    if (*next > zip.centralEnd)
        return ZR_CORRUPT;
    if (diskStart != 0 && diskStart != 0xffff)
        return refuse(zip, ZR_NOTSUPPORTED, ZipForm::Spanned);
    return ZR_OK;
}

// The sizes of a local header that marks them 0xffffffff, from its ZIP64 extra record (Python's
// zipfile writes an entry it was asked to write as ZIP64 so, however small, and the central
// record plain): the uncompressed size first, then the compressed one, each there only when its
// field is marked. False when the record is missing or short.
bool localZip64Sizes(const std::vector<unsigned char>& extra, uint64_t* compressed, uint64_t* uncompressed)
{
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = le16(&extra[pos]);
        const size_t size = le16(&extra[pos + 2]);
        if (pos + 4 + size > extra.size())
            return false;
        if (id == 0x0001) {
            const unsigned char* data = &extra[pos + 4];
            size_t at = 0;
            for (uint64_t* field : {uncompressed, compressed}) {
                if (*field != 0xffffffff)
                    continue;
                if (at + 8 > size)
                    return false;
                *field = le64(data + at);
                at += 8;
            }
            return true;
        }
        pos += 4 + size;
    }
    return false;
}

// An entry's local header must agree with its central record, as `unzip -t` holds it to: the same
// name bytes, the same method and, unless the header defers them to a data descriptor (flag bit 3:
// Info-ZIP writing to a pipe or encrypting, Python's zipfile writing to a stream, jar), the same
// CRC-32 and sizes (Info-ZIP's deferred header holds the uncompressed size, others zeros). The
// extra fields may differ (Info-ZIP's "UT" holds more times in the local one). *dataStart gets
// where the entry's data begins, past the local header's own name and extra field.
int checkLocalHeader(const ZipArchive& zip, const CentralRecord& r, const std::string& name, uint64_t* dataStart)
{
    const uint64_t at = zip.front + r.localHeaderOffset;
    if (at + LocalHeaderBytes > zip.centralStart)
        return ZR_CORRUPT;
    unsigned char local[LocalHeaderBytes];
    if (!readAt(zip.fd, at, local, sizeof local))
        return ZR_READ;
    if (le32(local) != LocalSignature)
        return ZR_CORRUPT;
    const uint16_t flags = le16(local + 6);
    const uint16_t nameLength = le16(local + 26);
    const uint16_t extraLength = le16(local + 28);
    *dataStart = at + LocalHeaderBytes + nameLength + extraLength;
    if (le16(local + 8) != r.method || nameLength != r.nameLength
        || *dataStart + r.compressedSize > zip.centralStart)
        return ZR_CORRUPT;
    std::string localName(nameLength, '\0');
    if (!readAt(zip.fd, at + LocalHeaderBytes, &localName[0], localName.size()) || localName != name)
        return ZR_CORRUPT;
    if (flags & 8)
        return ZR_OK;
    uint64_t compressed = le32(local + 18);
    uint64_t uncompressed = le32(local + 22);
    if (compressed == 0xffffffff || uncompressed == 0xffffffff) {
        std::vector<unsigned char> extra(extraLength);
        if (!readAt(zip.fd, at + LocalHeaderBytes + nameLength, extra.data(), extra.size())
            || !localZip64Sizes(extra, &compressed, &uncompressed))
            return ZR_CORRUPT;
    }
    if (le32(local + 14) != r.crc || compressed != r.compressedSize || uncompressed != r.uncompressedSize)
        return ZR_CORRUPT;
    return ZR_OK;
}

// Walks the whole directory once, when the archive opens, before any entry is selected: the
// records the end record counts must fill the directory the end record sizes exactly, no more and
// no fewer (counted one short, a two-entry package opened as one, the other dropped without a
// word); every record's local header must agree with it; and no two entries (local header and
// data) may overlap, as an archive that unpacks the same bytes as several entries does.
int indexDirectory(ZipArchive& zip)
{
    zip.recordAt.reserve(zip.entryCount);
    zip.dataAt.reserve(zip.entryCount);
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(zip.entryCount);
    uint64_t pos = zip.centralStart;
    for (uint32_t i = 0; i < zip.entryCount; ++i) {
        CentralRecord r;
        uint64_t next = 0;
        if (const int rc = readCentralRecord(zip, pos, &r, &next))
            return rc;
        std::string name(r.nameLength, '\0');
        if (!readAt(zip.fd, pos + CentralRecordBytes, &name[0], name.size()))
            return ZR_CORRUPT;
        if (r.compressedSize == 0xffffffff || r.uncompressedSize == 0xffffffff
            || r.localHeaderOffset == 0xffffffff)
            return refuse(zip, ZR_NOTSUPPORTED, ZipForm::Zip64, name); // ZIP64 sizes or offsets
        uint64_t dataStart = 0;
        if (const int rc = checkLocalHeader(zip, r, name, &dataStart))
            return rc;
        zip.recordAt.push_back(pos);
        zip.dataAt.push_back(dataStart);
        spans.emplace_back(zip.front + r.localHeaderOffset, dataStart + r.compressedSize);
        pos = next;
    }
    if (pos != zip.centralEnd)
        return ZR_CORRUPT;
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return ZR_CORRUPT;
    return ZR_OK;
}

int selectZipEntry(ZipArchive& zip, int32_t index, ZipEntry* entry)
{
    const uint64_t pos = zip.recordAt[size_t(index)];
    CentralRecord r;
    uint64_t next = 0;
    if (const int rc = readCentralRecord(zip, pos, &r, &next))
        return rc;

    std::string stored(r.nameLength, '\0');
    std::vector<unsigned char> extra(r.extraLength);
    const uint64_t namePos = pos + CentralRecordBytes;
    if (!readAt(zip.fd, namePos, &stored[0], stored.size())
        || !readAt(zip.fd, namePos + r.nameLength, extra.data(), extra.size()))
        return ZR_CORRUPT;
    // An entry named as a folder is one whatever its mode says (unzip, bsdtar and Python make a
    // folder of a link named "fw/"); its data is checked and written nowhere. A trailing "\" names
    // a folder only where it is a separator: a link named "fw\" on Unix is a link.
    const bool separates = backslashSeparates(r.versionMadeBy >> 8, stored);
    const bool folderNamed =
        !stored.empty() && (stored.back() == '/' || (separates && stored.back() == '\\'));
    if (isSymbolicLink(r) && !folderNamed)
        return refuse(zip, ZR_NOTAFILE, ZipForm::SymbolicLink, stored);
    if ((r.flags & 0x41) == 0x41)
        return refuse(zip, ZR_NOTSUPPORTED, ZipForm::StrongEncryption, stored);
    if (r.method != 0 && r.method != 8)
        return refuse(zip, ZR_NOTSUPPORTED, ZipForm::Method, stored, r.method);

    std::string cleaned;
    if (const int rc = cleanName(stored, separates, &cleaned))
        return rc;
    // Too long for the entry's record wherever it lands, even where its last component is short.
    if (cleaned.size() >= size_t(ZipMaxPath))
        return refuse(zip, ZR_NAMETOOLONG, ZipForm::LongName, stored);

    zip.record = r;
    zip.name = cleaned;
    zip.dataStart = zip.dataAt[size_t(index)];
    ZipEntry e;
    e.index = index;
    std::memcpy(e.name, cleaned.c_str(), cleaned.size() + 1);
    e.attributes = entryAttributes(r, cleaned);
    e.compressedSize = r.compressedSize;
    e.uncompressedSize = r.uncompressedSize;
    e.lastWriteTime = e.lastAccessTime = e.creationTime = dosToFileTime(r.dosDate, r.dosTime);
    applyExtendedTimes(extra, &e);
    *entry = e;
    return ZR_OK;
}

// A gzip member's trailer follows where its deflate stream ends, and it tells what the member holds
// only when that stream is whole: a file cut anywhere still ends in eight bytes, which would
// announce a size and CRC-32 made of whatever stood there (a size far past the unpack caps,
// mostly). So the stream is read through once, first, counted on what it delivers against the
// caps; the eight bytes after its end must hold its CRC-32 and size (the size modulo 2^32, as gzip
// keeps it); only then is that size the entry's. Done once a handle. After the trailer the file
// ends, or zero bytes follow, at most ZipMaxPaddingBytes of them: a writer's or a device's padding
// to its block, which gzip and Python read past. A trailer followed by another member (valid to
// gzip, which joins them) is a gzip file of several members: a form of its own, not damage. Any
// other byte after the trailer, or more zero bytes than padding, is damage.
int measureGzip(const ZipArchive& zip, uint32_t* size, uint64_t* trailerAt, ZipForm* form)
{
    // The stream may take all but the eight bytes of a trailer.
    const uint64_t compressed = zip.fileSize - 8 - zip.gzipDataStart;
    if (compressed > 0xffffffffu)
        return ZR_NOTSUPPORTED;
    const uint64_t cap =
        std::min(ZipMaxEntryBytes, std::max(ZipRatioFloorBytes, ZipMaxRatio * compressed));
    std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[BufferBytes]);
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[BufferBytes]);
    z_stream zs{};
    if (!in || !out || inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return ZR_NOALLOC;
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&zs, inflateEnd);
    uint64_t pos = zip.gzipDataStart;
    uint64_t left = compressed;
    uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (int ret = Z_OK; ret != Z_STREAM_END;) {
        if (zs.avail_in == 0) {
            if (left == 0)
                return ZR_MISMATCH; // the stream is cut short
            if (stopAsked())
                return ZR_STOPPED;
            const size_t n = size_t(std::min<uint64_t>(left, BufferBytes));
            if (!readAt(zip.fd, pos, in.get(), n))
                return ZR_READ;
            pos += n;
            left -= n;
            zs.next_in = in.get();
            zs.avail_in = uInt(n);
        }
        zs.next_out = out.get();
        zs.avail_out = uInt(BufferBytes);
        const uInt offered = zs.avail_in;
        ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            return ZR_FLATE;
        const size_t got = BufferBytes - zs.avail_out;
        if (got == 0 && zs.avail_in == offered && ret != Z_STREAM_END)
            return ZR_FLATE; // no step possible with input and room: never loop on it
        crc = crc32(crc, out.get(), uInt(got));
        produced += got;
        if (produced > cap)
            return ZR_TOOBIG;
    }
    const uint64_t streamEnd = pos - zs.avail_in;
    unsigned char trailer[8];
    if (!readAt(zip.fd, streamEnd, trailer, sizeof trailer))
        return ZR_READ;
    if (le32(trailer) != uint32_t(crc) || le32(trailer + 4) != uint32_t(produced))
        return ZR_MISMATCH;
    const uint64_t after = streamEnd + sizeof trailer;
    const uint64_t rest = zip.fileSize - after;
    if (rest > 0) {
        unsigned char magic[3];
        if (rest >= sizeof magic && readAt(zip.fd, after, magic, sizeof magic) && magic[0] == 0x1f
            && magic[1] == 0x8b && magic[2] == 8) {
            *form = ZipForm::GzipMembers;
            return ZR_NOTSUPPORTED;
        }
        if (rest > ZipMaxPaddingBytes)
            return ZR_MISMATCH;
        std::vector<unsigned char> padding(static_cast<size_t>(rest));
        if (!readAt(zip.fd, after, padding.data(), padding.size()))
            return ZR_READ;
        if (std::any_of(padding.begin(), padding.end(), [](unsigned char b) { return b != 0; }))
            return ZR_MISMATCH;
    }
    *size = uint32_t(produced);
    *trailerAt = streamEnd;
    return ZR_OK;
}

int selectGzipEntry(ZipArchive& zip, ZipEntry* entry)
{
    // The member's name is only ever flattened to its last component, "\" ending a folder there
    // too where it separates.
    std::string cleaned;
    if (const int rc = cleanName(zip.gzipName, zip.gzipNameSeparates, &cleaned))
        return rc;
    if (cleaned.size() >= size_t(ZipMaxPath))
        return refuse(zip, ZR_NAMETOOLONG, ZipForm::LongName, zip.gzipName);
    if (!zip.gzipMeasured) {
        zip.gzipCode = measureGzip(zip, &zip.gzipSize, &zip.gzipTrailerAt, &zip.gzipForm);
        zip.gzipMeasured =
            zip.gzipCode != ZR_READ && zip.gzipCode != ZR_NOALLOC && zip.gzipCode != ZR_STOPPED;
    }
    if (zip.gzipCode != ZR_OK)
        return refuse(zip, zip.gzipCode, zip.gzipForm);
    unsigned char trailer[4];
    if (!readAt(zip.fd, zip.gzipTrailerAt, trailer, sizeof trailer))
        return ZR_READ;
    // The member's data ends where its trailer begins, whatever padding follows.
    zip.centralStart = zip.centralEnd = zip.gzipTrailerAt;
    CentralRecord r;
    r.method = 8;
    r.crc = le32(trailer);
    r.uncompressedSize = zip.gzipSize;
    r.compressedSize = uint32_t(zip.gzipTrailerAt - zip.gzipDataStart);
    zip.record = r;
    zip.name = cleaned;

    int64_t seconds = zip.gzipTime;
    if (seconds == 0) { // no time in the member: the file's own
        struct stat st;
        if (::fstat(zip.fd, &st) == 0)
            seconds = st.st_mtime;
    }
    ZipEntry e;
    e.index = 0;
    std::memcpy(e.name, cleaned.c_str(), cleaned.size() + 1);
    e.attributes = 0;
    e.compressedSize = r.compressedSize;
    e.uncompressedSize = r.uncompressedSize;
    e.lastWriteTime = e.lastAccessTime = e.creationTime = unixToFileTime(seconds);
    *entry = e;
    return ZR_OK;
}

// Positions the reader at the entry's data and sets up inflate and decryption.
int openEntry(ZipArchive& zip, EntryReader& rd)
{
    const CentralRecord& r = zip.record;
    // Where the data starts was found when the archive opened, its local header checked then.
    const uint64_t dataStart = zip.gzip ? zip.gzipDataStart : zip.dataStart;
    if (dataStart + r.compressedSize > zip.centralStart)
        return ZR_CORRUPT;
    rd.readPos = dataStart;
    rd.compressedLeft = r.compressedSize;
    rd.uncompressedLeft = r.uncompressedSize;
    rd.deflated = r.method == 8;
    if (rd.deflated) {
        if (inflateInit2(&rd.zs, -MAX_WBITS) != Z_OK)
            return ZR_NOALLOC;
        rd.inflateReady = true;
    }
    rd.encrypted = (r.flags & 1) != 0;
    if (rd.encrypted) {
        if (r.compressedSize < EncryptionHeaderBytes)
            return ZR_CORRUPT;
        rd.headerLeft = EncryptionHeaderBytes;
        rd.checkByte = (r.flags & 8) ? (unsigned char)(r.dosTime >> 8) : (unsigned char)(r.crc >> 24);
        if (zip.hasPassword)
            for (unsigned char c : zip.password)
                rd.cipher.update(c);
    }
    rd.crc = crc32(0L, Z_NULL, 0);
    return ZR_OK;
}

// Fills the input buffer when it is empty and compressed bytes remain. Returns a code; whether
// input is available afterwards is rd.inPos < rd.inLen.
int refill(ZipArchive& zip, EntryReader& rd)
{
    if (rd.inPos < rd.inLen || rd.compressedLeft == 0)
        return ZR_OK;
    if (stopAsked())
        return ZR_STOPPED;
    const size_t n = size_t(std::min<uint64_t>(rd.compressedLeft, BufferBytes));
    if (!readAt(zip.fd, rd.readPos, rd.input, n))
        return ZR_READ;
    rd.readPos += n;
    rd.compressedLeft -= n;
    rd.inPos = 0;
    rd.inLen = n;
    if (rd.encrypted)
        for (size_t i = 0; i < n; ++i)
            rd.input[i] = rd.cipher.decrypt(rd.input[i]);
    while (rd.headerLeft > 0 && rd.inPos < rd.inLen) {
        const unsigned char b = rd.input[rd.inPos++];
        if (--rd.headerLeft == 0 && b != rd.checkByte)
            return ZR_PASSWORD;
    }
    return ZR_OK;
}

// Delivers up to `want` bytes of the entry into `out`; *got is 0 at the end of the entry.
int readEntry(ZipArchive& zip, EntryReader& rd, unsigned char* out, size_t want, size_t* got)
{
    *got = 0;
    want = size_t(std::min<uint64_t>(want, rd.uncompressedLeft));
    while (*got < want) {
        if (const int rc = refill(zip, rd))
            return rc;
        const size_t available = rd.inLen - rd.inPos;
        if (available == 0 && rd.compressedLeft == 0 && (!rd.deflated || rd.streamEnded))
            return ZR_MISMATCH; // the data ends before the size the directory promises
        if (!rd.deflated) {
            const size_t n = std::min(available, want - *got);
            std::memcpy(out + *got, rd.input + rd.inPos, n);
            rd.inPos += n;
            *got += n;
            continue;
        }
        if (rd.streamEnded)
            return ZR_MISMATCH;
        rd.zs.next_in = rd.input + rd.inPos;
        rd.zs.avail_in = uInt(available);
        rd.zs.next_out = out + *got;
        rd.zs.avail_out = uInt(want - *got);
        const int ret = inflate(&rd.zs, Z_SYNC_FLUSH);
        const size_t produced = (want - *got) - rd.zs.avail_out;
        rd.inPos = rd.inLen - rd.zs.avail_in;
        *got += produced;
        if (ret == Z_STREAM_END) {
            rd.streamEnded = true;
            break;
        }
        if (ret == Z_BUF_ERROR && produced == 0 && rd.inPos == rd.inLen && rd.compressedLeft == 0)
            return ZR_MISMATCH; // the stream is cut short
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return ZR_FLATE;
    }
    rd.crc = crc32(rd.crc, out, uInt(*got));
    rd.uncompressedLeft -= *got;
    return ZR_OK;
}

// After the promised bytes: the deflate stream must end there (one more byte would be a bomb
// dressed as a small entry) and the CRC-32 must match.
int finishEntry(ZipArchive& zip, EntryReader& rd)
{
    if (rd.uncompressedLeft != 0)
        return ZR_MISMATCH;
    if (rd.deflated) {
        unsigned char extra;
        while (!rd.streamEnded) {
            if (const int rc = refill(zip, rd))
                return rc;
            rd.zs.next_in = rd.input + rd.inPos;
            rd.zs.avail_in = uInt(rd.inLen - rd.inPos);
            rd.zs.next_out = &extra;
            rd.zs.avail_out = 1;
            const int ret = inflate(&rd.zs, Z_SYNC_FLUSH);
            const bool progressed = rd.zs.avail_in != rd.inLen - rd.inPos || rd.zs.avail_out == 0;
            rd.inPos = rd.inLen - rd.zs.avail_in;
            if (rd.zs.avail_out == 0)
                return ZR_MISMATCH;
            if (ret == Z_STREAM_END)
                rd.streamEnded = true;
            else if (ret != Z_OK && ret != Z_BUF_ERROR)
                return ZR_FLATE;
            else if (!progressed && rd.compressedLeft == 0)
                return ZR_MISMATCH;
        }
    }
    if (!rd.deflated) {
        // An empty stored entry has read nothing yet: an encryption header may still stand there.
        if (const int rc = refill(zip, rd))
            return rc;
    }
    // The data must end where the record says it does: compressed bytes left over (a stored
    // entry longer than its size, data after the deflate stream's end; for a gzip file, another
    // member) belong to no entry.
    if (rd.inPos < rd.inLen || rd.compressedLeft != 0)
        return ZR_MISMATCH;
    return rd.crc == zip.record.crc ? ZR_OK : ZR_MISMATCH;
}

// The caps against unpacking without bound.
int checkCaps(const ZipArchive& zip)
{
    const uint64_t size = zip.record.uncompressedSize;
    if (size > ZipMaxEntryBytes)
        return ZR_TOOBIG;
    if (size > ZipRatioFloorBytes && size > ZipMaxRatio * uint64_t(zip.record.compressedSize))
        return ZR_TOOBIG;
    if (zip.unpackedTotal + size > ZipMaxTotalBytes)
        return ZR_TOOBIG;
    return ZR_OK;
}

// The caps, and room on the target's file system.
int checkLimits(const ZipArchive& zip, const std::string& target)
{
    if (const int rc = checkCaps(zip))
        return rc;
    const uint64_t size = zip.record.uncompressedSize;
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) == 0 && uint64_t(fs.f_bavail) * fs.f_frsize < size)
        return ZR_DISKFULL;
    return ZR_OK;
}

void setFileTimes(int fd, const ZipEntry& e)
{
    auto toSpec = [](uint64_t fileTime) {
        struct timespec ts;
        const int64_t ticks = int64_t(fileTime);
        ts.tv_sec = time_t(ticks / 10000000 - FileTimeEpochOffset);
        ts.tv_nsec = long(ticks % 10000000) * 100;
        return ts;
    };
    const struct timespec times[2] = {toSpec(e.lastAccessTime), toSpec(e.lastWriteTime)};
    ::futimens(fd, times);
}

// Counts the current entry against the total cap and opens it for reading, with the output
// buffer.
int startEntry(ZipArchive& zip, std::unique_ptr<EntryReader>* rd)
{
    zip.unpackedTotal += zip.record.uncompressedSize;
    rd->reset(new (std::nothrow) EntryReader);
    if (!*rd)
        return ZR_NOALLOC;
    if (!zip.output) {
        zip.output.reset(new (std::nothrow) unsigned char[BufferBytes]);
        if (!zip.output)
            return ZR_NOALLOC;
    }
    return openEntry(zip, **rd);
}

// Reads the opened entry through to its end, handing each piece to `take` (false: it could not
// be written), then checks the end: sizes, stream end and CRC-32.
template <typename Take>
int readThrough(ZipArchive& zip, EntryReader& rd, Take take)
{
    for (;;) {
        size_t got = 0;
        if (const int rc = readEntry(zip, rd, zip.output.get(), BufferBytes, &got))
            return rc;
        if (got == 0)
            break;
        if (!take(zip.output.get(), got))
            return ZR_WRITE;
    }
    return finishEntry(zip, rd);
}

int extractFile(ZipArchive& zip, const std::string& target)
{
    if (!makeFolders(target, false))
        return ZR_NOFILE;
    if (const int rc = checkLimits(zip, target))
        return rc;
    std::unique_ptr<EntryReader> rd;
    if (const int rc = startEntry(zip, &rd))
        return rc;

    const mode_t mode = (zip.entry.attributes & ZIP_ATTR_READONLY) ? 0444 : 0666;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0)
        return ZR_NOFILE;
    int rc = readThrough(zip, *rd, [out](const unsigned char* p, size_t n) { return writeAll(out, p, n); });
    if (rc == ZR_OK)
        setFileTimes(out, zip.entry);
    if (::close(out) != 0 && rc == ZR_OK)
        rc = ZR_WRITE;
    return rc;
}

// Reads the current entry through, writing nothing: checked as an extraction checks it.
int testFile(ZipArchive& zip)
{
    if (const int rc = checkCaps(zip))
        return rc;
    std::unique_ptr<EntryReader> rd;
    if (const int rc = startEntry(zip, &rd))
        return rc;
    return readThrough(zip, *rd, [](const unsigned char*, size_t) { return true; });
}

// Where an archive is read from: the file at `path`, opened by the reader, or (with no path) the
// file the caller has open at `fd`, named `name` (see openZipDescriptor).
struct ArchiveFile {
    const char* path = nullptr;
    int fd = -1;
    const char* name = nullptr;

    const char* ownName() const { return path ? path : name; }
};

// Opens `file` into `zip` (see openZip); the handle is not live yet.
int openInto(ZipArchive& zip, const ArchiveFile& file, const char* password)
{
    if (password) {
        zip.hasPassword = true;
        zip.password = password;
    }
    if (file.path) {
        // Never wait on a FIFO or a device: open without blocking and take regular files only.
        zip.fd = ::open(file.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } else {
        // A copy of the caller's descriptor, read with pread only: the offset they share never moves.
        const int flags = ::fcntl(file.fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY)
            return ZR_NOFILE;
        zip.fd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    }
    if (zip.fd < 0)
        return ZR_NOFILE;
    struct stat st;
    if (::fstat(zip.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ZR_NOFILE;
    if (::lseek(zip.fd, 0, SEEK_CUR) < 0)
        return ZR_SEEK;
    zip.fileSize = uint64_t(st.st_size);

    // A gzip member by its magic first: no ZIP archive begins so, while a member whose stored
    // blocks hold an archive (an image that ends with one) holds that archive's end record too.
    unsigned char magic[3];
    const bool readMagic = readAt(zip.fd, 0, magic, std::min<uint64_t>(zip.fileSize, sizeof magic));
    if (readMagic && zip.fileSize >= sizeof magic && magic[0] == 0x1f && magic[1] == 0x8b && magic[2] == 8) {
        if (const int rc = openGzip(zip, file.ownName()))
            return rc;
    } else {
        zip.zerosStart = zeroTailStart(zip);
        unsigned char end[EndRecordBytes];
        const int64_t endPos = findEndRecord(zip, end);
        if (endPos >= 0) {
            const uint16_t thisDisk = le16(end + 4);
            const uint16_t centralDisk = le16(end + 6);
            const uint16_t entriesHere = le16(end + 8);
            const uint16_t entriesTotal = le16(end + 10);
            const uint32_t centralSize = le32(end + 12);
            const uint32_t centralOffset = le32(end + 16);
            // The directory ends where the end record begins, or where a ZIP64 end record that
            // only repeats it begins.
            uint64_t directoryEnd = uint64_t(endPos);
            unsigned char locator[4];
            if (uint64_t(endPos) >= Zip64LocatorBytes
                && readAt(zip.fd, uint64_t(endPos) - Zip64LocatorBytes, locator, sizeof locator)
                && le32(locator) == Zip64LocatorSignature) {
                const int64_t zip64End = redundantZip64End(zip, uint64_t(endPos), end);
                if (zip64End < 0)
                    return refuse(zip, ZR_NOTSUPPORTED, ZipForm::Zip64);
                directoryEnd = uint64_t(zip64End);
            }
            if (thisDisk != 0 || centralDisk != 0 || entriesHere != entriesTotal)
                return refuse(zip, ZR_NOTSUPPORTED, ZipForm::Spanned);
            if (directoryEnd < uint64_t(centralOffset) + centralSize)
                return ZR_CORRUPT;
            if (uint64_t(entriesHere) * CentralRecordBytes > centralSize)
                return ZR_CORRUPT;
            if (entriesHere > ZipMaxEntries)
                return ZR_TOOMANY;
            zip.front = directoryEnd - (uint64_t(centralOffset) + centralSize);
            zip.centralStart = zip.front + centralOffset;
            zip.centralEnd = zip.centralStart + centralSize;
            zip.endRecordEnd = uint64_t(endPos) + EndRecordBytes + le16(end + 20);
            zip.entryCount = entriesHere;
            if (const int rc = indexDirectory(zip))
                return rc;
        } else {
            // A gzip member of another method than deflate.
            if (!readMagic || zip.fileSize < 2 || magic[0] != 0x1f || magic[1] != 0x8b)
                return ZR_CORRUPT;
            if (const int rc = openGzip(zip, file.ownName()))
                return rc;
        }
    }
    return ZR_OK;
}

// openZip; on failure `fault`, when given, holds what the reader met.
int openArchive(ZipHandle* handle, const ArchiveFile& file, const char* password, ZipFault* fault)
{
    if (fault)
        *fault = ZipFault();
    std::unique_ptr<ZipArchive> zip(new (std::nothrow) ZipArchive);
    if (!zip) {
        if (fault)
            fault->code = ZR_NOALLOC;
        return ZR_NOALLOC;
    }
    const int rc = openInto(*zip, file, password);
    if (rc != ZR_OK) {
        if (fault) {
            if (zip->fault.code == rc)
                *fault = zip->fault;
            fault->code = rc;
            fault->gzip = zip->gzip;
        }
        return rc;
    }
    std::lock_guard<std::mutex> lock(liveMutex);
    liveHandles().insert(zip.get());
    *handle = zip.release();
    return ZR_OK;
}

} // namespace

int openZip(ZipHandle* handle, const char* fileName, const char* password)
{
    if (!handle)
        return ZR_ARGS;
    *handle = nullptr;
    if (!fileName)
        return ZR_NOFILE;
    ArchiveFile file;
    file.path = fileName;
    return openArchive(handle, file, password, nullptr);
}

int openZipDescriptor(ZipHandle* handle, int fd, const char* name, const char* password)
{
    if (!handle)
        return ZR_ARGS;
    *handle = nullptr;
    if (!name || fd < 0)
        return ZR_NOFILE;
    ArchiveFile file;
    file.fd = fd;
    file.name = name;
    return openArchive(handle, file, password, nullptr);
}

int getZipItem(ZipHandle handle, ZipEntry* entry)
{
    if (!isLive(handle) || !entry)
        return ZR_ARGS;
    ZipArchive& zip = *handle;
    if (entry->index == -1) {
        entry->index = int32_t(zip.entryCount);
        return ZR_OK;
    }
    zip.fault = ZipFault();
    zip.current = -1;
    if (entry->index < 0 || uint32_t(entry->index) >= zip.entryCount)
        return ZR_NOTFOUND;
    ZipEntry filled;
    const int rc = zip.gzip ? selectGzipEntry(zip, &filled) : selectZipEntry(zip, entry->index, &filled);
    if (rc != ZR_OK)
        return rc;
    zip.entry = filled;
    zip.current = filled.index;
    *entry = filled;
    return ZR_OK;
}

int unzipItem(ZipHandle handle, const char* targetPath, ZipEntry*)
{
    if (!isLive(handle))
        return ZR_ARGS;
    ZipArchive& zip = *handle;
    if (zip.current < 0)
        return ZR_ARGS;
    zip.fault = ZipFault();
    if (!targetPath || !*targetPath) {
        zip.current = -1;
        return ZR_NOFILE;
    }
    const std::string target = targetPath;
    if (target.size() >= size_t(ZipMaxPath)) {
        zip.current = -1;
        return refuse(zip, ZR_NAMETOOLONG, ZipForm::None, zip.name);
    }
    if (zip.entry.attributes & ZIP_ATTR_DIRECTORY) {
        if (makeFolders(target, true))
            return ZR_OK;
        zip.current = -1;
        return ZR_NOFILE;
    }
    const int rc = extractFile(zip, target);
    zip.current = -1;
    return rc;
}

int closeZip(ZipHandle handle)
{
    {
        std::lock_guard<std::mutex> lock(liveMutex);
        if (!handle || liveHandles().erase(handle) == 0)
            return ZR_ARGS;
    }
    delete handle;
    return ZR_OK;
}

namespace {

// The regular files of a flat folder (what unzipAllFlat stages), by name.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

void removeStaging(const std::string& staging)
{
    for (const std::string& name : filesIn(staging))
        ::unlink((staging + '/' + name).c_str());
    ::rmdir(staging.c_str());
}

// What walking an archive's directory finds before an entry is read.
struct DirectoryWalk {
    int32_t count = 0;
    uint64_t start = 0;                  // where the archive's first byte stands in its file
    std::map<std::string, int> landings; // flattened name -> the file entries landing on it
};

// The current entry's name in a flat folder: the last component of its name.
std::string flatName(const ZipArchive& zip)
{
    const auto slash = zip.name.rfind('/');
    return slash == std::string::npos ? zip.name : zip.name.substr(slash + 1);
}

// Walks the directory of the open archive as unpacking it flat does before it writes a byte: every
// record read, the sizes the directory announces refused past the total cap, every file entry's
// flattened name (the last component of its name) taken and refused when it names the folder
// itself, or, by the `landing` given, when the path it takes in the folder it lands in is too long
// or the name is one the caller reserves; an encrypted entry refused (no password is given; one in
// 256 wrong passwords passes the check byte, and the entry would then be told damaged). What the
// directory hides is caught entry by entry later (sizes, CRCs and caps). The unpack and the check
// both walk through here, so a check given the unpack's landing refuses what the unpack will.
int walkDirectory(ZipHandle zip, DirectoryWalk* walk, const ZipLanding* landing = nullptr)
{
    const std::string* folder = landing && !landing->folder.empty() ? &landing->folder : nullptr;
    ZipEntry entry;
    entry.index = -1;
    int rc = getZipItem(zip, &entry);
    walk->count = entry.index;
    walk->start = zip->gzip ? 0 : zip->centralStart;
    uint64_t announced = 0;
    for (int32_t i = 0; rc == ZR_OK && i < walk->count; ++i) {
        entry.index = i;
        rc = getZipItem(zip, &entry);
        if (rc != ZR_OK)
            break;
        if (!zip->gzip)
            walk->start = std::min(walk->start, zip->front + zip->record.localHeaderOffset);
        announced += entry.uncompressedSize;
        if (announced > ZipMaxTotalBytes)
            return ZR_TOOBIG;
        if ((zip->record.flags & 1) && !zip->hasPassword)
            return refuse(*zip, ZR_PASSWORD, ZipForm::None, zip->name);
        if (entry.attributes & ZIP_ATTR_DIRECTORY)
            continue;
        const std::string flat = flatName(*zip);
        if (flat.empty() || flat == ".")
            return ZR_BADNAME;
        if (folder && folder->size() + 1 + flat.size() >= size_t(ZipMaxPath))
            return refuse(*zip, ZR_NAMETOOLONG, ZipForm::None, zip->name);
        if (landing
            && std::find(landing->reservedNames.begin(), landing->reservedNames.end(), flat)
                != landing->reservedNames.end())
            return refuse(*zip, ZR_BADNAME, ZipForm::ReservedName, zip->name);
        ++walk->landings[flat];
    }
    return rc;
}

// The fault the open archive met, as a whole-archive run reports it: the details recorded with
// `code`, or the code alone.
void reportFault(const ZipArchive& zip, int code, ZipFault* fault)
{
    if (!fault)
        return;
    *fault = zip.fault.code == code ? zip.fault : ZipFault();
    fault->code = code;
    fault->gzip = zip.gzip;
}

// Extracts every file entry of the open, walked archive into the empty folder `staging`.
int extractFlat(ZipHandle zip, const DirectoryWalk& walk, const std::string& staging)
{
    ZipEntry entry;
    int rc = ZR_OK;
    for (int32_t i = 0; rc == ZR_OK && i < walk.count; ++i) {
        if (stopAsked())
            return ZR_STOPPED;
        entry.index = i;
        rc = getZipItem(zip, &entry);
        if (rc != ZR_OK)
            break;
        if (entry.attributes & ZIP_ATTR_DIRECTORY) {
            rc = testFile(*zip); // a folder's data, if any, is checked and written nowhere
            continue;
        }
        // The path in the staging folder is longer than the one the walk counted in the folder:
        // written as a file of the folder is, not through unzipItem's bound.
        const std::string target = staging + '/' + flatName(*zip);
        // A later entry of the same name replaces an earlier one.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT)
            return ZR_NOFILE;
        rc = extractFile(*zip, target);
        zip->current = -1;
    }
    return rc;
}

// A folder's path without the "/" that may end it.
std::string withoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// unzipAllFlat of `file`.
int unzipFlat(const ArchiveFile& file, const char* folder, std::vector<ZipSharedName>* shared, ZipFault* fault,
              const ZipLanding* given)
{
    if (shared)
        shared->clear();
    if (fault)
        *fault = ZipFault();
    if (!folder || !*folder || (!file.path && !file.name)) {
        if (fault)
            fault->code = ZR_NOFILE;
        return ZR_NOFILE;
    }
    ZipHandle zip = nullptr;
    int rc = openArchive(&zip, file, nullptr, fault);
    if (rc != ZR_OK)
        return rc;

    // Everything is unpacked beside the folder first; the folder changes only once the whole
    // archive was read, sizes and CRCs checked, so a refused archive leaves it as it was.
    const std::string target = withoutTrailingSlash(folder);
    // The path limit counts where the files end up.
    ZipLanding landing;
    if (given)
        landing = *given;
    landing.folder = landing.folder.empty() ? target : withoutTrailingSlash(landing.folder);
    std::string pattern = target + ".unpacking-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        closeZip(zip);
        if (fault)
            fault->code = ZR_NOFILE;
        return ZR_NOFILE;
    }
    const std::string staging(buffer.data());
    DirectoryWalk walk;
    rc = walkDirectory(zip, &walk, &landing);
    if (rc == ZR_OK)
        rc = extractFlat(zip, walk, staging);
    // Asked to stop once every entry came out: the folder is still left as it was.
    if (rc == ZR_OK && stopAsked())
        rc = ZR_STOPPED;
    reportFault(*zip, rc, fault);
    closeZip(zip);

    const std::vector<std::string> names = rc == ZR_OK ? filesIn(staging) : std::vector<std::string>();
    if (rc == ZR_OK && ::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST)
        rc = ZR_NOFILE;
    // A file standing in the folder is replaced; a folder of that name is not: check them all
    // before anything moves.
    for (const std::string& name : names) {
        struct stat st;
        if (rc == ZR_OK && ::lstat((target + '/' + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            rc = ZR_NOFILE;
    }
    for (const std::string& name : names) {
        if (rc == ZR_OK && ::rename((staging + '/' + name).c_str(), (target + '/' + name).c_str()) != 0)
            rc = ZR_WRITE;
    }
    removeStaging(staging);
    if (rc == ZR_OK && shared) {
        for (const auto& landing : walk.landings)
            if (landing.second > 1)
                shared->push_back({landing.first, landing.second});
    }
    if (fault && fault->code != rc) {
        const bool gzip = fault->gzip;
        *fault = ZipFault();
        fault->code = rc;
        fault->gzip = gzip;
    }
    return rc;
}

// testZipAll of `file`.
int testAll(const ArchiveFile& file, ZipExtent extent, ZipFault* fault, const ZipLanding* given)
{
    ZipHandle zip = nullptr;
    int rc = file.path || file.name ? openArchive(&zip, file, nullptr, fault) : int(ZR_NOFILE);
    if (rc != ZR_OK) {
        if (fault)
            fault->code = rc;
        return rc;
    }
    ZipLanding landing;
    if (given)
        landing = *given;
    landing.folder = landing.folder.empty() ? std::string() : withoutTrailingSlash(landing.folder);
    DirectoryWalk walk;
    rc = walkDirectory(zip, &walk, &landing);
    // A gzip member's framing holds it to the whole file already (its trailer, then padding at most).
    // Zero bytes after the end record (and its comment) are a writer's padding, not a transfer's
    // bytes (a cut never adds them), as far as a writer pads.
    if (rc == ZR_OK && extent == ZipExtent::WholeFile && !zip->gzip
        && (walk.start != 0 || zip->endRecordEnd > zip->fileSize || zip->endRecordEnd < zip->zerosStart
            || zip->fileSize - zip->endRecordEnd > ZipMaxPaddingBytes))
        rc = ZR_CORRUPT;
    ZipEntry entry;
    for (int32_t i = 0; rc == ZR_OK && i < walk.count; ++i) {
        entry.index = i;
        rc = stopAsked() ? int(ZR_STOPPED) : getZipItem(zip, &entry);
        if (rc == ZR_OK) // a folder's data, if any, is checked as a file's is
            rc = testFile(*zip);
    }
    reportFault(*zip, rc, fault);
    closeZip(zip);
    return rc;
}

} // namespace

int unzipAllFlat(const char* archivePath, const char* folder, std::vector<ZipSharedName>* shared, ZipFault* fault,
                 const ZipLanding* landing)
{
    ArchiveFile file;
    file.path = archivePath;
    return unzipFlat(file, folder, shared, fault, landing);
}

int unzipAllFlatDescriptor(int fd, const char* name, const char* folder, std::vector<ZipSharedName>* shared,
                           ZipFault* fault, const ZipLanding* landing)
{
    ArchiveFile file;
    file.fd = fd;
    file.name = name;
    return unzipFlat(file, folder, shared, fault, landing);
}

int testZipAll(const char* archivePath, ZipExtent extent, ZipFault* fault, const ZipLanding* landing)
{
    ArchiveFile file;
    file.path = archivePath;
    return testAll(file, extent, fault, landing);
}

int testZipAllDescriptor(int fd, const char* name, ZipExtent extent, ZipFault* fault, const ZipLanding* landing)
{
    ArchiveFile file;
    file.fd = fd;
    file.name = name;
    return testAll(file, extent, fault, landing);
}

void setZipReadHook(void (*hook)(uint64_t position, size_t length))
{
    readHook.store(hook, std::memory_order_relaxed);
}
