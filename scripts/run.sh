#!/usr/bin/env bash
# Installs what is missing, builds the application in Release form and starts it.
#   --build-only  builds it and stops there; the test script builds and starts this same program.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
if [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi
bash scripts/install-deps.sh
build_dir=${BRIMVALE_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMVALE_BUILD_TESTS=OFF
cmake --build "$build_dir" --target brimvale -j"$(nproc)"
if [ "$build_only" = true ]; then
  exit 0
fi
exec "$build_dir/src/app/brimvale" "$@"
