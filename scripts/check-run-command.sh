#!/usr/bin/env bash
# CI: the README's run command as a user runs it. On a copy of this tree that a user made for the
# check owns, with that user asking through sudo (root with SUDO_USER set):
#   - it builds the program as the user, as an ordinary build does (Release, each file compiled
#     alone): a file that compiles only beside another one fails here, named by the compiler;
#   - without a display it says so;
#   - it gives the program's helper (VelmoPlexaT-port69) the right to bind UDP port 69, the user's
#     alone, and the program none (an earlier run's right on the program is taken away);
#   - on a display (Xvfb) it starts the program as the user, with the user's home, holding no
#     capability;
#   - the program that run set up, given a Qt plugin of a second user's (QT_PLUGIN_PATH), binds
#     no port below 1024 (TCP 80, UDP 69) in that user's hands, nor gets port 69 from the helper,
#     which refuses that user even where its mode lets them run it; in the user's own hands the
#     same plugin still binds no port below 1024 itself, and the helper hands it UDP port 69;
#   - where the user cannot read the checkout, it says so and names the command that runs the
#     program as root, and that command gets to the build as root;
#   - in a root shell of "sudo -i" (which still names the user who called sudo), it builds and
#     starts the program as root, in a checkout of root's that the user could read as well;
#   - two checkouts of one user whose build folders that user cannot write build in two folders;
#   - asked by the user without sudo, with nothing missing, it asks for no password;
#   - it calls neither sudo nor a service manager when nothing is missing.
# Then every header of the program is compiled alone with that build's flags.
# Needs root: it makes the two users and removes them again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "check-run-command.sh: needs root (it makes the users for the check)" >&2
  exit 2
fi

