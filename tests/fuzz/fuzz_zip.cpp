// libFuzzer target for the ZIP reader: any byte string, written to a file and opened as an
// archive (with and without a password, chosen by the last byte), every entry selected and
// extracted; then checked whole both ways and unpacked flat, by the file's path and from the file
// held open. The input names its file: a first byte n, then n bytes of the file's name ("/" and NUL
// in it taken as "_"; none, "." or "..": "input"), then the archive. So a gzip member that stores
// no name is named by its file as gzip's rules name it (".gz", "-gz", ".z", "-z", "_z" taken off in
// any letter case, ".tgz" and ".taz" made ".tar") under every shape of name the fuzzer makes.
// Checks: no crash, no leak, no wait; every code is one of the reader's; an entry name is a
// relative name without ".." components; an extraction that succeeds wrote exactly the entry's
// size; a handle stays usable after any failure; the whole-file check meets what the plain one
// meets but for the layout (ZR_CORRUPT, found before an entry is read); the flat unpack meets what
// the plain check meets (but for the file system's own faults), and the names it reports as landed
// on twice are files of the folder; the check and the unpack of the open file meet what those by
// its path meet. Built and run by run-fuzz.sh with clang: -fsanitize=fuzzer,address,undefined.

#include "ziparchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void fail(const char* what, int code = 0)
{
    std::fprintf(stderr, "fuzz_zip: %s (%d)\n", what, code);
    std::abort();
}

bool known(int code)
{
    switch (code) {
    case ZR_OK: case ZR_NOFILE: case ZR_NOALLOC: case ZR_WRITE: case ZR_NOTFOUND: case ZR_CORRUPT:
    case ZR_READ: case ZR_NOTSUPPORTED: case ZR_ARGS: case ZR_SEEK: case ZR_FLATE: case ZR_PASSWORD:
    case ZR_MISMATCH: case ZR_BADNAME: case ZR_TOOBIG: case ZR_DISKFULL: case ZR_TOOMANY: case ZR_NOTAFILE:
    case ZR_NAMETOOLONG:
        return true;
    default:
        return false;
    }
}

// A scratch folder of this process, memory-backed where there is one (every run writes and
// removes a few files); removed at exit. Plain characters, so it outlives every destructor.
char scratchDir[64];

