#!/usr/bin/env bash
# Configures and builds into build/ (or $ORVANE_BUILD_DIR) with every core: the targets given
# as arguments, or everything (application, tests, benchmarks) without any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ORVANE_BUILD_DIR:-$root/build}
build_type=${ORVANE_BUILD_TYPE:-RelWithDebInfo}
extra=()
if [ "${ORVANE_SANITIZE:-0}" = 1 ]; then extra+=(-DORVANE_SANITIZE=ON); fi
# Rebuilds in several work trees share one compiler cache when ccache is installed.
if command -v ccache >/dev/null; then extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
