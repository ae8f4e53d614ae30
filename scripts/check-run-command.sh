#!/usr/bin/env bash
# CI: the README's run command as a user runs it. On a copy of this tree that a user made for the
# check owns, with that user asking through sudo (root with SUDO_USER set):
#   - it builds the program as the user, as an ordinary build does (Release, each file compiled
#     alone): a file that compiles only beside another one fails here, named by the compiler;
#   - without a display it says so;
#   - on a display (Xvfb) it starts the program as the user, with the user's home, and the program
#     may bind UDP port 69 (its TFTP server's port) as that user;
#   - where the user cannot read the checkout (reached from "sudo -i"), it says so and names the
#     command that runs the program as root, and that command gets to the build as root;
#   - two checkouts of one user whose build folders that user cannot write build in two folders;
#   - asked by the user without sudo, with nothing missing, it asks for no password;
#   - it calls neither sudo nor a service manager when nothing is missing.
# Then every header of the program is compiled alone with that build's flags.
# Needs root: it makes the user and removes it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "check-run-command.sh: needs root (it makes a user for the check)" >&2
  exit 2
fi

user=plexa-run-check
work=$(mktemp -d /tmp/plexa-run-check.XXXXXX)
program_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  pkill_user
  userdel -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
# Ends every process of the check's user (the program started through runuser).
pkill_user() {
  local uid p
  uid=$(id -u "$user" 2>/dev/null) || return 0
  for p in /proc/[0-9]*; do
    [ "$(stat -c %u "$p" 2>/dev/null)" = "$uid" ] && kill -9 "${p#/proc/}" 2>/dev/null || true
  done
}
trap cleanup EXIT
fail() {
  echo "check-run-command: $*"
  exit 1
}

userdel -r "$user" >/dev/null 2>&1 || true
useradd -m -s /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
uid=$(id -u "$user")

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
    ${1:+DISPLAY="$1"} bash "${2:-$src}/scripts/run.sh"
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
scripts_only() { # folder: a checkout of the scripts and the top CMakeLists.txt, owned by the user
  mkdir -p "$1/scripts"
  cp "$root/CMakeLists.txt" "$1/"
  cp "$root/scripts/run.sh" "$root/scripts/install-deps.sh" "$1/scripts/"
  chown -R "$user:" "$1"
}

echo "check-run-command: a checkout $user cannot read, from a root shell of sudo -i"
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
getcap "$src/build/VelmoPlexaT" | grep -q cap_net_bind_service \
  || fail "the program built was not given the right to bind UDP port 69: $(getcap "$src/build/VelmoPlexaT")"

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
# What binding UDP port 69 takes: CAP_NET_BIND_SERVICE (bit 10) among the process's capabilities.
capeff=$(awk '/^CapEff:/ {print $2}' "/proc/$started/status")
[ $(((16#$capeff >> 10) & 1)) -eq 1 ] || fail "the program, as $user, may not bind UDP port 69 (CapEff $capeff)"
# (On a first start the program asks for consent to its usage statistics before it writes a file.)
if [ "$had_root_data" = no ] && [ -e /root/VelmoPlexaT ]; then
  fail "the program wrote into root's home"
fi
kill "$started" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""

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
