#!/usr/bin/env bash
# Builds the suite, makes the Debian package, unpacks it into a fresh root
# (the system itself is left alone) and runs each program's usage or failure
# path from the unpacked copy, then the reports on a sample board made by the
# unpacked sample board generator. One line per check; exit code 1 when any
# check fails. Programs that are not built yet are skipped with a note.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build/default
package=wcsysop-tools
programs=(arealist allfiles-html arcpeek giftlist lapsedue straychk coldlist driveok)
standins=(fv av pkxarc pkunzip lharc)

passed=0 failed=0 skipped=0
pass() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
skip() { echo "skip $*"; skipped=$((skipped + 1)); }
finish() {
  [ "$skipped" -gt 0 ] && echo "($skipped skipped: not built or not written yet)"
  echo "$passed passed, $failed failed"
  exit $((failed > 0))
}

log=$(mktemp)
step() { # name command...: run quietly, show the log's end when it fails
  local name=$1; shift
  "$@" >"$log" 2>&1 && return 0
  tail -30 "$log"; fail "$name"; rm -f "$log"; finish
}
step configure cmake --preset default
step build cmake --build --preset default -j "$(nproc)"
rm -f "$build/${package}"_*.deb
step "cpack -G DEB" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
rm -f "$log"
debs=("$build/${package}"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { fail "cpack made no ${package}_*.deb"; finish; }
pass "package $(basename "$deb") built"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
bin=$root/usr/bin
dpkg -x "$deb" "$root" || { fail "dpkg -x"; finish; }

# Control data: the archive tools and the C++ runtime are declared.
depends=$(dpkg-deb -f "$deb" Depends)
declared=" $(printf '%s\n' "$depends" | tr ',' '\n' | awk '{print $1}' | tr '\n' ' ')"
for dep in unar arj unzip nomarch 7zip libc6 libstdc++6; do
  if [[ $declared == *" $dep "* ]]; then pass "Depends lists $dep"; else fail "Depends lacks $dep: $depends"; fi
done
# A dry run of the real installation: every declared dependency resolves.
if command -v apt-get >/dev/null; then
  if apt-get -s install "$deb" >"$work/apt.log" 2>&1; then pass "apt-get -s install resolves the dependencies"
  else fail "apt-get -s install: $(grep -E '^(E:| )' "$work/apt.log" | head -5)"; fi
fi
dpkg-deb -I "$deb" | grep -q "^ Package: $package$" && pass "dpkg-deb -I names $package" \
  || fail "dpkg-deb -I does not name $package"
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] && pass "every file under /usr" || fail "files outside /usr: $outside"
[ -f "$root/usr/share/doc/$package/README.md" ] && pass "README in /usr/share/doc/$package" \
  || fail "README missing from /usr/share/doc/$package"
for ex in wcsysop-giftlist.socket wcsysop-giftlist@.service inetd.conf; do
  [ -f "$root/usr/share/doc/$package/examples/$ex" ] && pass "example $ex in /usr/share/doc/$package/examples" \
    || fail "example $ex missing from /usr/share/doc/$package/examples"
done

# text_of FILE: the file's bytes as a shell string (trailing newlines kept).
text_of() { local s; s=$(cat "$1"; printf x); printf '%s' "${s%x}"; }

# run NAME RC WHERE TEXTS [ENV=...] -- PROG ARGS: run PROG from the unpacked
# copy in an empty directory, with a bare environment plus ENV; pass when the
# exit code is RC and each of TEXTS (pieces joined by $S, each printed as one
# piece by the program) appears in WHERE: stdout or stderr; "stdout-only"
# also demands an empty stderr, "stderr-only" an empty stdout.
S=$'\x1f'
timeout=$(command -v timeout)
run() {
  local name=$1 want_rc=$2 where=$3 text=$4; shift 4
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  local dir=$work/run
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && env -i HOME="$work" PATH="$bin:/usr/bin:/bin" "${envs[@]}" \
     "$timeout" 20 "$bin/$1" "${@:2}" </dev/null >"$work/out" 2>"$work/err")
  local rc=$? out err
  out=$(text_of "$work/out"); err=$(text_of "$work/err")
  local got=$out
  case $where in stderr*) got=$err ;; esac
  local why=
  [ "$rc" -eq "$want_rc" ] || why="exit code $rc, not $want_rc"
  local piece
  IFS=$S read -r -d '' -a pieces < <(printf '%s\0' "$text")
  for piece in "${pieces[@]}"; do
    [[ $got == *"$piece"* ]] || why="${why:+$why; }$(printf '%q' "$piece") missing from $where"
  done
  [ "$where" = stdout-only ] && [ -n "$err" ] && why="${why:+$why; }stderr not empty"
  [ "$where" = stderr-only ] && [ -n "$out" ] && why="${why:+$why; }stdout not empty"
  if [ -z "$why" ]; then pass "$name"; else
    fail "$name: $why"
    printf '     stdout: %q\n     stderr: %q\n' "$out" "$err"
  fi
}

