#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under the offscreen platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
echo "test.sh: packages ready after ${SECONDS} s"
build="${PLEXA_TEST_BUILD_DIR:-$root/build-test}"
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
ctest --output-on-failure -j "$jobs" "$@"