// Empties (and removes) a flat folder.
void removeFlat(const std::string& folder)
{
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((folder + "/" + e->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

void removeScratch()
{
    const std::string d = scratchDir;
    removeFlat(d + "/flat");
    removeFlat(d + "/flat-held");
    removeFlat(d + "/in");
    unlink((d + "/out/entry").c_str());
    rmdir((d + "/out/entry").c_str());
    rmdir((d + "/out").c_str());
    rmdir(d.c_str());
}

const char* scratch()
{
    if (!scratchDir[0]) {
        struct stat st;
        const bool shm = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode);
        std::snprintf(scratchDir, sizeof scratchDir, "%s/fuzz_zip.XXXXXX", shm ? "/dev/shm" : "/tmp");
        if (!mkdtemp(scratchDir))
            fail("no scratch folder");
        std::atexit(removeScratch);
    }
    return scratchDir;
}

bool nameIsSafe(const char* name)
{
    const std::string rest = name;
    return !rest.empty() && rest[0] != '/' && ("/" + rest + "/").find("/../") == std::string::npos;
}

// The archive's file name the input gives (see above); `data` and `size` are left with the archive.
std::string takeName(const uint8_t*& data, size_t& size)
{
    std::string name;
    if (size > 0) {
        const size_t length = std::min<size_t>(data[0], size - 1);
        name.assign(reinterpret_cast<const char*>(data + 1), length);
        data += 1 + length;
        size -= 1 + length;
    }
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "input";
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A folder of its own for the input, emptied each run: its name changes from run to run.
    const std::string in = std::string(scratch()) + "/in";
    removeFlat(in);
    if (mkdir(in.c_str(), 0700) != 0)
        fail("cannot make the input's folder");
    const std::string archive = in + "/" + takeName(data, size);
    const std::string target = std::string(scratch()) + "/out/entry";
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        fail("cannot write the input");

    const char* password = (size && (data[size - 1] & 1)) ? "fw-s3cret" : nullptr;
    ZipHandle zip = nullptr;
    int rc = openZip(&zip, archive.c_str(), password);
    if (!known(rc))
        fail("unknown code from openZip", rc);
    if (rc != ZR_OK) {
        if (zip)
            fail("a failed open returned a handle");
        return 0;
    }
    ZipEntry entry;
    entry.index = -1;
    if (getZipItem(zip, &entry) != ZR_OK || entry.index < 0 || entry.index > int(ZipMaxEntries))
        fail("bad entry count", entry.index);
    const int count = entry.index;
    for (int i = 0; i < count && i < 64; ++i) {
        entry.index = i;
        rc = getZipItem(zip, &entry);
        if (!known(rc))
            fail("unknown code from getZipItem", rc);
        if (rc != ZR_OK) {
            if (unzipItem(zip, target.c_str(), &entry) != ZR_ARGS)
                fail("an entry stays current after a failed selection");
            continue;
        }
        if (!std::memchr(entry.name, 0, sizeof entry.name) || !nameIsSafe(entry.name))
            fail("unsafe entry name");
        unlink(target.c_str());
        rmdir(target.c_str());
        rc = unzipItem(zip, target.c_str(), &entry);
        if (!known(rc))
            fail("unknown code from unzipItem", rc);
        struct stat st;
        if (rc == ZR_OK && !(entry.attributes & ZIP_ATTR_DIRECTORY)
            && (stat(target.c_str(), &st) != 0 || uint64_t(st.st_size) != entry.uncompressedSize))
            fail("an extraction reported success with another size", rc);
    }
    if (closeZip(zip) != ZR_OK)
        fail("closeZip of a live handle");

    const int plain = testZipAll(archive.c_str(), ZipExtent::AsUnpacked);
    const int whole = testZipAll(archive.c_str(), ZipExtent::WholeFile);
    if (!known(plain) || !known(whole))
        fail("unknown code from testZipAll", known(plain) ? whole : plain);
    if (whole != plain && whole != ZR_CORRUPT)
        fail("the whole-file check differs from the plain one but for the layout", whole);
    const int held = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (held < 0)
        fail("cannot open the input");
    if (testZipAllDescriptor(held, archive.c_str(), ZipExtent::WholeFile) != whole)
        fail("the check of the open file differs from the check by its path", whole);

    const std::string flat = std::string(scratch()) + "/flat";
    std::vector<ZipSharedName> shared;
    rc = unzipAllFlat(archive.c_str(), flat.c_str(), &shared);
    if (!known(rc))
        fail("unknown code from unzipAllFlat", rc);
    // Into a folder of another name, its paths counted where the first unpack's files stand.
    std::vector<ZipSharedName> sharedHeld;
    const std::string flatHeld = std::string(scratch()) + "/flat-held";
    ZipLanding landing;
    landing.folder = flat;
    const int rcHeld = unzipAllFlatDescriptor(held, archive.c_str(), flatHeld.c_str(), &sharedHeld, nullptr, &landing);
    close(held);
    removeFlat(flatHeld);
    bool sameShared = sharedHeld.size() == shared.size();
    for (size_t i = 0; sameShared && i < shared.size(); ++i)
        sameShared = sharedHeld[i].name == shared[i].name && sharedHeld[i].entries == shared[i].entries;
    if (rcHeld != rc || !sameShared)
        fail("the unpack of the open file differs from the unpack by its path", rcHeld);
    // A name the check takes may be too long for the folder's path: the unpack counts it there.
    if (rc != plain && rc != ZR_WRITE && rc != ZR_DISKFULL && rc != ZR_NOFILE && rc != ZR_NAMETOOLONG)
        fail("the flat unpack meets another fault than the check", rc);
    if (rc != ZR_OK && !shared.empty())
        fail("names landed on twice reported for a refused archive");
    for (const ZipSharedName& name : shared) {
        struct stat st;
        if (name.entries < 2 || stat((flat + "/" + name.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("a name landed on twice that the folder does not hold", name.entries);
    }
    removeFlat(flat);
    return 0;
}
