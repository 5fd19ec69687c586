#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs them over their corpora in fuzz/corpus/<target>/.
#
#   fuzz/run.sh [SECONDS]   fuzz each target for SECONDS (default 30); new
#                           inputs go to build/fuzz/work/<target>/
#   fuzz/run.sh replay      run every committed corpus input once
#   fuzz/run.sh ci [SECONDS]
#                           replay every corpus, then fuzz each target for
#                           SECONDS (default 5), for continuous integration
#   fuzz/run.sh merge       fold the new inputs of the work directories into
#                           the committed corpora, keeping only inputs that
#                           add coverage
#
# A fault stops the script with a non-zero status; the input that caused it
# is left in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: fuzz/run.sh [SECONDS|replay|merge|ci [SECONDS]]" >&2; exit 2; }
mode=${1:-30}
case "$mode" in
  replay|merge) ;;
  ci)
    brief=${2:-5}
    case "$brief" in *[!0-9]*|'') usage ;; esac
    ;;
  *[!0-9]*|'') usage ;;
esac

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is needed (and its libFuzzer runtime)" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers

bin=build/fuzz/fuzz
work=build/fuzz/work
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Largest input worth generating: MAKEWILD.DAT's fields end at byte 5066.
max_len() {
  case "$1" in
    makewild|catalogue) echo 6000 ;;
    dospath) echo 512 ;;
    keydecoder|*_door) echo 256 ;;
    arctools_listing) echo 8192 ;;
    arctools_names) echo 1024 ;;
    arctools_headers) echo 4096 ;;
    *) echo 4096 ;;
  esac
}

# Runs a target with its output in a log; on a fault shows the log's end and stops.
run() {
  local t=$1 log=$work/$1.log
  shift
  if ! "$bin/fuzz_$t" "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz/run.sh: fuzz_$t failed; the input is in $artifacts/" >&2
    exit 1
  fi
}

# Fuzzes target $1 for $2 seconds, new inputs in its work directory.
fuzz_for() {
  local t=$1 dir=fuzz/corpus/$1/
  mkdir -p "$work/$t"
  run "$t" -max_total_time="$2" -max_len="$(max_len "$t")" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" "$work/$t" "$dir"
  echo "$t: $(grep -a -m1 -o 'number_of_executed_units: [0-9]*' "$work/$t.log" | cut -d' ' -f2) executions," \
    "$(grep -a -E '^#[0-9]+' "$work/$t.log" | tail -n 1 | grep -o 'cov: [0-9]*')"
}

mkdir -p "$work"
for dir in fuzz/corpus/*/; do
  t=$(basename "$dir")
  [ -x "$bin/fuzz_$t" ] || { echo "fuzz/run.sh: no target for corpus $t" >&2; exit 1; }
  case "$mode" in
    replay|ci)
      run "$t" -runs=0 -artifact_prefix="$artifacts/$t-" "$dir"
      echo "$t: replayed $(find "$dir" -type f | wc -l) inputs"
      ;;
    merge)
      [ -d "$work/$t" ] || continue
      run "$t" -merge=1 -max_len="$(max_len "$t")" "$dir" "$work/$t"
      echo "$t: $(find "$dir" -type f | wc -l) inputs after merge"
      ;;
    *) fuzz_for "$t" "$mode" ;;
  esac
done
# CI: a short run of each target once every corpus has replayed cleanly.
if [ "$mode" = ci ]; then
  for dir in fuzz/corpus/*/; do fuzz_for "$(basename "$dir")" "$brief"; done
fi
