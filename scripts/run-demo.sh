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
gui=
# The working copies are the demonstration's alone: they go when it ends,
# however it ends.
cleanup() { rm -rf -- "$work" ${gui:+"$gui"}; }
trap cleanup EXIT
cp -r "$root/data/." "$work/"
cp -r "$root/demo/." "$work/"
# The program's own files: the form definitions built from data/forms.
if [ -f "$build/data/guidbase.db" ]; then
  cp "$build/data/guidbase.db" "$work/"
fi
echo "Working directory: $work (removed at the end)"

# The graphical program needs a display; without one only the engine's own
# demonstration runs.
if [ -x "$build/bin/norvalex" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): norvalex cannot show its window;"
  echo "running the engine demonstration only."
fi
if [ ! -x "$build/bin/nvxcli" ]; then
  echo "The demonstration needs $build/bin/nvxcli, which this build does not have." >&2
  exit 1
fi

# The scripted run has a working directory of its own: its receipts go to a
# file there, and its record file gains the reprint request (code UR, by
# record key) that shows the sale's receipt.
receipt="$work/RECEIPT.PRN"
sed -i 's|^"END"|"M1","A:UR REPRINT,KEY"\n"END"|' "$work/NORVALEX.REC"
printf '"KEY","Record key","1","-1","7","0"\n' >>"$work/NORVALEX.SCR"
sed -i '10s|^\("[^"]*","[^"]*","[^"]*","[^"]*",\)"[^"]*","[^"]*",|\1"","'"$receipt"'",|' "$work/NORVALEX.SET"

# The requests of the demonstration, in one run of the library: the
# initialisation in demonstration mode, a second initialisation, the serial
# port naming and a close with no port open, a swiped card sale above the
# floor limit (processor "^", answered by the training path as its ISO 8583
# host would answer), and the reprint of its receipt by its record key (the
# first record of a fresh batch). The card stays valid until 2049.
swipe='%B4111111111111111^DEMO/CARDHOLDER^4912101000000000777?;4111111111111111=49121010000000000888?'
requests=(
  "\"I1\",\"-D -E$work\""
  "\"I1\",\"-D -E$work\""
  "\"W2\",\"COM1\""
  "\"W3\""
  "\"C1\",\"4111111111111111\",\"4912$swipe\",\"75.00\""
  "\"UR\",\"0000001\""
)
steps=(
  "start the engine in demonstration mode"
  "start it again (it says it already runs)"
  "name the serial port COM1"
  "close the serial port (none is open)"
  "a swiped Visa sale of 75.00"
  "reprint the sale's receipt by its record key"
)
# What is shown of a request: a card number keeps its last four digits and
# the tracks' own data is left out, as on a receipt.
shown() {
  perl -pe 's/(\d{8,15})(\d{4})/("*" x length($1)).$2/ge; s/\^[^^?]*\^[^?]*\?/^****?/g; s/=[^?]*\?/=****?/g' <<<"$1"
}
# Answers come on standard output, status texts on standard error; merged,
# they stay in the order the engine gave them. The engine's own prompts
# (an answer with a key to press) are for its character-mode screens.
step() { printf '\n%d. %s\n   request: %s\n' $(($1 + 1)) "${steps[$1]}" "$(shown "${requests[$1]}")"; }
i=0
step 0
while IFS= read -r line; do
  case "$line" in
    "status: "*", "?": "*) ;;
    "status: "* | "nvxcli: "*) printf '   %s\n' "$line" ;;
    *)
      printf '   answer:  %s\n' "${line:-(no text: the engine started)}"
      i=$((i + 1))
      if [ "$i" -lt "${#requests[@]}" ]; then step "$i"; fi
      ;;
  esac
done < <("$build/bin/nvxcli" --dir "$work" "${requests[@]}" 2>&1 || true)
echo
# The card number of the sale never reaches a log in clear.
if grep -rqs 4111111111111111 "$work"/*.DBG 2>/dev/null; then
  echo "card number found in clear in the trace" >&2
  exit 1
fi
if [ -s "$receipt" ]; then
  echo "receipt:"
  sed 's/^/  /' "$receipt"
else
  echo "no receipt was printed" >&2
  exit 1
fi

# The graphical program, where there is a display for it, on a fresh
# working directory.
if [ -x "$build/bin/norvalex" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  gui=$(mktemp -d "${TMPDIR:-/tmp}/norvalex_demo.XXXXXX")
  cp -r "$root/data/." "$gui/"
  cp -r "$root/demo/." "$gui/"
  if [ -f "$build/data/guidbase.db" ]; then
    cp "$build/data/guidbase.db" "$gui/"
  fi
  # The program's merchant table lists the demonstration's merchants (the
  # settings files NORV8001.SET and NORV8002.SET); it lives in the start
  # directory, where the program looks for it.
  cp "$root/demo/merchants/mrctable.gui" "$gui/"
  rm -rf -- "$gui/merchants"
  echo "Working directory of the graphical program: $gui (removed when it closes)"
  cd "$gui"
  "$build/bin/norvalex" -D -E"$gui"
fi
