#!/usr/bin/env bash
# The closing summary of `make test`: test-summary.sh LOG_DIR PHASE...
# One line per phase (outcome, wall and processor seconds, load before → after, tests counted from the runner's own closing
# lines), then the tests of every runner added up on the last line, "Total: N passed, N failed, N skipped".
# A phase that failed without a runner's count, or never ran (a phase it needs failed), counts as one
# failure. Exits non-zero when any phase failed or did not run.
set -uo pipefail
dir=$1
shift

# passed failed skipped of one log, from the closing lines of ctest, Vitest, node's test runner (TAP)
# or the fuzz seed replay; nothing when the log has none of them.
count() {
  sed 's/\x1b\[[0-9;]*m//g' "$1" | awk '
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "out") { total += $(i + 2) }
      for (i = 1; i <= NF; i++) if ($i == "failed" && $(i - 3) == "passed,") { failed += $(i - 2) }
      found = 1
    }
    /^ *Tests +[0-9]/ {
      for (i = 2; i <= NF; i++) {
        if ($i ~ /^passed/) passed += $(i - 1)
        if ($i ~ /^failed/) vfailed += $(i - 1)
        if ($i ~ /^(skipped|todo)/) skipped += $(i - 1)
      }
      found = 1
    }
    /^# (pass|fail|cancelled|skipped|todo) [0-9]+$/ {
      if ($2 == "pass") passed += $3
      else if ($2 == "fail" || $2 == "cancelled") vfailed += $3
      else skipped += $3
      found = 1
    }
    /^\[fuzz\] .*: its seeds$/ { fuzzed += 1; found = 1 }
    /^\[fuzz\] faults found by:/ { fuzzfailed += NF - 4 }
    END {
      if (!found) exit
      passed += total - failed + fuzzed - fuzzfailed
      printf "%d %d %d\n", passed, failed + vfailed + fuzzfailed, skipped
    }'
}

printf '\n[test] %-16s %-8s %7s %7s  %-14s %s\n' phase result seconds cpu-s load tests
all_passed=0 all_failed=0 all_skipped=0 all_cpu=0 bad=0
for phase in "$@"; do
  result="not run" seconds=- cpu=- load=- tests=""
  if [ -f "$dir/$phase.status" ]; then
    read -r status seconds cpu before after <"$dir/$phase.status"
    all_cpu=$((all_cpu + cpu))
    load="$before → $after"
    if [ "$status" -eq 0 ]; then result=passed; else result=FAILED; fi
    read -r p f s < <(count "$dir/$phase.log") || true
    if [ -n "${p:-}" ]; then
      tests="$p passed, $f failed, $s skipped"
      all_passed=$((all_passed + p)) all_failed=$((all_failed + f)) all_skipped=$((all_skipped + s))
      [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || all_failed=$((all_failed + 1))
    elif [ "$status" -ne 0 ]; then
      all_failed=$((all_failed + 1))
    fi
    unset p f s
  else
    all_failed=$((all_failed + 1))
  fi
  [ "$result" = passed ] || bad=1
  printf '[test] %-16s %-8s %7s %7s  %-14s %s\n' "$phase" "$result" "$seconds" "$cpu" "$load" "$tests"
done
if [ -f "$dir/.started" ]; then
  read -r started load_start <"$dir/.started"
  echo "[test] wall time $(($(date +%s) - started)) s, processor time $all_cpu s, on $(nproc) cores; load $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end; logs in $dir/"
fi
echo "Total: $all_passed passed, $all_failed failed, $all_skipped skipped"
exit "$bad"
