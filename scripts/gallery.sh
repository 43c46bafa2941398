#!/usr/bin/env bash
# Renders the main window's states to PNG files, then adds the screen captures of the on-screen test
# (the real window on a virtual X display, one capture per step of the main road).
#   scripts/gallery.sh [build folder] [output folder]   (defaults: build-asan, gallery)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-asan}
out=${2:-gallery}
mkdir -p "$out"
"$build_dir/src/app/brimvale_gallery" "$out"
BRIMVALE_SCREEN_CAPTURES="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1200x24" "$build_dir/tests/test_screen" --gtest_filter='MainWindowOnScreen.*'
