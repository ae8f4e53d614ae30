#!/usr/bin/env bash
# Installs what the program needs that is missing, builds it (Release, each file compiled alone)
# and starts it on the current display as the user who asked: under sudo, the user who called
# sudo, with that user's home (the settings, downloads and saved files are theirs, and so are the
# build and the serial port locks); as root without sudo, as root; as a normal user, as that user,
# asking for sudo only when a package must be installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --run

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  if ! entry=$(getent passwd "$SUDO_USER"); then
    echo "run.sh: sudo names \"$SUDO_USER\" as the user who asked, but there is no such user here." >&2
    exit 1
  fi
  uid=$(echo "$entry" | cut -d: -f3)
  home=$(echo "$entry" | cut -d: -f6)
  shell=$(echo "$entry" | cut -d: -f7)
  # sudo gave root's home and dropped the session's runtime folder; the rest of the environment
  # (display, language) is the user's own.
  runtime=()
  if [ -d "/run/user/$uid" ]; then
    runtime=(XDG_RUNTIME_DIR="/run/user/$uid")
  fi
  exec runuser -u "$SUDO_USER" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND -u MAIL \
    -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" SHELL="${shell:-/bin/sh}" "${runtime[@]}" \
    bash "$root/scripts/run.sh" "$@"
fi

build="${PLEXA_BUILD_DIR:-$root/build}"
# A build folder this user cannot write (one an earlier run as root left, or a checkout of
# someone else's) is not fought with: the build goes to the user's own cache folder instead.
writable() {
  if [ -e "$1" ]; then
    [ -d "$1" ] && [ -w "$1" ] && [ -z "$(find "$1" ! -writable -print -quit 2>/dev/null)" ]
  else
    [ -w "$(dirname "$1")" ]
  fi
}
if ! writable "$build"; then
  own="${XDG_CACHE_HOME:-$HOME/.cache}/velmo-plexa-t/build"
  echo "run.sh: $(id -un) cannot write the build folder $build; building in $own instead."
  build=$own
  mkdir -p "$build"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXA_BUILD_TESTS=OFF -DPLEXA_BUILD_BENCH=OFF \
  -DPLEXA_UNITY_BUILD=OFF >/dev/null
cmake --build "$build" --target VelmoPlexaT
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown."
  echo "To run it on a virtual display:"
  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' $build/VelmoPlexaT"
  exit 1
fi
exec "$build/VelmoPlexaT" "$@"
