#!/usr/bin/env bash
# Installs what is missing, builds the suite, writes the bundled sample board
# into sample-bbs/ and runs the reports on it, as a sysop would at the board's
# home directory. The downloadable list ends up in sample-bbs/ALLFILES.BBS,
# the web page of it in sample-bbs/ALLFILES.HTM.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash tools/deps.sh
echo "Building (log in build/sample-build.log) ..."
mkdir -p build
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)"; } > build/sample-build.log 2>&1; then
  tail -n 30 build/sample-build.log
  echo "The build failed; the whole log is in build/sample-build.log" >&2
  exit 1
fi
bin=$top/build/default

board=$top/sample-bbs
rm -rf "$board"
"$bin/tools/samplebbs" "$board" --seed 1 >/dev/null
export DOSDRIVE_C=$board
cd "$board"

run() {
  echo
  echo "=== $* ==="
  "$@" || echo "(exit code $?)"
}
run "$bin/arealist/arealist" The/Sample/BBS
run "$bin/allfileshtml/allfiles-html" The/Sample/BBS
for prog in coldlist lapsedue straychk; do
  if [ -x "$bin/$prog/$prog" ]; then
    case $prog in
      lapsedue) run "$bin/$prog/$prog" 30 ;;
      *) run "$bin/$prog/$prog" ;;
    esac
  fi
done
echo
list=$(ls "$board" | grep -i -x allfiles.bbs | head -n 1)
page=$(ls "$board" | grep -i -x allfiles.htm | head -n 1)
echo "The file list is in $board/$list"
[ -n "$page" ] && echo "and as a web page in $board/$page"
