#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run,
# skipping what is already there. Runs apt-get as root (or through sudo).
set -euo pipefail

packages=(
  # building
  cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev
  # the decoders the viewer door's stand-ins call (unar, 7zip, unzip,
  # nomarch, lhasa, and arj for multi-volume ARJ), the tools the tests make
  # archives with (zip, arj, arc), and the corpus check's references
  unar 7zip unzip nomarch lhasa arj zip arc
  # tests: faked time, pty bridges, floppy images, manual page checks, fuzzing
  faketime socat mtools dosfstools groff mandoc man-db clang libclang-rt-14-dev
  # tests: the HTML validator for the web page of the file list
  tidy
  # tests: real telnet clients in a terminal, socket activation as systemd does it
  tmux inetutils-telnet putty-tools systemd
  # tests: the README's inetd line run by inetd itself
  openbsd-inetd
  # the Debian package: shared library dependencies
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
