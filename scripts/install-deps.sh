#!/usr/bin/env bash
# Installs the Debian packages Velmo Plexa-T needs, and nothing when they are all present.
#   install-deps.sh         everything: building and running the program, and the tests' and the
#                           benchmarks' peers
#   install-deps.sh --run   only what building and running the program needs (scripts/run.sh)
# Installing needs root: a normal user is asked for sudo only when something is missing. Beyond
# the packages themselves, nothing on the machine is changed, with one exception told when it
# happens: a tftpd-hpa this script installs has the service its install started stopped again.
set -euo pipefail

RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config lld
  # Qt 5 and the libraries the program links
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5svg5
  libqcustomplot-dev zlib1g-dev libusb-dev libhidapi-dev
  # the HTML parser that reads a server's release notes
  libxml2-dev
  # fonts the fixed-geometry form was laid out for (Arial substitute)
  fonts-liberation fontconfig
  # running the window without a display
  xvfb xauth
  # setcap: the run command lets the program's helper bind UDP port 69 (the TFTP server of the
  # network-module update) when it starts the program for the user who called sudo
  libcap2-bin
)
TEST_PACKAGES=(
  # xmllint: the XML writer's tests read what it wrote with a second parser
  libxml2-utils
  # Designer's form loader, used by the tests to prove the form opens in Designer
  qttools5-dev
  # real peers the tests talk to
  lrzsz edid-decode tftp-hpa atftp curl openssl zip unzip gzip binutils python3 iproute2
  # the TFTP benchmark's reference server (the benchmark starts it on a loopback port of its own)
  tftpd-hpa
  # bsdtar: a ZIP writer of its own (it pads what it writes to a stream with zero bytes)
  libarchive-tools
  python3-diff-match-patch
  # bench_checksums' independent CRC-16/XMODEM
  python3-crcmod
  # the EDID decoder's fuzz test (libFuzzer and the sanitizer runtimes come with clang's runtime)
  clang libclang-rt-14-dev
)

case "${1:-}" in
  --run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  "") PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}), then run this again." >&2
    exit 1
  fi
  SUDO=(sudo)
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A throwaway CI machine fetches no translated package descriptions (nothing there reads them)
# and need not sync each unpacked file to disk. Elsewhere apt and dpkg run as the user set them
# up: an update told to skip the translations deletes the ones the machine had.
ci_update=()
ci_install=()
if [ -n "${CI:-}" ]; then
  ci_update=(-o Acquire::Languages=none)
  ci_install=(-o Dpkg::Options::=--force-unsafe-io)
fi
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq "${ci_update[@]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${ci_install[@]}" "${missing[@]}" >/dev/null

# Installing tftpd-hpa starts a TFTP service on UDP port 69 for the whole network: the benchmark
# only needs its program, and the program's own extender update binds that port. A tftpd-hpa that
# was already here is the machine's own and is left alone.
for p in "${missing[@]}"; do
  [ "$p" = tftpd-hpa ] || continue
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    "${SUDO[@]}" systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true
  elif command -v service >/dev/null 2>&1; then
    "${SUDO[@]}" service tftpd-hpa stop >/dev/null 2>&1 || true
  fi
  echo "install-deps.sh: installed tftpd-hpa for the TFTP benchmark only, and stopped the service its install started (it would hold UDP port 69)."
done
