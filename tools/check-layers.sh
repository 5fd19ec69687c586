#!/usr/bin/env bash
# The layers of the source tree, checked over its include lines: a folder
# includes only itself and what is listed for it below, so a platform wing
# never reaches a wing above it or a program, and a program never reaches
# into another program. tests/, bench/ and fuzz/ may include anything.
#   bash tools/check-layers.sh [SOURCE-DIR]
# Prints each include that breaks a layer and exits 1; silent and 0 when
# none does. A folder with sources that is not listed is an error too, so a
# new folder states its place here.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

wings="platform/machine platform/files platform/line platform/run platform/door"
reports="hostdata platform/machine platform/files"
doors="hostdata doorkit $wings"
declare -A may=(
  [platform/machine]=""
  [platform/files]="platform/machine"
  [platform/line]="platform/machine"
  [platform/run]="platform/machine platform/files"
  [platform/door]="platform/machine platform/files platform/line"
  [platform/fakes]="$wings"
  [hostdata]="platform/machine platform/files"
  [doorkit]="platform/machine platform/files platform/line platform/door"
  [arctools]="hostdata platform/machine platform/files platform/run"
  [arealist]="$reports"
  # The web page is drawn from arealist's own reading of the catalogue.
  [allfileshtml]="$reports arealist/arealist.h"
  [straychk]="$reports"
  [coldlist]="$reports"
  [lapsedue]="$reports"
  [driveok]="$reports"
  # The viewer door and the archive stand-ins share their contract only.
  [arcpeek]="$doors arctools/status.h arctools/volumes.h"
  [giftlist]="$doors"
  [tools]="hostdata arctools platform/machine platform/files platform/run"
)

# The folder a source file or an include path belongs to: platform/WING,
# else its first component.
folder() {
  case $1 in
    platform/*/*) echo "${1%%/*}/$(cut -d/ -f2 <<<"$1")" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(folder "$file")
  case $from in tests | bench | fuzz | build | "") continue ;; esac
  if [[ ! -v may[$from] ]]; then
    echo "$file: folder $from has no layer in tools/check-layers.sh"
    bad=1
    continue
  fi
  while IFS=: read -r line inc; do
    to=$(folder "$inc")
    [ "$to" = "$from" ] && continue
    ok=0
    for allowed in ${may[$from]}; do
      if [ "$to" = "$allowed" ] || [ "$inc" = "$allowed" ]; then ok=1; fi
    done
    if [ $ok = 0 ]; then
      echo "$file:$line: $from may not include \"$inc\""
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
exit $bad
