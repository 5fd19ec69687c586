#!/usr/bin/env bash
# The layer check passes a tree that keeps its layers and names each include
# that breaks one.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

put() {  # put FILE INCLUDE...
  mkdir -p "$work/$(dirname "$1")"
  local f=$1
  shift
  for inc in "$@"; do echo "#include \"$inc\""; done >"$work/$f"
}

# Every kind of include a layer may make.
put platform/machine/clock.cpp platform/machine/clock.h
put platform/door/door.h platform/line/serial.h platform/files/dospath.h platform/machine/env.h
put platform/fakes/fakedoor.h platform/door/door.h platform/run/tools.h
put giftlist/giftlist.cpp giftlist/giftlist.h doorkit/call.h platform/door/door.h hostdata/userinfo.h
put arcpeek/archive.cpp arctools/volumes.h
put tests/any_test.cpp platform/fakes/fakedoor.h giftlist/giftlist.h
mkdir -p "$work/platform/files"
printf '#include <vector>\n  #  include "platform/machine/env.h"  // spaced\n' >"$work/platform/files/dospath.cpp"
out=$(bash "$check" "$work") || { echo "a clean tree fails: $out"; fail=1; }

expect() {  # expect FILE TEXT: the check fails naming TEXT
  out=$(bash "$check" "$work")
  if [ $? = 0 ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "not caught: $1 (got: $out)"
    fail=1
  fi
  rm -f "$work/$1"
}
put platform/files/up.cpp platform/door/door.h
expect platform/files/up.cpp 'platform/files/up.cpp:1: platform/files may not include "platform/door/door.h"'
put platform/line/prog.cpp platform/machine/env.h hostdata/doorsys.h
expect platform/line/prog.cpp 'platform/line/prog.cpp:2: platform/line may not include "hostdata/doorsys.h"'
put platform/door/fake.cpp platform/fakes/fakedoor.h
expect platform/door/fake.cpp 'may not include "platform/fakes/fakedoor.h"'
put arealist/x.cpp giftlist/giftlist.h
expect arealist/x.cpp 'arealist/x.cpp:1: arealist may not include "giftlist/giftlist.h"'
put arealist/y.cpp platform/line/serial.h
expect arealist/y.cpp 'arealist may not include "platform/line/serial.h"'
put arcpeek/z.cpp arctools/contents.h
expect arcpeek/z.cpp 'arcpeek may not include "arctools/contents.h"'
put giftlist/w.cpp platform/fakes/fakedoor.h
expect giftlist/w.cpp 'giftlist may not include "platform/fakes/fakedoor.h"'
put newthing/a.cpp platform/machine/env.h
expect newthing/a.cpp 'folder newthing has no layer'
exit $fail
