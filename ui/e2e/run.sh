#!/usr/bin/env bash
# Runs the interface's end-to-end steps against the built application in a fresh data directory,
# under Xvfb and a private session bus. Usage: ui/e2e/run.sh path/to/orvane [output-dir]
set -euo pipefail
app=$(realpath "$1")
out=$(realpath -m "${2:-$(dirname "$app")/test-output/ui-e2e}")
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export HOME="$data" XDG_DATA_HOME="$data"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" \
  /usr/bin/python3 "$(dirname "$0")/drive.py" "$app" "$out"
