#!/usr/bin/env bash
# Runs one phase of `make test`: phase.sh NAME COMMAND...
# Phases run side by side, so each one's output goes to its own log (build/test-logs/NAME.log), printed
# whole when the phase ends, one phase at a time: lines of two phases never mix. The phase's outcome,
# wall and processor time and the machine's load go to NAME.status for the closing summary (scripts/test-summary.sh).
set -uo pipefail
name=$1
shift
dir=${TEST_LOGS:-build/test-logs}
mkdir -p "$dir"
log=$dir/$name.log
rm -f "$dir/$name.status"

load_before=$(cut -d' ' -f1 /proc/loadavg)
echo "[test] $name: started (load $load_before)"
start=$(date +%s.%N)
"$@" >"$log" 2>&1 </dev/null
status=$?
end=$(date +%s.%N)
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
load_after=$(cut -d' ' -f1 /proc/loadavg)
# Processor time of the command and everything it waited for (the second line of `times`: children).
# `times` runs in this shell, not in a subshell whose children would be none.
times >"$dir/$name.times"
cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$dir/$name.times")
rm -f "$dir/$name.times"
echo "$status $seconds $cpu $load_before $load_after" >"$dir/$name.status"

verdict=passed
[ "$status" -eq 0 ] || verdict="FAILED (exit $status)"
{
  flock 9
  echo "━━━━ $name: $verdict in $seconds s ($cpu s of processor time), load $load_before → $load_after ━━━━"
  cat "$log"
  echo "━━━━ end of $name ━━━━"
} 9>>"$dir/.print-lock"
exit "$status"
