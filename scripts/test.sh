#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under the offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
echo "test.sh: packages ready after ${SECONDS} s"
build="${PLEXA_TEST_BUILD_DIR:-$root/build-test}"
# The tests run as root (some rows need it, and drop to an unprivileged user themselves); under
# sudo, what the test command made in the checkout still belongs to the user who called sudo when
# it ends, passed or failed, so that user can rebuild and remove it: the build folder (when it lies
# in the checkout or this run made it) and whatever else in the checkout root made or changed. Each
# file is judged by its change time, which making a file always sets, whatever modification time
# it is given (a copy that keeps its source's, an unpacked archive's). A checkout of root's own (a
# clone in root's home, reached from "sudo -i") stays root's.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] && id -u "$SUDO_USER" >/dev/null 2>&1 \
  && [ "$(stat -c %u "$root")" = "$(id -u "$SUDO_USER")" ]; then
  started=$(mktemp)
  whole_build=no
  case "$(realpath -m "$build")/" in
    "$(realpath "$root")"/?*) whole_build=yes ;;
  esac
  [ -e "$build" ] || whole_build=yes
  give_back() {
    if [ "$whole_build" = yes ] && [ -e "$build" ]; then
      chown -R -h "$SUDO_USER:" "$build"
    fi
    find "$root" -xdev -mindepth 1 -user 0 -cnewer "$started" -exec chown -h "$SUDO_USER:" {} + || true
    rm -f "$started"
  }
  trap give_back EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
fi
jobs=$(nproc)
# The benchmarks are no test (they are timed in a Release build of their own). Line tables are all
# a sanitizer's report needs to name file and line: full debug information made the build a tenth
# longer and every test program half as large again. The UI sources are compiled a few to a file.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DPLEXA_SANITIZE=ON \
  -DPLEXA_BUILD_TESTS=ON -DPLEXA_BUILD_BENCH=OFF -DPLEXA_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$jobs"
echo "test.sh: built after ${SECONDS} s"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# The tests mostly wait on their simulated units (at one test a core, fewer than half the cores
# were busy): half as many tests again as there are cores end a run a quarter sooner.
ctest --output-on-failure -j "$(( jobs * 3 / 2 ))" "$@"
