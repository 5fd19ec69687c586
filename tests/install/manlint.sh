#!/usr/bin/env bash
# Checks every manual page DIR/*.1: groff (all warnings on) and mandoc's lint
# must report nothing at warning level or above, and the page must carry the
# sections a sysop looks for, a section on damaged data among them. Style notes from mandoc are shown, not fatal.
# Exit code 0 when every page is clean, 1 otherwise.
set -uo pipefail
dir=${1:?usage: manlint.sh MANDIR}
for tool in groff mandoc; do
  command -v "$tool" >/dev/null || { echo "manlint: $tool is not installed"; exit 1; }
done

shopt -s nullglob
pages=("$dir"/*.1)
if [ ${#pages[@]} -eq 0 ]; then
  echo "manlint: no pages in $dir"
  exit 0
fi

sections=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS|ARGUMENTS" "ENVIRONMENT" "FILES" "EXIT STATUS" "EXAMPLES"
  "[A-Z ]*DAMAGED[A-Z ]*")
bad=0
for page in "${pages[@]}"; do
  name=$(basename "$page")
  problems=()
  out=$(groff -man -ww -z "$page" 2>&1) || problems+=("groff failed")
  [ -n "$out" ] && problems+=("groff: $out")
  out=$(mandoc -Tlint -W warning "$page" 2>&1)
  rc=$?
  [ $rc -ne 0 ] || [ -n "$out" ] && problems+=("mandoc (exit code $rc): $out")
  for s in "${sections[@]}"; do
    grep -Eq "^\.SH +\"?($s)\"?[[:space:]]*$" "$page" || problems+=("missing section $s")
  done
  style=$(mandoc -Tlint -W style "$page" 2>&1 | grep 'STYLE:')
  [ -n "$style" ] && printf 'note: %s\n' "$style"
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name"
  else
    bad=1
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
  fi
done
exit $bad
