#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test, then does the same with the Release build a packager makes, which warns differently (-O2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BRIMVALE_TEST_BUILD_DIR:-build-asan}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMVALE_SANITIZE=ON
cmake --build "$build_dir" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

release_dir=${BRIMVALE_RELEASE_BUILD_DIR:-build-release-tests}
cmake -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$release_dir" -j"$(nproc)"
ctest --test-dir "$release_dir" --output-on-failure -j"$(nproc)"
