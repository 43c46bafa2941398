#!/usr/bin/env bash
# Installs what is missing, then builds with AddressSanitizer and UndefinedBehaviorSanitizer at -O2 (so the
# optimiser's warnings are errors too) and runs every test.
#   --release  builds and tests the Release build a packager makes instead, in build-release-tests/.
# Without it, the program the README's run command builds is built first, and the start-up test starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
if [ "${1:-}" = "--release" ]; then
  build_dir=${BRIMVALE_RELEASE_BUILD_DIR:-build-release-tests}
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
else
  # First the program exactly as the README's run command builds it (Release, no precompiled headers), so
  # what users build is checked too; the start-up test then starts that program.
  bash scripts/run.sh --build-only
  program="$PWD/${BRIMVALE_RUN_BUILD_DIR:-build-release}/src/app/brimvale"
  build_dir=${BRIMVALE_TEST_BUILD_DIR:-build-asan}
  # Line tables are all a sanitizer report needs; full debug info made the build 7.4 GB instead of 4.7.
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O2" \
    -DBRIMVALE_SANITIZE=ON -DBRIMVALE_STARTUP_PROGRAM="$program"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
cmake --build "$build_dir" -j"$jobs"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
