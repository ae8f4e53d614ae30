#!/usr/bin/env bash
# Installs what the program needs that is missing, builds it (Release, each file compiled alone)
# and starts it on the current display as the user who asked: under sudo, the user who called
# sudo, with that user's home (the settings, downloads and saved files are theirs, and so are the
# build and the serial port locks); as root without sudo, as root; as a normal user, as that user,
# asking for sudo only when a package must be installed.
# Under sudo the program's helper (VelmoPlexaT-port69, built beside it) is also given the one right
# the program needs beyond the user's own: binding UDP port 69, where the network-module update's
# TFTP server listens. The helper binds that port alone, for that user alone, and hands the socket
# to the program; the program itself holds no right (whatever code it loads, a Qt plugin another
# user names included). A rebuild drops the right, so every run gives it again; no setting of the
# machine is changed. A root shell of "sudo -i" (which still names the user who called sudo) is
# root's: the run is handed to that user only when sudo ran this script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
helper_name=VelmoPlexaT-port69

# Builds the program as the user running this, and prints its path on file descriptor 3 when
# asked (PLEXA_RUN_STAGE=build) or leaves it in `program`.
build_program() {
  build="${PLEXA_BUILD_DIR:-$root/build}"
  # A build folder this user cannot write (one an earlier run as root left, or a checkout of
  # someone else's) is not fought with: the build goes to the user's own cache folder instead, one
  # folder for each checkout (named by a hash of its real path), as CMake keeps a build folder to
  # the sources it was made for.
  if ! writable "$build"; then
    local id
    id=$(realpath "$root" | sha256sum | cut -c1-12)
    own="${XDG_CACHE_HOME:-$HOME/.cache}/velmo-plexa-t/build-$id"
    echo "run.sh: $(id -un) cannot write the build folder $build; building in $own instead."
    build=$own
    mkdir -p "$build"
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXA_BUILD_TESTS=OFF -DPLEXA_BUILD_BENCH=OFF \
    -DPLEXA_UNITY_BUILD=OFF >/dev/null
  cmake --build "$build" --target VelmoPlexaT
  program="$build/VelmoPlexaT"
}
# True when sudo ran this script: a word of the command sudo ran names this file (a root shell of
# "sudo -i" names a shell).
sudo_ran_this() {
  local word self words
  self=$(realpath "$root/scripts/run.sh")
  read -r -a words <<<"${SUDO_COMMAND:-}"
  for word in "${words[@]}"; do
    [ -f "$word" ] && [ "$(realpath "$word")" = "$self" ] && return 0
  done
  return 1
}
# Gives the helper the right to bind UDP port 69 for the user with uid $2 alone, and for no one
# else: the file must be that user's, in a folder of theirs no one else may write to (where another
# user could put a file of their own in its place); it is left to that user alone (mode 0700: a
# write to it takes the right away again, and the helper itself also refuses anyone but its file's
# owner). A file system that keeps no capabilities, or ignores them, is said to.
give_helper_the_right() {
  local helper=$1 uid=$2 folder refused
  folder=$(dirname "$helper")
  local tftp="the network-module update's TFTP server cannot listen on UDP port 69; the rest of the program works"
  if [ ! -f "$helper" ] || [ -L "$helper" ] || [ "$(stat -c %u "$helper")" != "$uid" ] \
    || [ "$(stat -c %u "$folder")" != "$uid" ] || [ -n "$(find "$folder" -maxdepth 0 -perm /022)" ]; then
    echo "run.sh: $helper is missing, or it or its folder is not $SUDO_USER's alone, so it is given no right," \
      "and $tftp." >&2
  elif ! chmod 0700 "$helper" \
    || ! refused=$(PATH="$PATH:/usr/sbin:/sbin" setcap cap_net_bind_service=+ep "$helper" 2>&1); then
    echo "run.sh: $helper could not be given the right to bind UDP port 69 (setcap: ${refused:-refused})," \
      "so $tftp." >&2
  elif findmnt -n -o OPTIONS --target "$helper" 2>/dev/null | tr , '\n' | grep -qx nosuid; then
    echo "run.sh: $helper lies on a file system mounted nosuid, which ignores the right to bind UDP port 69" \
      "given to it, so $tftp." >&2
  fi
}
# Takes back the right to bind ports below 1024 that an earlier run gave the program itself.
no_right_on_program() {
  if [ -n "$(PATH="$PATH:/usr/sbin:/sbin" getcap "$1" 2>/dev/null)" ]; then
    PATH="$PATH:/usr/sbin:/sbin" setcap -r "$1" || echo "run.sh: could not take an earlier run's right away from $1" >&2
  fi
}
writable() {
  if [ -e "$1" ]; then
    [ -d "$1" ] && [ -w "$1" ] && [ -z "$(find "$1" ! -writable -print -quit 2>/dev/null)" ]
  else
    [ -w "$(dirname "$1")" ]
  fi
}
# Ends the run when there is no display to show the window on, telling how to use a virtual one.
need_display() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown."
    echo "To run it on a virtual display:"
    echo "  xvfb-run -a -s '-screen 0 1280x1024x24' $program"
    exit 1
  fi
}

if [ "${PLEXA_RUN_STAGE:-}" = build ]; then
  build_program
  echo "$program" >&3
  exit 0
fi

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && sudo_ran_this; then
  if ! entry=$(getent passwd "$SUDO_USER"); then
    echo "run.sh: sudo names \"$SUDO_USER\" as the user who asked, but there is no such user here." >&2
    exit 1
  fi
  # A checkout only root may read (in root's home, reached from "sudo -i") cannot be built by the
  # user who called sudo.
  if ! runuser -u "$SUDO_USER" -- test -r "$root/CMakeLists.txt" \
    || ! runuser -u "$SUDO_USER" -- test -r "$root/scripts/run.sh"; then
    echo "run.sh: the program is built and started as $SUDO_USER, who called sudo, but $SUDO_USER cannot read this checkout ($root)." >&2
    echo "Put the checkout where $SUDO_USER may read it, or build and start the program as root:" >&2
    echo "  sudo env -u SUDO_USER bash $root/scripts/run.sh" >&2
    exit 1
  fi
  bash "$root/scripts/install-deps.sh" --run
  uid=$(echo "$entry" | cut -d: -f3)
  home=$(echo "$entry" | cut -d: -f6)
  shell=$(echo "$entry" | cut -d: -f7)
  # sudo gave root's home and dropped the session's runtime folder; the rest of the environment
  # (display, language) is the user's own.
  runtime=()
  if [ -d "/run/user/$uid" ]; then
    runtime=(XDG_RUNTIME_DIR="/run/user/$uid")
  fi
  as_user=(runuser -u "$SUDO_USER" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND -u MAIL
    -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR
    HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" SHELL="${shell:-/bin/sh}" "${runtime[@]}")
  # The build's output goes where ours does; the program's path comes back on descriptor 3.
  exec 4>&1
  program=$("${as_user[@]}" PLEXA_RUN_STAGE=build bash "$root/scripts/run.sh" 3>&1 >&4 4>&-)
  exec 4>&-
  no_right_on_program "$program"
  give_helper_the_right "$(dirname "$program")/$helper_name" "$uid"
  need_display
  exec "${as_user[@]}" "$program" "$@"
fi

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  echo "run.sh: building and starting the program as root: sudo started this root shell, not run.sh" \
    "(to run it as $SUDO_USER, call \"sudo bash scripts/run.sh\" as $SUDO_USER)."
fi
bash "$root/scripts/install-deps.sh" --run
build_program
[ "$(id -u)" -ne 0 ] || no_right_on_program "$program"
need_display
exec "$program" "$@"
