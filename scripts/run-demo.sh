#!/usr/bin/env bash
# Runs the system on its demonstration working directory.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$build/bin/norvalex" ]; then
  exec "$build/bin/norvalex" -E"$root/demo"
fi
if [ -x "$build/bin/nvxcli" ]; then
  work=$(mktemp -d)
  cp -r "$root/demo/." "$work/"
  cp -r "$root/data/." "$work/" 2>/dev/null || true
  exec "$build/bin/nvxcli" --dir "$work" "\"I1\",\"-E$work\""
fi
echo "Built $build/lib/libnvxdll32.so; the demonstration needs nvxcli, which this build does not have yet." >&2
exit 1
