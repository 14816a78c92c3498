#!/usr/bin/env bash
# The command contract the interface imports, written from the program's command table by the
# command driver. Without arguments: fails (showing the difference) when the checked-in file is
# not what the driver prints now. With --write: rewrites the checked-in file.
#   scripts/contract.sh [--write] [path/to/orvane-driver]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=check
if [ "${1:-}" = --write ]; then
  mode=write
  shift
fi
driver=${1:-${ORVANE_BUILD_DIR:-$root/build}/orvane-driver}
file="$root/ui/src/platform/contract.generated.ts"

fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
"$driver" --print-contract >"$fresh"

if [ "$mode" = write ]; then
  cp "$fresh" "$file"
  echo "contract: wrote ${file#"$root"/}"
  exit 0
fi
if diff -u --label "${file#"$root"/} (checked in)" --label "orvane-driver --print-contract" \
     "$file" "$fresh"; then
  echo "contract check: up to date"
  exit 0
fi
echo "contract check: FAILED (the checked-in contract is stale: run scripts/contract.sh --write)"
exit 1
