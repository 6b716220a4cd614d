#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds, starting from its seed
# corpus, and fails when it finds a crash, a leak, a time-out or a failed
# property; the input that did it is kept in the findings folder and named.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS FINDINGS SECONDS
set -uo pipefail
fuzzer="$1" seeds="$2" findings="$3" seconds="$4"
mkdir -p "$findings"
findings="$(cd "$findings" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# New inputs go to a scratch corpus; the seeds stay as they are.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work" "$(cd "$seeds" && pwd)" > "$work.log" 2>&1
status=$?
grep -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work.log" || true
if [ "$status" -ne 0 ]; then
  echo "$(basename "$fuzzer") failed (status $status); the last of its output:" >&2
  tail -n 60 "$work.log" >&2
  echo "the input that did it is in $findings: keep it in tests/fuzz/regressions/$(basename "$fuzzer" | sed 's/^fuzz_//')/" >&2
fi
rm -f "$work.log"
exit "$status"
