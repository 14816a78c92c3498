#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orvane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvane: no display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run it on a desktop session, or under a virtual display: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec "${ORVANE_BUILD_DIR:-$root/build}/orvane" "$@"
