/* Preloaded into a test program run again (LD_PRELOAD), this makes the program's file system act
 * as NFS does for the calls a copy into a folder makes: no unnamed files (an open with O_TMPFILE
 * fails with EOPNOTSUPP) and no flags on a rename (renameat2 with any flag fails with EINVAL).
 * With NFSSHIM_NO_LINKS set in the environment, hard links are refused as well (EPERM), as some
 * file systems refuse them. Everything else goes to the C library as it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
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

static int unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

/* The mode is there only when the flags ask for one; reading it otherwise is harmless. */
#define MODE_OF(flags, mode)                                        \
    do {                                                            \
        if ((flags) & (O_CREAT | __O_TMPFILE)) {                    \
            va_list args;                                           \
            va_start(args, flags);                                  \
            mode = va_arg(args, mode_t);                            \
            va_end(args);                                           \
        }                                                           \
    } while (0)

#define OPEN_LIKE(name)                                                             \
    EXPORTED int name(const char* path, int flags, ...)                             \
    {                                                                               \
        static int (*real)(const char*, int, ...);                                  \
        mode_t mode = 0;                                                            \
        MODE_OF(flags, mode);                                                       \
        if (unnamed(flags)) {                                                       \
            errno = EOPNOTSUPP;                                                     \
            return -1;                                                              \
        }                                                                           \
        if (!real)                                                                  \
            real = (int (*)(const char*, int, ...))next(#name);                     \
        return real(path, flags, mode);                                             \
    }

#define OPENAT_LIKE(name)                                                           \
    EXPORTED int name(int dir, const char* path, int flags, ...)                    \
    {                                                                               \
        static int (*real)(int, const char*, int, ...);                             \
        mode_t mode = 0;                                                            \
        MODE_OF(flags, mode);                                                       \
        if (unnamed(flags)) {                                                       \
            errno = EOPNOTSUPP;                                                     \
            return -1;                                                              \
        }                                                                           \
        if (!real)                                                                  \
            real = (int (*)(int, const char*, int, ...))next(#name);                \
        return real(dir, path, flags, mode);                                        \
    }

OPEN_LIKE(open)
OPEN_LIKE(open64)
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* What _FORTIFY_SOURCE builds call for an open without a mode (never one with O_TMPFILE, which
 * needs a mode, but passed on all the same). */
EXPORTED int __open_2(const char* path, int flags)
{
    static int (*real)(const char*, int);
    if (unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!real)
        real = (int (*)(const char*, int))next("__open_2");
    return real(path, flags);
}

EXPORTED int __open64_2(const char* path, int flags)
{
    static int (*real)(const char*, int);
    if (unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!real)
        real = (int (*)(const char*, int))next("__open64_2");
    return real(path, flags);
}

EXPORTED int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    if (!real)
        real = (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

static int links_refused(void)
{
    return getenv("NFSSHIM_NO_LINKS") != NULL;
}

EXPORTED int link(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (links_refused()) {
        errno = EPERM;
        return -1;
    }
    if (!real)
        real = (int (*)(const char*, const char*))next("link");
    return real(from, to);
}

EXPORTED int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static int (*real)(int, const char*, int, const char*, int);
    if (links_refused()) {
        errno = EPERM;
        return -1;
    }
    if (!real)
        real = (int (*)(int, const char*, int, const char*, int))next("linkat");
    return real(from_dir, from, to_dir, to, flags);
}
