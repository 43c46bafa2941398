#!/usr/bin/env bash
# Installs what is missing, builds the application in Release form and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BRIMVALE_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMVALE_BUILD_TESTS=OFF
cmake --build "$build_dir" --target brimvale -j"$(nproc)"
exec "$build_dir/src/app/brimvale" "$@"
