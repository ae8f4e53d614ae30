#!/usr/bin/env bash
# Installs what the program needs that is missing, builds it (Release, each file compiled alone)
# and starts it on the current display as the user who asked: under sudo, the user who called
# sudo, with that user's home (the settings, downloads and saved files are theirs, and so are the
# build and the serial port locks); as root without sudo, as root; as a normal user, as that user,
# asking for sudo only when a package must be installed.
# Under sudo the program it built is also given the one right it needs beyond the user's own:
# binding UDP port 69, where the network-module update's TFTP server listens. A rebuild drops that
# right, so every run gives it again; no setting of the machine is changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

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

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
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
  # The user may bind UDP port 69 through this program only (the TFTP server of the
  # network-module update); a file system that keeps no capabilities, or ignores them, says so.
  tftp="the network-module update's TFTP server cannot listen on UDP port 69; the rest of the program works"
  if ! refused=$(PATH="$PATH:/usr/sbin:/sbin" setcap cap_net_bind_service=+ep "$program" 2>&1); then
    echo "run.sh: $program could not be given the right to bind UDP port 69 (setcap: ${refused:-refused})," \
      "so $tftp." >&2
  elif findmnt -n -o OPTIONS --target "$program" 2>/dev/null | tr , '\n' | grep -qx nosuid; then
    echo "run.sh: $program lies on a file system mounted nosuid, which ignores the right to bind UDP port 69" \
      "given to it, so $tftp." >&2
  fi
  need_display
  exec "${as_user[@]}" "$program" "$@"
fi

bash "$root/scripts/install-deps.sh" --run
build_program
need_display
exec "$program" "$@"
