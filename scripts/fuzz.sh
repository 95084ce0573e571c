#!/usr/bin/env bash
# Runs every fuzz target of the core for a bounded time: fuzz.sh <sanitizer build dir> <seconds each>.
# With `seeds` for the seconds, each target only runs its committed seeds once (a quick, repeatable
# check that `make test` makes, so the targets keep building and their seeds keep passing).
# Each target starts from the committed seeds (core/fuzz/seeds/<target>) plus the corpus it grew in
# earlier runs (<build>/fuzz-corpus/<target>). An input that crashes, trips a sanitizer or runs
# longer than FUZZ_TIMEOUT seconds is kept in <build>/fuzz-artifacts/<target>/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-asan}
SECONDS_EACH=${2:-25}
TIMEOUT=${FUZZ_TIMEOUT:-10}
TARGETS=${FUZZ_TARGETS:-decimal csv answer_json arguments price_response sheet_template nbp_answer image backup transactions_csv}
FUZZ_DIR=core/fuzz

declare -A DICT=([csv]=csv.dict [sheet_template]=csv.dict [answer_json]=json.dict [arguments]=json.dict [nbp_answer]=json.dict
                 [price_response]=json.dict [backup]=json.dict [transactions_csv]=csv.dict)

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for target in $TARGETS; do
  binary="$BUILD/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "[fuzz] $binary missing: run make fuzz" >&2; exit 1; }
  corpus="$BUILD/fuzz-corpus/$target"
  artifacts="$BUILD/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  args=(-timeout="$TIMEOUT" -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/")
  inputs=("$corpus" "$FUZZ_DIR/seeds/$target")
  if [ "$SECONDS_EACH" = seeds ]; then
    args+=(-runs=0)
    inputs=("$FUZZ_DIR/seeds/$target")
    echo "[fuzz] $target: its seeds"
  else
    args+=(-max_total_time="$SECONDS_EACH")
    echo "[fuzz] $target for ${SECONDS_EACH}s"
  fi
  [ -n "${DICT[$target]:-}" ] && args+=(-dict="$FUZZ_DIR/${DICT[$target]}")
  log="$BUILD/fuzz-artifacts/$target.log"
  if "$binary" "${args[@]}" "${inputs[@]}" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -1 || true
  else
    echo "[fuzz] $target FAILED; the log is $log, the input:" >&2
    grep -E 'Test unit written to|^SUMMARY|FUZZ FAULT|runtime error' "$log" | head -5 >&2 || true
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "[fuzz] faults found by: ${failed[*]}" >&2
  exit 1
fi
echo "[fuzz] no faults found"
