#!/usr/bin/env bash
# Runs the system on its demonstration working directory: a copy of demo/
# with the shipped data files of data/ beside it, so the demonstration never
# writes into the source tree.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build="$root/$build" ;; esac
# A switch begins after a blank, so a "-" inside the directory name is
# part of the name.
work=$(mktemp -d "${TMPDIR:-/tmp}/norvalex_demo.XXXXXX")
cp -r "$root/data/." "$work/"
cp -r "$root/demo/." "$work/"
echo "Working directory: $work"

if [ -x "$build/bin/norvalex" ]; then
  exec "$build/bin/norvalex" -D -E"$work"
fi
if [ ! -x "$build/bin/nvxcli" ]; then
  echo "The demonstration needs $build/bin/nvxcli, which this build does not have." >&2
  exit 1
fi

# The requests the engine answers so far, in one run of the library: the
# initialisation in demonstration mode, a second initialisation, the serial
# port naming and a close with no port open, and a card sale, which names the
# processor module that is not built yet instead of pretending to approve it.
requests=(
  "\"I1\",\"-D -E$work\""
  "\"I1\",\"-D -E$work\""
  "\"W2\",\"COM1\""
  "\"W3\""
  "\"C1\",\"4111111111111111\",\"1225\",\"10.00\""
)
# Answers come on standard output, status texts on standard error; merged,
# they stay in the order the engine gave them.
i=0
while IFS= read -r line; do
  case "$line" in
    "status: "* | "nvxcli: "*) printf '  %s\n' "$line" ;;
    *)
      printf 'request: %s\nanswer:  %s\n' "${requests[$i]:-?}" "$line"
      i=$((i + 1))
      ;;
  esac
done < <("$build/bin/nvxcli" --dir "$work" "${requests[@]}" 2>&1 || true)
# The card number of the sale never reaches a log in clear.
if grep -rqs 4111111111111111 "$work"/*.DBG 2>/dev/null; then
  echo "card number found in clear in the trace" >&2
  exit 1
fi