# standin NAME: the unpacked copy holds the stand-in NAME, bare or as .com/.exe.
standin() { local f; for f in "$bin/$1" "$bin/$1.com" "$bin/$1.exe"; do [ -x "$f" ] && return 0; done; return 1; }

home_msg=$'\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.'
mkfs=$(command -v mkfs.fat || command -v /sbin/mkfs.fat || true)

for prog in "${programs[@]}"; do
  dir=$prog; [ "$prog" = allfiles-html ] && dir=allfileshtml
  if [ ! -x "$build/$dir/$prog" ]; then
    skip "$prog: not built yet"
    continue
  fi
  if [ ! -x "$bin/$prog" ]; then
    fail "$prog: built but not in the package"
    continue
  fi
  missing=$(ldd "$bin/$prog" 2>&1 | grep 'not found' || true)
  [ -z "$missing" ] && pass "$prog: shared libraries found" || fail "$prog: $missing"

  page=$(ls "$root/usr/share/man/man1/$prog.1"* 2>/dev/null | head -1)
  if [ -z "$page" ]; then
    fail "$prog: no manual page in /usr/share/man/man1"
  else
    if LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >"$work/man.out" 2>"$work/man.err" \
        && [ -s "$work/man.out" ] && [ ! -s "$work/man.err" ] \
        && grep -q '^NAME' "$work/man.out"; then
      pass "$prog: man -l $(basename "$page") renders"
    else
      fail "$prog: man -l $(basename "$page"): $(head -3 "$work/man.err")"
    fi
  fi

  case $prog in
    arealist)
      run "arealist: no argument prints the usage, exit code 0" 0 stdout \
        $'\n\nNo BBS Name given.  Usage: arealist The/Amazing/BBS' -- arealist
      run "arealist: empty directory, exit code 1" 1 stdout \
        $'\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.' -- arealist The/Test/BBS ;;
    allfiles-html)
      run "allfiles-html: no argument prints the usage, exit code 0" 0 stdout \
        $'\n\nNo BBS Name given.  Usage: allfiles-html The/Amazing/BBS' -- allfiles-html
      run "allfiles-html: empty directory, exit code 1" 1 stdout \
        $'\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.' -- allfiles-html The/Test/BBS ;;
    arcpeek)
      if standin fv; then
        run "arcpeek: no arguments prints the usage, exit code 0" 0 stdout \
          $'\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t'"$S"$'\n\'%1\' must be entered exactly so;  \'t\' is time (MINUTES) allowed'"$S"$'\nExample: arcpeek %1 5 -- limits time to 5 minutes' \
          -- arcpeek
        run "arcpeek: archive and time in an empty directory, exit code 1" 1 stdout \
          $'\n\aERROR opening DOOR.SYS.' -- arcpeek TEST.ZIP 5
      else
        skip "arcpeek usage: the FV stand-in is not packaged yet"
      fi
      mkdir -p "$work/nofv"
      run "arcpeek: without FV on the path, exit code 0" 0 stdout \
        "FV.COM or FV.EXE must be in your PATH!!$S"$'\nPlease read ARCPEEK.DOC file.  Aborting...' \
        PATH="$work/nofv" -- arcpeek ;;
    giftlist)
      run "giftlist: WCPORTID unset, exit code 1" 1 stdout \
        $'\a\nCannot locate COM port...aborting.' -- giftlist
      run "giftlist: empty directory, exit code 1" 1 stdout \
        $'\n\aCannot open USERINFO.DAT ... must run from WC Home node.' WCPORTID=1 -- giftlist ;;
    lapsedue)
      run "lapsedue: empty directory, message on stderr, exit code 1" 1 stderr-only \
        $'\a\n\n\nCannot open MAKEWILD.DAT!\nRun from WC Home Node.' -- lapsedue ;;
    straychk)
      run "straychk: empty directory, exit code 1" 1 stdout \
        $'\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.' -- straychk ;;
    coldlist)
      run "coldlist: empty directory, usage then MAKEWILD message, exit code 1" 1 stdout \
        $'\nTo check for downloads higher than 0, usage is:'"$S"$'\n\r      COLDLIST n'"$S$home_msg" \
        -- coldlist ;;
    driveok)
      run "driveok: no argument, exit code 1" 1 stdout-only "No drive specified!" -- driveok
      run "driveok: drive C, exit code 1" 1 stdout-only "Only A or B please." -- driveok C
      run "driveok: no disk behind A:, exit code 1" 1 stdout-only $'A\a is NOT ready' \
        DOSDISK_A="$work/no-such-disk" -- driveok A
      if [ -n "$mkfs" ]; then
        rm -f "$work/floppy.img"
        "$mkfs" -C "$work/floppy.img" 1440 >/dev/null
        run "driveok: formatted image behind A:, exit code 0" 0 stdout-only "A is ready." \
          DOSDISK_A="$work/floppy.img" -- driveok A
      fi ;;
  esac
