#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Works as root without sudo, and non-interactively (CI has no terminal).
set -euo pipefail
packages=(build-essential cmake ninja-build ccache clang lld libclang-rt-14-dev libgtest-dev libgmock-dev socat lrzsz libssl-dev openssl xxd)
# The graphical program: Qt 6 widgets, its SQL module with the SQLite driver
# (the form-definition database), rcc for the resource bundle, QTest; the
# checker of the resource bundle and the card-number tests run on Debian's
# python3 with python3-stdnum (an outside Luhn to compare with).
packages+=(qt6-base-dev qt6-base-dev-tools qt6-tools-dev libqt6sql6-sqlite libsqlite3-dev python3 python3-stdnum)
# The receipt tests print to PDF and read it back with poppler's tools.
packages+=(poppler-utils)
# Passwords that only the program checks are kept as salted slow hashes
# (libsodium's crypto_pwhash).
packages+=(libsodium-dev pkg-config)
# Reports print through Qt's printer support; the tests count the pages of
# the PDF it writes with poppler's pdfinfo.
packages+=(poppler-utils)
# The transaction export is read back by outside readers: the sqlite3
# shell, Python's csv and dbfread for the dBase table.
packages+=(sqlite3 python3-dbfread)
# Node.js and npm usually come with the machine (not always from Debian's
# packages); install Debian's only when the commands are missing.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The test peers that run on Node.js (the ISO 8583 card host and codec, the
# dBase table writer, the licence-stripe parser) get their npm packages here,
# from each peer's lock file, and only where they are missing: a test run
# installs nothing and reaches no registry. A lock keeps two installs of one
# peer from running at once.
root="$(cd "$(dirname "$0")/.." && pwd)"
for peer in iso8583:iso_8583 dbase:dbffile aamva:aamva; do
  dir="$root/tests/peers/${peer%%:*}"
  package="${peer#*:}"
  (cd "$dir" && flock .install.lock sh -c \
    "test -f node_modules/$package/package.json || npm ci --no-audit --no-fund --loglevel=error")
done
