#!/usr/bin/env bash
# Builds the engine, model, playback and preview test suites with ThreadSanitizer in a build folder of
# their own and runs them, each split into shards that run side by side. Not part of CI: a TSan run is
# several times slower than the AddressSanitizer one.
#
#   scripts/tsan.sh [gtest filter]
#
# BRIMVALE_TSAN_BUILD_DIR (default build-tsan) and BRIMVALE_TSAN_SHARDS (default: the CPU count) adjust
# it. Every report fails the run; scripts/tsan.supp holds the only suppressions, for Qt's own queue.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BRIMVALE_TSAN_BUILD_DIR:-build-tsan}
shards=${BRIMVALE_TSAN_SHARDS:-$(nproc)}
filter=${1:-*}
suites=(engine model playback preview)

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMVALE_SANITIZE=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
targets=()
for suite in "${suites[@]}"; do
    targets+=("test_$suite")
done
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}"

# Reports do not stop a test, so one run shows them all; the exit status then tells of any. The D-Bus
# tests start their private bus with QProcess, whose child TSan would otherwise end (die_after_fork).
# Qt, glib, SDL and ffmpeg's libraries are not built with ThreadSanitizer: it would see their heap and
# memory calls but not the atomics that order them (Qt's painting thread pool, say), so only accesses made
# by our own code are checked (ignore_noninstrumented_modules).
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp ignore_noninstrumented_modules=1 halt_on_error=0 exitcode=66 second_deadlock_stack=1 die_after_fork=0 ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
logs="$build_dir/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"

failed=0
for suite in "${suites[@]}"; do
    pids=()
    for ((shard = 0; shard < shards; shard++)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
            "$build_dir/tests/test_$suite" --gtest_filter="$filter" >"$logs/$suite.$shard.log" 2>&1 &
        pids+=($!)
    done
    suite_failed=0
    for ((shard = 0; shard < shards; shard++)); do
        if ! wait "${pids[$shard]}"; then
            suite_failed=1
        fi
    done
    passed=$(cat "$logs/$suite".*.log | grep -c '^\[       OK \]' || true)
    failing=$(cat "$logs/$suite".*.log | grep -c '^\[  FAILED  \].*ms)$' || true)
    reports=$(cat "$logs/$suite".*.log | grep -c '^WARNING: ThreadSanitizer' || true)
    echo "test_$suite: $passed passed, $failing failed, $reports ThreadSanitizer reports"
    if ((suite_failed)); then
        failed=1
        grep -l -e '^WARNING: ThreadSanitizer' -e '^\[  FAILED  \]' "$logs/$suite".*.log | sed 's/^/  see /' || true
    fi
done
exit $failed
