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
# Xvfb has no GPU: WebKit's GPU painting threads would run on Mesa's software GL, whose shader
# compiler has crashed a painting thread on a loaded machine, and a crashed page process ends
# the WebDriver session. Painting on the CPU is what a software GL does anyway, without it.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
# The bus daemons' own messages go to session-bus.log, apart from the steps' output.
exec dbus-run-session -- sh -c 'exec "$@" >&3 2>&3 3>&-' _ \
  xvfb-run -a -s "-screen 0 1400x900x24" /usr/bin/python3 "$(dirname "$0")/drive.py" "$app" "$out" \
  3>&1 >>"$out/session-bus.log" 2>&1
