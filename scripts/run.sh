#!/usr/bin/env bash
# Starts Orvane: checks for a display first, installs what is missing (Debian packages and the
# interface's npm packages), builds the application alone (not the tests) and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${ORVANE_BUILD_DIR:-$root/build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvane: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run it on a desktop session, or under a virtual display (Debian package xvfb):" >&2
  echo "  xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
"$root/scripts/deps.sh"
if [ ! -x "$build_dir/orvane" ]; then
  echo "Building Orvane into $build_dir; the first build takes several minutes."
fi
"$root/scripts/build.sh" orvane
exec "$build_dir/orvane" "$@"