user=plexa-run-check
other=plexa-run-other # the second user, whose plugin the program is given
work=$(mktemp -d /tmp/plexa-run-check.XXXXXX)
program_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  pkill_user "$user"
  pkill_user "$other"
  userdel -r "$user" >/dev/null 2>&1 || true
  userdel -r "$other" >/dev/null 2>&1 || true
  rm -rf "$work"
}
# Ends every process of one of the check's users (the program started through runuser).
pkill_user() {
  local uid p
  uid=$(id -u "$1" 2>/dev/null) || return 0
  for p in /proc/[0-9]*; do
    [ "$(stat -c %u "$p" 2>/dev/null)" = "$uid" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
  done
}
trap cleanup EXIT
fail() {
  echo "check-run-command: $*"
  exit 1
}

for name in "$user" "$other"; do
  userdel -r "$name" >/dev/null 2>&1 || true
  useradd -m -s /bin/bash "$name"
done
home=$(getent passwd "$user" | cut -d: -f6)
uid=$(id -u "$user")
other_home=$(getent passwd "$other" | cut -d: -f6)

# The tree as the user would have cloned it into their home (without git's own folder and the
# build folders): a /tmp mounted nosuid would keep the program from the right to bind port 69.
chmod 755 "$work"
src="$home/velmo-plexa-t"
mkdir "$src"
tar -C "$root" --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$src"
chown -R "$user:" "$src"

# sudo, systemctl and service stand-ins that tell when they are called: with nothing missing the
# run command calls none of them.
fake="$work/fakebin"
mkdir "$fake"
for tool in sudo systemctl service; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work" >"$fake/$tool"
done
chmod 755 "$fake"/*
touch "$work/called"
chmod 666 "$work/called"
path="$fake:$PATH"

run_as_sudo() { # display, the checkout (the copy above by default); prints the run command's output
  env -i PATH="$path" HOME=/root USER=root LOGNAME=root SUDO_USER="$user" SUDO_UID="$uid" LANG=C.UTF-8 \
    SUDO_COMMAND="/usr/bin/bash ${2:-$src}/scripts/run.sh" ${1:+DISPLAY="$1"} bash "${2:-$src}/scripts/run.sh"
}

# Checkouts of the scripts alone, where a cmake stand-in that records its build folder takes the
# real one's place: what is checked here ends before the program would be built.
mkdir "$work/fakecmake"
printf '#!/bin/sh
[ "$1" = --build ] || echo "$*" >>"%s/cmake.log"
' "$work" >"$work/fakecmake/cmake"
chmod 755 "$work/fakecmake" "$work/fakecmake/cmake"
touch "$work/cmake.log"
chmod 666 "$work/cmake.log"
scripts_only() { # folder, owner (the user by default): a checkout of the scripts and the top CMakeLists.txt
  mkdir -p "$1/scripts"
  cp "$root/CMakeLists.txt" "$1/"
  cp "$root/scripts/run.sh" "$root/scripts/install-deps.sh" "$1/scripts/"
  chown -R "${2:-$user}:" "$1"
}

echo "check-run-command: a checkout $user cannot read, through sudo"
locked="$work/locked"
mkdir -m 700 "$locked"
scripts_only "$locked/velmo-plexa-t"
set +e
out=$(run_as_sudo "" "$locked/velmo-plexa-t" 2>&1)
status=$?
set -e
advice="sudo env -u SUDO_USER bash $locked/velmo-plexa-t/scripts/run.sh"
echo "$out" | grep -q "$user cannot read this checkout" && echo "$out" | grep -qF "$advice" \
  || fail "a checkout $user cannot read went unexplained (exit $status): $out"
[ "$status" -eq 1 ] || fail "with a checkout $user cannot read, scripts/run.sh exited $status, not 1"
# The advice from the root shell (where sudo adds nothing): built as root by the stand-in, stopped
# at the display.
set +e
out=$(env -i PATH="$work/fakecmake:$path" HOME=/root USER=root LOGNAME=root SUDO_USER="$user" LANG=C.UTF-8 \
  bash -c "${advice#sudo }" 2>&1)
set -e
echo "$out" | grep -q "No display found" && grep -q "^-S $locked/velmo-plexa-t -B $locked/velmo-plexa-t/build " \
  "$work/cmake.log" || fail "the advice \"$advice\" did not build as root: $out $(cat "$work/cmake.log")"

echo "check-run-command: a checkout of root's that $user can read, in a root shell of sudo -i"
# sudo ran a shell, not the run command: the run is root's, built in the checkout's own folder
# (handed to $user, it would build in $user's cache).
: >"$work/cmake.log"
scripts_only "$work/roots" root
set +e
out=$(env -i PATH="$work/fakecmake:$path" HOME=/root USER=root LOGNAME=root SUDO_USER="$user" SUDO_UID="$uid" \
  SUDO_COMMAND=/bin/bash LANG=C.UTF-8 bash "$work/roots/scripts/run.sh" 2>&1)
set -e
echo "$out" | grep -q "No display found" && grep -q "^-S $work/roots -B $work/roots/build " "$work/cmake.log" \
  || fail "in a root shell of sudo -i the run was not root's: $out $(cat "$work/cmake.log")"

echo "check-run-command: two checkouts of $user with build folders $user cannot write"
: >"$work/cmake.log"
for clone in one two; do
  scripts_only "$work/$clone"
  mkdir "$work/$clone/build" # root's, left by a build as root
  set +e
  out=$(runuser -u "$user" -- env -i PATH="$work/fakecmake:$path" HOME="$home" USER="$user" LANG=C.UTF-8 \
    bash "$work/$clone/scripts/run.sh" 2>&1)
  set -e
  echo "$out" | grep -q "No display found" || fail "the checkout $clone did not reach the display check: $out"
done
folders=$(sed -n 's/^-S [^ ]* -B \([^ ]*\) .*/\1/p' "$work/cmake.log" | sort -u)
[ "$(echo "$folders" | grep -c "^$home/.cache/velmo-plexa-t/")" -eq 2 ] \
  || fail "two checkouts did not get two build folders in $user's cache: $(cat "$work/cmake.log")"

echo "check-run-command: building as the run command does, as $user through sudo"
had_root_data=$([ -e /root/VelmoPlexaT ] && echo yes || echo no)
set +e
out=$(run_as_sudo "" 2>&1)
status=$?
set -e
echo "$out" | tail -n 20
if ! echo "$out" | grep -q "No display found"; then
  echo "$out" | grep -E "FAILED:|error:" | head -n 40
  fail "scripts/run.sh did not build the program (exit $status): see the files named above"
fi
[ "$status" -eq 1 ] || fail "without a display scripts/run.sh exited $status, not 1"
[ -x "$src/build/VelmoPlexaT" ] || fail "no program at $src/build/VelmoPlexaT"
others=$(find "$src" ! -user "$user" -print -quit)
[ -z "$others" ] || fail "the build left files $user does not own: $others"
# The right to bind UDP port 69 is the helper's, $user's alone, and the program's none.
helper="$src/build/VelmoPlexaT-port69"
[ "$(stat -c '%U %a' "$helper" 2>&1)" = "$user 700" ] \
  || fail "the helper is not $user's alone: $(stat -c '%U %a' "$helper" 2>&1)"
getcap "$helper" | grep -q "cap_net_bind_service=ep" \
  || fail "the helper was not given the right to bind UDP port 69: $(getcap "$helper")"
[ -z "$(getcap "$src/build/VelmoPlexaT")" ] || fail "the program holds a right: $(getcap "$src/build/VelmoPlexaT")"
# An earlier run gave the program itself the right: the next run takes it away.
setcap cap_net_bind_service=+ep "$src/build/VelmoPlexaT"

echo "check-run-command: every header compiled alone"
python3 "$src/scripts/check-headers.py" "$src/build" || fail "a header does not compile alone: see above"

echo "check-run-command: starting the program on a display, as $user through sudo"
exec 3>"$work/display"
Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.2
done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || fail "Xvfb named no display"
run_as_sudo "$display" >"$work/run.log" 2>&1 &
program_pid=$!
started=""
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/exe" 2>/dev/null)" = "$src/build/VelmoPlexaT" ]; then
      started=${p#/proc/}
      break
    fi
  done
  [ -n "$started" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "scripts/run.sh ended without starting the program: $(cat "$work/run.log")"
  sleep 0.2
done
[ -n "$started" ] || fail "the program did not start within 120 s: $(cat "$work/run.log")"
runs_as=$(awk '/^Uid:/ {print $2}' "/proc/$started/status")
[ "$runs_as" = "$uid" ] || fail "the program runs as uid $runs_as, not as $user ($uid)"
tr '\0' '\n' <"/proc/$started/environ" | grep -qx "HOME=$home" || fail "the program's HOME is not $home"
# The program holds no capability (the earlier run's right on its file was taken away): UDP port
# 69 is the helper's to bind, which the rows below try.
capeff=$(awk '/^CapEff:/ {print $2}' "/proc/$started/status")
[ $((16#$capeff)) -eq 0 ] || fail "the program, as $user, holds capabilities (CapEff $capeff)"
[ -z "$(getcap "$src/build/VelmoPlexaT")" ] \
  || fail "an earlier run's right on the program was not taken away: $(getcap "$src/build/VelmoPlexaT")"
# (On a first start the program asks for consent to its usage statistics before it writes a file.)
if [ "$had_root_data" = no ] && [ -e /root/VelmoPlexaT ]; then
  fail "the program wrote into root's home"
fi
kill "$started" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""

echo "check-run-command: a second user's Qt plugin given to the program the run command set up"
# A style plugin that, once the program loads it, tries to bind TCP port 80 and UDP port 69 on
# 127.0.0.1 and to have the helper beside the program bind UDP port 69 (run as the program runs it:
# a socket pair on its standard input, an empty environment), writes what came of each, and ends
# the program. Each run is in a network namespace of its own (no other program's port is in the
# way, and nothing bound reaches the machine's).
probe="$work/probe"
mkdir "$probe"
echo '{ "Keys": [ "plexaprobe" ] }' >"$probe/probe.json"
cat >"$probe/probe.cpp" <<'PROBE'
#include <QStyle>
#include <QStylePlugin>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
static int bindError(int type, int port)
{
    const int fd = socket(AF_INET, type, 0);
    const sockaddr_in address = loopback(port);
    const int error = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    close(fd);
    return error;
}
// "exec <errno>" when the helper could not be run, "answer <errno> port <port>" for its answer.
static std::string helper()
{
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return "no program";
    std::string path(self);
    path = path.substr(0, path.rfind('/')) + "/VelmoPlexaT-port69";
    int pair[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    char address[] = "127.0.0.1", port[] = "69";
    char* argv[] = {path.data(), address, port, nullptr};
    char* envp[] = {nullptr};
    pid_t pid;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    close(pair[1]);
    if (spawned != 0)
        return "exec " + std::to_string(spawned);
    pollfd wait{pair[0], POLLIN, 0};
    int answer = -1, bound = -1;
    if (poll(&wait, 1, 20000) == 1) {
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec part{&answer, sizeof answer};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(pair[0], &message, 0) == sizeof answer && CMSG_FIRSTHDR(&message)) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
            sockaddr_in local{};
            socklen_t length = sizeof local;
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            bound = ntohs(local.sin_port);
        }
    }
    waitpid(pid, nullptr, 0);
    return "answer " + std::to_string(answer) + " port " + std::to_string(bound);
}

class ProbePlugin : public QStylePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "probe.json")
public:
    QStyle* create(const QString&) override
    {
        FILE* out = std::fopen(std::getenv("PLEXA_PROBE_OUT"), "w");
        std::fprintf(out, "tcp80 %d\nudp69 %d\nhelper %s\n", bindError(SOCK_STREAM, 80), bindError(SOCK_DGRAM, 69),
                     helper().c_str());
        std::fclose(out);
        std::_Exit(0);
    }
};
#include "probe.moc"
PROBE
# shellcheck disable=SC2046
"$(pkg-config --variable=host_bins Qt5Core)/moc" $(pkg-config --cflags-only-I Qt5Widgets) "$probe/probe.cpp" \
  -o "$probe/probe.moc" || fail "the probe plugin did not build"
# shellcheck disable=SC2046
g++ -std=c++17 -shared -fPIC -DQT_NO_DEBUG -I"$probe" $(pkg-config --cflags Qt5Widgets) "$probe/probe.cpp" \
  -o "$probe/libplexaprobe.so" $(pkg-config --libs Qt5Widgets) || fail "the probe plugin did not build"
for name in "$user" "$other"; do
  owner_home=$(getent passwd "$name" | cut -d: -f6)
  mkdir -p "$owner_home/plugins/styles"
  cp "$probe/libplexaprobe.so" "$owner_home/plugins/styles/"
  chown -R "$name:" "$owner_home/plugins"
done
probe_as() { # user: the program the run command set up, given that user's plugin; prints what it found
  local name=$1 owner_home
  owner_home=$(getent passwd "$name" | cut -d: -f6)
  rm -f "$owner_home/probe.out"
  timeout 120 unshare --net -- sh -c 'ip link set lo up && exec "$@"' probe \
    runuser -u "$name" -- env -i HOME="$owner_home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH="$owner_home/plugins" PLEXA_PROBE_OUT="$owner_home/probe.out" \
    "$src/build/VelmoPlexaT" -style plexaprobe >"$work/probe.log" 2>&1 || true
  [ -s "$owner_home/probe.out" ] || fail "the program did not load $name's plugin: $(cat "$work/probe.log")"
  tr '\n' ' ' <"$owner_home/probe.out"
}
eacces=13
found=$(probe_as "$other")
[ "$found" = "tcp80 $eacces udp69 $eacces helper exec $eacces " ] \
  || fail "$other's plugin in the program bound a port below 1024, or ran the helper: $found"
# Where the helper's mode lets every user run it, the helper itself refuses anyone but its owner.
chmod 0755 "$helper"
found=$(probe_as "$other")
chmod 0700 "$helper"
[ "$found" = "tcp80 $eacces udp69 $eacces helper answer 1 port -1 " ] \
  || fail "the helper, open to all, did not refuse $other (EPERM): $found"
getcap "$helper" | grep -q "cap_net_bind_service=ep" || fail "the helper lost its right to a change of mode"
# The user's own plugin: the program binds no port below 1024 itself, and the helper gives it UDP
# port 69.
found=$(probe_as "$user")
[ "$found" = "tcp80 $eacces udp69 $eacces helper answer 0 port 69 " ] \
  || fail "the program as $user did not get UDP port 69 through the helper alone: $found"

echo "check-run-command: as $user without sudo, nothing missing"
set +e
out=$(runuser -u "$user" -- env -i PATH="$path" HOME="$home" USER="$user" LANG=C.UTF-8 \
  bash "$src/scripts/run.sh" 2>&1)
status=$?
set -e
echo "$out" | grep -q "No display found" || fail "as $user, scripts/run.sh did not reach the display check: $out"

if [ -s "$work/called" ]; then
  fail "with nothing missing, the run command called: $(cat "$work/called")"
fi
echo "check-run-command: passed"
