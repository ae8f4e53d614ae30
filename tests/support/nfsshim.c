/* Preloaded into a test program run again (LD_PRELOAD), this makes the program's file system act
 * as NFS does for the calls a copy into a folder makes: no unnamed files (an open with O_TMPFILE
 * fails with EOPNOTSUPP) and no flags on a rename (renameat2 with any flag fails with EINVAL).
 * With NFSSHIM_NO_LINKS set in the environment, hard links are refused as well (EPERM), as some
 * file systems refuse them. With NFSSHIM_LINK_REPLY_LOST set, a link that is made is reported
 * failed with EEXIST, as NFS reports a link whose reply was lost and whose request, sent again,
 * found the name taken (by the link itself). With NFSSHIM_RENAME_FAILS set to the end of a path
 * ("/Product/Package.zip"), a plain rename to a path ending so fails with EIO, as a server may fail
 * one. With NFSSHIM_FLOCK_AS_RECORD_LOCKS set, flock() acts as the NFS client's, which emulates it
 * with record locks: an exclusive lock needs a file open for writing, a shared one a file open
 * for reading (EBADF otherwise). Everything else goes to the C library as it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/types.h>

#define EXPORTED __attribute__((visibility("default")))

static void* next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        fprintf(stderr, "nfsshim: no %s to pass on to\n", name);
        abort();
    }
    return found;
}

/* An open that asks for an unnamed file is refused, as NFS refuses it. */
static int refused(int flags)
{
    if ((flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    errno = EOPNOTSUPP;
    return 1;
}

/* The C library's own function of the name, looked up once into `slot`. */
static void* real_of(void** slot, const char* name)
{
    if (!*slot)
        *slot = next(name);
    return *slot;
}
#define REAL(type, name) ((type)real_of(&real, #name))

/* The mode is passed on only when the flags ask for one. */
static mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(args, mode_t) : 0;
}
#define MODE_AFTER(flags)                                                            \
    va_list args;                                                                    \
    va_start(args, flags);                                                           \
    const mode_t mode = mode_of(flags, args);                                        \
    va_end(args)

#define OPEN_LIKE(name)                                                              \
    EXPORTED int name(const char* path, int flags, ...)                              \
    {                                                                                \
        static void* real;                                                           \
        MODE_AFTER(flags);                                                           \
        return refused(flags) ? -1 : REAL(int (*)(const char*, int, ...), name)(path, flags, mode); \
    }

#define OPENAT_LIKE(name)                                                            \
    EXPORTED int name(int dir, const char* path, int flags, ...)                     \
    {                                                                                \
        static void* real;                                                           \
        MODE_AFTER(flags);                                                           \
        return refused(flags) ? -1 : REAL(int (*)(int, const char*, int, ...), name)(dir, path, flags, mode); \
    }

/* What _FORTIFY_SOURCE builds call for an open without a mode (never one with O_TMPFILE, which
 * needs a mode, but refused all the same). */
#define OPEN2_LIKE(name)                                                             \
    EXPORTED int name(const char* path, int flags)                                   \
    {                                                                                \
        static void* real;                                                           \
        return refused(flags) ? -1 : REAL(int (*)(const char*, int), name)(path, flags); \
    }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)
OPEN2_LIKE(__open_2)
OPEN2_LIKE(__open64_2)

EXPORTED int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    static void* real;
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return REAL(int (*)(int, const char*, int, const char*, unsigned int), renameat2)(from_dir, from, to_dir, to,
                                                                                      flags);
}

/* With NFSSHIM_NO_LINKS set, a hard link is refused. */
static int links_refused(void)
{
    if (!getenv("NFSSHIM_NO_LINKS"))
        return 0;
    errno = EPERM;
    return 1;
}

/* With NFSSHIM_LINK_REPLY_LOST set, a link made (`made` 0) is told as one that found the name taken. */
static int reply_of_link(int made)
{
    if (made != 0 || !getenv("NFSSHIM_LINK_REPLY_LOST"))
        return made;
    errno = EEXIST;
    return -1;
}

EXPORTED int link(const char* from, const char* to)
{
    static void* real;
    return links_refused() ? -1 : reply_of_link(REAL(int (*)(const char*, const char*), link)(from, to));
}

EXPORTED int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static void* real;
    return links_refused() ? -1
                           : reply_of_link(REAL(int (*)(int, const char*, int, const char*, int), linkat)(
                                 from_dir, from, to_dir, to, flags));
}

/* With NFSSHIM_RENAME_FAILS set, a rename to a path ending in its value fails, nothing renamed. */
EXPORTED int rename(const char* from, const char* to)
{
    static void* real;
    const char* failing = getenv("NFSSHIM_RENAME_FAILS");
    const size_t length = strlen(to);
    const size_t end = failing ? strlen(failing) : 0;
    if (end > 0 && length >= end && strcmp(to + length - end, failing) == 0) {
        errno = EIO;
        return -1;
    }
    return REAL(int (*)(const char*, const char*), rename)(from, to);
}

/* With NFSSHIM_FLOCK_AS_RECORD_LOCKS set, a lock the file's open mode would not allow as a record
 * lock is refused, as NFS refuses it. */
EXPORTED int flock(int fd, int operation)
{
    static void* real;
    if (getenv("NFSSHIM_FLOCK_AS_RECORD_LOCKS")) {
        const int mode = fcntl(fd, F_GETFL);
        const int access = mode < 0 ? -1 : (mode & O_ACCMODE);
        if (((operation & LOCK_EX) && access == O_RDONLY) || ((operation & LOCK_SH) && access == O_WRONLY)) {
            errno = EBADF;
            return -1;
        }
    }
    return REAL(int (*)(int, int), flock)(fd, operation);
}
