#!/usr/bin/env bash
# Scrambles line 1 of the named settings files (default: the demonstration's)
# as the graphical program writes it. Builds its small tool from the shared
# scrambler first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$(mktemp -d)
trap 'rm -rf "$tool"' EXIT
"${CXX:-c++}" -std=c++20 -O1 -I"$root/common" "$root/scripts/scramble_setting_line.cpp" \
  "$root/common/crypt/hex_crypt.cpp" -o "$tool/scramble_setting_line"
if [ $# -eq 0 ]; then set -- "$root/demo/NORVALEX.SET"; fi
for f in "$@"; do "$tool/scramble_setting_line" "$f"; done
