#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds, starting from its seed
# corpus, and fails when it finds a crash, a leak, a time-out or a failed
# property; the input that did it is kept in the findings folder and named.
# Every minute it prints libFuzzer's latest status line.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS FINDINGS SECONDS [KEEP]
#   KEEP  a folder where the grown corpus (KEEP/corpus) and libFuzzer's
#         output (KEEP/log) stay; without it they go at exit
set -uo pipefail
fuzzer="$1" seeds="$2" findings="$3" seconds="$4" keep="${5:-}"
mkdir -p "$findings"
findings="$(cd "$findings" && pwd)"
if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus"
# New inputs go to a scratch corpus; the seeds stay as they are.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work/corpus" "$(cd "$seeds" && pwd)" > "$work/log" 2>&1 &
pid=$!
elapsed=0
while kill -0 "$pid" 2>/dev/null; do
  sleep 1
  elapsed=$((elapsed + 1))
  if [ $((elapsed % 60)) -eq 0 ] && kill -0 "$pid" 2>/dev/null; then
    echo "  ${elapsed} s: $(grep -E '^#[0-9]+[[:space:]]' "$work/log" | tail -n 1 | cut -c1-110)"
  fi
done
wait "$pid"
status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
if [ "$status" -ne 0 ]; then
  echo "$(basename "$fuzzer") failed (status $status); the last of its output:" >&2
  tail -n 60 "$work/log" >&2
  echo "the input that did it is in $findings: keep it in tests/fuzz/regressions/$(basename "$fuzzer" | sed 's/^fuzz_//')/" >&2
fi
exit "$status"
