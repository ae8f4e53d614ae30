/* VelmoPlexaT-port69: opens UDP port 69 on one of this machine's own addresses for the program
 * beside it and hands the socket over. The network-module update's TFTP server must listen on
 * that port, which only root or a program with the capability CAP_NET_BIND_SERVICE may bind. This
 * file alone is given that capability (scripts/run.sh, as root, on every run), never the program:
 * whatever code the program loads (a Qt plugin another user names in the environment, say) binds
 * no port below 1024, and this helper binds nothing but UDP port 69, for the user it belongs to.
 *
 * Called as: VelmoPlexaT-port69 ADDRESS 69
 * with its standard input one end of a Unix socket pair. It answers there with one message of
 * four bytes, an int in the machine's order: 0, with the bound socket attached (SCM_RIGHTS), or
 * the errno that refused it:
 *   EPERM          the caller is not the user this file belongs to (whatever its mode says);
 *   EINVAL         the arguments are not exactly a numeric address and "69";
 *   EADDRNOTAVAIL  the address is none of this machine's own (the any-address included);
 *   else           what socket() or bind() said: EACCES where this file lacks the capability,
 *                  EADDRINUSE where another program holds the port.
 * Exit status 0 when a socket was handed over, 1 when refused, 2 when standard input is no Unix
 * socket (nothing is written then). It writes nothing else anywhere.
 *
 * A file with capabilities runs in the kernel's secure mode: not dumpable (no ptrace, no core by
 * its user), and the C library ignores LD_PRELOAD and its kin. It is linked statically against the
 * C library alone, so no dynamic loader runs at all, and it clears its environment before
 * anything else. Every step is bounded: no loop but over the machine's interfaces, no wait. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Handed = 0, Refused = 1, NoChannel = 2 };

static const int channel = 0;

/* Sends the answer: `error`, and the socket when `fd` is one. Never waits (a full channel is the
 * caller's fault) and never raises SIGPIPE. */
static int answer(int32_t error, int fd)
{
    struct iovec part = {&error, sizeof error};
    union {
        char bytes[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    struct msghdr message;
    memset(&message, 0, sizeof message);
    memset(&control, 0, sizeof control);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    const ssize_t sent = sendmsg(channel, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent == (ssize_t)sizeof error && fd >= 0 ? Handed : Refused;
}

/* True when the file this process runs from belongs to the user who started it. The file is the
 * one executed (the kernel's link to it), not whatever stands at its name by now. */
static int callerOwnsThisFile(void)
{
    const int self = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (self < 0)
        return 0;
    struct stat file;
    const int known = fstat(self, &file) == 0;
    close(self);
    return known && S_ISREG(file.st_mode) && file.st_uid == getuid();
}

/* The address in `text` when it is one of this machine's own interface addresses, with the
 * interface's scope for IPv6; the any-address, broadcast, multicast and other hosts' are none. */
static int ownAddress(const char* text, struct sockaddr_storage* address, socklen_t* length)
{
    struct in_addr v4;
    struct in6_addr v6;
    int family;
    if (inet_pton(AF_INET, text, &v4) == 1)
        family = AF_INET;
    else if (inet_pton(AF_INET6, text, &v6) == 1)
        family = AF_INET6;
    else
        return EINVAL;
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0)
        return EADDRNOTAVAIL;
    int found = EADDRNOTAVAIL;
    for (const struct ifaddrs* entry = list; entry && found != 0; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family)
            continue;
        memset(address, 0, sizeof *address);
        if (family == AF_INET) {
            const struct sockaddr_in* own = (const struct sockaddr_in*)entry->ifa_addr;
            if (own->sin_addr.s_addr != v4.s_addr)
                continue;
            struct sockaddr_in* bound = (struct sockaddr_in*)address;
            bound->sin_family = AF_INET;
            bound->sin_port = htons(69);
            bound->sin_addr = v4;
            *length = sizeof *bound;
        } else {
            const struct sockaddr_in6* own = (const struct sockaddr_in6*)entry->ifa_addr;
            if (memcmp(&own->sin6_addr, &v6, sizeof v6) != 0)
                continue;
            struct sockaddr_in6* bound = (struct sockaddr_in6*)address;
            bound->sin6_family = AF_INET6;
            bound->sin6_port = htons(69);
            bound->sin6_addr = v6;
            bound->sin6_scope_id = own->sin6_scope_id;
            *length = sizeof *bound;
        }
        found = 0;
    }
    freeifaddrs(list);
    return found;
}

int main(int argc, char** argv)
{
    clearenv();

    int domain = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(channel, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return NoChannel;

    if (!callerOwnsThisFile())
        return answer(EPERM, -1);
    /* An address is at most 45 characters (IPv6 with an IPv4 tail); the port is "69" exactly. */
    if (argc != 3 || strnlen(argv[1], INET6_ADDRSTRLEN) >= INET6_ADDRSTRLEN || strcmp(argv[2], "69") != 0)
        return answer(EINVAL, -1);

    struct sockaddr_storage address;
    socklen_t length = 0;
    const int refused = ownAddress(argv[1], &address, &length);
    if (refused != 0)
        return answer(refused, -1);

    const int fd = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer(errno, -1);
    if (bind(fd, (const struct sockaddr*)&address, length) != 0)
        return answer(errno, -1);
    return answer(0, fd);
}
