#!/usr/bin/env bash
# The manual page check must pass a clean page and catch each kind of fault.
set -uo pipefail
lint="$(dirname "$0")/manlint.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

good='.TH DEMO 1 2024-06-01 "demo 1.0" "Demo"
.SH NAME
demo \- a demonstration page
.SH SYNOPSIS
.B demo
.RI [ n ]
.SH DESCRIPTION
Reads nothing.
.SH ARGUMENTS
.TP
.I n
a number.
.SH ENVIRONMENT
None.
.SH FILES
None.
.SH EXIT STATUS
0 always.
.SH EXAMPLES
.EX
demo 5
.EE
.SH DAMAGED DATA
None read.
'
fails=0
check() { # expected-rc description page-text
  rm -rf "$work/man" && mkdir "$work/man"
  printf '%s' "$3" >"$work/man/demo.1"
  out=$(bash "$lint" "$work/man" 2>&1)
  rc=$?
  if [ $rc -eq "$1" ]; then echo "ok   $2"; else echo "FAIL $2 (exit code $rc)"; echo "$out"; fails=1; fi
}
check 0 "clean page passes" "$good"
check 1 "unknown macro (groff warning)" "${good/Reads nothing./.XY foo
Reads nothing.}"
check 1 "empty section title (mandoc warning)" "${good/.SH FILES/.SH
.SH FILES}"
check 1 "missing EXIT STATUS section" "${good/.SH EXIT STATUS/.SH RESULT}"
check 1 "missing damaged-data section" "${good/.SH DAMAGED DATA/.SH NOTES}"
check 1 "missing OPTIONS or ARGUMENTS section" "${good/.SH ARGUMENTS/.SH PARAMETERS}"
check 1 "paragraph macro after a heading (mandoc only)" "${good/Reads nothing./.PP
Reads nothing.}"
check 0 "a style note alone passes" "${good/Reads nothing./Reads nothing.  }"
exit $fails