done

# Sysop tools and archive-tool stand-ins.
for tool in samplebbs localcall; do
  if [ ! -e "tools/$tool.cpp" ]; then skip "$tool: not written yet"
  elif [ -x "$bin/$tool" ]; then pass "$tool in /usr/bin"
  else fail "$tool missing from /usr/bin"; fi
done
for tool in "${standins[@]}"; do
  if standin "$tool"; then pass "stand-in $tool in /usr/bin"
  else fail "stand-in $tool missing from /usr/bin"; fi
done

# The reports from the unpacked copy on a board made by the unpacked generator.
if [ -x "$bin/samplebbs" ]; then
  board=$work/board
  if "$bin/samplebbs" "$board" --seed 1 >/dev/null 2>&1 && [ -f "$board/MAKEWILD.DAT" -o -f "$board/makewild.dat" ]; then
    pass "samplebbs writes a sample board"
    report() { # name want-rc prog args...
      local name=$1 want=$2; shift 2
      (cd "$board" && env -i HOME="$work" PATH="$bin:/usr/bin:/bin" DOSDRIVE_C="$board" \
         "$timeout" 60 "$bin/$1" "${@:2}" </dev/null >"$work/out" 2>&1)
      local rc=$?
      [ "$rc" -eq "$want" ] && pass "$name" || { fail "$name: exit code $rc"; tail -3 "$work/out"; }
    }
    [ -x "$bin/arealist" ] && { report "arealist on the sample board" 0 arealist The/Sample/BBS
      list=$(find "$board" -maxdepth 1 -iname allfiles.bbs -size +0)
      [ -n "$list" ] && pass "arealist wrote $(basename "$list")" || fail "arealist wrote no ALLFILES.BBS"; }
    [ -x "$bin/allfiles-html" ] && { report "allfiles-html on the sample board" 0 allfiles-html The/Sample/BBS
      if [ -s "$board/ALLFILES.HTM" ]; then
        pass "allfiles-html wrote ALLFILES.HTM"
        if command -v tidy >/dev/null; then
          tidy -e -q "$board/ALLFILES.HTM" >"$work/tidy.out" 2>&1 && pass "tidy finds nothing in ALLFILES.HTM" \
            || fail "tidy on ALLFILES.HTM: $(head -3 "$work/tidy.out")"
        fi
      else fail "allfiles-html wrote no ALLFILES.HTM"; fi; }
    [ -x "$bin/straychk" ] && report "straychk on the sample board" 0 straychk
    [ -x "$bin/coldlist" ] && report "coldlist on the sample board" 0 coldlist 3
    [ -x "$bin/lapsedue" ] && report "lapsedue on the sample board" 0 lapsedue 30
  else
    fail "samplebbs could not write a sample board"
  fi
else
  skip "sample board run: samplebbs not packaged yet"
fi

finish
