#!/usr/bin/env bash
# Runs the whole-window scaler test under Xvfb (the real X11 platform, not the offscreen one) and
# keeps a screenshot of each simulated unit's pages: a generic scaler on a pty and a Zarrick unit
# found by the network scan on loopback; then the HDBaseT status page with a simulated unit's live
# monitor stream; the splitter's Status page filled by a simulated unit, a matrix unit's EDID
# source list opened, lists of several pages opened on their current item, the function buttons in
# each state, a refused port's message in the status bar, the custom timing dialog, the window
# beside each unit plexa-sim runs, picked; the status bar after each path that used to recolour a
# failure; and the EDID page of some families picked after another family.
# Usage: scripts/screenshots.sh [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build="${PLEXA_TEST_BUILD_DIR:-$root/build-test}"
out="${1:-$build/screenshots}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLEXA_SANITIZE=ON -DPLEXA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target tst_scaler_window tst_hdbaset tst_splitter tst_hub_selection tst_portaccess \
  tst_edid_dialogs tst_simulated_units tst_mainwindow tst_hub_familypages
mkdir -p "$out"
PLEXA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_scaler_window"
PLEXA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_hdbaset" monitorStreamOverPty
# Test function per program: the captures of the pages these tests fill.
for run in "tst_splitter statusTextsShowWhole" "tst_hub_selection edidSourceListShowsItemsWhole" \
           "tst_hub_selection listsShowTheirCurrentItem" "tst_hub_selection functionCaptionsShowWhole" \
           "tst_portaccess refusalRemedyShowsWholeAtTheDefaultWidth" "tst_edid_dialogs calculatorFillsTheFields" \
           "tst_simulated_units listedAsTheRealUnit"; do
  set -- $run
  PLEXA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/$1" "$2"
done
PLEXA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_mainwindow" statusColourOfEachPath
PLEXA_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_hub_familypages"
ls "$out"/*.png
