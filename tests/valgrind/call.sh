#!/usr/bin/env bash
# One whole call of the built ZELComms under valgrind's memcheck, against the
# modem simulator in a fresh machine folder, off-screen:
#   invoice         /INVOICE: fetches the sample batch, converts it with
#                   linend (under memcheck too), archives it and splits it
#   purchase_order  /PO /SF:...: sends an order to the host's mailbox and
#                   archives it
# Passes when the call completes as it does without valgrind and memcheck
# found nothing in any of the programs it ran: no invalid access, no
# decision on an uninitialised value, no bad free, no block lost
# (definitely, indirectly or possibly). What Qt and the libraries under it
# keep for the life of the process is suppressed by library name (qt.supp).
# On failure prints memcheck's reports, the program's output and the line's
# last records.
# Usage: call.sh CASE BIN_DIR VALGRIND SUPPRESSIONS SAMPLE
set -euo pipefail
shopt -s inherit_errexit nullglob
if [ $# -ne 5 ]; then
  echo "usage: $0 invoice|purchase_order BIN_DIR VALGRIND SUPPRESSIONS SAMPLE" >&2; exit 2
fi
case_name="$1" bin="$2" valgrind="$3" suppressions="$4" sample="$5"

source "$(dirname "$0")/../support/zelsim.sh"
sim_workspace
sim_machine

sim_start "$bin" --com 1 --transcript "$work/line.log" \
  --number "5551234 connect host=order id=ZEL01 password=SECRET mailbox=$mailbox" || exit 1

order="PO ZEL01 240316"$'\r\n'"LN 0000123 WHOLEMEAL LOAF 800G 0012"$'\r\n'"LN 0000456 MILK 0006"$'\r\n'
case "$case_name" in
  invoice)
    cp "$sample" "$mailbox/elecinvc"
    job=(/INVOICE '/IP:C:\IMPORT' '/AP:C:\ARCHIVE') ;;
  purchase_order)
    mkdir -p "$TARQ_PREFIX/drive_c/ORDERS"
    printf '%s' "$order" > "$TARQ_PREFIX/drive_c/ORDERS/ordrpc01.txt"
    job=(/PO '/SF:C:\ORDERS\ordrpc01.txt' '/IP:C:\IMPORT' '/AP:C:\ARCHIVE') ;;
  *) echo "call.sh: unknown case $case_name" >&2; exit 2 ;;
esac

# linend, started by ZELComms, runs under memcheck too (a second or so).
# Each process writes its own report (memcheck.<pid>.log).
status=0
"$valgrind" --tool=memcheck --trace-children=yes --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --error-exitcode=101 --num-callers=40 --suppressions="$suppressions" \
  --log-file="$work/memcheck.%p.log" \
  "$bin/ZELComms" /U /D /MP:1 /MN:555-1234 /CN:zel01 /CP:secret "${job[@]}" \
  >"$work/out" 2>"$work/err" || status=$?

problems=()
reports=("$work"/memcheck.*.log)
[ ${#reports[@]} -gt 0 ] || problems+=("memcheck wrote no report")
for report in "${reports[@]}"; do
  grep -q "ERROR SUMMARY: 0 errors" "$report" ||
    problems+=("memcheck found errors in $(grep -m1 -o 'Command: .*' "$report" || echo "$report")")
done
[ "$status" -eq 0 ] || problems+=("ZELComms under memcheck ended with status $status (101: memcheck's errors)")

case "$case_name" in
  invoice)
    invoices=("$import"/*.inv)
    [ ${#invoices[@]} -gt 0 ] || problems+=("no .inv file in C:\\IMPORT")
    grep -q "^Completed: ${#invoices[@]} invoices into " "$work/out" ||
      problems+=("standard output does not report the ${#invoices[@]} invoice(s) in C:\\IMPORT as completed")
    for invoice in "${invoices[@]}"; do
      if grep -qv $'\r$' "$invoice"; then problems+=("$(basename "$invoice") has a line without CR LF"); fi
    done
    cmp -s -n "$(stat -c %s "$sample")" "$sample" "$archive/elecinvc.txt.tmp" ||
      problems+=("the raw download in C:\\ARCHIVE is not the host's batch") ;;
  purchase_order)
    added=("$mailbox"/added/*)
    if [ ${#added[@]} -ne 1 ] || ! cmp -s "${added[0]}" <(printf '%s' "$order"); then
      problems+=("the host's mailbox did not get the order byte for byte: ${added[*]:-nothing}")
    fi
    [ ! -e "$TARQ_PREFIX/drive_c/ORDERS/ordrpc01.txt" ] || problems+=("the sent order is still in C:\\ORDERS")
    # Archived under the command line's spelling, which is upper-cased.
    archived=("$archive"/[oO][rR][dD][rR][pP][cC]01*)
    if [ ${#archived[@]} -ne 1 ] || ! cmp -s "${archived[0]}" <(printf '%s' "$order"); then
      problems+=("C:\\ARCHIVE does not hold the order: ${archived[*]:-nothing}")
    fi ;;
esac

if [ ${#problems[@]} -eq 0 ]; then
  echo "valgrind $case_name: the call completed; memcheck found nothing in ${#reports[@]} process(es)"
  exit 0
fi
for problem in "${problems[@]}"; do echo "valgrind $case_name: $problem" >&2; done
for report in "${reports[@]}"; do
  echo "== memcheck's report $(basename "$report")" >&2; cat "$report" >&2
done
echo "== ZELComms's standard output" >&2; cat "$work/out" >&2
echo "== its standard error" >&2; cat "$work/err" >&2
echo "== the line's last 30 records (the simulator's transcript)" >&2; tail -n 30 "$work/line.log" >&2
exit 1
