#!/usr/bin/env bash
# Soak: RUNS nightly invoice calls back to back (ZELComms /INVOICE /U /D, as
# .ci/demo-job runs it) against one modem simulator started once, in one
# machine folder. Before each call the host's mailbox gets the sample batch
# again (the host serves it once) and C:\IMPORT and C:\ARCHIVE are emptied;
# the transcripts ZELComms keeps in the machine folder's log/ are left to its
# own pruning. Every call must end with status 0, fetch the batch whole and
# split it into the same .inv files as the first call did; the first that
# does not stops the script with its output and the line's last records.
#
# Prints a line per call: its status and seconds, ZELComms's peak resident
# memory and the descriptors it had open at its end (from exit_probe, a
# library preloaded into it that writes both from its destructor after the
# program's own static destructors: the program returns from main), then the
# simulator's resident memory and open descriptors once it has handled the
# call's hang-up. At the end, the medians of the first and the last tenth of
# the calls for each measure, and whether each stayed flat (within 2 %);
# exit status 1 when one did not. A call takes about 2.7 s.
#
# Usage: bench/soak.sh [runs] [build-folder]   (default 300, build)
set -euo pipefail
shopt -s inherit_errexit nullglob
runs="${1:-300}"
build="${2:-build}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [runs] [build-folder]" >&2; exit 2; }
sample="$(cd "$(dirname "$0")/.." && pwd)/tools/samples/elecinvc"
bin="$(cd "$build/bin" 2>/dev/null && pwd)" || { echo "no $build/bin: build first" >&2; exit 1; }
probe="$(cd "$build" && pwd)/bench/libexit_probe.so"
for program in ZELComms linend zelsim; do
  [ -x "$bin/$program" ] || { echo "no $program in $build/bin: build first" >&2; exit 1; }
done
[ -f "$probe" ] || { echo "no $build/bench/libexit_probe.so: build first" >&2; exit 1; }
if ldd "$bin/ZELComms" | grep -q libasan; then
  echo "$build is a sanitizer build: the soak measures a normal one" >&2; exit 1
fi

# Descriptors the script inherited beyond the standard three are closed, so
# that the count ZELComms reports is of its own (255 is bash's, close-on-exec).
for fd in "/proc/$$/fd"/*; do
  fd="${fd##*/}"
  if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then exec {fd}>&-; fi
done

source "$(dirname "$0")/../tests/support/zelsim.sh"
sim_workspace
sim_machine
line_log="$work/line.log"

sim_start "$bin" --com 1 --transcript "$line_log" \
  --number "5551234 connect host=order id=ZEL01 password=SECRET mailbox=$mailbox once=yes" || exit 1

# Stops the script over call $1: what failed, ZELComms's output and the line's end.
fail() {
  echo "soak: call $1: $2" >&2
  echo "-- ZELComms's standard output:" >&2; cat "$work/out" >&2 || true
  echo "-- its standard error:" >&2; cat "$work/err" >&2 || true
  echo "-- the line's last 30 records (the simulator's transcript):" >&2; tail -n 30 "$line_log" >&2 || true
  exit 1
}

count() { grep -c "$1" "$2" || true; }

# Waits until the simulator has handled as many hang-ups as openings of the port.
wait_for_hangup() {
  for _ in $(seq 1 100); do
    [ "$(count ' event "open"$' "$line_log")" = "$(count ' event "hangup"$' "$line_log")" ] && return 0
    sleep 0.05
  done
  return 1
}

status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
open_fds() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 | wc -l; }

printf '%5s %6s %7s %12s %8s %12s %8s\n' run status seconds zel_peak_kb zel_fds sim_rss_kb sim_fds
: > "$work/results"
expected=""
for run in $(seq 1 "$runs"); do
  find "$import" -mindepth 1 -delete
  rm -rf "$archive" "$mailbox/delivered"
  cp "$sample" "$mailbox/elecinvc"
  : > "$work/probe"

  started=$(date +%s.%N)
  status=0
  LD_PRELOAD="$probe" TARQ_EXIT_PROBE="$work/probe" \
    "$bin/ZELComms" /INVOICE /U /D /MP:1 /MN:555-1234 /CN:zel01 /CP:secret \
    '/IP:C:\IMPORT' '/AP:C:\ARCHIVE' >"$work/out" 2>"$work/err" || status=$?
  seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}')

  [ "$status" -eq 0 ] || fail "$run" "ZELComms ended with status $status"
  made=("$import"/*.inv)
  invoices="${made[*]##*/}"
  [ -n "$invoices" ] || fail "$run" "no .inv file in C:\\IMPORT"
  [ -n "$expected" ] || expected="$invoices"
  [ "$invoices" = "$expected" ] || fail "$run" "C:\\IMPORT holds $invoices, the first call made $expected"
  [ -f "$mailbox/delivered/elecinvc" ] || fail "$run" "the host did not see the batch fetched whole"
  mapfile -t probed < <(awk '$1 == "ZELComms"' "$work/probe")
  [ "${#probed[@]}" -eq 1 ] ||
    fail "$run" "exit_probe wrote ${#probed[@]} lines for ZELComms (none: it did not end through exit)"
  read -r _ _ zel_peak zel_fds zel_list <<<"${probed[0]}"
  [ "$run" -eq 1 ] && echo "(ZELComms's descriptors at its end: $zel_list)"

  wait_for_hangup || fail "$run" "the simulator did not handle the call's hang-up within 5 s"
  kill -0 "$sim_pid" 2>/dev/null || fail "$run" "the simulator is gone: $(cat "$work/zelsim.err")"
  sim_rss=$(status_kb "$sim_pid" VmRSS)
  sim_fds=$(open_fds "$sim_pid")

  printf '%5d %6d %7s %12s %8s %12s %8s\n' "$run" "$status" "$seconds" "$zel_peak" "$zel_fds" "$sim_rss" "$sim_fds"
  echo "$seconds $zel_peak $zel_fds $sim_rss $sim_fds" >> "$work/results"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

tenth=$(( runs / 10 > 0 ? runs / 10 : 1 ))
echo "medians of the first and the last $tenth of $runs calls:"
flat=yes
column=1
for name in seconds zel_peak_kb zel_fds sim_rss_kb sim_fds; do
  first=$(head -n "$tenth" "$work/results" | cut -d' ' -f"$column" | median)
  last=$(tail -n "$tenth" "$work/results" | cut -d' ' -f"$column" | median)
  if [ "$name" = seconds ]; then
    verdict="(not judged)"
  elif awk -v a="$first" -v b="$last" 'BEGIN {d = b - a; if (d < 0) d = -d; exit !(d <= 0.02 * a)}'; then
    verdict=flat
  else
    verdict="NOT FLAT"; flat=no
  fi
  printf '  %-12s %12s -> %-12s %s\n' "$name" "$first" "$last" "$verdict"
  column=$((column + 1))
done
[ "$flat" = yes ] || { echo "soak: a measure grew or shrank by more than 2 %" >&2; exit 1; }
echo "all $runs calls completed; every measure stayed flat"
