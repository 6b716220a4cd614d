# Helpers for the job a uart_vm case runs in the guest (sourced; bash). The share is $ZELVM_SHARE.
# case.env, written by the host, gives BIN (the built programs).
# shellcheck disable=SC1091
source "$ZELVM_SHARE/case.env"
export TARQ_PREFIX="$ZELVM_SHARE/prefix"
export QT_QPA_PLATFORM=offscreen

# A machine folder on the share whose COM1 is the guest's second UART.
make_prefix() {
  mkdir -p "$TARQ_PREFIX/dosdevices" "$TARQ_PREFIX/drive_c/IMPORT" "$TARQ_PREFIX/drive_c/WINDOWS"
  ln -s ../drive_c "$TARQ_PREFIX/dosdevices/c:"
  ln -s / "$TARQ_PREFIX/dosdevices/z:"
  ln -s /dev/ttyS1 "$TARQ_PREFIX/dosdevices/com1"
}

# Writes a byte to ttyS1's scratch register (offset 7 of 0x2f8), which
# nothing else touches: it shows in QEMU's trace as a mark between the
# writes before and after ("write addr 0x07 val 0x51").
trace_mark() {
  printf "\\x$1" | dd of=/dev/port bs=1 seek=$((0x2ff)) conv=notrunc status=none
}

# The nightly invoice job, as a shop's scheduler runs it (.ci/demo-job).
INVOICE_JOB=(/INVOICE /U /D /MP:1 /MN:555-1234 /CN:zel01 /CP:secret '/IP:C:\IMPORT' '/AP:C:\ARCHIVE')
invoice_job() { "$BIN/ZELComms" "${INVOICE_JOB[@]}"; }

# Waits up to $3 seconds for a line of file $1 matching the extended regular expression $2.
wait_for_line() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "guest: no line /$2/ in $1 within $3 s" >&2
  return 1
}

# The kernel's counters of ttyS1 ("1: uart:16550A port:000002F8 irq:3 tx:.. rx:.. brk:1 ...").
uart_counters() { grep '^1:' /proc/tty/driver/serial; }
